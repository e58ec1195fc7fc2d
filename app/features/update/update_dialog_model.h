#pragma once
// The update dialog's state (QML type `UpdateDialogModel`): it offers a held update (version, size,
// changelog), and on Update Now downloads the package with progress, verifies its SHA-256 digest and
// hands it to the installer, after which the application quits. States: idle → downloading →
// verifying → installing, or failed (the idle layout with the error and Retry). Going away cancels a
// running download ("Dialog dismissed"); nothing is shown afterwards.

#include "features/settings/settings_services.h"

#include <QObject>
#include <QPointer>

namespace tavro::app {

// "0 B", "500.0 B", "1.5 KB", "55.3 MB", "5120.0 GB".
QString formatFileSize(qint64 bytes);

class UpdateDialogModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *services READ servicesObject WRITE setServicesObject NOTIFY changed)
    Q_PROPERTY(int offer READ offerId WRITE setOfferId NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(QString changelog READ changelog NOTIFY changed)
    Q_PROPERTY(bool downloading READ downloading NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString mainButtonText READ mainButtonText NOTIFY changed)
    Q_PROPERTY(QString state READ stateName NOTIFY changed)

public:
    static inline const QString kIntegrityFailure =
        QStringLiteral("Package integrity verification failed (SHA-256 mismatch).");

    explicit UpdateDialogModel(QObject *parent = nullptr);
    UpdateDialogModel(SettingsServices &services, int offerId, QObject *parent = nullptr);
    ~UpdateDialogModel() override;

    QObject *servicesObject() const { return m_services; }
    void setServicesObject(QObject *services);
    int offerId() const { return m_offerId; }
    void setOfferId(int id);

    QString versionText() const;
    // Empty when the package entry is missing or its size is 0.
    QString sizeText() const;
    QString changelog() const;
    bool downloading() const { return m_downloading; }
    double progress() const { return m_progress; }
    QString statusText() const { return m_status; }
    QString errorText() const { return m_error.value_or(QString()); }
    bool hasError() const { return m_error.has_value(); }
    QString mainButtonText() const;
    // "idle", "downloading", "verifying", "installing" or "failed".
    QString stateName() const;

    Q_INVOKABLE void updateNow();
    Q_INVOKABLE void skip();
    // Close and Later: closes; nothing is stored.
    Q_INVOKABLE void later();
    // The view is going away (its route popped by whatever means).
    Q_INVOKABLE void dismissed();

Q_SIGNALS:
    void changed();
    void closeRequested();

private:
    std::optional<UpdatePlatformInfo> platformEntry() const;
    QCoro::Task<> startUpdate();
    QCoro::Task<> skipVersion();
    void fail(const QString &message);

    QPointer<SettingsServices> m_services;
    int m_offerId = 0;
    std::optional<UpdateManifest> m_manifest;
    bool m_downloading = false;
    double m_progress = 0.0;
    QString m_status;
    enum class Phase { idle, downloading, verifying, installing } m_phase = Phase::idle;
    std::optional<QString> m_error;
    std::optional<CancelToken> m_cancel;
    bool m_shown = true;
};

} // namespace tavro::app
