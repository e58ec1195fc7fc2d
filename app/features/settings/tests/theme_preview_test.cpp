#include "features/settings/theme_discovery_model.h"
#include "features/settings/theme_schematic.h"

#include "features/settings/tests/settings_fixture.h"

#include <QImage>
#include <QPainter>
#include <QSet>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::SettingsWorld;

// Every colour a miniature may use: the skin's roles and the alpha forms the silhouettes name.
QSet<QRgb> skinPalette(const ui::AppSkin &s) {
    QSet<QRgb> colours;
    for (ui::Argb c : {s.background, s.backgroundDeep, s.surface, s.surfaceRaised, s.accent, s.accentBright, s.success,
                       s.textPrimary, s.textMuted, s.hairline})
        colours.insert(c.value);
    colours.insert(s.textMuted.withAlpha(0.55).value);
    colours.insert(s.textPrimary.withAlpha(0.85).value);
    colours.insert(s.surface.withAlpha(0.78).value);
    return colours;
}

TEST(ThemeSchematic, EachPresetDrawsItsOwnSilhouetteInItsOwnColours) {
    QSet<QByteArray> images;
    for (ui::AppThemePreset preset : ui::kAllPresets) {
        for (ui::Brightness brightness : {ui::Brightness::dark, ui::Brightness::light}) {
            const ui::AppSkin &skin = ui::AppSkin::of(preset, brightness);
            const Schematic schematic = schematicFor(skin, QSizeF(142, 92));
            SCOPED_TRACE(ui::presetName(preset).data());
            ASSERT_GE(schematic.shapes.size(), 4u);
            const QSet<QRgb> palette = skinPalette(skin);
            bool usesAccent = false;
            for (const SchematicShape &shape : schematic.shapes) {
                EXPECT_TRUE(palette.contains(shape.fill.rgba())) << std::hex << shape.fill.rgba();
                usesAccent = usesAccent || shape.fill.rgba() == skin.accent.value;
                // Everything keeps the 5-pixel padding.
                EXPECT_GE(shape.rect.left(), 5 - 1e-9);
                EXPECT_GE(shape.rect.top(), 5 - 1e-9);
                EXPECT_LE(shape.rect.right(), 137 + 1e-9);
                EXPECT_LE(shape.rect.bottom(), 87 + 1e-9);
            }
            EXPECT_TRUE(usesAccent);
            EXPECT_EQ(schematic.background.rgba(), skin.background.value);
            EXPECT_EQ(schematic.glow, preset == ui::AppThemePreset::ambientStage);
            EXPECT_EQ(schematic.clipRadius, std::clamp(skin.cardRadius, 2.0, 12.0));
            QImage image(142, 92, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            paintSchematic(painter, schematic, QSizeF(142, 92));
            painter.end();
            images.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
        }
    }
    EXPECT_EQ(images.size(), 10);  // ten distinct miniatures
}

TEST(ThemeDiscovery, FocusPreviewsAndTheLastPressedCardApplies) {
    SettingsWorld world;
    ThemeDiscoveryModel model(*world.services);
    QSignalSpy closes(&model, &ThemeDiscoveryModel::closeRequested);
    EXPECT_EQ(model.selected(), int(AppThemePreset::classic));
    EXPECT_EQ(model.previewLine(), QStringLiteral("Classic — Original cinema dark & red"));
    model.focusCard(int(AppThemePreset::broadcastDeck));
    EXPECT_EQ(model.previewed(), int(AppThemePreset::broadcastDeck));
    EXPECT_EQ(model.selected(), int(AppThemePreset::classic));
    model.pressCard(int(AppThemePreset::ambientStage));
    model.focusCard(int(AppThemePreset::kineticHub));
    EXPECT_EQ(model.previewLine(), QStringLiteral("Kinetic Hub — Format-native Bento & Tavro Cobalt"));
    model.applySelected();
    ASSERT_TRUE(world.waitFor([&] { return closes.size() == 1; }));
    EXPECT_EQ(world.notifier->state().uiTheme, AppThemePreset::ambientStage);
    EXPECT_TRUE(world.notifier->state().hasSeenThemePrompt);
}

TEST(ThemeDiscovery, KeepClassicAppliesNothing) {
    SettingsWorld world(AppSettings{}.withUiTheme(AppThemePreset::cinemaProgram));
    ThemeDiscoveryModel model(*world.services);
    QSignalSpy closes(&model, &ThemeDiscoveryModel::closeRequested);
    model.pressCard(int(AppThemePreset::kineticHub));
    model.keepClassic();
    ASSERT_TRUE(world.waitFor([&] { return closes.size() == 1; }));
    EXPECT_EQ(world.notifier->state().uiTheme, AppThemePreset::cinemaProgram);
    EXPECT_TRUE(world.notifier->state().hasSeenThemePrompt);
}

TEST(ThemeDiscovery, PromptOnceWhenUnseenAndNothingCoversTheShell) {
    SettingsWorld world;
    QSignalSpy prompts(world.services.get(), &SettingsServices::themePromptRequested);
    bool onTop = false;
    world.services->setShellOnTop([&] { return onTop; });
    world.services->requestThemePrompt();
    EXPECT_EQ(prompts.size(), 0);  // another dialog lies over the shell: skipped, still unseen
    EXPECT_FALSE(world.notifier->state().hasSeenThemePrompt);
    onTop = true;
    world.services->requestThemePrompt();
    world.services->requestThemePrompt();  // already open
    EXPECT_EQ(prompts.size(), 1);
    // Closed with Back: marked as seen, the theme unchanged, and never asked again.
    world.services->themePromptClosed();
    ASSERT_TRUE(world.waitFor([&] { return world.notifier->state().hasSeenThemePrompt; }));
    EXPECT_EQ(world.notifier->state().uiTheme, AppThemePreset::classic);
    world.services->requestThemePrompt();
    EXPECT_EQ(prompts.size(), 1);
}

} // namespace
} // namespace tavro::app
