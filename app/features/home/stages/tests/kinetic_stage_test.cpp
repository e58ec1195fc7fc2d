/*
 * Checks TvHomeKineticStageModel without a window: each scene hands the model a full set of inputs
 * through set() and reads back what it resolved. Titles are compared by keys made of media type
 * and id, such as "tv_20", and mostly use a different id range per section, so a wrong key hints
 * at the list it came from. Calls that open or retry something are checked on the lists filled by
 * the fixture's callbacks, not on the model. Series progress is the exception to set(): it is
 * written to the fixture's storage.
 */
#include "features/home/stages/kinetic_stage.h"
#include "features/home/stages/tests/stage_fixture.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using S = HomeFeedSection;
using namespace testing;

// Order and repeats are kept, so one comparison checks the ranking and the removal of duplicates
// together.
QStringList keysOf(const QList<MediaItem> &items) {
    QStringList out;
    for (const MediaItem &item : items) out << stageTitleKey(item);
    return out;
}

// The fixture is the base class because the model is built from services() and actions(): storage
// and recording lists then exist before the model and outlive it.
struct Kinetic : StageFixture {
    Kinetic() : model(services(), actions()) {}
    // Arguments left out become empty lists, so a scene that passes no history also drops the
    // history of the scene before it.
    void set(HomeFeedState feed, QList<MediaItem> history = {}, QList<SportsEvent> live = {}, QList<IptvChannel> channels = {}) {
        model.setInputs({std::move(feed), std::move(history), std::move(live), std::move(channels)});
    }
    TvHomeKineticStageModel model;
};

TEST(KineticStage, ThePickTheSpotlightFallbacksAndTheResumeTiles) {
    Kinetic s;
    // The billboard wins even when it is not the first trending title.
    s.set(loadedFeed({{S::trending, stageTitles(1, 3)}}).withBillboardItem(stageTitle(2)));
    EXPECT_EQ(stageTitleKey(*s.model.resolveTonightPick()), "movie_2");
    // Without a billboard and without trending and popular movies: the first popular TV show.
    s.set(loadedFeed({{S::popularTv, stageTitles(20, 2, "tv")}, {S::anime, stageTitles(30, 1, "anilist")}}));
    EXPECT_EQ(stageTitleKey(*s.model.resolveTonightPick()), "tv_20");
    s.set(loadedFeed({}));
    // With no titles the result is empty and must not be dereferenced as in the scenes above.
    EXPECT_FALSE(s.model.resolveTonightPick());
    EXPECT_TRUE(s.model.pickView().isEmpty());

    // Fallbacks: top rated first (two titles other than the pick), else trending, then popular movies.
    const HomeFeedState feed = loadedFeed({{S::trending, stageTitles(1, 3)}, {S::topRated, {stageTitle(1), stageTitle(40), stageTitle(41)}},
                                           {S::popularMovies, stageTitles(10, 2)}, {S::popularTv, stageTitles(20, 4, "tv")}});
    s.set(feed);
    // There is no billboard, so the pick is movie_1, the first trending title. It also leads top
    // rated, and skipping it there leaves movie_40 and movie_41.
    const auto pick = s.model.resolveTonightPick();
    EXPECT_EQ(keysOf(s.model.resolveSpotlightFallbacks(pick)), (QStringList{"movie_40", "movie_41"}));
    QVariantList spots = s.model.spotlights();
    ASSERT_EQ(spots.size(), 2);
    EXPECT_EQ(spots[0].toMap().value("badge").toString(), "TOP RATED");
    EXPECT_EQ(spots[1].toMap().value("badge").toString(), "TRENDING");  // by position, though it came from top rated
    s.set(loadedFeed({{S::trending, stageTitles(1, 2)}, {S::popularMovies, stageTitles(10, 2)}}));
    // The pick is movie_1, so trending can give only movie_2, and popular movies fill the second
    // place with movie_10.
    EXPECT_EQ(keysOf(s.model.resolveSpotlightFallbacks(s.model.resolveTonightPick())), (QStringList{"movie_2", "movie_10"}));

    // Resume tiles without history: popular TV then trending, never the pick, never twice.
    s.set(loadedFeed({{S::trending, {stageTitle(20, "tv"), stageTitle(1), stageTitle(2)}}, {S::popularTv, {stageTitle(20, "tv"), stageTitle(21, "tv")}}}));
    // The pick is tv_20, which heads both lists and is skipped in both: popular TV leaves tv_21,
    // then trending adds movie_1 and movie_2 to make three.
    EXPECT_EQ(keysOf(s.model.resolveResumeItems(s.model.resolveTonightPick())), (QStringList{"tv_21", "movie_1", "movie_2"}));
    EXPECT_EQ(s.model.jumpBackHeading(), "POPULAR TV SHOWS");
    // A tile that doesn't come from history carries -1, which stays distinct from a title at 0
    // progress.
    for (const QVariant &tile : s.model.jumpBack()) EXPECT_EQ(tile.toMap().value("progress").toDouble(), -1.0);
    // With a history of five: the three most recent, the pick included.
    const QList<MediaItem> history{stageTitle(20, "tv"), stageTitle(5), stageTitle(6), stageTitle(7), stageTitle(8)};
    s.set(feed.withBillboardItem(stageTitle(20, "tv")), history);
    EXPECT_EQ(keysOf(s.model.resolveResumeItems(s.model.resolveTonightPick())), (QStringList{"tv_20", "movie_5", "movie_6"}));
    EXPECT_EQ(s.model.jumpBackHeading(), "JUMP BACK IN");
}

TEST(KineticStage, SubtitlesChipsAndScoreboards) {
    Kinetic s;
    run(s.storage->saveSeriesProgress("tv", 20, SeriesProgress{2, 3, 2, 1000, 4000}));
    // Saved under "anime", while the title that reads it below has the type "anilist": the
    // "S1·E12" case holds only if the model maps one to the other.
    run(s.storage->saveSeriesProgress("anime", 30, SeriesProgress{1, 12, 11, 1000, 4000}));
    // tv 20 appears twice to show that saved progress counts only for a tile from history:
    // "S2·E03" there, "TV · 2019" otherwise. tv 21 is from history but has neither progress nor a
    // date, so its type stands alone.
    const struct {
        MediaItem item;
        bool fromHistory;
        QString subtitle;
    } cases[] = {
        {stageTitle(20, "tv", "2019-01-01"), true, "S2·E03"},
        {stageTitle(30, "anilist"), true, "S1·E12"},
        {stageTitle(20, "tv", "2019-01-01"), false, "TV · 2019"},
        {stageTitle(21, "tv"), true, "TV"},
        {stageTitle(5, "movie", "2024-02-02"), true, "MOVIE · 2024"},
        {stageTitle(6, "asian_drama"), true, "ASIAN_DRAMA"},
    };
    // The key is streamed because all cases share this line, and a failure would otherwise not
    // tell which one broke.
    for (const auto &c : cases) EXPECT_EQ(s.model.subtitleFor(c.item, c.fromHistory), c.subtitle) << c.item.libraryKey().toStdString();

    // Chips: anime and dramas interleaved by position, each title once.
    const QList<MediaItem> anime{stageTitle(1, "anilist"), stageTitle(2, "anilist"), stageTitle(3, "anilist")};
    s.set(loadedFeed({{S::anime, anime}, {S::asianDrama, {stageTitle(9, "asian_drama")}}}));
    // Position 0 gives anilist_1 and asian_drama_9; the dramas then run out and the remaining
    // anime follow in order.
    EXPECT_EQ(keysOf(s.model.chips().items()), (QStringList{"anilist_1", "asian_drama_9", "anilist_2", "anilist_3"}));
    s.set(loadedFeed({{S::anime, anime}, {S::asianDrama, {stageTitle(2, "anilist"), stageTitle(9, "asian_drama")}}}));
    // Position 0 gives anilist_1 and, from the dramas, anilist_2. At position 1 the anime
    // anilist_2 is a repeat and is passed over, so asian_drama_9 comes next.
    EXPECT_EQ(keysOf(s.model.chips().items()), (QStringList{"anilist_1", "anilist_2", "asian_drama_9", "anilist_3"}));
    EXPECT_EQ(s.model.chipHeading(), "Anime & Asian Drama");

    // Scoreboards: the first two events; teams only when both are present and not blank.
    SportsEvent a = stageEvent("a", "  Premier  ", "football", 1);
    // Index 0 exists because this event was built with one source.
    a.sources[0].quality = "fhd";
    a.team1Name = "Hawks";
    a.team2Name = "  ";
    // No league and no sources: the label has to fall back to the category and the quality to
    // "HD".
    SportsEvent b = stageEvent("b", {}, "basketball", 0);
    b.team1Name = "Lights";
    b.team2Name = "Tides";
    s.set(loadedFeed({}), {}, {a, b, stageEvent("c")});
    EXPECT_TRUE(s.model.liveColumn());
    const QVariantList boards = s.model.scoreboards();
    ASSERT_EQ(boards.size(), 2);
    EXPECT_EQ(boards[0].toMap().value("leagueLabel").toString(), "PREMIER");
    EXPECT_EQ(boards[0].toMap().value("quality").toString(), "FHD");
    EXPECT_FALSE(boards[0].toMap().value("hasTeams").toBool());
    EXPECT_EQ(boards[1].toMap().value("leagueLabel").toString(), "BASKETBALL");
    EXPECT_EQ(boards[1].toMap().value("quality").toString(), "HD");
    EXPECT_TRUE(boards[1].toMap().value("hasTeams").toBool());
    s.model.openScoreboard(1);
    s.model.openScoreboard(2);  // only two are shown
    ASSERT_EQ(s.events.size(), 1);
    EXPECT_EQ(s.events[0].id, "b");
}

TEST(KineticStage, RowsDialAndActions) {
    Kinetic s;
    HomeFeedState feed = loadedFeed({{S::trending, stageTitles(1, 3)}, {S::popularMovies, stageTitles(10, 2)}});
    // Both sections fail, but only popular TV is also empty. The texts "x" and "y" are
    // placeholders that must not reach the screen.
    feed = feed.withSectionErrors(HomeFeedSectionErrors{}.with(S::popularTv, "x").with(S::trending, "y"));
    s.set(feed, {}, {}, {stageChannel("c1", "5"), stageChannel("c2")});
    EXPECT_EQ(s.model.row(S::popularTv)->errorMessage(), "Failed to load titles");
    EXPECT_EQ(s.model.row(S::trending)->errorMessage(), "");  // it has titles
    EXPECT_EQ(s.model.row(S::topRated)->errorMessage(), "");  // empty, not failed: no space
    const QVariantList dial = s.model.dialChannels();
    ASSERT_EQ(dial.size(), 2);
    // The key joins the channel id and its position in the dial, here c2 at index 1.
    EXPECT_EQ(dial[1].toMap().value("chipKey").toString(), "kinetic-tv-dial-c2-1");
    EXPECT_EQ(dial[1].toMap().value("number").toString(), "");

    s.model.openPick();
    s.model.openSpotlight(0);
    s.model.openJumpBack(0);
    // Rows are addressed by section name and index: popular movies hold ids 10 and 11, so index 1
    // opens 11.
    s.model.openRowItem("popularMovies", 1);
    s.model.openDialChannel(1);
    s.model.retrySection("popularTv");
    // Pick, spotlight, resume tile and row item all arrive in this list in call order; the dial
    // channel and the retry go to their own lists.
    ASSERT_EQ(s.details.size(), 4);
    EXPECT_EQ(s.details[0].id, 1);
    EXPECT_EQ(s.details[3].id, 11);
    ASSERT_EQ(s.channels.size(), 1);
    EXPECT_EQ(s.channels[0].id, "c2");
    EXPECT_EQ(s.retried, QList<S>{S::popularTv});
}

} // namespace
} // namespace tavro::app
