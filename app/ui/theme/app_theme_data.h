#pragma once
// The application theme of a preset and brightness: the colour scheme, the text and component values the
// shared controls read, and the skin they come from (the theme's one extension, so a skin lookup under
// this theme always finds it).

#include "ui/theme/app_skin.h"

#include <vector>

class QQuickWindow;

namespace tavro::app::ui {

struct ColorSchemeData {
    Brightness brightness;
    Argb primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface;
    Argb background, onBackground;  // the legacy roles some controls still read
    bool operator==(const ColorSchemeData &) const = default;
};

struct AppThemeData {
    bool useMaterial3 = true;
    Brightness brightness;
    QString fontFamily;
    QStringList fontFallbacks;
    Argb scaffoldBackground;
    Argb bodyTextColor, displayTextColor;
    ColorSchemeData colorScheme;
    // Filled, elevated (elevation 0) and outlined buttons share one borderless rounded shape.
    double buttonRadius;
    double elevatedButtonElevation = 0;
    Argb dividerColor;
    double dividerThickness = 1;
    std::vector<AppSkin> extensions;

    // The skin under this theme (the classic fallback when it carries none).
    const AppSkin &skin() const {
        return AppSkin::of(extensions.empty() ? nullptr : &extensions.front(), colorScheme.brightness);
    }
};

AppThemeData buildAppThemeData(Brightness brightness, AppThemePreset preset);

// Installs the theme in the application around its window: the window's background (the scaffold), the
// default font of every text that names none (the body family with its fallbacks), and the palette the
// toolkit's own controls read (the colour scheme).
void applyAppTheme(QQuickWindow &window, const AppThemeData &theme);

} // namespace tavro::app::ui
