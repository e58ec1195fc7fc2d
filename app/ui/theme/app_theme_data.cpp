#include "ui/theme/app_theme_data.h"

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
    theme.extensions = {s};
    return theme;
}

} // namespace tavro::app::ui
