// Renders the shell in every chrome design, dark and light, and the exit screen, to PNG files in the build
// folder (`make screenshots`), for a look at them by eye.

#include "features/shell/tests/shell_scene.h"
#include "ui/fonts/app_fonts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

namespace tavro::app {
namespace {

using testing::ShellScene;

// Every preset with the name its files carry.
constexpr std::pair<AppThemePreset, const char *> kPresets[] = {
    {AppThemePreset::classic, "classic"},           {AppThemePreset::cinemaProgram, "cinemaProgram"},
    {AppThemePreset::broadcastDeck, "broadcastDeck"}, {AppThemePreset::ambientStage, "ambientStage"},
    {AppThemePreset::kineticHub, "kineticHub"}};

class ShellScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        testing::FakeApp app;
        ui::registerAppFonts(QStringLiteral(TAVRO_FONTS_DIR), app.container.log());
        QDir().mkpath(dir());
    }
    static QString dir() { return QStringLiteral(TAVRO_SCREENSHOT_DIR); }
    static void save(ShellScene &s, const QString &name) {
        QCoreApplication::processEvents();
        const QImage image = s.scene->window().grabWindow();
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(1280, 720));
        const QString file = dir() + QLatin1Char('/') + name + QStringLiteral(".png");
        ASSERT_TRUE(image.save(file));
        std::printf("screenshot: %s\n", qPrintable(file));
    }
};

TEST_F(ShellScreenshots, EveryChromeDesignDarkAndLight) {
    for (auto [preset, name] : kPresets) {
        for (bool dark : {true, false}) {
            ShellScene s(AppSettings{}.withUiTheme(preset).withIsDarkMode(dark));
            s.focusNavigation();  // as after the splash: the home entry holds focus
            save(s, QStringLiteral("shell_%1_%2").arg(QLatin1String(name), dark ? QStringLiteral("dark") : QStringLiteral("light")));
            if (isRailPreset(preset) && dark) {
                s.press(Qt::Key_Right);  // the collapsed rail with focus in the hub
                s.frame();
                save(s, QStringLiteral("shell_%1_content").arg(QLatin1String(name)));
            }
        }
    }
}

TEST_F(ShellScreenshots, EveryPresetInVietnamese) {
    for (auto [preset, name] : kPresets) {
        ShellScene s(AppSettings{}.withUiTheme(preset).withLocaleCode(QStringLiteral("vi")));
        s.scene->runtime().l10n().setLocaleCode(QStringLiteral("vi"));
        s.focusNavigation();
        QCoreApplication::processEvents();
        save(s, QStringLiteral("shell_%1_vi").arg(QLatin1String(name)));
    }
}

TEST_F(ShellScreenshots, BroadcastDeckFocus) {
    for (bool dark : {true, false}) {
        ShellScene s(AppSettings{}.withUiTheme(AppThemePreset::broadcastDeck).withIsDarkMode(dark));
        s.focusNavigation();  // the selected entry holds focus
        save(s, QStringLiteral("deck_focus_selected_%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
        s.press(Qt::Key_Right);  // an entry that is not selected
        save(s, QStringLiteral("deck_focus_other_%1").arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
}

TEST_F(ShellScreenshots, ExitScreen) {
    for (bool dark : {true, false}) {
        ShellScene s(AppSettings{}.withIsDarkMode(dark));
        s.focusNavigation();
        s.app().time->advance(400);
        s.press(Qt::Key_Escape);
        s.app().time->advance(300);
        QCoreApplication::processEvents();
        s.frame();
        ASSERT_NE(s.item(QStringLiteral("app-exit-screen")), nullptr);
        save(s, dark ? QStringLiteral("exit_screen_dark") : QStringLiteral("exit_screen_light"));
    }
}

} // namespace
} // namespace tavro::app
