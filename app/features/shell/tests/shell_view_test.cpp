// The shell on screen: the five chrome designs with their keys into the content, hubs built once and kept,
// the arrow fallback back to the navigation, rail widths, and the exit screen behind Back.

#include "features/exit/app_exit_screen_model.h"
#include "features/shell/tests/shell_scene.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QSignalSpy>

#include <functional>
#include <vector>

namespace tavro::app {
namespace {

using testing::ShellScene;

// Collects the non-empty "text" properties of an item and its descendants, parent before children.
// An invisible item ends the walk for its whole subtree, so texts that are built but hidden don't
// count. A null item gives an empty list, so a failed lookup by name shows up as a failed
// expectation and not as a crash.
QStringList textsUnder(QQuickItem *item) {
    QStringList texts;
    if (!item || !item->isVisible()) return texts;
    // property() gives an invalid QVariant for an item that has no "text", which keeps plain
    // containers out of the list.
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty()) texts.append(text.toString());
    for (QQuickItem *child : item->childItems()) texts += textsUnder(child);
    return texts;
}

// Each design makes the same round trip. For the classic rail: Down moves from Home to Movies,
// Return selects it and lands on hub-tile-movies-0, Left falls back to nav-entry-movies, and Right
// enters the same tile again.
TEST(ShellView, EachChromeDesignEntersTheContentWithItsKeyAndArrowsFallBackToTheNavigation) {
    struct Case {
        AppThemePreset preset;
        const char *design;
        int intoContent;  // rails: Right; bars: Down
        int alongEntries;
        const char *second;  // the entry after Home along the chrome
    };
    // The layout mode is left at its default, so the preset decides the density. Classic gets the
    // expanded list, where Movies follows Home; the other four get the compact list, where Catalog
    // does.
    const Case cases[] = {
        {AppThemePreset::classic, "tv_nav_rail_classic", Qt::Key_Right, Qt::Key_Down, "nav-entry-movies"},
        {AppThemePreset::kineticHub, "tv_nav_rail_kineticHub", Qt::Key_Right, Qt::Key_Down, "nav-entry-catalog"},
        {AppThemePreset::cinemaProgram, "tv_nav_top_cinemaProgram", Qt::Key_Down, Qt::Key_Right, "nav-entry-catalog"},
        {AppThemePreset::broadcastDeck, "tv_nav_top_broadcastDeck", Qt::Key_Down, Qt::Key_Right, "nav-entry-catalog"},
        {AppThemePreset::ambientStage, "tv_nav_top_ambientStage", Qt::Key_Down, Qt::Key_Right, "nav-entry-catalog"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.design);
        // A new scene for each case, so no focus, selection or built hub carries over from the
        // design before.
        ShellScene s(AppSettings{}.withUiTheme(c.preset));
        ASSERT_NE(s.item(QString::fromLatin1(c.design)), nullptr);
        s.focusNavigation();
        EXPECT_EQ(s.focusedName(), (QStringLiteral("nav-entry-home")).toStdString());
        EXPECT_TRUE(s.controller->navHasFocus());

        s.press(c.alongEntries);
        EXPECT_EQ(s.focusedName(), (QString::fromLatin1(c.second)).toStdString());
        s.press(Qt::Key_Return);  // select: the hub is built and takes focus after the frame
        s.frame();
        // "nav-entry-" is ten characters long, so mid(10) turns "nav-entry-movies" into "movies",
        // the id that the tile names and entry names share.
        const QString hub = QString::fromLatin1(c.second).mid(10);
        EXPECT_EQ(s.focusedName(), (QStringLiteral("hub-tile-%1-0").arg(hub)).toStdString());
        EXPECT_FALSE(s.controller->navHasFocus());

        s.press(Qt::Key_Left);  // nothing left of the first tile: back to the navigation
        s.frame();
        EXPECT_EQ(s.focusedName(), (QStringLiteral("nav-entry-") + hub).toStdString());
        s.press(c.intoContent);
        s.frame();
        EXPECT_EQ(s.focusedName(), (QStringLiteral("hub-tile-%1-0").arg(hub)).toStdString());
    }
}

// Hubs are compared by pointer: a rebuilt hub would carry the same object name but be another
// item, and would have lost its focused tile.
TEST(ShellView, HubsAreBuiltOnFirstVisitAndKeptWhenSwitchingBack) {
    ShellScene s;
    QQuickItem *home = s.item(QStringLiteral("hub-home"));
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(s.item(QStringLiteral("hub-search")), nullptr);
    s.focusNavigation();
    // The first Right only leaves the rail for tile 0. It takes the second one to reach a tile
    // that a freshly built hub would not focus by itself.
    s.press(Qt::Key_Right);
    s.frame();
    s.press(Qt::Key_Right);  // a second tile: the hub's own focus state
    EXPECT_EQ(s.focusedName(), (QStringLiteral("hub-tile-home-1")).toStdString());

    s.controller->selectHub(AppHubId::search);
    s.frame();
    QQuickItem *search = s.item(QStringLiteral("hub-search"));
    ASSERT_NE(search, nullptr);
    // The hub left behind is hidden, not destroyed, so the home pointer stays valid for the
    // comparison below.
    EXPECT_FALSE(home->isVisible());
    s.controller->selectHub(AppHubId::home);
    s.frame();
    EXPECT_EQ(s.item(QStringLiteral("hub-home")), home);  // the same screen, not a new one
    EXPECT_EQ(s.item(QStringLiteral("hub-search")), search);
    EXPECT_EQ(s.focusedName(), (QStringLiteral("hub-tile-home-1")).toStdString());  // focus comes back where it was

    // A language change keeps every built hub and relabels it.
    s.scene->runtime().l10n().setLocaleCode(QStringLiteral("zh"));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.item(QStringLiteral("hub-home")), home);
    EXPECT_TRUE(textsUnder(home).contains(QStringLiteral("首页")));
}

// The content starts at 72 in both states. The open rail therefore covers its first 240 - 72 = 168
// pixels instead of pushing it aside, and the hub does not shift whenever focus enters or leaves
// the navigation.
TEST(ShellView, ClassicRailIs72WideWithFocusInTheContentAnd240WhileTheNavigationHasIt) {
    ShellScene s;
    QQuickItem *chrome = s.item(QStringLiteral("tv_nav_chrome"));
    QQuickItem *content = s.item(QStringLiteral("shell-content"));
    ASSERT_TRUE(chrome && content);
    s.focusNavigation();
    EXPECT_EQ(chrome->width(), 240);
    EXPECT_EQ(content->x(), 72);
    EXPECT_TRUE(textsUnder(chrome).contains(QStringLiteral("Movies")));
    s.press(Qt::Key_Right);
    s.frame();
    EXPECT_EQ(chrome->width(), 72);
    EXPECT_EQ(content->x(), 72);
}

TEST(ShellView, BroadcastDeckShowsCapitalsAndOnlyCinemaSearchAndSettingsCarryIcons) {
    // The expanded layout is forced because My List exists only in that list; by default this
    // preset shows the compact one, where Library stands in its place.
    ShellScene deck(AppSettings{}.withUiTheme(AppThemePreset::broadcastDeck).withNavLayoutMode(NavLayoutMode::expanded));
    EXPECT_TRUE(textsUnder(deck.item(QStringLiteral("nav-entry-myList"))).contains(QStringLiteral("MY LIST")));

    ShellScene cinema(AppSettings{}.withUiTheme(AppThemePreset::cinemaProgram));
    // These are the six compact destinations, which the cinema preset gets from the automatic
    // layout.
    for (const char *entry : {"home", "catalog", "live", "library", "search", "settings"}) {
        const bool withIcon = QLatin1String(entry) == QLatin1String("search") || QLatin1String(entry) == QLatin1String("settings");
        const QStringList texts = textsUnder(cinema.item(QStringLiteral("nav-entry-") + QLatin1String(entry)));
        // An icon has a text of its own, so an entry with one yields two texts, icon and label,
        // and an entry without one yields just the label.
        EXPECT_EQ(texts.size(), withIcon ? 2 : 1) << entry << texts.join(QLatin1Char(',')).toStdString();
    }
}

// All times run on the fake clock. Back is accepted at 400 and the screen opens at 700. Escape at
// 700 is dropped, at 800 it closes the screen. The second round presses Back at 1200 and opens the
// screen at 1500.
TEST(ShellView, BackInTheNavigationOpensTheExitScreenWithExitAppFocused) {
    ShellScene s;
    QSignalSpy exits(s.controller.get(), &TvShellController::exitRequested);
    s.focusNavigation();
    s.app().time->advance(400);
    // The key counts as handled at once, although the screen comes only after the 300 ms delay.
    EXPECT_TRUE(s.press(Qt::Key_Escape));
    EXPECT_EQ(s.item(QStringLiteral("app-exit-screen")), nullptr);
    s.app().time->advance(300);
    QCoreApplication::processEvents();
    ASSERT_NE(s.item(QStringLiteral("app-exit-screen")), nullptr);
    // Until the screen has been drawn, focus stays where the user sees it; then Exit App takes it.
    EXPECT_EQ(s.focusedName(), (QStringLiteral("nav-entry-home")).toStdString());
    s.frame();
    EXPECT_EQ(s.focusedName(), (QStringLiteral("exit-confirm")).toStdString());
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.focusedName(), (QStringLiteral("exit-keep-watching")).toStdString());
    s.press(Qt::Key_Down);  // the screen is modal: nothing leaves it
    EXPECT_EQ(s.focusedName(), (QStringLiteral("exit-keep-watching")).toStdString());
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), (QStringLiteral("exit-confirm")).toStdString());

    s.press(Qt::Key_Escape);  // within 400 ms of the back that opened it: dropped
    EXPECT_NE(s.item(QStringLiteral("app-exit-screen")), nullptr);
    // 300 ms passed before the screen opened, so 100 more complete the 400 since the accepted
    // Back. The dropped press did not restart the window, or this one would be dropped too.
    s.app().time->advance(100);
    s.press(Qt::Key_Escape);  // later: stay
    EXPECT_EQ(s.item(QStringLiteral("app-exit-screen")), nullptr);
    s.frame();
    EXPECT_EQ(s.focusedName(), (QStringLiteral("nav-entry-home")).toStdString());
    EXPECT_EQ(exits.size(), 0);

    // Back, then OK twice at once: the application closes, once.
    s.app().time->advance(400);
    s.press(Qt::Key_Escape);
    s.app().time->advance(300);
    QCoreApplication::processEvents();
    s.frame();
    s.press(Qt::Key_Return);
    // No frame and no clock step lies between the two presses, so the second arrives right behind
    // the answer and must not request another exit.
    s.press(Qt::Key_Return);
    EXPECT_EQ(exits.size(), 1);
}

TEST(ShellView, BackOnAPageOverTheShellPopsItThroughTheBackGateAndFocusComesBack) {
    ShellScene s;
    Navigator &nav = s.app().container.navigator();
    s.focusNavigation();
    s.press(Qt::Key_Right);
    s.frame();
    ASSERT_EQ(s.focusedName(), "hub-tile-home-0");

    // Opens a page without a pop guard, so Back may pop it. It reuses the hub placeholder with the
    // id "movies", which gives its tiles names that can't be confused with those of the home hub
    // underneath.
    auto open = [&] {
        PageRoute page;
        page.name = QStringLiteral("detail");
        page.component = QUrl(QStringLiteral("qrc:/tavro/shell/HubPlaceholder.qml"));
        page.properties = {{QStringLiteral("hubId"), QStringLiteral("movies")}};
        return nav.push(std::move(page));
    };
    auto first = open();
    s.frame();
    EXPECT_EQ(s.controller->pagesOnTop(), 1);
    s.press(Qt::Key_Right);  // arrows move inside the page
    EXPECT_EQ(s.focusedName(), "hub-tile-movies-1");

    s.app().time->advance(400);
    EXPECT_TRUE(s.press(Qt::Key_Escape));
    // Qt leaves deleteLater() deletions pending until an event loop or an explicit call like this
    // one runs them. The popped page must be really gone before focus is checked, since its
    // destruction could still move focus.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(s.controller->pagesOnTop(), 0);
    EXPECT_EQ(s.focusedName(), "hub-tile-home-0");  // where it was when the page came
    // One Back does one thing: it popped the page and did not also send focus on to the
    // navigation.
    EXPECT_FALSE(s.controller->navHasFocus());

    auto second = open();
    s.frame();
    // The clock still stands at 400, where the first page was closed, so this press comes 0 ms
    // later. The next one, at 800, is just outside the window.
    s.press(Qt::Key_Escape);  // within 400 ms of the last accepted back: dropped
    EXPECT_EQ(s.controller->pagesOnTop(), 1);
    s.app().time->advance(400);
    s.press(Qt::Key_Back);
    EXPECT_EQ(s.controller->pagesOnTop(), 0);
}

// The language is set before the exit screen is opened, so this covers a screen built in Chinese,
// not one relabelled while it is open.
TEST(ShellView, ExitScreenInChineseReadsItsOwnTexts) {
    ShellScene s;
    s.scene->runtime().l10n().setLocaleCode(QStringLiteral("zh"));
    s.focusNavigation();
    s.app().time->advance(400);
    s.press(Qt::Key_Escape);
    s.app().time->advance(300);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.item(QStringLiteral("exit-title"))->property("text").toString(), QStringLiteral("确定要退出 TavroTV 吗？"));
    EXPECT_EQ(s.item(QStringLiteral("exit-hint"))->property("text").toString(),
              QStringLiteral("方向键：←/→ 选择 • 确定键确认 • 返回键取消"));
}

TEST(ShellView, ExitScreenTouchLayoutStacksItsButtonsBelow460) {
    // The two widths sit on either side of the limit: 459 stacks the buttons, and 460 itself
    // already belongs to the side-by-side layout.
    for (const int width : {459, 460}) {
        SCOPED_TRACE(width);
        // The exit screen is loaded alone, without shell or controller. The callback registers the
        // module that the QML imports.
        ui::testing::QuickScene scene(QStringLiteral("import Tavro.Shell\nAppExitScreen { objectName: \"touch\"; "
                                                     "anchors.fill: parent; tvLayout: false }"),
                                      [](QQmlEngine &, ui::UiRuntime &, testing::FakeApp &) { registerShellModule(); },
                                      true, QSize(width, 720));
        scene.root()->setSize(QSizeF(width, 720));
        QCoreApplication::processEvents();
        QQuickItem *keep = scene.item(QStringLiteral("exit-touch-keep-watching"));
        QQuickItem *leave = scene.item(QStringLiteral("exit-touch-exit"));
        ASSERT_TRUE(keep && leave);
        EXPECT_TRUE(keep->isVisible());
        // Both layouts exist in the item tree and tvLayout only decides which one is visible. The
        // lookup must therefore find the television buttons even here.
        EXPECT_FALSE(scene.item(QStringLiteral("exit-keep-watching"))->isVisible());  // no television buttons
        EXPECT_FALSE(scene.item(QStringLiteral("exit-hint"))->isVisible());
        EXPECT_GE(keep->height(), 52);
        EXPECT_GE(leave->height(), 52);
        if (width >= 460) {
            EXPECT_EQ(keep->y(), leave->y());  // side by side, Keep Watching first
            EXPECT_LT(keep->x(), leave->x());
            EXPECT_GE(keep->width(), 160);
            EXPECT_GE(leave->width(), 148);
        } else {
            EXPECT_LT(keep->y(), leave->y());  // stacked, Keep Watching on top, both at full width
            EXPECT_EQ(keep->width(), leave->width());
        }
        EXPECT_EQ(scene.item(QStringLiteral("exit-title"))->property("font").value<QFont>().pixelSize(), 22);
    }
}

// Home is in both destination lists and maps to itself, so the selected hub never changes and any
// move of focus would come from rebuilding the chrome.
TEST(ShellView, ALanguageLayoutOrThemeChangeLeavesFocusWhereItIs) {
    ShellScene s;
    s.focusNavigation();
    s.press(Qt::Key_Right);
    s.frame();
    ASSERT_EQ(s.focusedName(), (QStringLiteral("hub-tile-home-0")).toStdString());
    struct Change {
        const char *name;
        std::function<void()> apply;
    };
    // The changes add up, because nothing is reset between them: the theme changes run in
    // Vietnamese with the compact layout, and the last one swaps a top bar for a rail.
    const std::vector<Change> changes{
        {"language", [&] { s.scene->runtime().l10n().setLocaleCode(QStringLiteral("vi")); }},
        {"navigation layout", [&] { s.settings.set(s.settings.value().withNavLayoutMode(NavLayoutMode::compact)); }},
        {"theme", [&] { s.settings.set(s.settings.value().withUiTheme(AppThemePreset::broadcastDeck)); }},
        {"theme back to a rail", [&] { s.settings.set(s.settings.value().withUiTheme(AppThemePreset::kineticHub)); }},
    };
    for (const Change &c : changes) {
        SCOPED_TRACE(c.name);
        c.apply();
        QCoreApplication::processEvents();
        // Focus requests wait for a frame, so without this one a wrongly requested move would not
        // show until after the check.
        s.frame();
        EXPECT_EQ(s.focusedName(), (QStringLiteral("hub-tile-home-0")).toStdString());
    }
    // With the navigation focused, its rebuilt entries take focus on the current hub's entry.
    s.focusNavigation();
    ASSERT_EQ(s.focusedName(), (QStringLiteral("nav-entry-home")).toStdString());
    s.scene->runtime().l10n().setLocaleCode(QStringLiteral("zh"));
    QCoreApplication::processEvents();
    s.frame();
    EXPECT_EQ(s.focusedName(), (QStringLiteral("nav-entry-home")).toStdString());
}

TEST(ShellView, TheFocusedSelectedEntryStandsOutFromItsFill) {
    // The broadcast deck fills the selected entry with its accent, the very colour of its focus ring.
    for (const bool dark : {true, false}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ShellScene s(AppSettings{}.withUiTheme(AppThemePreset::broadcastDeck).withIsDarkMode(dark));
        s.focusNavigation();
        QQuickItem *entry = s.item(QStringLiteral("nav-entry-home"));
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->property("focused").toBool());
        const QColor ring = entry->property("ringColor").value<QColor>();
        const QColor fill = s.scene->runtime().theme().accent();
        // The sum of the three channel differences runs from 0 for equal colours to 765 for black
        // against white. A ring in the accent itself would score 0, far below the 200 asked for.
        const int distance = std::abs(ring.red() - fill.red()) + std::abs(ring.green() - fill.green()) +
                             std::abs(ring.blue() - fill.blue());
        EXPECT_GT(distance, 200) << ring.name().toStdString() << " on " << fill.name().toStdString();
        // An entry that is not filled keeps the skin's ring.
        s.press(Qt::Key_Right);
        // Arrows move focus without selecting, so Catalog is focused here while Home keeps the
        // accent fill.
        QQuickItem *next = s.item(QStringLiteral("nav-entry-catalog"));
        ASSERT_TRUE(next->property("focused").toBool());
        EXPECT_EQ(next->property("ringColor").value<QColor>(), s.scene->runtime().theme().focusRing());
    }
}

TEST(ShellView, ARailInAShortWindowRevealsTheFocusedEntry) {
    for (const AppThemePreset preset : {AppThemePreset::classic, AppThemePreset::kineticHub}) {
        SCOPED_TRACE(int(preset));
        // The expanded layout gives both rails eleven entries in a window only 400 high; by
        // default the kinetic rail would have six.
        ShellScene s(AppSettings{}.withUiTheme(preset).withNavLayoutMode(NavLayoutMode::expanded), true, {1280, 400});
        s.focusNavigation();
        // Home is the second of the eleven entries, so Settings is nine presses away. The limit of
        // 15 ends the loop if focus gets stuck, and the check after it then fails.
        for (int i = 0; i < 15 && s.focusedName() != "nav-entry-settings"; ++i) {
            s.press(Qt::Key_Down);
            QQuickItem *focused = s.scene->focused();
            ASSERT_NE(focused, nullptr);
            // The rectangle is mapped to scene coordinates so that any scrolling of the rail
            // counts. It is checked after each press, not just at the end, because an entry
            // halfway could be cut off too.
            const QRectF shown = focused->mapRectToScene(focused->boundingRect());
            EXPECT_GE(shown.top(), 0) << s.focusedName();
            EXPECT_LE(shown.bottom(), 400) << s.focusedName();
        }
        EXPECT_EQ(s.focusedName(), (QStringLiteral("nav-entry-settings")).toStdString());
    }
}

// The model is driven without QML. It shares the gate with whatever handled the Back that opened
// the screen, which is what keeps that same press from also answering it.
TEST(AppExitScreenModel, AnswersOnceBackStaysThroughTheGateAndReducedMotionDropsTransitions) {
    testing::FakeApp app;
    ui::BackEventGate gate(*app.time);
    MotionPolicy still(true), moving(false);
    AppExitScreenModel reduced(gate, still);
    EXPECT_EQ(reduced.enterMs(), 0);
    EXPECT_EQ(reduced.exitMs(), 0);

    AppExitScreenModel model(gate, moving);
    EXPECT_EQ(model.enterMs(), 160);
    EXPECT_EQ(model.exitMs(), 220);
    QSignalSpy answers(&model, &AppExitScreenModel::answered);
    EXPECT_TRUE(gate.tryHandle());  // the back that opened the screen
    // The return value says that the key was consumed, not that it had an effect: a Back dropped
    // by the gate still returns true, so it can't travel on to the shell.
    EXPECT_TRUE(model.handleKey(Qt::Key_Back));
    EXPECT_EQ(answers.size(), 0);  // dropped by the gate
    app.time->advance(400);
    EXPECT_TRUE(model.handleKey(Qt::Key_Escape));
    ASSERT_EQ(answers.size(), 1);
    // False is the answer for staying, the same value that Keep Watching gives.
    EXPECT_FALSE(answers.first().at(0).toBool());
    model.finish(true);  // a late second answer
    EXPECT_EQ(answers.size(), 1);
    EXPECT_TRUE(model.handleKey(Qt::Key_A));  // modal: every key stays here
}

} // namespace
} // namespace tavro::app
