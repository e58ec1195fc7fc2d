#pragma once
// The theme prompt's state (QML type `ThemeDiscoveryModel`): the preset the user chose (`selected`) and
// the one whose card has focus (`previewed`), both classic when it opens. Use Selected applies the
// chosen preset and marks the prompt as seen; Keep Classic only marks it. Each closes the prompt once
// its writes are done; a write that fails leaves it open (closing it later still marks it as seen).

#include "features/settings/settings_services.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

namespace tavro::app {

class ThemeDiscoveryModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *services READ servicesObject WRITE setServicesObject NOTIFY servicesChanged)
    Q_PROPERTY(int selected READ selected NOTIFY changed)
    Q_PROPERTY(int previewed READ previewed NOTIFY changed)
    Q_PROPERTY(QString previewLine READ previewLine NOTIFY changed)

public:
    explicit ThemeDiscoveryModel(QObject *parent = nullptr);
    explicit ThemeDiscoveryModel(SettingsServices &services, QObject *parent = nullptr);

    QObject *servicesObject() const { return m_services; }
    void setServicesObject(QObject *services);
    int selected() const { return int(m_selected); }
    int previewed() const { return int(m_previewed); }
    // The information strip: the previewed preset's name, " — " and its tagline.
    QString previewLine() const;

    Q_INVOKABLE void focusCard(int preset);
    Q_INVOKABLE void pressCard(int preset);
    Q_INVOKABLE void applySelected();
    Q_INVOKABLE void keepClassic();

Q_SIGNALS:
    void servicesChanged();
    void changed();
    void closeRequested();

private:
    QCoro::Task<> apply(bool useSelected);

    QPointer<SettingsServices> m_services;
    AppThemePreset m_selected = AppThemePreset::classic;
    AppThemePreset m_previewed = AppThemePreset::classic;
    bool m_busy = false;
};

// The preset's shown name and tagline in the active language.
QString themePresetName(const ui::AppLocalizations &l10n, AppThemePreset preset);
QString themePresetTagline(const ui::AppLocalizations &l10n, AppThemePreset preset);

} // namespace tavro::app
