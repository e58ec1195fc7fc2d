/*
 * Checks the theme layer from stored names up to the animated controller. The expected colours and
 * shapes are written out here as literals and compared with what AppSkin::of returns for each
 * preset and brightness, so a palette edit has to be made in both places. The later tests build on
 * those skins: blending, text styles, gradients and theme data are derived from them, and
 * ThemeController is expected to end on exactly one of them. The controller tests run on a
 * FakeApp, whose clock and frames move only when the test drives them.
 */
#include "ui/theme/app_skin.h"
#include "ui/theme/app_theme_data.h"
#include "ui/theme/theme_controller.h"

#include "core/testing/fake_app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tavro::app::ui {
namespace {

using P = AppThemePreset;
using B = Brightness;

// Columns in the design's order: classic dark, classic light, cinemaProgram dark, … kineticHub light.
struct ColourRow {
    // Passed to skinRole as it stands, and printed when a cell fails.
    const char *role;
    // Colours are 0xAARRGGBB, alpha first. The position in the array is the column number that
    // skinOfColumn takes.
    std::array<std::uint32_t, 10> cells;
};
// Only some hairline cells are translucent; every other colour has alpha FF.
const ColourRow kColourRows[] = {
    {"background", {0xFF141414u, 0xFFF5F5F7u, 0xFF100F0Du, 0xFFF5F0E6u, 0xFF0D0E10u, 0xFFECEBE6u, 0xFF090A0Eu, 0xFFF3F5F9u, 0xFF0B0D14u, 0xFFF5F7FCu}},
    {"backgroundDeep", {0xFF0C0C0Cu, 0xFFEAEAEAu, 0xFF0A0908u, 0xFFEBE3D5u, 0xFF08090Bu, 0xFFE1E0D9u, 0xFF050608u, 0xFFE7EBF2u, 0xFF07080Du, 0xFFE9EEF8u}},
    {"surface", {0xFF1E1E1Eu, 0xFFFFFFFFu, 0xFF191714u, 0xFFFBF8F2u, 0xFF15171Bu, 0xFFF6F5F0u, 0xFF151821u, 0xFFFFFFFFu, 0xFF141824u, 0xFFFFFFFFu}},
    {"surfaceRaised", {0xFF2A2A2Au, 0xFFE5E5EAu, 0xFF24201Bu, 0xFFEDE5D7u, 0xFF1E2128u, 0xFFE2E0D8u, 0xFF202431u, 0xFFE9EEF6u, 0xFF1D2335u, 0xFFE8EEFAu}},
    {"accent", {0xFFE50914u, 0xFFE50914u, 0xFFD94E2Au, 0xFFC23B1Bu, 0xFFFF4D00u, 0xFFD93D00u, 0xFF3B82F6u, 0xFF2563EBu, 0xFF2E6BFFu, 0xFF1D56E8u}},
    {"accentDeep", {0xFFB81D24u, 0xFFB81D24u, 0xFFA93518u, 0xFF962910u, 0xFFCC3D00u, 0xFFB03000u, 0xFF1D4ED8u, 0xFF1D4ED8u, 0xFF1A4CD1u, 0xFF1540B5u}},
    {"accentBright", {0xFFFF3B30u, 0xFFFF3B30u, 0xFFF06A46u, 0xFFD94E2Au, 0xFFFF7033u, 0xFFF05214u, 0xFF60A5FAu, 0xFF3B82F6u, 0xFF5B8CFFu, 0xFF3B74FFu}},
    {"onAccent", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFDF9u, 0xFFFFFDF9u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
    {"success", {0xFF46D369u, 0xFF2E7D32u, 0xFFC7A15Au, 0xFF8F6A20u, 0xFFF5A623u, 0xFFA86A08u, 0xFFFFFFFFu, 0xFF0F172Au, 0xFFB7F34Du, 0xFF3B7408u}},
    {"live", {0xFFE50914u, 0xFFD32F2Fu, 0xFFD94E2Au, 0xFFC23B1Bu, 0xFFFF4D00u, 0xFFD93D00u, 0xFFEF4444u, 0xFFDC2626u, 0xFFFF4D6Du, 0xFFE11D48u}},
    {"highlight", {0xFFFFD700u, 0xFFB78900u, 0xFFC7A15Au, 0xFF8F6A20u, 0xFFF5A623u, 0xFFA86A08u, 0xFFFBBF24u, 0xFFB45309u, 0xFFFACC15u, 0xFFA16207u}},
    {"textPrimary", {0xFFFFFFFFu, 0xFF141414u, 0xFFF2EDE4u, 0xFF161412u, 0xFFEAECEFu, 0xFF141518u, 0xFFF8FAFCu, 0xFF0F172Au, 0xFFF3F6FFu, 0xFF0F1424u}},
    {"textSecondary", {0xFFA3A3A3u, 0xFF52525Bu, 0xFFB0A79Au, 0xFF574F45u, 0xFF9CA3B0u, 0xFF4E525Bu, 0xFFB0B7C6u, 0xFF475569u, 0xFF9AA7C4u, 0xFF4A5675u}},
    {"textMuted", {0xFF949494u, 0xFF65656Fu, 0xFF8E8578u, 0xFF6D6459u, 0xFF828998u, 0xFF606570u, 0xFF8C95A8u, 0xFF64748Bu, 0xFF7E8BA8u, 0xFF5E6B8Au}},
    {"hairline", {0x1AFFFFFFu, 0x1F000000u, 0xFF332E26u, 0xFFD8CEBCu, 0xFF2C3039u, 0xFFC5C3B8u, 0x24FFFFFFu, 0x1A0F172Au, 0xFF283047u, 0xFFD3DDF0u}},
    {"focusRing", {0xFFFFFFFFu, 0xFF141414u, 0xFFD94E2Au, 0xFFC23B1Bu, 0xFFFF4D00u, 0xFFD93D00u, 0xFFFFFFFFu, 0xFF0F172Au, 0xFF5B8CFFu, 0xFF1D56E8u}},
};

// The quotient picks the preset and the remainder the brightness, even being dark: column 7 gives
// preset 3, ambientStage, in light. This relies on the enum's order matching the table's, so
// reordering the presets breaks the colour test.
const AppSkin &skinOfColumn(std::size_t column) {
    return AppSkin::of(AppThemePreset(column / 2), column % 2 ? B::light : B::dark);
}

TEST(Skins, EveryColourCell) {
    for (const auto &row : kColourRows)
        for (std::size_t column = 0; column < 10; ++column) {
            const auto value = skinRole(skinOfColumn(column), QString::fromLatin1(row.role));
            // ASSERT, because the next line dereferences the value. The colour check itself is an
            // EXPECT, so one run lists every wrong cell.
            ASSERT_TRUE(value.has_value()) << row.role;
            EXPECT_EQ(value->value, row.cells[column]) << row.role << " column " << column;
        }
}

// One row serves both brightnesses, which pins that only colours differ between a preset's dark
// and light skins, not shape, fonts or layout.
TEST(Skins, SharedFieldsPerPreset) {
    struct Row {
        P preset;
        const char *display, *body;
        double cardRadius, controlRadius, cardBorder, focusScale, focusBorder;
        // The single flags value is expected of both ambientFlagA and ambientFlagB.
        bool glow, flags, badge;
        CardMetadataStyle style;
        ResolvedNavDensity density;
    };
    using S = CardMetadataStyle;
    using D = ResolvedNavDensity;
    const Row rows[] = {
        {P::classic, "Inter", "Inter", 6, 8, 1, 1.08, 3, true, false, true, S::overlay, D::expanded},
        {P::cinemaProgram, "Newsreader", "BeVietnamPro", 2, 2, 1, 1.03, 2, false, false, false, S::belowArtwork, D::compact},
        {P::broadcastDeck, "SpaceGrotesk", "SpaceGrotesk", 4, 4, 1, 1.02, 2.5, false, false, false, S::hairlineFooter, D::compact},
        {P::ambientStage, "PlusJakartaSans", "PlusJakartaSans", 16, 999, 0, 1.05, 2.5, true, true, false, S::cleanBelow, D::compact},
        {P::kineticHub, "BricolageGrotesque", "BeVietnamPro", 14, 12, 1, 1.04, 2.5, true, false, false, S::formatChip, D::compact},
    };
    for (const auto &r : rows)
        for (B b : {B::dark, B::light}) {
            const AppSkin &s = AppSkin::of(r.preset, b);
            // Adds the preset and brightness to each failure message, which would otherwise show
            // only the field.
            SCOPED_TRACE(std::string(presetName(r.preset)) + (b == B::dark ? " dark" : " light"));
            EXPECT_EQ(s.preset, r.preset);
            EXPECT_EQ(s.brightness, b);
            EXPECT_EQ(s.displayFont, r.display);
            EXPECT_EQ(s.bodyFont, r.body);
            // Not a column of the table: the mono family is the same for every preset.
            EXPECT_EQ(s.monoFont, "JetBrainsMono");
            EXPECT_EQ(s.cardRadius, r.cardRadius);
            EXPECT_EQ(s.controlRadius, r.controlRadius);
            EXPECT_EQ(s.cardBorderWidth, r.cardBorder);
            EXPECT_EQ(s.focusScale, r.focusScale);
            EXPECT_EQ(s.focusBorderWidth, r.focusBorder);
            EXPECT_EQ(s.focusGlow, r.glow);
            EXPECT_EQ(s.ambientFlagA, r.flags);
            EXPECT_EQ(s.ambientFlagB, r.flags);
            EXPECT_EQ(s.showBrandBadge, r.badge);
            EXPECT_EQ(s.cardMetadataStyle, r.style);
            EXPECT_EQ(s.navDensity, r.density);
        }
}

// Names must match in full, including case and spaces. Anything else gives the default, classic or
// auto_, rather than an error, so a bad stored setting can't stop the theme from loading.
TEST(Skins, StoredNamesReadExactlyWithDefaults) {
    EXPECT_EQ(uiThemeFromStorage(QStringLiteral("cinemaProgram")), P::cinemaProgram);
    EXPECT_EQ(uiThemeFromStorage(QStringLiteral("kineticHub")), P::kineticHub);
    for (const char *bad : {"CinemaProgram", "CLASSIC", "", " ambientStage", "unknown"})
        EXPECT_EQ(uiThemeFromStorage(QString::fromLatin1(bad)), P::classic) << bad;
    // No stored value at all is treated like an unknown name.
    EXPECT_EQ(uiThemeFromStorage(std::nullopt), P::classic);
    EXPECT_EQ(navLayoutModeFromStorage(QStringLiteral("expanded")), NavLayoutMode::expanded);
    EXPECT_EQ(navLayoutModeFromStorage(QStringLiteral("compact")), NavLayoutMode::compact);
    EXPECT_EQ(navLayoutModeFromStorage(QStringLiteral("Compact")), NavLayoutMode::auto_);
    EXPECT_EQ(navLayoutModeFromStorage(std::nullopt), NavLayoutMode::auto_);
    // Round trip: the name of each preset must read back as that preset. Since data() is passed
    // without a length, presetName has to return views of zero-terminated text.
    for (P p : kAllPresets) EXPECT_EQ(uiThemeFromStorage(QString::fromLatin1(presetName(p).data())), p);

    EXPECT_EQ(textForm(P::ambientStage), QStringLiteral("AppThemePreset.ambientStage"));
    // The enumerator ends in an underscore because auto is a keyword; the text form leaves the
    // underscore out.
    EXPECT_EQ(textForm(NavLayoutMode::auto_), QStringLiteral("NavLayoutMode.auto"));
    EXPECT_EQ(textForm(CardMetadataStyle::hairlineFooter), QStringLiteral("CardMetadataStyle.hairlineFooter"));
    EXPECT_EQ(presetDisplayName(P::broadcastDeck), "Broadcast Deck");

    // auto_ takes the density of the preset, expanded for classic and compact for kineticHub. An
    // explicit mode wins over the preset, tried here in both directions.
    EXPECT_EQ(resolveNavDensity(NavLayoutMode::auto_, P::classic), ResolvedNavDensity::expanded);
    EXPECT_EQ(resolveNavDensity(NavLayoutMode::auto_, P::kineticHub), ResolvedNavDensity::compact);
    EXPECT_EQ(resolveNavDensity(NavLayoutMode::expanded, P::kineticHub), ResolvedNavDensity::expanded);
    EXPECT_EQ(resolveNavDensity(NavLayoutMode::compact, P::classic), ResolvedNavDensity::compact);
}

// Classic dark and ambientStage light differ in every discrete field read below except the mono
// font, so a field that switched at the wrong point would show.
TEST(Skins, LerpBlendsNumbersAndSwitchesDiscreteFieldsAtHalf) {
    const AppSkin &a = AppSkin::of(P::classic, B::dark);
    const AppSkin &b = AppSkin::of(P::ambientStage, B::light);
    const AppSkin early = a.lerp(b, 0.49);
    EXPECT_EQ(early.preset, P::classic);
    EXPECT_EQ(early.brightness, B::dark);
    EXPECT_EQ(early.displayFont, "Inter");
    EXPECT_TRUE(early.showBrandBadge);
    EXPECT_FALSE(early.ambientFlagA);
    EXPECT_EQ(early.cardMetadataStyle, CardMetadataStyle::overlay);
    // 4.08 + 489.51 = 493.59. The tolerance allows for a different order of floating-point steps
    // in lerp.
    EXPECT_NEAR(early.controlRadius, 8 * 0.51 + 999 * 0.49, 1e-9);
    EXPECT_NEAR(early.focusScale, 1.08 * 0.51 + 1.05 * 0.49, 1e-9);
    // 0x14 → 0xF3 at 0.49: 20 + 223 · 0.49 = 129.27
    EXPECT_EQ(early.background.red(), 129);
    EXPECT_EQ(early.background.alpha(), 0xFF);

    // Exactly one half already belongs to the target skin.
    const AppSkin half = a.lerp(b, 0.5);
    EXPECT_EQ(half.preset, P::ambientStage);
    EXPECT_EQ(half.displayFont, "PlusJakartaSans");
    EXPECT_FALSE(half.showBrandBadge);
    EXPECT_TRUE(half.ambientFlagA && half.ambientFlagB);
    EXPECT_EQ(half.navDensity, ResolvedNavDensity::compact);

    // Every comparison with NaN is false, so the outcome depends on how the halfway test is
    // written. The discrete fields must come from the target; the blended numbers are not checked.
    const AppSkin nan = a.lerp(b, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(nan.preset, P::ambientStage);
    EXPECT_EQ(nan.monoFont, "JetBrainsMono");

    // Full equality at both ends, with no rounding left over. The controller test relies on this
    // when it compares a finished blend with the target skin.
    EXPECT_EQ(a.lerp(b, 0), a);
    EXPECT_EQ(a.lerp(b, 1), b);
    // Hairline alpha blends too: 0x1A → 0x1A (both 1A) but colour moves.
    EXPECT_EQ(lerpColor(Argb{0x00000000}, Argb{0xFFFFFFFF}, 0.5).value, 0x80808080u);
}

// Addresses are compared, not values: AppSkin::of hands out references to shared skins rather than
// copies. A skin that is given wins over the brightness argument, so the light kineticHub comes
// back even when dark is asked for.
TEST(Skins, MissingExtensionFallsBackToClassicOfTheSchemesBrightness) {
    EXPECT_EQ(&AppSkin::of(nullptr, B::dark), &AppSkin::of(P::classic, B::dark));
    EXPECT_EQ(&AppSkin::of(nullptr, B::light), &AppSkin::of(P::classic, B::light));
    const AppSkin &kinetic = AppSkin::of(P::kineticHub, B::light);
    EXPECT_EQ(&AppSkin::of(&kinetic, B::dark), &kinetic);
}

TEST(Skins, TextStylesCarryFamilyFallbacksAndDefaults) {
    const AppSkin &s = AppSkin::of(P::cinemaProgram, B::dark);
    // Order matters, since the families are tried from first to last.
    const QStringList fallbacks{QStringLiteral("Noto Sans SC"), QStringLiteral("PingFang SC"),
                                QStringLiteral("Microsoft YaHei"), QStringLiteral("sans-serif")};
    // With no arguments the colour defaults to textSecondary and the size stays unset. Tabular
    // figures are expected here but not in the body style.
    const TextStyle mono = s.monoStyle();
    EXPECT_EQ(mono.family, QStringLiteral("JetBrainsMono"));
    EXPECT_EQ(mono.color, s.textSecondary);
    EXPECT_TRUE(mono.tabularFigures);
    EXPECT_EQ(mono.fallbacks, fallbacks);
    EXPECT_FALSE(mono.fontSize.has_value());

    const TextStyle body = s.bodyStyle({.color = Argb{0xFF112233}, .fontSize = 14});
    EXPECT_EQ(body.family, QStringLiteral("BeVietnamPro"));
    EXPECT_EQ(body.color, Argb{0xFF112233});
    EXPECT_EQ(body.fontSize, 14);
    EXPECT_FALSE(body.tabularFigures);
    EXPECT_EQ(body.fallbacks, fallbacks);

    // No colour is given, so textPrimary is expected. Designated initialisers must follow the
    // order in which the fields are declared.
    const TextStyle display = s.displayStyle({.fontWeight = 900, .height = 1.05, .letterSpacing = -0.4});
    EXPECT_EQ(display.family, QStringLiteral("Newsreader"));
    EXPECT_EQ(display.color, s.textPrimary);
    EXPECT_EQ(display.fontWeight, 900);
    EXPECT_EQ(display.height, 1.05);
    EXPECT_EQ(display.letterSpacing, -0.4);
}

TEST(Skins, HeroGradientsAndFlatColours) {
    const AppSkin &s = AppSkin::of(P::classic, B::dark);
    // This gradient runs along y from -1 to 1, the side fade along x. Both take the background's
    // RGB and replace its alpha: 0x80 over 141414 gives 0x80141414. The clear stop is transparent
    // black, not a transparent background colour.
    const LinearGradient fade = s.heroFade();
    EXPECT_EQ(fade.beginY, -1);
    EXPECT_EQ(fade.endY, 1);
    EXPECT_EQ(fade.beginX, 0);
    EXPECT_EQ(fade.stops[0], (GradientStop{0.0, Argb{0x00000000}}));
    EXPECT_EQ(fade.stops[1], (GradientStop{0.6, Argb{0x80141414}}));
    EXPECT_EQ(fade.stops[2], (GradientStop{1.0, Argb{0xFF141414}}));
    const LinearGradient side = s.heroSideFade();
    EXPECT_EQ(side.beginX, -1);
    EXPECT_EQ(side.endX, 1);
    // 0xE6 is 230, about 90 percent of 255, and 0x99 is 153, exactly 60 percent.
    EXPECT_EQ(side.stops[0], (GradientStop{0.0, Argb{0xE6141414}}));
    EXPECT_EQ(side.stops[1], (GradientStop{0.35, Argb{0x99141414}}));
    EXPECT_EQ(side.stops[2], (GradientStop{0.8, Argb{0x00000000}}));

    const AppColors colours = AppColors::of(s);
    // The soft colours are the opaque ones at 40 percent: 0.4 × 255 = 102, which is 0x66. The
    // hairline below keeps the alpha it already has in the skin.
    EXPECT_EQ(colours.focusRingSoft, Argb{0x66FFFFFF});
    EXPECT_EQ(colours.accentSoft, Argb{0x66E50914});
    EXPECT_EQ(colours.accentDeep, s.accentDeep);
    EXPECT_EQ(colours.hairline, Argb{0x1AFFFFFF});
    EXPECT_EQ(colours.heroFade, fade);
    EXPECT_EQ(colours.brightness, B::dark);
}

TEST(ThemeData, BuiltFromTheSkinOfPresetAndBrightness) {
    const AppThemeData dark = buildAppThemeData(B::dark, P::classic);
    EXPECT_TRUE(dark.useMaterial3);
    EXPECT_EQ(dark.scaffoldBackground, Argb{0xFF141414});
    EXPECT_EQ(dark.colorScheme.primary, Argb{0xFFE50914});
    EXPECT_EQ(dark.colorScheme.onPrimary, Argb{0xFFFFFFFF});
    // Secondary repeats the accent, yet the colour on it is black where onPrimary is white, so the
    // two pairs can't be swapped.
    EXPECT_EQ(dark.colorScheme.secondary, Argb{0xFFE50914});
    EXPECT_EQ(dark.colorScheme.onSecondary, Argb{0xFF000000});
    EXPECT_EQ(dark.colorScheme.error, Argb{0xFFCF6679});
    EXPECT_EQ(dark.colorScheme.onError, Argb{0xFF000000});
    // Separate from the scaffold background, which comes from the skin: 121212 here against 141414
    // there, and FFFFFF against F5F5F7 in light.
    EXPECT_EQ(dark.colorScheme.background, Argb{0xFF121212});
    EXPECT_EQ(dark.colorScheme.onBackground, Argb{0xFFFFFFFF});
    EXPECT_EQ(dark.dividerColor, Argb{0x1AFFFFFF});
    EXPECT_EQ(dark.dividerThickness, 1);
    EXPECT_EQ(dark.fontFamily, QStringLiteral("Inter"));
    EXPECT_EQ(dark.fontFallbacks.size(), 4);

    const AppThemeData light = buildAppThemeData(B::light, P::classic);
    EXPECT_EQ(light.scaffoldBackground, Argb{0xFFF5F5F7});
    EXPECT_EQ(light.bodyTextColor, Argb{0xFF141414});
    EXPECT_EQ(light.colorScheme.error, Argb{0xFFB00020});
    EXPECT_EQ(light.colorScheme.onError, Argb{0xFFFFFFFF});
    EXPECT_EQ(light.colorScheme.background, Argb{0xFFFFFFFF});
    EXPECT_EQ(light.colorScheme.onBackground, Argb{0xFF000000});

    // The skin's control radius is passed on uncapped, so 999 arrives as it is.
    EXPECT_EQ(buildAppThemeData(B::dark, P::ambientStage).buttonRadius, 999);
    EXPECT_EQ(buildAppThemeData(B::light, P::cinemaProgram).buttonRadius, 2);
    // Shows that the theme takes the body family, not the display one, which is Newsreader for
    // this preset. Classic can't show it, as it uses Inter for both.
    EXPECT_EQ(buildAppThemeData(B::dark, P::cinemaProgram).fontFamily, QStringLiteral("BeVietnamPro"));

    for (P p : kAllPresets)
        for (B b : {B::dark, B::light}) {
            const AppThemeData theme = buildAppThemeData(b, p);
            ASSERT_EQ(theme.extensions.size(), 1u);
            EXPECT_EQ(theme.skin(), AppSkin::of(p, b));
            EXPECT_EQ(theme.colorScheme.surface, AppSkin::of(p, b).surface);
            EXPECT_EQ(theme.colorScheme.onSurface, AppSkin::of(p, b).textPrimary);
        }
}

TEST(ThemeController, BlendsOverTwoHundredMillisecondsOnFrames) {
    tavro::app::testing::FakeApp app;
    ThemeController theme(app.container);
    int changes = 0;
    QObject::connect(&theme, &ThemeController::skinChanged, [&] { ++changes; });
    const AppSkin &from = AppSkin::of(P::classic, B::dark);
    const AppSkin &to = AppSkin::of(P::kineticHub, B::light);

    theme.setTheme(P::kineticHub, B::light);
    EXPECT_EQ(theme.preset(), P::kineticHub);
    // The preset reports the new choice at once, while the skin moves only with frames.
    EXPECT_EQ(theme.skin(), from);  // nothing moved yet
    // Time goes first, then the frame, so that the frame sees the new time. 100 of 200 ms is a
    // blend of 0.5.
    app.time->advance(100);
    app.frames->pumpFrame();
    EXPECT_EQ(theme.skin(), from.lerp(to, 0.5));
    app.time->advance(100);
    app.frames->pumpFrame();
    EXPECT_EQ(theme.skin(), to);
    // A finished blend must stop asking for frames, or an idle screen would keep drawing.
    EXPECT_EQ(app.frames->pendingCallbacks(), 0);
    // A lower bound only, so extra notifications are allowed.
    EXPECT_GE(changes, 3);

    // A change in mid-blend starts from what is on screen.
    theme.setTheme(P::classic, B::dark);
    app.time->advance(50);
    app.frames->pumpFrame();
    // A copy, not a reference, so that a change of the controller's skin can't alter the expected
    // value too.
    const AppSkin shown = theme.skin();
    // Changes only the brightness and keeps the preset last asked for, so the blend ends on
    // classic light. The full 200 ms count again from here.
    theme.setDark(false);
    EXPECT_EQ(theme.skin(), shown);
    app.time->advance(200);
    app.frames->pumpFrame();
    EXPECT_EQ(theme.skin(), AppSkin::of(P::classic, B::light));
}

TEST(ThemeController, ReducedMotionSwitchesAtOnce) {
    tavro::app::testing::FakeApp app;
    // Set before the controller is built. No time passes and no frame is pumped in this test, so
    // each change has to show immediately.
    app.motion->setReduceMotion(true);
    ThemeController theme(app.container);
    theme.setPresetIndex(3);
    EXPECT_EQ(theme.skin(), AppSkin::of(P::ambientStage, B::dark));
    EXPECT_EQ(theme.controlRadius(), 999);
    theme.setPresetIndex(9);  // out of range: ignored
    EXPECT_EQ(theme.preset(), P::ambientStage);
    // Reads a skin other than the active one: index 1 is cinemaProgram and false means light. An
    // unknown role gives an invalid QColor rather than a substitute colour.
    EXPECT_EQ(theme.skinColor(1, false, QStringLiteral("accent")), QColor::fromRgba(0xFFC23B1B));
    EXPECT_FALSE(theme.skinColor(1, false, QStringLiteral("nope")).isValid());
    EXPECT_EQ(theme.withAlpha(QColor::fromRgba(0xFFE50914), 0.4), QColor::fromRgba(0x66E50914));
}

} // namespace
} // namespace tavro::app::ui
