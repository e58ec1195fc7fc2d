// The seasons section's view model: pages of long lists (30, 31, 51, 120 episodes), the order toggle, the
// jump and all-seasons dialogs, the initial season, watched marks, the source selector, load states, and
// the episode focused after a playback started from a card.

#include "features/detail/testing/detail_world.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::DetailWorld;
using testing::FakeApp;
using testing::seasonEpisodes;
using testing::seriesDetails;

// Builds the section's view model on its own, without the title page around it. What the section
// would get from that page, such as the shared source index and the focus signal, comes from the
// fixture's members.
class SectionTest : public ::testing::Test {
protected:
    SectionTest() {
        // Reads failSeason and counts when a season is loaded, not when the fixture is set up, so
        // a test can change them just before it selects a season. A season without a count gets 10
        // episodes.
        world.sources.onSeason = [this](qint64, int season) {
            if (failSeason == season) throw std::runtime_error("HTTP 500");
            return seasonEpisodes(season, counts.value(season, 10));
        };
    }

    // Given episodes and sources are how the tests set up an anime; left out, the section asks the
    // season source for its episodes. The settle at the end lets the first load finish, unless a
    // test has set a delay.
    std::unique_ptr<TvSeasonsSectionModel> make(MediaDetails details, std::optional<QList<TvEpisode>> episodes = {},
                                                std::optional<QList<PlaybackSource>> sources = {}) {
        SeasonsSectionConfig config;
        config.details = std::move(details);
        config.episodes = std::move(episodes);
        config.sources = std::move(sources);
        // The index belongs to the world and not to the section, so sections made in the same test
        // share one preferred source.
        config.sourceIndex = &world.detail->preferredSourceIndex();
        config.onSourceChanged = [this](int i) { changes.append(i); };
        config.focusSignal = &focus;
        auto section = std::make_unique<TvSeasonsSectionModel>(
            app.container,
            SeasonsSectionServices{*world.detail, *world.anilistEntries, world.content->asianDramaMatches(), world.played,
                                   l10n, *world.playback, *world.pages},
            std::move(config));
        world.settle();
        return section;
    }
    // A series of its own (seasons stay cached by title), `count` episodes in its first season.
    std::unique_ptr<TvSeasonsSectionModel> series(int count, int seasonCount = 1) {
        // The count must be set before make, which already loads the first season.
        counts[1] = count;
        return make(seriesDetails(++nextId, seasonCount));
    }
    // Lists the episode numbers of the page shown, in the order shown.
    static QList<int> numbers(TvSeasonsSectionModel &s) {
        QList<int> out;
        for (const EpisodeRow &row : s.episodes().rows()) out.append(row.number);
        return out;
    }

    FakeApp app;
    ui::LocalizationState l10n;
    // Built from the two members above, so it has to come after them.
    DetailWorld world{app, l10n};
    QMap<int, int> counts;
    qint64 nextId = 1000;
    // No season has this number, so nothing fails until a test sets it.
    int failSeason = -1;
    StateHolder<EpisodeFocusSignal> focus;
    QList<int> changes;
};

TEST_F(SectionTest, PagesOfLongLists) {
    auto thirty = series(30);
    EXPECT_FALSE(thirty->paged());
    EXPECT_TRUE(thirty->pageLabels().isEmpty());
    EXPECT_EQ(thirty->episodes().count(), 30);

    auto thirtyOne = series(31);
    EXPECT_TRUE(thirtyOne->paged());
    // A single page of 31: the list is long enough to be paged but fits in one page of 50.
    EXPECT_EQ(thirtyOne->pageLabels(), QStringList{QString::fromUtf8("1–31")});
    EXPECT_EQ(thirtyOne->episodes().count(), 31);

    auto fiftyOne = series(51);
    EXPECT_EQ(fiftyOne->pageLabels(), (QStringList{QString::fromUtf8("1–50"), QString::fromUtf8("51–51")}));
    // Pages count from 0, so this is the second one, with the single episode 51.
    fiftyOne->selectPage(1);
    EXPECT_EQ(numbers(*fiftyOne), QList<int>{51});
    // A page past the end shows the last one.
    fiftyOne->selectPage(5);
    EXPECT_EQ(fiftyOne->currentPage(), 1);
}

// The page is cut from the season first and then reversed, so page 1 runs from 100 down to 51.
// Reversing the whole season first would show 70 down to 21.
TEST_F(SectionTest, DescendingOrderReversesThePageShown) {
    auto section = series(120);
    section->selectPage(1);
    section->toggleOrder();
    EXPECT_EQ(section->orderLabel(), QString::fromUtf8("N \u2192 1"));
    EXPECT_EQ(section->currentPage(), 1);
    const QList<int> shown = numbers(*section);
    EXPECT_EQ(shown.size(), 50);
    EXPECT_EQ(shown.first(), 100);
    EXPECT_EQ(shown.last(), 51);
    // The absolute index stays the episode's place in the season, 99 for episode 100, although it
    // is now the first row.
    EXPECT_EQ(section->episodes().rows().first().absoluteIndex, 99);

    // The jump dialog still opens on the page's first ordinal.
    section->openJumpDialog();
    auto *jump = app.navigator->topViewModel<JumpToEpisodeModel>();
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->targetText(), "Episode 51 of 120");
    EXPECT_EQ(app.navigator->pushes.last().kind, RouteKind::overlay);
    // Cancel leaves both the page and the reversed order as they were.
    jump->cancel();
    EXPECT_EQ(section->currentPage(), 1);
    EXPECT_FALSE(section->ascending());
}

TEST_F(SectionTest, JumpDialogStepsAndGo) {
    auto section = series(120);
    section->openJumpDialog();
    auto *jump = app.navigator->topViewModel<JumpToEpisodeModel>();
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->target(), 1);
    jump->adjust(10);
    jump->adjust(10);
    // 1 + 10 + 10 = 21; the step of -50 that follows would give -29 and stops at 1.
    EXPECT_EQ(jump->target(), 21);
    jump->adjust(-50);
    EXPECT_EQ(jump->target(), 1);
    jump->adjust(50);
    jump->adjust(50);
    jump->adjust(50);
    // Three steps of 50 go 1, 51, 101 and then stop at 120 instead of 151.
    EXPECT_EQ(jump->target(), 120);
    jump->adjust(-10);
    jump->adjust(-10);
    // Steps continue from the limited value, 120 - 10 - 10, and not from the 151 that was cut off.
    EXPECT_EQ(jump->targetText(), "Episode 100 of 120");
    jump->adjust(50);
    EXPECT_EQ(jump->target(), 120);
    jump->cancel();
    EXPECT_EQ(section->currentPage(), 0);

    // The cancelled target is forgotten: the dialog starts again from episode 1, and two steps of
    // 50 make 101.
    section->openJumpDialog();
    jump = app.navigator->topViewModel<JumpToEpisodeModel>();
    jump->adjust(50);
    jump->adjust(50);
    EXPECT_EQ(jump->target(), 101);
    // Closes the dialog and shows page (101 - 1) / 50 = 2, which holds the last 20 episodes.
    jump->go();
    EXPECT_EQ(app.navigator->depth(), 0);
    EXPECT_EQ(section->currentPage(), 2);
    EXPECT_EQ(numbers(*section).first(), 101);
    EXPECT_EQ(numbers(*section).size(), 20);
    EXPECT_TRUE(section->ascending());
}

TEST_F(SectionTest, SeasonsTabsAllSeasonsAndTheInitialSeason) {
    // Deliberately differs from the 120 episodes the title's details state for season 2. The tab
    // and the dialog show the stated number, while the loaded list has 12.
    counts[2] = 12;
    auto eight = make(seriesDetails(5, 8));
    EXPECT_FALSE(eight->showAllSeasons());
    EXPECT_EQ(eight->seasonTabs().size(), 8);
    EXPECT_EQ(eight->seasonTabs()[1].toMap().value("label").toString(), "Season 2 (120 eps)");

    // Stored before the section is made, because the initial season is read then. Only the season
    // is taken over: the section still opens on page 0.
    testing::run(world.storage->saveSeriesProgress("tv", 6, SeriesProgress{3, 4, 3, 1, 2}));
    auto nine = make(seriesDetails(6, 9));
    EXPECT_TRUE(nine->showAllSeasons());
    EXPECT_EQ(nine->allSeasonsLabel(), "All Seasons (9)");
    EXPECT_EQ(nine->selectedSeason(), 3);
    EXPECT_EQ(nine->currentPage(), 0);
    nine->openAllSeasonsDialog();
    auto *dialog = app.navigator->topViewModel<AllSeasonsModel>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "Select Season (9 Total)");
    // The list counts from 0 and the seasons from 1, so entry 2 is the selected season 3.
    EXPECT_EQ(dialog->seasons()[2].toMap().value("selected").toBool(), true);
    EXPECT_EQ(dialog->seasons()[1].toMap().value("count").toString(), "120 eps");
    // Takes the season's number, not its position in the list.
    dialog->choose(2);
    EXPECT_EQ(app.navigator->depth(), 0);
    EXPECT_EQ(nine->selectedSeason(), 2);
    EXPECT_EQ(nine->episodes().count(), 12);

    // A stored season the title does not have (or 0) selects the first.
    testing::run(world.storage->saveSeriesProgress("tv", 7, SeriesProgress{12, 1, 0, 1, 2}));
    EXPECT_EQ(make(seriesDetails(7, 3))->selectedSeason(), 1);

    // No seasons: nothing at all.
    auto none = make(seriesDetails(8, 0));
    EXPECT_FALSE(none->shown());
    // A title without seasons must not ask the source for any season either.
    EXPECT_EQ(world.sources.calls.filter("season 8").size(), 0);
}

TEST_F(SectionTest, LoadStatesAndSwitchingBackDoesNotLoadAgain) {
    // With a delay each load stays visible as "loading" until the clock moves, which also shows
    // when no load takes place at all.
    world.sources.delayMs = 200;
    failSeason = 2;
    auto section = series(10, 3);
    EXPECT_EQ(section->status(), "loading");
    app.time->advance(200);
    EXPECT_EQ(section->status(), "ready");
    section->selectSeason(2);
    app.time->advance(200);
    EXPECT_EQ(section->status(), "error");
    EXPECT_EQ(section->statusText(), "Could not load episodes: HTTP 500");
    // Set before the selection, since the source reads the count when the season loads.
    counts[3] = 0;
    section->selectSeason(3);
    app.time->advance(200);
    EXPECT_EQ(section->status(), "empty");
    EXPECT_EQ(section->statusText(), "No episode data available for this season.");
    section->selectSeason(1);
    // Ready without moving the clock: season 1 comes from what was loaded earlier.
    EXPECT_EQ(section->status(), "ready");
    // Three requests, one for each season, and none for the return to season 1. The space after
    // the id keeps a longer id with the same beginning from matching.
    EXPECT_EQ(world.sources.calls.filter(QStringLiteral("season %1 ").arg(nextId)).size(), 3);
}

TEST_F(SectionTest, WatchedMarksFollowTheAnilistProgressOfAnimeOnly) {
    auto anime = testing::animeDetails(21, 24);
    // This renumbers the first episode, so there is no number 1 left and the marks for a progress
    // of 12 run from 2 to 12.
    anime.episodeList[0].episodeNumber = 0;  // a special numbered 0 is never marked
    world.linkAnilist({testing::anilistEntry(21, 12)});
    auto section = make(anime, anime.episodeList, testing::FakeTitlePlayback::sourcesOf({"artemis"}));
    QList<int> watched;
    for (const EpisodeRow &row : section->episodes().rows())
        if (row.watched) watched.append(row.number);
    EXPECT_EQ(watched, (QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(section->watchedText(), "Watched");

    // A series never shows marks, whatever the list says.
    auto tv = series(20);
    // The AniList account linked above is still there; it is the kind of title that keeps the
    // marks away.
    for (const EpisodeRow &row : tv->episodes().rows()) EXPECT_FALSE(row.watched);
}

TEST_F(SectionTest, SourceSelectorLabelsAndCycle) {
    auto section = series(10);
    EXPECT_EQ(section->sourceLabels(), (QStringList{"Dezo", "Vevara", "Razidere"}));
    // Set from outside the section, which still shows the new label but does not report a change
    // of its own.
    world.detail->preferredSourceIndex().set(2);
    EXPECT_EQ(section->sourceLabel(), "Razidere");
    // From the last of three sources the cycle wraps round, 2 to 0, and reports the new index
    // once.
    section->cycleSource();
    EXPECT_EQ(world.detail->preferredSourceIndex().value(), 0);
    EXPECT_EQ(changes, QList<int>{0});

    // An anime with one source: no selector.
    auto anime = testing::animeDetails(21, 3);
    auto single = make(anime, anime.episodeList, testing::FakeTitlePlayback::sourcesOf({"artemis"}));
    EXPECT_FALSE(single->showSourceSelector());
    auto four = make(anime, anime.episodeList, testing::FakeTitlePlayback::sourcesOf({"a", "b", "c", "d"}));
    // The wrap follows the number of sources this section has: index 3 is valid with four and then
    // goes to 0.
    world.detail->preferredSourceIndex().set(3);
    four->cycleSource();
    EXPECT_EQ(world.detail->preferredSourceIndex().value(), 0);
}

TEST_F(SectionTest, PlayingACardFocusesThatEpisodeWhenThePlayerCloses) {
    counts[2] = 120;
    auto section = make(seriesDetails(1399, 3));
    // The chosen source appears as the last number of the launch record below.
    world.detail->preferredSourceIndex().set(1);
    // The player moved on to episode 73 of season 2 (index 72).
    world.playback->publish = PlayedEpisode{72, 0, 2};
    section->playEpisode(3);
    section->playEpisode(4);  // a second OK while it opens
    EXPECT_EQ(world.playback->launches, QStringList{"episode Harbour Lights #3 1"});
    // Stands for the player closing; the section takes over the published episode after that.
    app.navigator->pop();
    world.settle();
    EXPECT_EQ(section->selectedSeason(), 2);
    EXPECT_EQ(section->currentPage(), 1);
    EXPECT_EQ(section->pendingFocus(), 72);
    // The position is the row within the page: 72 - 50 = 22.
    EXPECT_EQ(section->pendingFocusPosition(), 22);
    section->toggleOrder();
    // Reversed, the same episode sits at row 49 - 22 = 27 of the 50, while the pending index
    // itself stays 72.
    EXPECT_EQ(section->pendingFocusPosition(), 27);
    // The request is used up once it has been applied, so later updates do not pull the focus
    // back.
    section->focusApplied();
    EXPECT_EQ(section->pendingFocus(), -1);

    // Another title's record changes nothing; no source shows the message.
    world.playback->publish = PlayedEpisode{5, 0, 1};
    world.played.set(PlayedEpisode{5, 42, 1});
    // With no sources left no player opens; the section only asks for the message and leaves no
    // focus pending.
    world.playback->movieSourceIds.clear();
    section->playEpisode(1);
    EXPECT_EQ(world.requests.last(), "message 2000 No playback sources available. Please try again later.");
    EXPECT_EQ(section->pendingFocus(), -1);
}

TEST_F(SectionTest, FocusSignalMovesToTheEpisodeAndItsPage) {
    counts[1] = 120;
    auto section = series(120);
    // The signal carries the index and the season. Index 72 lies on page 1, so the page turns
    // although nothing was played.
    focus.set(EpisodeFocusRequest{72, 1});
    EXPECT_EQ(section->currentPage(), 1);
    EXPECT_EQ(section->pendingFocus(), 72);
    // An offset counted from 0: page 1 begins at 50, which is episode 51.
    EXPECT_EQ(section->chunkStart(), 50);
    EXPECT_EQ(section->chunkLength(), 50);
    section->focusApplied();
    // Clearing the signal must not bring back the focus request that was already applied.
    focus.set(std::nullopt);
    EXPECT_EQ(section->pendingFocus(), -1);
}

} // namespace
} // namespace tavro::app
