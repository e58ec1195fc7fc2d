/*
 * Derives a plain AppThemeData value from the skin of a preset and brightness, then installs such
 * a value in a window and in Qt's application-wide font and palette. Building only reads the skin
 * and changes nothing outside its result; applying replaces global state, so it needs a running
 * QGuiApplication. The value is the only link between the two steps, and a later theme change
 * takes effect here only when a newly built value is applied.
 */
#include "ui/theme/app_theme_data.h"

#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QQuickWindow>

namespace tavro::app::ui {

AppThemeData buildAppThemeData(Brightness brightness, AppThemePreset preset) {
    const AppSkin &s = AppSkin::of(preset, brightness);
    const bool dark = brightness == Brightness::dark;
    AppThemeData theme;
    theme.brightness = brightness;
    const TextStyle body = s.bodyStyle();
    theme.fontFamily = body.family;
    theme.fontFallbacks = body.fallbacks;
    theme.scaffoldBackground = s.background;
    theme.bodyTextColor = s.textPrimary;
    theme.displayTextColor = s.textPrimary;
    // Error and background colours depend on brightness alone, not on the preset, and onSecondary
    // is black in both modes. The background role is therefore separate from scaffoldBackground,
    // which follows the skin.
    theme.colorScheme = ColorSchemeData{
        .brightness = brightness,
        .primary = s.accent,
        .onPrimary = s.onAccent,
        .secondary = s.accent,
        .onSecondary = {0xFF000000},
        .error = {dark ? 0xFFCF6679u : 0xFFB00020u},
        .onError = {dark ? 0xFF000000u : 0xFFFFFFFFu},
        .surface = s.surface,
        .onSurface = s.textPrimary,
        .background = {dark ? 0xFF121212u : 0xFFFFFFFFu},
        .onBackground = {dark ? 0xFFFFFFFFu : 0xFF000000u},
    };
    theme.buttonRadius = s.controlRadius;
    theme.dividerColor = s.hairline;
    // Stores a copy of the whole skin, so skin() returns this entry rather than its fallback.
    theme.extensions = {s};
    return theme;
}

void applyAppTheme(QQuickWindow &window, const AppThemeData &theme) {
    window.setColor(theme.scaffoldBackground.toQColor());
    QFont font = QGuiApplication::font();
    // Starting from the current font keeps its size and weight. The body family must come first,
    // since Qt tries the families in list order.
    font.setFamilies(QStringList{theme.fontFamily} + theme.fontFallbacks);
    QGuiApplication::setFont(font);
    const ColorSchemeData &c = theme.colorScheme;
    QPalette palette;
    // All three groups get the same colours, so inactive windows and disabled controls aren't
    // dimmed by the palette.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, theme.scaffoldBackground.toQColor());
        palette.setColor(group, QPalette::WindowText, theme.bodyTextColor.toQColor());
        palette.setColor(group, QPalette::Base, c.surface.toQColor());
        palette.setColor(group, QPalette::AlternateBase, c.surface.toQColor());
        palette.setColor(group, QPalette::Text, c.onSurface.toQColor());
        palette.setColor(group, QPalette::Button, c.surface.toQColor());
        palette.setColor(group, QPalette::ButtonText, c.onSurface.toQColor());
        palette.setColor(group, QPalette::Highlight, c.primary.toQColor());
        palette.setColor(group, QPalette::HighlightedText, c.onPrimary.toQColor());
        palette.setColor(group, QPalette::BrightText, c.error.toQColor());
        palette.setColor(group, QPalette::Mid, theme.dividerColor.toQColor());
    }
    QGuiApplication::setPalette(palette);
}

} // namespace tavro::app::ui
