// The root view's model: settings drive the theme pair (with its 200 ms blend) and the language live;
// the splash's end asks the shell for focus every time and requests the theme prompt once.

#include "core/testing/fake_app.h"
#include "entry/root_view_model.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::FakeApp;

class RootViewModelTest : public ::testing::Test {
protected:
    RootViewModelTest() { motion(false); }
    void motion(bool reduce) { app.motion->setReduceMotion(reduce); }
    void make() {
        model = std::make_unique<RootViewModel>(app.container, settings, focusRequests, theme, l10n,
                                                [this] { ++prompts; });
    }
    // Frames 16 ms apart until the blend has had `ms`.
    void run(int ms) {
        for (int t = 0; t < ms; t += 16) {
            app.time->advance(16);
            app.frames->pumpFrame();
        }
    }

    FakeApp app;
    StateHolder<AppSettings> settings{AppSettings{}};
    StateHolder<int> focusRequests{0};
    ui::ThemeController theme{app.container};
    ui::LocalizationState l10n;
    int prompts = 0;
    std::unique_ptr<RootViewModel> model;
};

TEST_F(RootViewModelTest, StoredSettingsApplyAtOnceAndChangesFollowLive) {
    settings.set(AppSettings{}.withLocaleCode(QStringLiteral("vi")).withIsDarkMode(false).withUiTheme(AppThemePreset::kineticHub));
    make();
    EXPECT_EQ(l10n.localeName(), QStringLiteral("vi"));
    EXPECT_EQ(theme.preset(), ui::AppThemePreset::kineticHub);
    EXPECT_EQ(theme.brightness(), ui::Brightness::light);

    settings.set(settings.value().withLocaleCode(QStringLiteral("zh")));
    EXPECT_EQ(l10n.current().exitTitle(), QStringLiteral("确定要退出 TavroTV 吗？"));
    settings.set(settings.value().withLocaleCode(QStringLiteral("xx")));  // unsupported: English
    EXPECT_EQ(l10n.current().navHome(), QStringLiteral("Home"));
}

TEST_F(RootViewModelTest, ThemeChangesBlendOver200Milliseconds) {
    make();
    run(400);
    const ui::AppSkin dark = theme.skin();
    settings.set(settings.value().withIsDarkMode(false));
    EXPECT_TRUE(theme.skin() == dark);  // the blend starts from what is on screen
    run(96);
    EXPECT_FALSE(theme.skin() == dark);
    EXPECT_FALSE(theme.skin() == ui::AppSkin::of(ui::AppThemePreset::classic, ui::Brightness::light));
    run(128);
    EXPECT_TRUE(theme.skin() == ui::AppSkin::of(ui::AppThemePreset::classic, ui::Brightness::light));
}

TEST_F(RootViewModelTest, SplashEndAsksForNavigationFocusEachTimeAndThePromptOnce) {
    make();
    model->splashCompleted();
    EXPECT_EQ(focusRequests.value(), 1);
    EXPECT_EQ(prompts, 0);  // after the next frame
    app.frames->pumpFrame();
    EXPECT_EQ(prompts, 1);
    model->splashCompleted();
    app.frames->pumpFrame();
    EXPECT_EQ(focusRequests.value(), 2);
    EXPECT_EQ(prompts, 1);
}

TEST_F(RootViewModelTest, NoPromptWhenTheRootViewLeavesBeforeTheFrame) {
    make();
    model->splashCompleted();
    model->detach();
    app.frames->pumpFrame();
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(model->themePromptScheduled());
}

} // namespace
} // namespace tavro::app
