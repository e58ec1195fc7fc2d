// The root view in a window: start-up with private stores and no engine, the shell under the splash,
// the navigation's focus once the splash has ended, and the stored theme and language from the start.

#include "core/stores/settings_notifier.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/testing/fake_app.h"
#include "entry/quick_frame_scheduler.h"
#include "entry/root_view.h"
#include "tavro_engine/tests/finish_task.h"
#include "ui/l10n/localization_state.h"
#include "ui/theme/theme_controller.h"
#include "ui/ui_runtime.h"

#include <QTest>

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

namespace tavro::app {
namespace {

using testing::finish;

// The software scene graph renders on the offscreen platform, so these run without a display.
class RootViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    // Private stores, the fake keyring, and no engine: nothing leaves the test's folder.
    StartOptions options(bool splash) {
        StartOptions o;
        o.startup.storage = {dir.path(), QStringLiteral("http://127.0.0.1:9")};
        o.startup.secureStore = secure;
        o.startup.startEngine = [](const Logger &, const EngineStartupSettings &) { return nullptr; };
        o.services.logSink = log;
        o.services.config = std::make_shared<const AppConfig>();
        o.splash = splash;
        o.fontsDir = dir.path() + QStringLiteral("/no-fonts");
        return o;
    }

    QTemporaryDir dir;
    std::shared_ptr<testing::FakeSecureStore> secure = std::make_shared<testing::FakeSecureStore>();
    std::shared_ptr<TestLogSink> log = std::make_shared<TestLogSink>();
};

bool waitFor(const std::function<bool()> &done, int timeoutMs = 3000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done()) loop.exec();
    return done();
}

QQuickItem *findItem(QQuickItem *item, const QString &objectName) {
    if (!item) return nullptr;
    if (item->objectName() == objectName) return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, objectName)) return found;
    return nullptr;
}

TEST_F(RootViewTest, RootViewFillsTheWindowWithTheShellOnItsHomeHub) {
    QQuickWindow window;
    window.resize(640, 360);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.contentItem()->width() == 640; }));
    QQmlEngine engine;
    ASSERT_TRUE(startApplication(engine, window, {QStringLiteral("a")}, options(false)));
    const auto children = window.contentItem()->childItems();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first()->size(), QSizeF(640, 360));
    window.resize(800, 450);
    EXPECT_TRUE(waitFor([&] { return children.first()->size() == QSizeF(800, 450); }));
    EXPECT_NE(findItem(window.contentItem(), QStringLiteral("tv-home")), nullptr);
    EXPECT_EQ(findItem(window.contentItem(), QStringLiteral("hub-movies")), nullptr);  // not visited yet
    EXPECT_NE(findItem(window.contentItem(), QStringLiteral("tv_nav_rail_classic")), nullptr);
    // Engine-less: start-up went on without sync.
    EXPECT_TRUE(log->linesStartingWith(QStringLiteral("[main] Background")).isEmpty());
    const QImage frame = window.grabWindow();
    ASSERT_FALSE(frame.isNull());
    // The bottom right corner shows the dark classic skin's background behind the home hub.
    auto *theme = &ui::UiRuntime::ofEngine(&engine)->theme();
    EXPECT_EQ(frame.pixelColor(frame.width() - 2, frame.height() - 2).rgb(), theme->background().rgb());
}

TEST_F(RootViewTest, WhenTheSplashEndsTheThemePromptOpensAndThenTheNavigationEntryOfHomeHasFocus) {
    QQuickWindow window;
    window.resize(960, 540);
    window.show();
    QQmlEngine engine;
    ASSERT_TRUE(startApplication(engine, window, {}, options(true)));
    // The first frame is the splash's alone; right after it the shell is built in one piece (never in
    // slices between frames), before the splash's clock starts.
    ASSERT_NE(findItem(window.contentItem(), QStringLiteral("splash-overlay-layer")), nullptr);
    QQuickItem *shell = findItem(window.contentItem(), QStringLiteral("root-shell"));
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->property("status").toInt(), 0);  // Loader.Null
    QQuickItem *splash = findItem(window.contentItem(), QStringLiteral("splash-host"));
    ASSERT_NE(splash, nullptr);
    bool builtBeforeTheClock = false;
    ASSERT_TRUE(waitFor([&] {
        if (shell->property("status").toInt() == 2) return true;  // Loader.Loading: built in slices
        builtBeforeTheClock = shell->property("status").toInt() == 1;
        return builtBeforeTheClock || splash->property("progress").toDouble() > 0;
    }, 6000));
    EXPECT_TRUE(builtBeforeTheClock);
    EXPECT_TRUE(waitFor([&] { return findItem(window.contentItem(), QStringLiteral("tv-home")) != nullptr; }, 6000));
    const auto focusedIs = [&](const char *name) {
        return [&window, name] {
            QQuickItem *focused = window.activeFocusItem();
            return focused && focused->objectName() == QLatin1String(name);
        };
    };
    // A new installation meets the theme prompt once, on the classic card.
    ASSERT_TRUE(waitFor(focusedIs("theme-card-0"), 6000));
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(waitFor(focusedIs("nav-entry-home"), 6000));
    // Its route fades out, then it is gone.
    EXPECT_TRUE(waitFor([&] { return findItem(window.contentItem(), QStringLiteral("theme-discovery-dialog")) == nullptr; }, 6000));
}

TEST_F(RootViewTest, StoredLanguageAndLightThemeApplyFromTheStart) {
    {
        testing::FakeApp app;
        HiveStorageService storage(app.container.log(), app.container.clock(), app.container.workers(), secure,
                                   {dir.path(), QString()});
        finish(storage.init());
        SettingsNotifier settings(storage);
        finish(settings.setLocaleCode(QStringLiteral("vi")));
        finish(settings.setDarkMode(false));
        finish(settings.setUiTheme(AppThemePreset::cinemaProgram));
    }
    QQuickWindow window;
    window.resize(640, 360);
    window.show();
    QQmlEngine engine;
    ASSERT_TRUE(startApplication(engine, window, {}, options(false)));
    ui::UiRuntime *ui = ui::UiRuntime::ofEngine(&engine);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->l10n().localeName(), QStringLiteral("vi"));
    EXPECT_FALSE(ui->theme().dark());
    EXPECT_EQ(ui->theme().preset(), ui::AppThemePreset::cinemaProgram);
    EXPECT_NE(findItem(window.contentItem(), QStringLiteral("tv_nav_top_cinemaProgram")), nullptr);

    // The application theme is installed around the root view and follows a change of preset or mode.
    const auto expectTheme = [&](ui::AppThemePreset preset, ui::Brightness brightness) {
        const ui::AppThemeData theme = ui::buildAppThemeData(brightness, preset);
        EXPECT_EQ(window.color(), theme.scaffoldBackground.toQColor());
        const QStringList families = QGuiApplication::font().families();
        ASSERT_FALSE(families.isEmpty());
        EXPECT_EQ(families.first(), theme.fontFamily);
        EXPECT_TRUE(families.contains(QStringLiteral("Noto Sans SC")));
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::Highlight), theme.colorScheme.primary.toQColor());
        EXPECT_EQ(QGuiApplication::palette().color(QPalette::HighlightedText), theme.colorScheme.onPrimary.toQColor());
    };
    expectTheme(ui::AppThemePreset::cinemaProgram, ui::Brightness::light);
    ui->theme().setTheme(ui::AppThemePreset::classic, ui::Brightness::dark);
    expectTheme(ui::AppThemePreset::classic, ui::Brightness::dark);
}

// From the home with the remote: the settings' account rows open the sign-in and AniList link screens,
// and the AniList tab of the compact navigation's Library hub shows the AniList library, which links too.
TEST_F(RootViewTest, AccountPagesOpenFromTheSettingsRowsAndTheLibraryHub) {
    {
        testing::FakeApp app;
        HiveStorageService storage(app.container.log(), app.container.clock(), app.container.workers(), secure,
                                   {dir.path(), QString()});
        finish(storage.init());
        SettingsNotifier settings(storage);
        finish(settings.setNavLayoutMode(NavLayoutMode::compact));
    }
    QQuickWindow window;
    window.resize(1280, 720);
    window.show();
    QQmlEngine engine;
    ASSERT_TRUE(startApplication(engine, window, {}, options(false)));
    QObject *shell = window.contentItem()->childItems().first()->property("shellController").value<QObject *>();
    ASSERT_NE(shell, nullptr);
    const auto focused = [&] {
        QQuickItem *item = window.activeFocusItem();
        while (item && item->objectName().isEmpty()) item = item->parentItem();
        return item ? item->objectName() : QString();
    };
    const auto back = [&] {
        QTest::qWait(450);  // one Back per window of the shared back gate
        QTest::keyClick(&window, Qt::Key_Escape);
    };

    QMetaObject::invokeMethod(shell, "selectHub", Q_ARG(QString, QStringLiteral("settings")));
    ASSERT_TRUE(waitFor([&] { return findItem(window.contentItem(), QStringLiteral("settings-card-guest")) != nullptr; }));
    findItem(window.contentItem(), QStringLiteral("settings-card-guest"))->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return focused() == QStringLiteral("account-cancel"); }));
    EXPECT_NE(findItem(window.contentItem(), QStringLiteral("tv-auth-screen")), nullptr);
    back();
    ASSERT_TRUE(waitFor([&] { return focused() == QStringLiteral("settings-card-guest"); }));

    findItem(window.contentItem(), QStringLiteral("settings-card-anilist"))->forceActiveFocus();
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return findItem(window.contentItem(), QStringLiteral("tv-anilist-link-screen")) != nullptr; }));
    back();
    ASSERT_TRUE(waitFor([&] { return focused() == QStringLiteral("settings-card-anilist"); }));

    // The Library hub: its third segment builds the AniList tab, Down enters it, Up from its top returns
    // to the segment.
    QMetaObject::invokeMethod(shell, "selectHub", Q_ARG(QString, QStringLiteral("library")));
    ASSERT_TRUE(waitFor([&] { return findItem(window.contentItem(), QStringLiteral("hub-segment-2")) != nullptr; }));
    QMetaObject::invokeMethod(shell, "focusMainContent");
    ASSERT_TRUE(waitFor([&] { return focused() == QStringLiteral("hub-segment-0"); }));
    QTest::keyClick(&window, Qt::Key_Right);
    QTest::keyClick(&window, Qt::Key_Right);
    ASSERT_TRUE(waitFor([&] { return focused() == QStringLiteral("hub-segment-2"); }));
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return findItem(window.contentItem(), QStringLiteral("hub_library_anilist_screen")) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return findItem(window.contentItem(), QStringLiteral("anilist-library-connect")) != nullptr; }));
    QTest::keyClick(&window, Qt::Key_Down);
    ASSERT_TRUE(waitFor([&] { return focused() == QStringLiteral("anilist-library-connect"); }));
    QTest::keyClick(&window, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return findItem(window.contentItem(), QStringLiteral("tv-anilist-link-screen")) != nullptr; }));
    back();
    ASSERT_TRUE(waitFor([&] { return focused() == QStringLiteral("anilist-library-connect"); }));
    QTest::keyClick(&window, Qt::Key_Up);
    EXPECT_TRUE(waitFor([&] { return focused() == QStringLiteral("hub-segment-2"); }));
}

TEST_F(RootViewTest, FrameSchedulerRunsCallbacksAfterADrawnFrame) {
    QQuickWindow window;
    window.resize(200, 100);
    QuickFrameScheduler frames(&window);
    window.show();
    int ran = 0;
    auto first = frames.afterNextFrame([&] { ++ran; });
    auto cancelled = frames.afterNextFrame([&] { ran += 100; });
    cancelled.cancel();
    EXPECT_EQ(ran, 0);  // never synchronously
    EXPECT_TRUE(waitFor([&] { return ran == 1; }));
    auto second = frames.afterNextFrame([&] { ++ran; });  // asks for another frame itself
    EXPECT_TRUE(waitFor([&] { return ran == 2; }));
    EXPECT_EQ(ran, 2);
}

} // namespace
} // namespace tavro::app
