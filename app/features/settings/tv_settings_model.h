#pragma once
// The settings hub's view model (QML type `TvSettingsModel`): the cards of the five sections with their
// values, what a press on each does, the version text, the manual update check and the four dialogs of
// the screen. It reads the settings, the account and the AniList link, and changes them only through
// their notifiers; a press never waits for a store.
//
// The view draws `sections` (each with its cards) and forwards presses by card id; the model asks the
// view for dialogs, pages, message bars and the update dialog through signals.

#include "features/player/playback/source_identities.h"
#include "features/settings/settings_services.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QVariantList>

namespace tavro::app {

// "HH:MM" of a time in ms since the epoch, in local time.
QString lastSyncedClock(qint64 epochMs);

class TvSettingsModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QObject *services READ servicesObject WRITE setServicesObject NOTIFY servicesChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)
    Q_PROPERTY(QVariantList layout READ layout NOTIFY layoutChanged)
    Q_PROPERTY(QVariantMap cards READ cards NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool messageSuccess READ messageSuccess NOTIFY messageChanged)
    Q_PROPERTY(QString headerChip READ headerChip NOTIFY changed)
    Q_PROPERTY(QString versionText READ versionText NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(int uiTheme READ uiTheme NOTIFY changed)
    Q_PROPERTY(QString shareUrl READ shareUrl CONSTANT)
    Q_PROPERTY(QString shareHost READ shareHost CONSTANT)
    Q_PROPERTY(QString shortLink READ shortLink CONSTANT)
    Q_PROPERTY(QString shortCodeLine READ shortCodeLine CONSTANT)
    Q_PROPERTY(QString chatUrl READ chatUrl CONSTANT)
    Q_PROPERTY(QString inviteUrl READ inviteUrl CONSTANT)

public:
    static constexpr int kUpToDateMessageMs = 3000;
    static constexpr int kErrorMessageMs = 4000;
    static inline const QString kFallbackVersion = QStringLiteral("v1.0.2");

    explicit TvSettingsModel(QObject *parent = nullptr);
    explicit TvSettingsModel(SettingsServices &services, QObject *parent = nullptr);
    ~TvSettingsModel() override;

    QObject *servicesObject() const { return m_services; }
    void setServicesObject(QObject *services);

    // One entry per section: {title, heading (upper case), cards: [{id, kind, title, description, icon,
    // value, on, loading, enabled, destructive, accentBar, status, autofocus}]}. Kinds: "action",
    // "toggle", "value", "info", "themeGallery".
    QVariantList sections() const;
    // The sections' card ids, {heading, ids}; changes only when cards come or go (sign-in, AniList link),
    // so the view keeps its delegates (and focus) while values change.
    QVariantList layout() const { return m_layout; }
    // Every card by id.
    QVariantMap cards() const;
    // The message bar's text while it is shown, else empty.
    QString message() const { return m_message; }
    bool messageSuccess() const { return m_messageSuccess; }
    QString headerChip() const;
    QString versionText() const { return m_versionText; }
    bool checking() const { return m_checking; }
    int uiTheme() const;
    QString shareUrl() const;
    QString shareHost() const;
    QString shortLink() const;
    QString shortCodeLine() const;
    QString chatUrl() const;
    QString inviteUrl() const;

    // A card's select key. Presses on loading or disabled cards do nothing.
    Q_INVOKABLE void press(const QString &cardId);
    // A preview card of the theme gallery.
    Q_INVOKABLE void selectTheme(int preset);
    // The choice dialogs: rows {value, label, current} read when the dialog opens; a choice stores it.
    Q_INVOKABLE QVariantList qualityOptions() const;
    Q_INVOKABLE void chooseQuality(int height);
    Q_INVOKABLE QVariantList speedOptions() const;
    Q_INVOKABLE void chooseSpeed(int speed);

    // Finds a card by id (tests and the view's focus).
    QVariantMap card(const QString &id) const;

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void servicesChanged();
    void changed();
    void layoutChanged();
    void messageChanged();
    // "quality", "speed", "share" or "community".
    void dialogRequested(const QString &dialog);
    // "auth" (the sign-in screen) or "anilistLink".
    void pageRequested(const QString &page);
    // A transient message bar: text, success (green check) or failure (red), shown for `durationMs`.
    void messageRequested(const QString &text, bool success, int durationMs);
    // The update dialog for the held offer `offerId`.
    void updateDialogRequested(int offerId);

private:
    void start();
    void refresh();
    void showMessage(const QString &text, bool success, int durationMs);
    QCoro::Task<> manualUpdateCheck();
    void loadPackageInfo();
    QString selectionSpeedLabel(StreamSelectionSpeed speed) const;
    QString navLayoutLabel(NavLayoutMode mode) const;
    void store(QCoro::Task<> write, const char *what);

    QPointer<SettingsServices> m_services;
    QString m_versionText;
    bool m_checking = false;
    bool m_started = false;
    QVariantList m_layout;
    QString m_message;
    bool m_messageSuccess = false;
    TimerHandle m_messageTimer;
    Subscription m_settingsSubscription;
    Subscription m_accountSubscription;
    QMetaObject::Connection m_l10nConnection;
};

} // namespace tavro::app
