#pragma once
// The active skin for QML (singleton `Theme`): the preset and brightness the settings chose, and the skin
// the screens draw with, which blends from the old skin to the new one over 200 ms, linearly, when either
// changes (at once under reduced motion). The blend is driven by frames and measured on the monotonic clock.

#include "core/app_container.h"
#include "ui/theme/app_skin.h"
#include "ui/theme/app_theme_data.h"

#include <QColor>
#include <QObject>
#include <QStringList>

namespace tavro::app::ui {

class ThemeController final : public QObject {
    Q_OBJECT
    Q_PROPERTY(int preset READ presetIndex WRITE setPresetIndex NOTIFY targetChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY targetChanged)
    Q_PROPERTY(QString presetName READ presetName NOTIFY targetChanged)
    Q_PROPERTY(QColor background READ background NOTIFY skinChanged)
    Q_PROPERTY(QColor backgroundDeep READ backgroundDeep NOTIFY skinChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY skinChanged)
    Q_PROPERTY(QColor surfaceRaised READ surfaceRaised NOTIFY skinChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY skinChanged)
    Q_PROPERTY(QColor accentDeep READ accentDeep NOTIFY skinChanged)
    Q_PROPERTY(QColor accentBright READ accentBright NOTIFY skinChanged)
    Q_PROPERTY(QColor onAccent READ onAccent NOTIFY skinChanged)
    Q_PROPERTY(QColor success READ success NOTIFY skinChanged)
    Q_PROPERTY(QColor live READ live NOTIFY skinChanged)
    Q_PROPERTY(QColor highlight READ highlight NOTIFY skinChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY skinChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY skinChanged)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY skinChanged)
    Q_PROPERTY(QColor hairline READ hairline NOTIFY skinChanged)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY skinChanged)
    Q_PROPERTY(QString displayFont READ displayFont NOTIFY skinChanged)
    Q_PROPERTY(QString bodyFont READ bodyFont NOTIFY skinChanged)
    Q_PROPERTY(QString monoFont READ monoFont CONSTANT)
    Q_PROPERTY(double cardRadius READ cardRadius NOTIFY skinChanged)
    Q_PROPERTY(double controlRadius READ controlRadius NOTIFY skinChanged)
    Q_PROPERTY(double cardBorderWidth READ cardBorderWidth NOTIFY skinChanged)
    Q_PROPERTY(double focusScale READ focusScale NOTIFY skinChanged)
    Q_PROPERTY(double focusBorderWidth READ focusBorderWidth NOTIFY skinChanged)
    Q_PROPERTY(bool focusGlow READ focusGlow NOTIFY skinChanged)
    Q_PROPERTY(bool showBrandBadge READ showBrandBadge NOTIFY skinChanged)
    Q_PROPERTY(int cardMetadataStyle READ cardMetadataStyle NOTIFY skinChanged)
    Q_PROPERTY(QString markPicture READ markPicture CONSTANT)

public:
    static constexpr int kBlendMs = 200;

    explicit ThemeController(AppContainer &container, QObject *parent = nullptr);

    const AppSkin &skin() const { return m_current; }
    AppThemePreset preset() const { return m_preset; }
    Brightness brightness() const { return m_brightness; }
    void setTheme(AppThemePreset preset, Brightness brightness);
    // The application theme of the chosen preset and brightness (what applyAppTheme installs).
    AppThemeData themeData() const { return buildAppThemeData(m_brightness, m_preset); }

    int presetIndex() const { return int(m_preset); }
    void setPresetIndex(int index);
    bool dark() const { return m_brightness == Brightness::dark; }
    void setDark(bool dark) { setTheme(m_preset, dark ? Brightness::dark : Brightness::light); }
    QString presetName() const;

    QColor background() const { return m_current.background.toQColor(); }
    QColor backgroundDeep() const { return m_current.backgroundDeep.toQColor(); }
    QColor surface() const { return m_current.surface.toQColor(); }
    QColor surfaceRaised() const { return m_current.surfaceRaised.toQColor(); }
    QColor accent() const { return m_current.accent.toQColor(); }
    QColor accentDeep() const { return m_current.accentDeep.toQColor(); }
    QColor accentBright() const { return m_current.accentBright.toQColor(); }
    QColor onAccent() const { return m_current.onAccent.toQColor(); }
    QColor success() const { return m_current.success.toQColor(); }
    QColor live() const { return m_current.live.toQColor(); }
    QColor highlight() const { return m_current.highlight.toQColor(); }
    QColor textPrimary() const { return m_current.textPrimary.toQColor(); }
    QColor textSecondary() const { return m_current.textSecondary.toQColor(); }
    QColor textMuted() const { return m_current.textMuted.toQColor(); }
    QColor hairline() const { return m_current.hairline.toQColor(); }
    QColor focusRing() const { return m_current.focusRing.toQColor(); }
    QString displayFont() const;
    QString bodyFont() const;
    QString monoFont() const { return QStringLiteral("JetBrainsMono"); }
    double cardRadius() const { return m_current.cardRadius; }
    double controlRadius() const { return m_current.controlRadius; }
    double cardBorderWidth() const { return m_current.cardBorderWidth; }
    double focusScale() const { return m_current.focusScale; }
    double focusBorderWidth() const { return m_current.focusBorderWidth; }
    bool focusGlow() const { return m_current.focusGlow; }
    bool showBrandBadge() const { return m_current.showBrandBadge; }
    int cardMetadataStyle() const { return int(m_current.cardMetadataStyle); }

    // The classic preset's picture of the brand mark, or empty while the application ships none (the
    // vector mark stands in for it).
    QString markPicture() const;
    // How long an animation of `normalMs` runs under the motion policy (0 with reduced motion).
    Q_INVOKABLE int durationMs(int normalMs) const { return m_container.motion().durationMs(normalMs); }
    // A colour at alpha `a`, keeping its red, green and blue.
    Q_INVOKABLE QColor withAlpha(const QColor &color, double a) const;
    // A colour role of any skin, for previews of presets other than the active one ("accent", "surface" …).
    Q_INVOKABLE QColor skinColor(int preset, bool dark, const QString &role) const;

Q_SIGNALS:
    void targetChanged();
    void skinChanged();

private:
    void step();

    AppContainer &m_container;
    AppThemePreset m_preset = AppThemePreset::classic;
    Brightness m_brightness = Brightness::dark;
    AppSkin m_from;
    AppSkin m_current;
    qint64 m_blendStart = 0;
    TimerHandle m_frame;
};

// The colour of a named role of a skin (the sixteen roles by their field names), or nothing.
std::optional<Argb> skinRole(const AppSkin &skin, QStringView role);

} // namespace tavro::app::ui
