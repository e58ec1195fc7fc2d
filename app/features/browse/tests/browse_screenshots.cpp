// Renders the finding screens against the fixture catalogue to PNG files in the build folder for a look by
// eye: the catalogue of each media type (and its grid far down, on a focused card), the decade chip with its year, search idle / no results /
// results, My List, History empty and full, and each hub.

#include "core/async.h"
#include "features/browse/tests/browse_scene.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>

namespace tavro::app {
namespace {

using testing::BrowseScene;
using testing::BrowseSceneOptions;

class BrowseScreenshots : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, so the fonts and the output
    // folder are set up before a scene is built.
    static void SetUpTestSuite() {
        testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), QStringLiteral(TAVRO_SCREENSHOT_DIR));
    }
    // An ASSERT leaves only the function it stands in, so a failure here skips the remaining steps
    // of save and then returns to the test.
    static void save(BrowseScene &s, const QString &name) {
        s.settle();
        ASSERT_TRUE(s.waitForImages());
        // The condition never holds, so this is a fixed pause of the full 150 and its result is of
        // no use.
        BrowseScene::waitFor([] { return false; }, 150);  // the last decoded posters drawn
        ASSERT_TRUE(testing::saveScreenshot(s.scene->window(), QStringLiteral(TAVRO_SCREENSHOT_DIR), name));
    }
};

// The text in extra lands inside the braces, after backAction, so it can set more properties of
// the screen. Both placeholders are filled in one arg call, so a %1 inside extra would stay as it
// is.
QString screen(const QString &type, const QString &extra = {}) {
    return QStringLiteral("%1 { objectName: \"screen\"; anchors.fill: parent; focus: true; runtime: browseRuntime; "
                          "backAction: () => shell.back(); %2 }")
        .arg(type, extra);
}

// The three values are pasted between quotes without escaping, so a quote in a title would end the
// QML string early.
QString browse(const QString &type, const QString &title, const QString &icon) {
    return screen(QStringLiteral("TvFilteredBrowseScreen"),
                  QStringLiteral("mediaType: \"%1\"; title: \"%2\"; icon: \"%3\"; autofocus: true").arg(type, title, icon));
}

// The coroutine holds its own share of the flag, so the flag outlives run() if the wait there
// gives up first. A task that throws never reaches the assignment, and the flag stays false.
QCoro::Task<> flagged(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}
// Turns a coroutine into a blocking step: it is started without being awaited, then the scene
// waits until flagged() sets the flag.
void run(BrowseScene &s, QCoro::Task<> task) {
    auto done = std::make_shared<bool>(false);
    fireAndForget(flagged(std::move(task), done), s.app().container.log(), QStringLiteral("task"));
    ASSERT_TRUE(s.waitFor([&] { return *done; }));
    s.settle();
}

void type(BrowseScene &s, const QString &text) {
    for (const QChar c : text) {
        // Qt numbers the letter keys in alphabet order from Key_A, so 'h' gives 'H' - 'A' = 7 and
        // with it Key_H. The event text keeps the character as given. Only letters are meant here.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
        QGuiApplication::sendEvent(&s.scene->window(), &press);
    }
    s.settle();
}

// Four media types in two themes make eight pictures, such as browse_tv_dark, each from a scene of
// its own.
TEST_F(BrowseScreenshots, CatalogueOfEachType) {
    const struct {
        const char *type, *title, *icon;
    } cases[] = {{"movie", "Movies", "movie"},
                 {"tv", "TV Shows", "tv"},
                 {"anime", "Anime", "animation"},
                 {"asian_drama", "Asian Drama", "theater_comedy"}};
    for (const auto &c : cases) {
        for (const bool dark : {true, false}) {
            BrowseSceneOptions options;
            options.dark = dark;
            BrowseScene s(browse(QString::fromLatin1(c.type), QString::fromLatin1(c.title), QString::fromLatin1(c.icon)),
                          options);
            ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-0")); }));
            save(s, QStringLiteral("browse_%1_%2").arg(QLatin1String(c.type), dark ? u"dark" : u"light"));
        }
    }
}

// Far down the grid, on a focused card: the cards of later pages, built while the user moves down.
TEST_F(BrowseScreenshots, DeepInTheGridOnAFocusedCard) {
    BrowseSceneOptions options;
    // Twelve rows down must still be inside the catalogue, so it is given several pages.
    options.catalog.pages = 6;
    BrowseScene s(browse(QStringLiteral("movie"), QStringLiteral("Movies"), QStringLiteral("movie")), options);
    ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-0")); }));
    s.focus(QStringLiteral("grid-card-0"));
    for (int i = 0; i < 12; ++i) {
        s.press(Qt::Key_Down, true);
        s.frame();
    }
    s.press(Qt::Key_Right);
    s.frame();
    // Twelve rows of five cards lead from card 0 to card 60, and Right adds one. Another number of
    // columns changes this index.
    ASSERT_EQ(s.focusedName(), "grid-card-61");
    save(s, QStringLiteral("browse_movie_grid_deep"));
}

TEST_F(BrowseScreenshots, DecadeChipCarriesTheChosenYearAndThePicker) {
    BrowseScene s(browse(QStringLiteral("movie"), QStringLiteral("Movies"), QStringLiteral("movie")));
    ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-0")); }));
    // The year is set on the notifier directly, so the picker is not needed for the first picture.
    s.runtime->browse().notifier(QStringLiteral("movie"))->setYear(1994);
    ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-0")); }));
    // The number counts the "All" chip and the single years ahead of the decades, so a change to
    // the list of years moves this chip.
    s.focus(QStringLiteral("chip-year-10"));  // 1990s
    save(s, QStringLiteral("browse_decade_1990s_1994"));
    // A decade chip opens the picker and leaves the filter alone, so 1994 is still the selected
    // year in the second picture.
    s.press(Qt::Key_Return);
    s.frame();
    save(s, QStringLiteral("browse_decade_picker"));
}

// Each state gets a new scene, so text typed for one picture cannot show up in the next.
TEST_F(BrowseScreenshots, SearchIdleNoResultsAndResults) {
    const QString search = screen(QStringLiteral("TvSearchScreen"));
    {
        BrowseScene s(search);
        save(s, QStringLiteral("search_idle"));
    }
    {
        BrowseScene s(search);
        s.press(Qt::Key_Return);
        type(s, QStringLiteral("zzz"));
        // The scene's clock is moved on after the last letter, so a delay counted from that letter
        // is over before the wait starts.
        s.app().time->advance(400);
        ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("search-no-results")); }));
        s.press(Qt::Key_Down);
        save(s, QStringLiteral("search_no_results"));
    }
    {
        BrowseScene s(search);
        s.press(Qt::Key_Return);
        type(s, QStringLiteral("harbour"));
        s.app().time->advance(400);
        ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-0")); }));
        s.press(Qt::Key_Down);
        save(s, QStringLiteral("search_results"));
    }
}

TEST_F(BrowseScreenshots, MyListAndHistory) {
    {
        BrowseScene s(screen(QStringLiteral("TvMyListScreen"), QStringLiteral("autofocus: true")));
        save(s, QStringLiteral("library_my_list_empty"));
        // One scene goes through all three pictures, so the order counts: empty, then title 31
        // alone, then 31 to 39.
        run(s, s.favorites->toggle(testing::fixtureTitle(s.images, 31, testing::fixtureTitleName(31))));
        save(s, QStringLiteral("library_my_list_one"));
        for (qint64 id = 32; id < 40; ++id)
            run(s, s.favorites->toggle(testing::fixtureTitle(s.images, id, testing::fixtureTitleName(id))));
        save(s, QStringLiteral("library_my_list"));
    }
    {
        BrowseScene s(screen(QStringLiteral("TvHistoryScreen"), QStringLiteral("autofocus: true")));
        save(s, QStringLiteral("library_history_empty"));
        // Twelve titles, 41 to 52. Each record is finished before the next one starts, which keeps
        // their order fixed.
        for (qint64 id = 41; id < 53; ++id)
            run(s, s.history->record(testing::fixtureTitle(s.images, id, testing::fixtureTitleName(id))));
        save(s, QStringLiteral("library_history"));
    }
}

TEST_F(BrowseScreenshots, EachHub) {
    for (const char *hub : {"TvCatalogHubScreen", "TvLibraryHubScreen", "TvLiveHubScreen"}) {
        BrowseScene s(screen(QString::fromLatin1(hub)));
        s.frame();
        // Drops "Tv" in front and the nine letters of "HubScreen" behind: TvCatalogHubScreen
        // becomes hub_catalog. A hub added to the list needs the same name pattern.
        save(s, QStringLiteral("hub_%1").arg(QString::fromLatin1(hub).mid(2).chopped(9).toLower()));
    }
}

} // namespace
} // namespace tavro::app
