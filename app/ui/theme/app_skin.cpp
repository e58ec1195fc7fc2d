/*
 * Builds the ten constant skins and derives from them what the screens draw with. Each preset has
 * one shape, shared by both brightnesses, and two palettes; makeSkin joins them into the rows of
 * kSkins, and AppSkin::of finds a row by arithmetic on the enum values, so the order of the table
 * and of the enums must agree. Text styles, gradients and the flat colour record are computed from
 * a skin on each call, so they work equally on a blend made by lerp. The name tables serve both
 * writing and reading of the stored settings.
 */
#include "ui/theme/app_skin.h"

#include <algorithm>
#include <cmath>

namespace tavro::app::ui {

// Replaces the alpha rather than multiplying it, so a translucent colour can become more opaque.
// The clamp comes before the scaling because a value above 255 would lose its high bits in the
// shift and turn nearly transparent. An `a` of 0.5 gives 127.5, rounded to 128.
Argb Argb::withAlpha(double a) const {
    const auto alpha = std::uint32_t(std::lround(std::clamp(a, 0.0, 1.0) * 255.0));
    return {(value & 0x00FFFFFFu) | (alpha << 24)};
}

// Each channel is rounded and clamped on its own, so a `t` outside [0, 1] saturates instead of
// spilling into the neighbouring channel. From 0x14 to 0xF5 at 0.5 the channel is 20 + 225 * 0.5 =
// 132.5, rounded to 133. The channels arrive as signed ints because y - x is negative when a
// channel gets darker.
Argb lerpColor(Argb a, Argb b, double t) {
    auto channel = [t](int x, int y) {
        return std::uint32_t(std::clamp<long>(std::lround(x + (y - x) * t), 0, 255));
    };
    return {channel(a.alpha(), b.alpha()) << 24 | channel(a.red(), b.red()) << 16 |
            channel(a.green(), b.green()) << 8 | channel(a.blue(), b.blue())};
}

namespace {

// Ties a preset to its stored name and its display name. The stored name ends up in saved
// settings: renaming it makes existing values unknown, and they then read as classic.
struct PresetNames {
    AppThemePreset preset;
    std::string_view stored;
    std::string_view shown;
};
// Rows are found by search, so their order is free, but a preset without a row would get an empty
// name and could not be read back.
constexpr std::array kPresetNames{
    PresetNames{AppThemePreset::classic, "classic", "Classic"},
    PresetNames{AppThemePreset::cinemaProgram, "cinemaProgram", "Cinema Program"},
    PresetNames{AppThemePreset::broadcastDeck, "broadcastDeck", "Broadcast Deck"},
    PresetNames{AppThemePreset::ambientStage, "ambientStage", "Ambient Stage"},
    PresetNames{AppThemePreset::kineticHub, "kineticHub", "Kinetic Hub"},
};

// The enumerator carries an underscore because auto is a C++ keyword; the stored name does not.
constexpr std::array<std::pair<NavLayoutMode, std::string_view>, 3> kNavModeNames{{
    {NavLayoutMode::auto_, "auto"},
    {NavLayoutMode::compact, "compact"},
    {NavLayoutMode::expanded, "expanded"},
}};

constexpr std::array<std::pair<CardMetadataStyle, std::string_view>, 5> kCardStyleNames{{
    {CardMetadataStyle::overlay, "overlay"},
    {CardMetadataStyle::belowArtwork, "belowArtwork"},
    {CardMetadataStyle::hairlineFooter, "hairlineFooter"},
    {CardMetadataStyle::cleanBelow, "cleanBelow"},
    {CardMetadataStyle::formatChip, "formatChip"},
}};

// Linear search over a table of key and name pairs. The returned view points to a string literal
// and stays valid for the whole program; a key without a row gives an empty view.
template <typename Table, typename Key>
std::string_view nameIn(const Table &table, Key key) {
    for (const auto &[k, name] : table)
        if (k == key) return name;
    return {};
}

// The size is passed along because a string_view need not end in a zero byte. The QString holds
// its own copy.
QString fromView(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The colour roles of one skin, in the order of the table below.
struct Palette {
    // Palettes are filled by position and all members have the same type, so two swapped values
    // compile without a warning. Keep this order and the column heads of the table in step.
    std::uint32_t background, backgroundDeep, surface, surfaceRaised, accent, accentDeep, accentBright, onAccent,
        success, live, highlight, textPrimary, textSecondary, textMuted, hairline, focusRing;
};

// What the dark and light skin of a preset share.
struct Shape {
    // Also filled by position; the three flags in a row are the easiest to mix up.
    std::string_view displayFont, bodyFont;
    double cardRadius, controlRadius, cardBorderWidth, focusScale, focusBorderWidth;
    bool focusGlow, ambientFlags, showBrandBadge;
    CardMetadataStyle cardMetadataStyle;
    ResolvedNavDensity navDensity;
};

// Fills AppSkin by position, so the list has to follow the member order in the header exactly. The
// single ambientFlags value is passed twice, once for each of the two ambient flags, and the mono
// font is the same for every skin.
constexpr AppSkin makeSkin(AppThemePreset preset, Brightness brightness, const Palette &p, const Shape &s) {
    return AppSkin{preset,
                   brightness,
                   {p.background},
                   {p.backgroundDeep},
                   {p.surface},
                   {p.surfaceRaised},
                   {p.accent},
                   {p.accentDeep},
                   {p.accentBright},
                   {p.onAccent},
                   {p.success},
                   {p.live},
                   {p.highlight},
                   {p.textPrimary},
                   {p.textSecondary},
                   {p.textMuted},
                   {p.hairline},
                   {p.focusRing},
                   s.displayFont,
                   s.bodyFont,
                   kMonoFont,
                   s.cardRadius,
                   s.controlRadius,
                   s.cardBorderWidth,
                   s.focusScale,
                   s.focusBorderWidth,
                   s.focusGlow,
                   s.ambientFlags,
                   s.ambientFlags,
                   s.showBrandBadge,
                   s.cardMetadataStyle,
                   s.navDensity};
}

using enum CardMetadataStyle;

// Reads as card radius 6, control radius 8, card border 1, focus scale 1.08 and focus border 3,
// then glow on, ambient flags off and brand badge on. This is the only shape with the badge and
// with expanded navigation.
constexpr Shape kClassicShape{"Inter", "Inter", 6, 8, 1, 1.08, 3, true, false, true, overlay,
                              ResolvedNavDensity::expanded};
constexpr Shape kCinemaShape{"Newsreader", "BeVietnamPro", 2, 2, 1, 1.03, 2, false, false, false, belowArtwork,
                             ResolvedNavDensity::compact};
constexpr Shape kBroadcastShape{"SpaceGrotesk", "SpaceGrotesk", 4, 4, 1, 1.02, 2.5, false, false, false,
                                hairlineFooter, ResolvedNavDensity::compact};
// The only shape that sets the ambient flags, and the only one with a card border width of 0.
constexpr Shape kAmbientShape{"PlusJakartaSans", "PlusJakartaSans", 16, 999, 0, 1.05, 2.5, true, true, false,
                              cleanBelow, ResolvedNavDensity::compact};
constexpr Shape kKineticShape{"BricolageGrotesque", "BeVietnamPro", 14, 12, 1, 1.04, 2.5, true, false, false,
                              formatChip, ResolvedNavDensity::compact};

//                          background  deep        surface     raised      accent      accentDeep  accentBright onAccent
//                          success     live        highlight   textPrim    textSec     textMuted   hairline    focusRing
constexpr Palette kClassicDark{0xFF141414, 0xFF0C0C0C, 0xFF1E1E1E, 0xFF2A2A2A, 0xFFE50914, 0xFFB81D24, 0xFFFF3B30, 0xFFFFFFFF,
                               0xFF46D369, 0xFFE50914, 0xFFFFD700, 0xFFFFFFFF, 0xFFA3A3A3, 0xFF949494, 0x1AFFFFFF, 0xFFFFFFFF};
// The hairline is translucent, black at alpha 0x1F, and so takes on the surface beneath it. The
// ambient palettes do the same, while cinema, broadcast and kinetic use opaque hairlines.
constexpr Palette kClassicLight{0xFFF5F5F7, 0xFFEAEAEA, 0xFFFFFFFF, 0xFFE5E5EA, 0xFFE50914, 0xFFB81D24, 0xFFFF3B30, 0xFFFFFFFF,
                                0xFF2E7D32, 0xFFD32F2F, 0xFFB78900, 0xFF141414, 0xFF52525B, 0xFF65656F, 0x1F000000, 0xFF141414};
// Some roles share a colour on purpose of the palette's small range: live and focus ring equal the
// accent, and success equals the highlight. The light variant and both broadcast palettes repeat
// this pattern, so a changed accent has to be changed in three columns.
constexpr Palette kCinemaDark{0xFF100F0D, 0xFF0A0908, 0xFF191714, 0xFF24201B, 0xFFD94E2A, 0xFFA93518, 0xFFF06A46, 0xFFFFFDF9,
                              0xFFC7A15A, 0xFFD94E2A, 0xFFC7A15A, 0xFFF2EDE4, 0xFFB0A79A, 0xFF8E8578, 0xFF332E26, 0xFFD94E2A};
constexpr Palette kCinemaLight{0xFFF5F0E6, 0xFFEBE3D5, 0xFFFBF8F2, 0xFFEDE5D7, 0xFFC23B1B, 0xFF962910, 0xFFD94E2A, 0xFFFFFDF9,
                               0xFF8F6A20, 0xFFC23B1B, 0xFF8F6A20, 0xFF161412, 0xFF574F45, 0xFF6D6459, 0xFFD8CEBC, 0xFFC23B1B};
constexpr Palette kBroadcastDark{0xFF0D0E10, 0xFF08090B, 0xFF15171B, 0xFF1E2128, 0xFFFF4D00, 0xFFCC3D00, 0xFFFF7033, 0xFFFFFFFF,
                                 0xFFF5A623, 0xFFFF4D00, 0xFFF5A623, 0xFFEAECEF, 0xFF9CA3B0, 0xFF828998, 0xFF2C3039, 0xFFFF4D00};
constexpr Palette kBroadcastLight{0xFFECEBE6, 0xFFE1E0D9, 0xFFF6F5F0, 0xFFE2E0D8, 0xFFD93D00, 0xFFB03000, 0xFFF05214, 0xFFFFFFFF,
                                  0xFFA86A08, 0xFFD93D00, 0xFFA86A08, 0xFF141518, 0xFF4E525B, 0xFF606570, 0xFFC5C3B8, 0xFFD93D00};
constexpr Palette kAmbientDark{0xFF090A0E, 0xFF050608, 0xFF151821, 0xFF202431, 0xFF3B82F6, 0xFF1D4ED8, 0xFF60A5FA, 0xFFFFFFFF,
                               0xFFFFFFFF, 0xFFEF4444, 0xFFFBBF24, 0xFFF8FAFC, 0xFFB0B7C6, 0xFF8C95A8, 0x24FFFFFF, 0xFFFFFFFF};
constexpr Palette kAmbientLight{0xFFF3F5F9, 0xFFE7EBF2, 0xFFFFFFFF, 0xFFE9EEF6, 0xFF2563EB, 0xFF1D4ED8, 0xFF3B82F6, 0xFFFFFFFF,
                                0xFF0F172A, 0xFFDC2626, 0xFFB45309, 0xFF0F172A, 0xFF475569, 0xFF64748B, 0x1A0F172A, 0xFF0F172A};
// The focus ring is the bright accent here but the plain accent in the light variant.
constexpr Palette kKineticDark{0xFF0B0D14, 0xFF07080D, 0xFF141824, 0xFF1D2335, 0xFF2E6BFF, 0xFF1A4CD1, 0xFF5B8CFF, 0xFFFFFFFF,
                               0xFFB7F34D, 0xFFFF4D6D, 0xFFFACC15, 0xFFF3F6FF, 0xFF9AA7C4, 0xFF7E8BA8, 0xFF283047, 0xFF5B8CFF};
constexpr Palette kKineticLight{0xFFF5F7FC, 0xFFE9EEF8, 0xFFFFFFFF, 0xFFE8EEFA, 0xFF1D56E8, 0xFF1540B5, 0xFF3B74FF, 0xFFFFFFFF,
                                0xFF3B7408, 0xFFE11D48, 0xFFA16207, 0xFF0F1424, 0xFF4A5675, 0xFF5E6B8A, 0xFFD3DDF0, 0xFF1D56E8};

// Only the colour has a default. The other arguments are copied as optionals, so what the caller
// left out stays unset in the style and can be told apart from a chosen value.
TextStyle makeStyle(std::string_view family, Argb defaultColor, const TextStyleArgs &args) {
    TextStyle style;
    style.family = fromView(family);
    // The order of the list is kept, as it is the order in which the families are tried.
    for (auto f : kFontFallbacks) style.fallbacks.append(fromView(f));
    style.color = args.color.value_or(defaultColor);
    style.fontSize = args.fontSize;
    style.fontWeight = args.fontWeight;
    style.height = args.height;
    style.letterSpacing = args.letterSpacing;
    return style;
}

} // namespace

// The order is part of the contract: AppSkin::of computes the index as preset * 2, plus 1 for
// light, without checking the row it lands on. A new preset needs its two rows at the place its
// enum value gives, and the array size raised by two.
const std::array<AppSkin, 10> kSkins{
    makeSkin(AppThemePreset::classic, Brightness::dark, kClassicDark, kClassicShape),
    makeSkin(AppThemePreset::classic, Brightness::light, kClassicLight, kClassicShape),
    makeSkin(AppThemePreset::cinemaProgram, Brightness::dark, kCinemaDark, kCinemaShape),
    makeSkin(AppThemePreset::cinemaProgram, Brightness::light, kCinemaLight, kCinemaShape),
    makeSkin(AppThemePreset::broadcastDeck, Brightness::dark, kBroadcastDark, kBroadcastShape),
    makeSkin(AppThemePreset::broadcastDeck, Brightness::light, kBroadcastLight, kBroadcastShape),
    makeSkin(AppThemePreset::ambientStage, Brightness::dark, kAmbientDark, kAmbientShape),
    makeSkin(AppThemePreset::ambientStage, Brightness::light, kAmbientLight, kAmbientShape),
    makeSkin(AppThemePreset::kineticHub, Brightness::dark, kKineticDark, kKineticShape),
    makeSkin(AppThemePreset::kineticHub, Brightness::light, kKineticLight, kKineticShape),
};

// A value without a row gives an empty view, not the default preset; falling back is left to the
// reader below.
std::string_view presetName(AppThemePreset preset) {
    for (const auto &row : kPresetNames)
        if (row.preset == preset) return row.stored;
    return {};
}
std::string_view presetDisplayName(AppThemePreset preset) {
    for (const auto &row : kPresetNames)
        if (row.preset == preset) return row.shown;
    return {};
}
std::string_view navLayoutModeName(NavLayoutMode mode) { return nameIn(kNavModeNames, mode); }
std::string_view cardMetadataStyleName(CardMetadataStyle style) { return nameIn(kCardStyleNames, style); }

// The prefix makes this a different string from the stored name. The readers compare with the bare
// name, so "AppThemePreset.kineticHub" would be taken as unknown and read as classic.
QString textForm(AppThemePreset preset) { return QStringLiteral("AppThemePreset.") + fromView(presetName(preset)); }
QString textForm(NavLayoutMode mode) { return QStringLiteral("NavLayoutMode.") + fromView(navLayoutModeName(mode)); }
QString textForm(CardMetadataStyle style) {
    return QStringLiteral("CardMetadataStyle.") + fromView(cardMetadataStyleName(style));
}

// An absent value and an unknown one end at the same return, so the caller cannot tell them apart.
// "CinemaProgram" with a capital C matches no row and gives classic.
AppThemePreset uiThemeFromStorage(std::optional<QString> name) {
    if (name)
        for (const auto &row : kPresetNames)
            if (*name == fromView(row.stored)) return row.preset;
    return AppThemePreset::classic;
}

NavLayoutMode navLayoutModeFromStorage(std::optional<QString> name) {
    if (name)
        for (const auto &[mode, stored] : kNavModeNames)
            if (*name == fromView(stored)) return mode;
    return NavLayoutMode::auto_;
}

// An explicit mode wins over the preset; only auto_ looks at it, and then classic alone is
// expanded. auto_ with kineticHub gives compact. The navDensity in the shapes states the same
// choice a second time, so change both together.
ResolvedNavDensity resolveNavDensity(NavLayoutMode mode, AppThemePreset preset) {
    const bool expanded =
        mode == NavLayoutMode::expanded || (mode == NavLayoutMode::auto_ && preset == AppThemePreset::classic);
    return expanded ? ResolvedNavDensity::expanded : ResolvedNavDensity::compact;
}

const AppSkin &AppSkin::of(AppThemePreset preset, Brightness brightness) {
    // broadcastDeck has the value 2, so its light skin is at 2 * 2 + 1 = 5. This relies on dark
    // and light alternating in kSkins.
    return kSkins[std::size_t(preset) * 2 + (brightness == Brightness::light ? 1 : 0)];
}

// With a theme skin the brightness argument is ignored. The result then refers to the caller's
// object and is valid only as long as that object lives; otherwise it refers to the constant
// table.
const AppSkin &AppSkin::of(const AppSkin *themeSkin, Brightness schemeBrightness) {
    return themeSkin ? *themeSkin : of(AppThemePreset::classic, schemeBrightness);
}

// Starts from a full copy of the nearer skin and then overwrites the colours and measures with
// blended values. Preset, brightness, display and body font, flags, card style and navigation
// density therefore switch in one step at t = 0.5. A new numeric member has to be added to the
// list below, or it will jump there as well.
AppSkin AppSkin::lerp(const AppSkin &other, double t) const {
    // This form gives exactly `a` at 0 and exactly `b` at 1. Unlike the colours the result is not
    // clamped, so a `t` beyond the ends can yield a negative radius.
    auto num = [t](double a, double b) { return a * (1.0 - t) + b * t; };
    // A NaN `t` compares false, so the discrete fields come from `other` as for t >= 0.5.
    const AppSkin &discrete = (t < 0.5) ? *this : other;
    AppSkin out = discrete;
    out.background = lerpColor(background, other.background, t);
    out.backgroundDeep = lerpColor(backgroundDeep, other.backgroundDeep, t);
    out.surface = lerpColor(surface, other.surface, t);
    out.surfaceRaised = lerpColor(surfaceRaised, other.surfaceRaised, t);
    out.accent = lerpColor(accent, other.accent, t);
    out.accentDeep = lerpColor(accentDeep, other.accentDeep, t);
    out.accentBright = lerpColor(accentBright, other.accentBright, t);
    out.onAccent = lerpColor(onAccent, other.onAccent, t);
    out.success = lerpColor(success, other.success, t);
    out.live = lerpColor(live, other.live, t);
    out.highlight = lerpColor(highlight, other.highlight, t);
    out.textPrimary = lerpColor(textPrimary, other.textPrimary, t);
    out.textSecondary = lerpColor(textSecondary, other.textSecondary, t);
    out.textMuted = lerpColor(textMuted, other.textMuted, t);
    out.hairline = lerpColor(hairline, other.hairline, t);
    out.focusRing = lerpColor(focusRing, other.focusRing, t);
    out.cardRadius = num(cardRadius, other.cardRadius);
    // Between classic and ambient stage this goes from 8 to 999, which is 503.5 halfway.
    out.controlRadius = num(controlRadius, other.controlRadius);
    out.cardBorderWidth = num(cardBorderWidth, other.cardBorderWidth);
    out.focusScale = num(focusScale, other.focusScale);
    out.focusBorderWidth = num(focusBorderWidth, other.focusBorderWidth);
    // Set from the constant, so a skin that carries another mono font does not pass it on to the
    // blend.
    out.monoFont = kMonoFont;
    return out;
}

// Body and display styles differ in the family alone; both default to the primary text colour.
TextStyle AppSkin::bodyStyle(const TextStyleArgs &args) const { return makeStyle(bodyFont, textPrimary, args); }
TextStyle AppSkin::displayStyle(const TextStyleArgs &args) const { return makeStyle(displayFont, textPrimary, args); }
// Defaults to the secondary text colour, and uses equally wide figures so that changing numbers do
// not shift the text around them.
TextStyle AppSkin::monoStyle(const TextStyleArgs &args) const {
    TextStyle style = makeStyle(kMonoFont, textSecondary, args);
    style.tabularFigures = true;
    return style;
}

LinearGradient AppSkin::heroFade() const {
    // Runs along y from fully transparent to the opaque background, with alpha 128 at 60 % of the
    // way. The first stop names its type because a plain brace there would be taken for the
    // array's own inner list.
    return {0, -1, 0, 1, {GradientStop{0.0, Argb{0}}, {0.6, background.withAlpha(0.5)}, {1.0, background}}};
}

LinearGradient AppSkin::heroSideFade() const {
    // Runs along x and is strongest at its start. The last stop sits at 0.8, so the remaining
    // fifth stays fully transparent.
    return {-1, 0, 1, 0,
            {GradientStop{0.0, background.withAlpha(0.9)}, {0.35, background.withAlpha(0.6)}, {0.8, Argb{0}}}};
}

AppColors AppColors::of(const AppSkin &s) {
    // Filled by position in the member order of AppColors. The two soft colours are the focus ring
    // and the accent at alpha 102 (0.4 * 255), and both gradients come from the same skin, so the
    // record stays consistent for a blended skin too. The skin's onAccent and live colours are not
    // carried over.
    return AppColors{s.brightness,  s.background,   s.backgroundDeep,
                     s.surface,     s.surfaceRaised, s.accent,
                     s.accentDeep,  s.accentBright,  s.textPrimary,
                     s.textSecondary, s.textMuted,   s.focusRing,
                     s.focusRing.withAlpha(0.4),     s.accent.withAlpha(0.4),
                     s.success,     s.highlight,     s.hairline,
                     s.heroFade(),  s.heroSideFade()};
}

} // namespace tavro::app::ui
