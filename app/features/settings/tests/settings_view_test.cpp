// The settings hub inside the shell, driven with remote keys.

#include "features/settings/tests/settings_scene.h"

#include <QQmlProperty>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::SettingsScene;

TEST(SettingsView, LeftAndBackReturnToTheNavigationAndTheScreenStays) {
    SettingsScene scene;
    scene.openSettings();
    ASSERT_TRUE(scene.item(QStringLiteral("hub-settings")));
    EXPECT_EQ(scene.focusedName(), "settings-card-guest");
    EXPECT_TRUE(scene.press(Qt::Key_Left));
    EXPECT_TRUE(scene.controller->navHasFocus());

    scene.controller->focusMainContent();
    scene.frame();
    scene.press(Qt::Key_Down);
    EXPECT_EQ(scene.focusedName(), "settings-card-anilist");
    scene.world.app.time->advance(1000);  // past the back gate
    EXPECT_TRUE(scene.press(Qt::Key_Escape));
    EXPECT_TRUE(scene.controller->navHasFocus());
    EXPECT_EQ(scene.controller->selectedHubName(), QStringLiteral("settings"));
    EXPECT_TRUE(scene.item(QStringLiteral("hub-settings"))->isVisible());
}

TEST(SettingsView, ThemeGalleryLeftEdgeAndSelection) {
    SettingsScene scene;
    scene.openSettings();
    for (int i = 0; i < 3; ++i) scene.press(Qt::Key_Down);
    EXPECT_EQ(scene.focusedName().rfind("settings-theme-", 0), 0u) << scene.focusedName();
    scene.item(QStringLiteral("settings-theme-0"))->forceActiveFocus();
    scene.press(Qt::Key_Right);
    EXPECT_EQ(scene.focusedName(), "settings-theme-1");
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.world.notifier->state().uiTheme, AppThemePreset::cinemaProgram);
    EXPECT_TRUE(scene.item(QStringLiteral("settings-theme-1"))->property("selected").toBool());
    // (A new chrome may take focus as it is built; that belongs to the shell.)
    scene.item(QStringLiteral("settings-theme-1"))->forceActiveFocus();
    scene.press(Qt::Key_Left);
    EXPECT_EQ(scene.focusedName(), "settings-theme-0");
    scene.press(Qt::Key_Left);
    EXPECT_TRUE(scene.controller->navHasFocus());
}

TEST(SettingsView, QualityDialogChoosesAndBackCloses) {
    SettingsScene scene;
    scene.openSettings();
    QQuickItem *quality = scene.item(QStringLiteral("settings-card-preferredQuality"));
    ASSERT_TRUE(quality);
    quality->forceActiveFocus();
    scene.press(Qt::Key_Return);
    ASSERT_EQ(scene.dialogs(), 1);
    EXPECT_EQ(scene.controller->pagesOnTop(), 1);
    EXPECT_EQ(scene.focusedName(), "choice-1080");
    scene.press(Qt::Key_Down);
    EXPECT_EQ(scene.focusedName(), "choice-720");
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.dialogs(), 0);
    EXPECT_EQ(scene.world.notifier->state().preferredResolution, 720);
    EXPECT_EQ(scene.focusedName(), "settings-card-preferredQuality");

    // Share: Cancel holds the focus; Back closes.
    scene.item(QStringLiteral("settings-card-shareApp"))->forceActiveFocus();
    scene.press(Qt::Key_Return);
    ASSERT_EQ(scene.dialogs(), 1);
    EXPECT_EQ(scene.focusedName(), "dialog-cancel");
    scene.world.app.time->advance(1000);
    scene.press(Qt::Key_Escape);
    EXPECT_EQ(scene.dialogs(), 0);
    EXPECT_EQ(scene.controller->pagesOnTop(), 0);
    EXPECT_EQ(scene.focusedName(), "settings-card-shareApp");
}

TEST(SettingsView, ThemePromptOpensOnceAndBackMarksItSeen) {
    SettingsScene scene;
    scene.world.services->requestThemePrompt();
    scene.frame();
    ASSERT_EQ(scene.dialogs(), 1);
    EXPECT_EQ(scene.focusedName(), "theme-card-0");
    scene.press(Qt::Key_Right);
    EXPECT_EQ(scene.focusedName(), "theme-card-1");
    scene.world.app.time->advance(1000);
    scene.press(Qt::Key_Escape);
    EXPECT_EQ(scene.dialogs(), 0);
    ASSERT_TRUE(scene.world.waitFor([&] { return scene.world.notifier->state().hasSeenThemePrompt; }));
    EXPECT_EQ(scene.world.notifier->state().uiTheme, AppThemePreset::classic);
    scene.world.services->requestThemePrompt();
    scene.frame();
    EXPECT_EQ(scene.dialogs(), 0);
}

} // namespace
} // namespace tavro::app
