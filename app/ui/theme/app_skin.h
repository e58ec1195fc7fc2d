#pragma once
// Design tokens of the five theme presets in dark and light: one constant skin per pair, the stored
// enumerations with their readers, the blend the theme animation runs through, and what screens derive
// from a skin (text styles, hero gradients, the flat colour record).

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavro::app::ui {

// A colour as ARGB, alpha first; the form the design writes colours in.
struct Argb {
    std::uint32_t value = 0;
    constexpr int alpha() const { return int(value >> 24); }
    constexpr int red() const { return int((value >> 16) & 0xFF); }
    constexpr int green() const { return int((value >> 8) & 0xFF); }
    constexpr int blue() const { return int(value & 0xFF); }
    // The same red, green and blue at alpha `a` in [0, 1].
    Argb withAlpha(double a) const;
    QColor toQColor() const { return QColor::fromRgba(value); }
    static Argb fromQColor(const QColor &c) { return {c.rgba()}; }
    constexpr bool operator==(const Argb &) const = default;
};

// Per-channel linear blend at `t` (alpha included).
Argb lerpColor(Argb a, Argb b, double t);

enum class AppThemePreset { classic, cinemaProgram, broadcastDeck, ambientStage, kineticHub };
enum class Brightness { dark, light };
enum class NavLayoutMode { auto_, compact, expanded };
enum class ResolvedNavDensity { compact, expanded };
enum class CardMetadataStyle { overlay, belowArtwork, hairlineFooter, cleanBelow, formatChip };

inline constexpr std::array kAllPresets{AppThemePreset::classic, AppThemePreset::cinemaProgram,
                                        AppThemePreset::broadcastDeck, AppThemePreset::ambientStage,
                                        AppThemePreset::kineticHub};

// Stored member names (what the settings store writes) and the text forms ("AppThemePreset.classic").
std::string_view presetName(AppThemePreset preset);
std::string_view navLayoutModeName(NavLayoutMode mode);
std::string_view cardMetadataStyleName(CardMetadataStyle style);
QString textForm(AppThemePreset preset);
QString textForm(NavLayoutMode mode);
QString textForm(CardMetadataStyle style);
// The name the theme gallery shows ("Cinema Program").
std::string_view presetDisplayName(AppThemePreset preset);

// Exact, case-sensitive readers of the stored names; absent or unknown falls back to the default.
AppThemePreset uiThemeFromStorage(std::optional<QString> name);
NavLayoutMode navLayoutModeFromStorage(std::optional<QString> name);
ResolvedNavDensity resolveNavDensity(NavLayoutMode mode, AppThemePreset preset);

// The CJK-capable families every text style lists after its own, in this order.
inline constexpr std::array<std::string_view, 4> kFontFallbacks{"Noto Sans SC", "PingFang SC", "Microsoft YaHei",
                                                                "sans-serif"};
inline constexpr std::string_view kMonoFont = "JetBrainsMono";

struct TextStyle {
    QString family;
    QStringList fallbacks;
    std::optional<Argb> color;
    std::optional<double> fontSize;
    std::optional<int> fontWeight;
    std::optional<double> height;
    std::optional<double> letterSpacing;
    bool tabularFigures = false;  // OpenType "tnum" = 1
    bool operator==(const TextStyle &) const = default;
};

struct TextStyleArgs {
    std::optional<Argb> color;
    std::optional<double> fontSize;
    std::optional<int> fontWeight;
    std::optional<double> height;
    std::optional<double> letterSpacing;
};

struct GradientStop {
    double position;
    Argb color;
    bool operator==(const GradientStop &) const = default;
};

// A linear gradient between two alignment points in [-1, 1] (centre 0); beyond the ends the end colours
// continue.
struct LinearGradient {
    double beginX, beginY, endX, endY;
    std::array<GradientStop, 3> stops;
    bool operator==(const LinearGradient &) const = default;
};

struct AppSkin {
    AppThemePreset preset;
    Brightness brightness;
    Argb background, backgroundDeep, surface, surfaceRaised;
    Argb accent, accentDeep, accentBright, onAccent;
    Argb success, live, highlight;
    Argb textPrimary, textSecondary, textMuted, hairline, focusRing;
    std::string_view displayFont, bodyFont, monoFont;
    double cardRadius, controlRadius, cardBorderWidth;
    double focusScale, focusBorderWidth;
    bool focusGlow;
    // Two flags set only in the ambient-stage skins; nothing reads them yet, but they blend with the rest.
    bool ambientFlagA, ambientFlagB;
    bool showBrandBadge;
    CardMetadataStyle cardMetadataStyle;
    ResolvedNavDensity navDensity;

    bool operator==(const AppSkin &) const = default;

    // The constant of a preset and brightness.
    static const AppSkin &of(AppThemePreset preset, Brightness brightness);
    // The skin carried by a theme, or, for a theme without one, classic in the scheme's brightness.
    static const AppSkin &of(const AppSkin *themeSkin, Brightness schemeBrightness);

    // The blend the theme animation draws between two skins (t outside [0, 1] extrapolates the numbers).
    AppSkin lerp(const AppSkin &other, double t) const;

    TextStyle bodyStyle(const TextStyleArgs &args = {}) const;
    TextStyle displayStyle(const TextStyleArgs &args = {}) const;
    TextStyle monoStyle(const TextStyleArgs &args = {}) const;

    LinearGradient heroFade() const;
    LinearGradient heroSideFade() const;
};

// All ten skins, preset-major, dark before light.
extern const std::array<AppSkin, 10> kSkins;

struct AppColors {
    Brightness brightness;
    Argb background, backgroundDeep, surface, surfaceRaised;
    Argb accent, accentDeep, accentBright;
    Argb textPrimary, textSecondary, textMuted;
    Argb focusRing, focusRingSoft, accentSoft;
    Argb success, highlight, hairline;
    LinearGradient heroFade, heroSideFade;
    bool operator==(const AppColors &) const = default;

    static AppColors of(const AppSkin &skin);
};

} // namespace tavro::app::ui
