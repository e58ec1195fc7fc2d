/*
 * Carries the desktop's colour scheme to a window property. apply() fetches the present value
 * once, while the constructor's connection follows later changes; both end in applyScheme().
 * Window and settings are held weakly, so either may be destroyed first.
 */
#include "platform/title_bar_theme.h"

#include "platform/x11_window.h"

namespace ostrel::platform {

namespace {
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");
} // namespace

std::optional<QByteArray> themeVariantFor(std::optional<ColorScheme> scheme) {
    // nullopt means unknown and is passed on, unlike NoPreference, which gives "light".
    if (!scheme) return std::nullopt;
    // Only an explicit dark preference darkens the title bar, as a light theme is the desktop default.
    return *scheme == ColorScheme::PreferDark ? QByteArrayLiteral("dark") : QByteArrayLiteral("light");
}

TitleBarTheme::TitleBarTheme(QWindow &window, PortalSettings &settings, QObject *parent)
    : QObject(parent), m_window(&window), m_settings(&settings) {
    connect(&settings, &PortalSettings::settingChanged, this,
            [this](const QString &nameSpace, const QString &key, const QVariant &value) {
                if (nameSpace == kAppearance && key == kColorScheme) applyScheme(colorSchemeFromPortal(value));
            });
}

void TitleBarTheme::apply() {
    if (!m_settings) return;
    // The callback is held by the settings object, which may outlive this one, so it checks a weak
    // pointer before using it.
    QPointer<TitleBarTheme> self(this);
    m_settings->read(kAppearance, kColorScheme, [self](std::optional<QVariant> value) {
        if (self) self->applyScheme(value ? colorSchemeFromPortal(*value) : std::nullopt);
    });
}

void TitleBarTheme::applyScheme(std::optional<ColorScheme> scheme) {
    const auto variant = themeVariantFor(scheme);
    if (!variant || !m_window) return;
    setWindowStringProperty(*m_window, QByteArrayLiteral("_GTK_THEME_VARIANT"), variant);
}

} // namespace ostrel::platform
