#pragma once
// Keeps the window's title bar dark or light with the desktop: the X11 property _GTK_THEME_VARIANT,
// which GTK-based window managers and decorations read, set to "dark" when the desktop prefers a dark
// colour scheme and "light" otherwise. When the preference cannot be read the property is left as it is.
// A change of the preference while the program runs updates the property.

#include "platform/portal_settings.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <optional>

namespace ostrel::platform {

// The property value for a colour scheme; nullopt leaves the window untouched.
std::optional<QByteArray> themeVariantFor(std::optional<ColorScheme> scheme);

class TitleBarTheme final : public QObject {
    Q_OBJECT
public:
    TitleBarTheme(QWindow &window, PortalSettings &settings, QObject *parent = nullptr);
    // Reads the current preference and applies it when the answer arrives.
    void apply();

private:
    void applyScheme(std::optional<ColorScheme> scheme);

    QPointer<QWindow> m_window;
    QPointer<PortalSettings> m_settings;
};

} // namespace ostrel::platform
