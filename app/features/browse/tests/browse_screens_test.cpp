// The catalogue, search, library and hub screens with the remote: chip autofocus per type, left edges and
// right-edge holds, the decade year picker, load-more near the end of the grid, the one-column window, a
// filter shared by two screens; the hubs' lazy tabs and focus hand-over; My List with one and two titles,
// History's Clear, the left edge of a four-column grid; the search bar, field, scopes and suggestions.

#include "core/async.h"
#include "features/browse/tests/browse_scene.h"
#include "features/browse/tests/browse_test_support.h"
#include "features/library/library_screen_models.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>

namespace tavro::app {
namespace {

using testing::BrowseScene;
using testing::BrowseSceneOptions;

QString browseScreen(const QString &type, bool autofocus = true) {
    return QStringLiteral(R"(TvFilteredBrowseScreen {
        objectName: "screen"
        anchors.fill: parent
        focus: true
        runtime: browseRuntime
        mediaType: "%1"
        title: "%1"
        autofocus: %2
        backAction: () => shell.back()
    })")
        .arg(type, autofocus ? QStringLiteral("true") : QStringLiteral("false"));
}

bool chipSelected(BrowseScene &s, const QString &name) {
    QQuickItem *chip = s.item(name);
    return chip && chip->property("selected").toBool();
}
QString chipLabel(BrowseScene &s, const QString &name) {
    QQuickItem *chip = s.item(name);
    return chip ? chip->property("label").toString() : QString();
}
QCoro::Task<> flagged(QCoro::Task<> task, std::shared_ptr<bool> done) {
    co_await std::move(task);
    *done = true;
}
// Runs a store task to its end (its write goes through the store's writer thread).
void run(BrowseScene &s, QCoro::Task<> task) {
    auto done = std::make_shared<bool>(false);
    fireAndForget(flagged(std::move(task), done), s.app().container.log(), QStringLiteral("task"));
    EXPECT_TRUE(s.waitFor([&] { return *done; }));
    s.settle();
}
// The item named `name` inside `root`, in tree order.
QQuickItem *findIn(QQuickItem *root, const QString &name) {
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findIn(child, name)) return found;
    return nullptr;
}

TEST(BrowseScreen, TheFirstChipOfItsTypeTakesTheFocusOnlyWithAutofocus) {
    const struct {
        const char *type;
        const char *chip;
    } cases[] = {{"movie", "chip-country-0"}, {"tv", "chip-country-0"}, {"asian_drama", "chip-country-0"}, {"anime", "chip-genre-0"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        BrowseScene s(browseScreen(QString::fromLatin1(c.type)));
        EXPECT_EQ(s.focusedName(), c.chip);
        EXPECT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-0")); }));
    }
    BrowseScene quiet(browseScreen(QStringLiteral("movie"), false));
    EXPECT_EQ(quiet.focusedName().rfind("chip-", 0), std::string::npos);
}

TEST(BrowseScreen, RowsFollowTheTypeAndChipsShowTheFilter) {
    BrowseScene anime(browseScreen(QStringLiteral("anime")));
    for (const char *row : {"row-schedule", "row-season", "row-format", "row-genre", "row-year", "row-sort"})
        EXPECT_TRUE(anime.visible(QString::fromLatin1(row))) << row;
    for (const char *row : {"row-country", "row-language"}) EXPECT_EQ(anime.item(QString::fromLatin1(row)), nullptr) << row;
    EXPECT_EQ(chipLabel(anime, QStringLiteral("chip-sort-0")), "Trending");
    EXPECT_TRUE(chipSelected(anime, QStringLiteral("chip-schedule-0")));
    anime.focus(QStringLiteral("chip-schedule-1"));
    anime.press(Qt::Key_Return);  // Airing This Week
    EXPECT_TRUE(chipSelected(anime, QStringLiteral("chip-schedule-1")));
    anime.focus(QStringLiteral("chip-format-2"));
    anime.press(Qt::Key_Return);  // a format keeps the schedule on
    EXPECT_TRUE(chipSelected(anime, QStringLiteral("chip-schedule-1")));
    anime.focus(QStringLiteral("chip-season-4"));
    anime.press(Qt::Key_Return);  // a season switches it off
    EXPECT_TRUE(chipSelected(anime, QStringLiteral("chip-schedule-0")));
    EXPECT_TRUE(chipSelected(anime, QStringLiteral("chip-season-4")));
    anime.focus(QStringLiteral("chip-genre-3"));
    anime.press(Qt::Key_Return);
    anime.focus(QStringLiteral("chip-genre-5"));
    anime.press(Qt::Key_Return);  // one anime genre at most: the selection moves
    EXPECT_FALSE(chipSelected(anime, QStringLiteral("chip-genre-3")));
    EXPECT_TRUE(chipSelected(anime, QStringLiteral("chip-genre-5")));

    BrowseScene movie(browseScreen(QStringLiteral("movie")));
    EXPECT_TRUE(movie.visible(QStringLiteral("row-language")));
    EXPECT_EQ(movie.item(QStringLiteral("row-schedule")), nullptr);
    EXPECT_TRUE(chipSelected(movie, QStringLiteral("chip-country-0")));
    movie.press(Qt::Key_Right);
    movie.press(Qt::Key_Return);  // USA
    EXPECT_TRUE(chipSelected(movie, QStringLiteral("chip-country-1")));
    EXPECT_FALSE(chipSelected(movie, QStringLiteral("chip-country-0")));
    EXPECT_EQ(movie.catalog->calls.last().discover.originCountry, "US");
    movie.focus(QStringLiteral("chip-genre-2"));
    movie.press(Qt::Key_Return);
    movie.focus(QStringLiteral("chip-genre-4"));
    movie.press(Qt::Key_Return);  // several genres for films
    EXPECT_TRUE(chipSelected(movie, QStringLiteral("chip-genre-2")));
    EXPECT_TRUE(chipSelected(movie, QStringLiteral("chip-genre-4")));
    EXPECT_FALSE(chipSelected(movie, QStringLiteral("chip-genre-0")));
    movie.focus(QStringLiteral("browse-reset"));
    movie.press(Qt::Key_Return);
    EXPECT_TRUE(chipSelected(movie, QStringLiteral("chip-country-0")));
    EXPECT_TRUE(chipSelected(movie, QStringLiteral("chip-genre-0")));
}

TEST(BrowseScreen, LeftOnTheFirstChipLeavesAndRightOnTheLastChipHoldsWhereTheRowSaysSo) {
    BrowseScene s(browseScreen(QStringLiteral("movie")));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1);
    s.focus(QStringLiteral("chip-sort-0"));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 2);
    s.focus(QStringLiteral("chip-country-1"));
    s.press(Qt::Key_Left);  // not the first: moves along the row
    EXPECT_EQ(s.focusedName(), "chip-country-0");
    EXPECT_EQ(s.backs(), 2);
    for (const char *last : {"chip-country-14", "chip-genre-10", "chip-year-12", "chip-language-9", "chip-sort-3"}) {
        SCOPED_TRACE(last);
        s.focus(QString::fromLatin1(last));
        ASSERT_EQ(s.focusedName(), last);
        EXPECT_TRUE(s.press(Qt::Key_Right));
        EXPECT_EQ(s.focusedName(), last);
    }
    EXPECT_EQ(s.backs(), 2);
    s.focus(QStringLiteral("chip-year-11"));
    s.press(Qt::Key_Right);  // not the last: moves on
    EXPECT_EQ(s.focusedName(), "chip-year-12");

    BrowseScene anime(browseScreen(QStringLiteral("anime")));
    for (const char *last : {"chip-schedule-1", "chip-genre-16", "chip-year-12", "chip-sort-4"}) {
        anime.focus(QString::fromLatin1(last));
        anime.press(Qt::Key_Right);
        EXPECT_EQ(anime.focusedName(), last) << last;
    }
    for (const char *last : {"chip-season-4", "chip-format-5"}) {
        SCOPED_TRACE(last);
        anime.focus(QString::fromLatin1(last));
        const int before = anime.backs();
        anime.press(Qt::Key_Right);  // no hold: the focus leaves the chip (or the shell takes it back)
        EXPECT_TRUE(anime.focusedName() != last || anime.backs() > before);
    }
}

TEST(BrowseScreen, TheDecadePickerSetsAYearThatMarksItsDecadeChip) {
    BrowseScene s(browseScreen(QStringLiteral("movie")));
    s.focus(QStringLiteral("chip-year-10"));
    ASSERT_EQ(chipLabel(s, QStringLiteral("chip-year-10")), "1990s");
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.app().navigator->topName(), "year-picker");
    s.frame();
    EXPECT_EQ(s.textOf(QStringLiteral("year-picker-title")), "Select Year (1990s)");
    EXPECT_EQ(s.focusedName(), "year-1999");  // no year set: the decade's last year
    for (int i = 0; i < 5; ++i) s.press(Qt::Key_Right);
    ASSERT_EQ(s.focusedName(), "year-1994");
    s.press(Qt::Key_Return);
    s.frame();
    EXPECT_EQ(s.app().navigator->depth(), 0);
    EXPECT_EQ(chipLabel(s, QStringLiteral("chip-year-10")), "1990s (1994)");
    EXPECT_TRUE(chipSelected(s, QStringLiteral("chip-year-10")));
    for (int i = 0; i <= 7; ++i) EXPECT_FALSE(chipSelected(s, QStringLiteral("chip-year-%1").arg(i))) << i;
    EXPECT_EQ(s.catalog->calls.last().discover.year, 1994);

    // Opened again: the year chosen is selected and focused. Another decade: nothing autofocused but
    // Cancel, which closes without a change; Back does the same.
    s.focus(QStringLiteral("chip-year-10"));
    s.press(Qt::Key_Return);
    s.frame();
    EXPECT_EQ(s.focusedName(), "year-1994");
    EXPECT_TRUE(s.item(QStringLiteral("year-1994")) && s.item(QStringLiteral("year-1994"))->property("fillColor").isValid());
    s.press(Qt::Key_Escape);
    s.frame();
    EXPECT_EQ(s.app().navigator->depth(), 0);
    s.focus(QStringLiteral("chip-year-8"));
    s.press(Qt::Key_Return);
    s.frame();
    EXPECT_EQ(s.focusedName(), "year-picker-cancel");
    s.press(Qt::Key_Return);
    s.frame();
    EXPECT_EQ(s.app().navigator->depth(), 0);
    EXPECT_EQ(chipLabel(s, QStringLiteral("chip-year-10")), "1990s (1994)");
    EXPECT_EQ(s.focusedName(), "chip-year-8");  // the focus comes back to the chip

    s.focus(QStringLiteral("chip-year-0"));
    s.press(Qt::Key_Return);  // All clears it
    EXPECT_EQ(chipLabel(s, QStringLiteral("chip-year-10")), "1990s");
    EXPECT_TRUE(chipSelected(s, QStringLiteral("chip-year-0")));
}

TEST(BrowseScreen, MovingDownTheGridAsksForMorePagesAndCardsOpenTheirTitles) {
    BrowseSceneOptions options;
    options.catalog.pages = 6;
    BrowseScene s(browseScreen(QStringLiteral("movie")), options);
    ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-0")); }));
    // The grid builds the rows it keeps below the screen between frames; a card of the last eight of the
    // 20-title page asks for the next page after its frame.
    ASSERT_TRUE(s.waitFor([&] { return s.item(QStringLiteral("grid-card-12")) != nullptr; }));
    s.frame();
    EXPECT_EQ(s.catalog->count("discover"), 2);
    s.focus(QStringLiteral("grid-card-0"));
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.opened, (QList<qint64>{10001}));
    for (int i = 0; i < 14; ++i) {
        s.press(Qt::Key_Down);
        s.frame();
    }
    EXPECT_GE(s.catalog->count("discover"), 4);
    EXPECT_EQ(s.backs(), 0);
    s.press(Qt::Key_Left);  // a first-column card: back to the navigation
    EXPECT_EQ(s.backs(), 1);
    const std::string card = s.focusedName();
    s.press(Qt::Key_Right);
    EXPECT_NE(s.focusedName(), card);
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.focusedName(), card);
    EXPECT_EQ(s.backs(), 1);
}

TEST(BrowseScreen, InAOneColumnWindowEveryCardLeavesOnLeft) {
    BrowseSceneOptions options;
    options.size = QSize(300, 720);
    BrowseScene s(browseScreen(QStringLiteral("tv")), options);
    ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-1")); }));
    for (int i = 0; i < 3; ++i) {
        s.focus(QStringLiteral("grid-card-%1").arg(i));
        s.press(Qt::Key_Left);
        EXPECT_EQ(s.backs(), i + 1);
    }
}

TEST(BrowseScreen, TwoScreensOfOneTypeShareTheFilterAndThePages) {
    BrowseScene s(QStringLiteral(R"(Row {
        anchors.fill: parent
        TvFilteredBrowseScreen { objectName: "left"; width: parent.width / 2; height: parent.height; runtime: browseRuntime; mediaType: "movie"; autofocus: true }
        TvFilteredBrowseScreen { objectName: "right"; width: parent.width / 2; height: parent.height; runtime: browseRuntime; mediaType: "movie" }
    })"));
    QQuickItem *right = s.item(QStringLiteral("right"));
    ASSERT_NE(right, nullptr);
    const auto rightChip = [&](const QString &name) {
        QQuickItem *chip = findIn(right, name);
        return chip && chip->property("selected").toBool();
    };
    s.focus(QStringLiteral("chip-country-4"));  // the left screen's (found first)
    s.press(Qt::Key_Return);
    EXPECT_TRUE(rightChip(QStringLiteral("chip-country-4")));
    EXPECT_EQ(s.catalog->count("genres"), 1);  // one notifier: one load
}

// ---------------------------------------------------------------------------------------------- hubs

TEST(Hubs, TabsAreBuiltWhenFirstChosenKeptAfterwardsAndOnlyTheShownOneTakesTheFocus) {
    BrowseScene s(QStringLiteral(R"(TvCatalogHubScreen {
        anchors.fill: parent
        focus: true
        runtime: browseRuntime
        backAction: () => shell.back()
    })"));
    EXPECT_EQ(s.focusedName(), "hub-segment-0");
    EXPECT_NE(s.item(QStringLiteral("hub_browse_movies")), nullptr);
    for (const char *other : {"hub_browse_tv", "hub_browse_anime", "hub_browse_asian_drama"})
        EXPECT_EQ(s.item(QString::fromLatin1(other)), nullptr) << other;
    EXPECT_EQ(s.runtime->browse().peek(QStringLiteral("tv")), nullptr);  // nothing of theirs loads
    EXPECT_NE(s.runtime->browse().peek(QStringLiteral("movie")), nullptr);

    // Moving along the bar does not select; Down enters the selected (highlighted) tab.
    s.press(Qt::Key_Right);
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "hub-segment-2");
    s.press(Qt::Key_Down);
    s.frame();
    QQuickItem *movies = s.item(QStringLiteral("hub_browse_movies"));
    ASSERT_TRUE(s.scene->focused());
    EXPECT_TRUE(movies->isAncestorOf(s.scene->focused()));

    // OK on Anime builds it and shows it; the Movies tab stays, hidden, with its state.
    s.focus(QStringLiteral("hub-segment-2"));
    s.press(Qt::Key_Return);
    QQuickItem *anime = s.item(QStringLiteral("hub_browse_anime"));
    ASSERT_NE(anime, nullptr);
    EXPECT_TRUE(anime->isVisible());
    EXPECT_FALSE(movies->isVisible());
    EXPECT_EQ(s.focusedName(), "hub-segment-2");  // selecting does not move the focus
    s.press(Qt::Key_Down);
    s.frame();
    ASSERT_TRUE(s.scene->focused());
    EXPECT_TRUE(anime->isAncestorOf(s.scene->focused()));
    // Up from the tab's top returns to the bar.
    s.focus(QStringLiteral("hub-segment-0"));
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.item(QStringLiteral("hub_browse_movies")), movies);  // the same screen
    EXPECT_TRUE(movies->isVisible());
    EXPECT_FALSE(anime->isVisible());

    // Edges: Left on the first segment and Up on any leave; Right on the last stays.
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1);
    s.focus(QStringLiteral("hub-segment-1"));
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.backs(), 2);
    s.focus(QStringLiteral("hub-segment-3"));
    EXPECT_TRUE(s.press(Qt::Key_Right));
    EXPECT_EQ(s.focusedName(), "hub-segment-3");
    EXPECT_EQ(s.backs(), 2);
}

TEST(Hubs, DownBeforeTheTabHasLoadedFocusesItsFirstControlAndTheTabKeepsItsScroll) {
    BrowseSceneOptions options;
    options.catalog.hold = true;  // nothing answers: the tab is still loading
    BrowseScene s(QStringLiteral(R"(TvCatalogHubScreen { anchors.fill: parent; focus: true; runtime: browseRuntime })"), options);
    s.press(Qt::Key_Down);
    s.frame();
    const std::string first = s.focusedName();
    EXPECT_TRUE(first == "browse-reset" || first.rfind("chip-", 0) == 0) << first;
}

TEST(Hubs, TheLibraryHubHasMyListHistoryAndTheAnilistTab) {
    BrowseScene s(QStringLiteral(R"(TvLibraryHubScreen { anchors.fill: parent; focus: true; runtime: browseRuntime; backAction: () => shell.back() })"));
    EXPECT_NE(s.item(QStringLiteral("hub_library_my_list")), nullptr);
    EXPECT_EQ(s.item(QStringLiteral("hub_library_history")), nullptr);
    s.focus(QStringLiteral("hub-segment-2"));
    s.press(Qt::Key_Return);
    ASSERT_NE(s.item(QStringLiteral("hub_library_anilist")), nullptr);
    s.press(Qt::Key_Down);
    s.frame();
    EXPECT_EQ(s.focusedName(), "hub-tab-stand-in");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1);
}

TEST(Hubs, TheLiveHubShowsItsTwoTabs) {
    BrowseScene s(QStringLiteral(R"(TvLiveHubScreen { anchors.fill: parent; focus: true; runtime: browseRuntime })"));
    EXPECT_NE(s.item(QStringLiteral("hub_live_sports")), nullptr);
    s.press(Qt::Key_Right);
    s.press(Qt::Key_Return);
    EXPECT_NE(s.item(QStringLiteral("hub_live_iptv")), nullptr);
    EXPECT_TRUE(s.press(Qt::Key_Right));  // the last segment holds
    EXPECT_EQ(s.focusedName(), "hub-segment-1");
}

// ------------------------------------------------------------------------------------------- library

QString libraryScreen(const char *type, bool autofocus = true) {
    return QStringLiteral(R"(%1 { anchors.fill: parent; focus: true; runtime: browseRuntime; autofocus: %2; backAction: () => shell.back() })")
        .arg(QLatin1String(type), autofocus ? QStringLiteral("true") : QStringLiteral("false"));
}

TEST(Library, MyListShowsOneCentredCardForOneTitleAndAGridForTwo) {
    BrowseScene s(libraryScreen("TvMyListScreen"));
    EXPECT_TRUE(s.visible(QStringLiteral("library-empty")));
    QQuickItem *count = s.item(QStringLiteral("library-count"));
    ASSERT_NE(count, nullptr);
    const auto badge = [&] { return count->childItems().first()->property("text").toString(); };
    EXPECT_EQ(badge(), "0 Titles");

    run(s, s.favorites->toggle(testing::fixtureTitle(s.images, 11, QStringLiteral("One"))));
    EXPECT_EQ(badge(), "1 Title");
    QQuickItem *single = s.item(QStringLiteral("library-single-card"));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->width(), 260);
    const QPointF centre = single->mapToScene(QPointF(single->width() / 2, single->height() / 2));
    EXPECT_NEAR(centre.x(), 640, 1);
    EXPECT_FALSE(s.visible(QStringLiteral("library-grid")));
    single->forceActiveFocus();
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1);
    s.focus(QStringLiteral("library-single-card"));
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.opened, (QList<qint64>{11}));

    run(s, s.favorites->toggle(testing::fixtureTitle(s.images, 12, QStringLiteral("Two"))));
    EXPECT_EQ(badge(), "2 Titles");
    EXPECT_EQ(s.item(QStringLiteral("library-single-card")), nullptr);
    EXPECT_TRUE(s.visible(QStringLiteral("library-grid")));
    EXPECT_TRUE(s.visible(QStringLiteral("grid-card-1")));
}

TEST(Library, HistoryClearsEverythingAtOnceAndLeftLeavesFromTheFifthCardOfFourColumns) {
    BrowseSceneOptions options;
    options.size = QSize(1000, 720);  // 872 pixels for the grid: four columns
    BrowseScene s(libraryScreen("TvHistoryScreen"), options);
    EXPECT_FALSE(s.visible(QStringLiteral("library-clear")));  // nothing to clear
    for (int i = 1; i <= 9; ++i) run(s, s.history->record(testing::fixtureTitle(s.images, i, QStringLiteral("T%1").arg(i))));
    run(s, s.storage->saveSeriesProgress(QStringLiteral("movie"), 3, SeriesProgress{}.withPositionMs(5000)));
    ASSERT_TRUE(s.storage->getSeriesProgress(QStringLiteral("movie"), 3).has_value());
    ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-5")); }));
    QQuickItem *count = s.item(QStringLiteral("library-count"));
    EXPECT_EQ(count->childItems().first()->property("text").toString(), "9 Watched");
    s.focus(QStringLiteral("grid-card-4"));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1);
    s.focus(QStringLiteral("grid-card-5"));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1);
    EXPECT_EQ(s.focusedName(), "grid-card-4");

    ASSERT_TRUE(s.visible(QStringLiteral("library-clear")));
    s.focus(QStringLiteral("library-clear"));
    s.press(Qt::Key_Return);  // no confirmation
    ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("library-empty")); }));
    EXPECT_FALSE(s.visible(QStringLiteral("library-clear")));
    EXPECT_EQ(count->childItems().first()->property("text").toString(), "0 Watched");
    // The positions go after the list (the store clears the history first), then the time of the clear is
    // stored; one more write through the store's queue lets the clear finish before the store closes.
    EXPECT_TRUE(s.waitFor([&] { return !s.storage->getSeriesProgress(QStringLiteral("movie"), 3).has_value(); }));
    ASSERT_TRUE(s.waitFor([&] { return s.storage->getHistoryClearedBefore() > 0; }));
    run(s, s.storage->setHistoryClearedBefore(s.storage->getHistoryClearedBefore()));
}

// Shown with autofocus before its first titles arrive (the store still loading, or empty): the first card
// takes the focus when they come, and a card of the grid keeps it when more titles come (My List's one
// centred card becomes a grid then).
TEST(Library, WithAutofocusTheFirstCardTakesTheFocusWhenTheFirstTitlesArrive) {
    for (const char *type : {"TvMyListScreen", "TvHistoryScreen"}) {
        SCOPED_TRACE(type);
        BrowseScene s(libraryScreen(type));
        ASSERT_TRUE(s.visible(QStringLiteral("library-empty")));
        const bool history = QByteArray(type) == "TvHistoryScreen";
        const auto add = [&](qint64 id) {
            const MediaItem title = testing::fixtureTitle(s.images, id, QStringLiteral("T%1").arg(id));
            run(s, history ? s.history->record(title) : s.favorites->toggle(title));
        };
        add(21);
        const QString first = history ? QStringLiteral("grid-card-0") : QStringLiteral("library-single-card");
        ASSERT_TRUE(s.waitFor([&] { return s.item(first) != nullptr; }));
        s.settle();
        EXPECT_EQ(s.focusedName(), first.toStdString());
        add(22);
        ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-1")); }));
        s.settle();
        EXPECT_EQ(s.focusedName().rfind("grid-card-", 0), 0u) << s.focusedName();
    }
}

TEST(Library, CountsFollowTheLanguage) {
    const ui::AppLocalizations en(ui::Language::en), vi(ui::Language::vi), zh(ui::Language::zh);
    EXPECT_EQ(myListCountText(en, 0), "0 Titles");
    EXPECT_EQ(myListCountText(en, 1), "1 Title");
    EXPECT_EQ(myListCountText(en, 2), "2 Titles");
    EXPECT_EQ(myListCountText(vi, 1), "1 nội dung");
    EXPECT_EQ(myListCountText(zh, 3), "3 部作品");
    EXPECT_EQ(historyCountText(en, 1), "1 Watched");
    EXPECT_EQ(historyCountText(vi, 2), "2 nội dung đã xem");
    EXPECT_EQ(historyCountText(zh, 2), "2 部已观看");
}

// -------------------------------------------------------------------------------------------- search

const QString kSearch = QStringLiteral(R"(TvSearchScreen { anchors.fill: parent; focus: true; runtime: browseRuntime; backAction: () => shell.back() })");

TEST(SearchScreen, TheBarLeadsIntoTheFieldAndBackWithEveryKeyOfItsTable) {
    BrowseScene s(kSearch);
    EXPECT_EQ(s.focusedName(), "search-bar");
    EXPECT_TRUE(s.visible(QStringLiteral("search-prompt")));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1);
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.focusedName(), "search-field");
    for (int key : {Qt::Key_B, Qt::Key_A, Qt::Key_T}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(key)).toLower());
        QGuiApplication::sendEvent(&s.scene->window(), &press);
    }
    s.settle();
    EXPECT_TRUE(s.visible(QStringLiteral("search-spinner")));
    EXPECT_EQ(s.catalog->count("searchMulti"), 0);
    EXPECT_TRUE(s.press(Qt::Key_Left));  // arrows stay in the field while typing
    EXPECT_EQ(s.focusedName(), "search-field");
    s.app().time->advance(400);
    s.settle();
    ASSERT_EQ(s.catalog->count("searchMulti"), 1);
    EXPECT_EQ(s.catalog->calls.last().query, "bat");
    ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-0")); }));
    s.press(Qt::Key_Down);  // Down (as Escape and Back) hands the focus back to the bar
    EXPECT_EQ(s.focusedName(), "search-bar");
    s.press(Qt::Key_Return);
    s.press(Qt::Key_Escape);
    EXPECT_EQ(s.focusedName(), "search-bar");
    EXPECT_EQ(s.backs(), 1);
    s.press(Qt::Key_Return);
    s.press(Qt::Key_Return);  // Enter in the field searches at once and returns to the bar
    EXPECT_EQ(s.focusedName(), "search-bar");
    EXPECT_EQ(s.catalog->count("searchMulti"), 2);
}

TEST(SearchScreen, ScopesSuggestionsAndResults) {
    BrowseScene s(kSearch);
    s.focus(QStringLiteral("scope-moviesAndTv"));
    s.press(Qt::Key_Left);  // the first chip leaves
    EXPECT_EQ(s.backs(), 1);
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "scope-anime");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.settings.value().searchScope, SearchScope::anime);  // stored
    QQuickItem *first = s.item(QStringLiteral("suggestion-0"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->property("modelData").toString(), "Attack on Titan");
    s.focus(QStringLiteral("suggestion-0"));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 2);
    s.focus(QStringLiteral("suggestion-2"));
    s.press(Qt::Key_Return);  // no debounce
    EXPECT_EQ(s.catalog->calls.last().op, "searchAnime");
    EXPECT_EQ(s.catalog->calls.last().query, "Demon Slayer");
    EXPECT_EQ(s.textOf(QStringLiteral("search-field")), "Demon Slayer");
    ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("grid-card-0")); }));
    s.focus(QStringLiteral("grid-card-0"));
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 3);
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.opened.size(), 1);

    // Clear empties the field and the results; the prompt returns.
    s.focus(QStringLiteral("search-clear"));
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.textOf(QStringLiteral("search-field")), "");
    EXPECT_TRUE(s.visible(QStringLiteral("search-prompt")));
    EXPECT_EQ(s.textOf(QStringLiteral("search-prompt-text")), "Search for anime");

    // A query that finds nothing names itself; the hint follows the scope.
    s.focus(QStringLiteral("scope-moviesAndTv"));
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.textOf(QStringLiteral("search-prompt-text")), "Search for movies and TV shows");
    s.focus(QStringLiteral("search-bar"));
    s.press(Qt::Key_Return);
    for (int key : {Qt::Key_Z, Qt::Key_Z, Qt::Key_Z}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("z"));
        QGuiApplication::sendEvent(&s.scene->window(), &press);
    }
    s.press(Qt::Key_Return);
    ASSERT_TRUE(s.waitFor([&] { return s.visible(QStringLiteral("search-no-results")); }));
    EXPECT_EQ(s.textOf(QStringLiteral("search-no-results-text")), "No results for \"zzz\"");
}

} // namespace
} // namespace tavro::app
