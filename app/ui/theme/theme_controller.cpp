/*
 * Keeps a chosen target (preset and brightness) apart from the skin on display and moves the
 * second towards the first. A change records the target and announces it, then either jumps to the
 * new skin or starts a chain of steps, each of which blends, signals the new values and books the
 * next frame until the time is up. Properties read the displayed skin, so bindings follow the
 * blend, while themeData() describes the target at once.
 */
#include "ui/theme/theme_controller.h"

#include <QFile>

#include <algorithm>

namespace tavro::app::ui {

namespace {
// The length is passed along because a string_view need not end in a null character.
QString toQString(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

struct RoleRow {
    const char *name;
    Argb AppSkin::*field;
};
// Pairs each role name with a pointer to its member, so one loop can read a role from whichever
// skin is passed. A new skin colour needs a row here to be found by name.
constexpr RoleRow kRoles[] = {
    {"background", &AppSkin::background},       {"backgroundDeep", &AppSkin::backgroundDeep},
    {"surface", &AppSkin::surface},             {"surfaceRaised", &AppSkin::surfaceRaised},
    {"accent", &AppSkin::accent},               {"accentDeep", &AppSkin::accentDeep},
    {"accentBright", &AppSkin::accentBright},   {"onAccent", &AppSkin::onAccent},
    {"success", &AppSkin::success},             {"live", &AppSkin::live},
    {"highlight", &AppSkin::highlight},         {"textPrimary", &AppSkin::textPrimary},
    {"textSecondary", &AppSkin::textSecondary}, {"textMuted", &AppSkin::textMuted},
    {"hairline", &AppSkin::hairline},           {"focusRing", &AppSkin::focusRing},
};
} // namespace

std::optional<Argb> skinRole(const AppSkin &skin, QStringView role) {
    for (const auto &row : kRoles)
        if (role == QLatin1String(row.name)) return skin.*row.field;
    return std::nullopt;
}

// The starting skin matches the default preset and brightness, so nothing blends at startup.
// m_current copies m_from, which relies on m_from being declared first.
ThemeController::ThemeController(AppContainer &container, QObject *parent)
    : QObject(parent),
      m_container(container),
      m_from(AppSkin::of(AppThemePreset::classic, Brightness::dark)),
      m_current(m_from) {}

void ThemeController::setPresetIndex(int index) {
    // Checked before the cast, so an index outside the preset list leaves the theme as it is.
    if (index < 0 || index >= int(kAllPresets.size())) return;
    setTheme(AppThemePreset(index), m_brightness);
}

void ThemeController::setTheme(AppThemePreset preset, Brightness brightness) {
    // Setting the same target again, even in mid-blend, neither restarts the clock nor emits a
    // signal.
    if (preset == m_preset && brightness == m_brightness) return;
    m_preset = preset;
    m_brightness = brightness;
    // Emitted before the skin moves, so a listener reading colours here still gets the old ones.
    Q_EMIT targetChanged();
    // A change during a blend starts the next blend from what is on screen now.
    m_from = m_current;
    m_blendStart = m_container.clock().monotonicMs();
    if (m_container.motion().durationMs(kBlendMs) == 0) {
        // Drops the step booked by an earlier blend, which would otherwise still run after the
        // jump.
        m_frame.cancel();
        m_current = AppSkin::of(m_preset, m_brightness);
        Q_EMIT skinChanged();
        return;
    }
    step();
}

void ThemeController::step() {
    const AppSkin &target = AppSkin::of(m_preset, m_brightness);
    const qint64 elapsed = m_container.clock().monotonicMs() - m_blendStart;
    // Progress comes from elapsed time, not a frame count, so slow frames don't lengthen the
    // blend: 50 ms gives 0.25, and a late frame at 230 ms is clamped to 1.
    const double t = std::clamp(double(elapsed) / kBlendMs, 0.0, 1.0);
    // The last step takes the target itself, so no interpolation rounding remains in the final
    // skin.
    m_current = t >= 1.0 ? target : m_from.lerp(target, t);
    Q_EMIT skinChanged();
    if (t < 1.0) m_frame = m_container.frames().afterNextFrame([this] { step(); });
}

QString ThemeController::presetName() const { return toQString(ui::presetName(m_preset)); }
QString ThemeController::displayFont() const { return toQString(m_current.displayFont); }
QString ThemeController::bodyFont() const { return toQString(m_current.bodyFont); }

QString ThemeController::markPicture() const {
    // Looked up once per process. QFile needs the ":/" form of the resource path, while QML loads
    // the "qrc:/" form.
    static const QString url = QFile::exists(QStringLiteral(":/tavro/ui/assets/branding/tavrotv_mark.png"))
                                   ? QStringLiteral("qrc:/tavro/ui/assets/branding/tavrotv_mark.png")
                                   : QString();
    return url;
}

QColor ThemeController::withAlpha(const QColor &color, double a) const {
    return Argb::fromQColor(color).withAlpha(a).toQColor();
}

QColor ThemeController::skinColor(int preset, bool dark, const QString &role) const {
    // A preset out of range gives an invalid QColor, as an unknown role does below.
    if (preset < 0 || preset >= int(kAllPresets.size())) return {};
    const auto c = skinRole(AppSkin::of(AppThemePreset(preset), dark ? Brightness::dark : Brightness::light), role);
    return c ? c->toQColor() : QColor();
}

} // namespace tavro::app::ui
