/*
 * Feeds made-up home data to a cinema stage model and checks which title it features, which texts
 * it builds and which calls reach the home. Each test makes its own fixture, passes inputs with
 * set(), drives the model through its select, open and retry methods, then reads the model back or
 * looks at the lists the fixture records. A call to set() replaces all four inputs together, while
 * the model carries its featured title over from one call to the next. The steps inside a test
 * therefore depend on their order.
 */
#include "features/home/stages/cinema_stage.h"
#include "features/home/stages/tests/stage_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using S = HomeFeedSection;
using namespace testing;

// The base comes first because its services() and actions() are needed to build the model. The
// model is destroyed before the base, so the lists its actions write to outlive it.
struct Cinema : StageFixture {
    Cinema() : model(services(), actions()) {}
    // An argument left out becomes an empty list and clears that input; it does not keep the
    // earlier value.
    void set(HomeFeedState feed, QList<MediaItem> history = {}, QList<SportsEvent> live = {}, QList<IptvChannel> channels = {}) {
        model.setInputs({std::move(feed), std::move(history), std::move(live), std::move(channels)});
    }
    // Gives media type and id, as in "tv_900", or an empty string when nothing is featured, so one
    // comparison covers both cases.
    QString featuredKey() { return model.featured() ? stageTitleKey(*model.featured()) : QString(); }
    TvHomeCinemaStageModel model;
};

TEST(CinemaStage, DefaultFeaturedComesFromTheFirstListWithATitleThenTheHistory) {
    // Trending, popular movies, popular TV, Asian drama, anime, top rated, then the history.
    const struct {
        // nullopt stands for a feed without titles.
        std::optional<S> only;
        bool history;
        QString expected;
    } cases[] = {
        {S::trending, true, "movie_100"},    {S::popularMovies, true, "movie_100"}, {S::popularTv, false, "movie_100"},
        {S::asianDrama, false, "movie_100"}, {S::anime, false, "movie_100"},        {S::topRated, true, "movie_100"},
        {S::comedyMovies, true, "tv_900"},   {std::nullopt, true, "tv_900"},        {std::nullopt, false, ""},
    };
    for (const auto &c : cases) {
        Cinema s;
        HomeFeedState feed = loadedFeed({});
        // The section under test gets ids 100 to 102. Top rated then gets 500 and 501 as a rival,
        // except where it is the section under test, or with comedy movies, where it would win
        // before the history is reached. That case expects tv_900, which shows that comedy titles
        // are passed over.
        if (c.only) feed = feed.withItems(*c.only, stageTitles(100, 3));
        // A later list with other titles never wins over an earlier one.
        if (c.only && *c.only != S::topRated && *c.only != S::comedyMovies) feed = feed.withItems(S::topRated, stageTitles(500, 2));
        s.set(feed, c.history ? QList<MediaItem>{stageTitle(900, "tv")} : QList<MediaItem>{});
        EXPECT_EQ(s.featuredKey(), c.expected) << (c.only ? homeFeedSectionName(*c.only).toStdString() : "none");
        EXPECT_EQ(s.model.hasFeatured(), !c.expected.isEmpty());
    }
    // Ordering across lists: popular movies before popular TV before Asian drama before anime.
    Cinema s;
    // The sections are given in the reverse of their priority, so the result cannot come from the
    // order in which they were added.
    s.set(loadedFeed({{S::anime, stageTitles(40, 1, "anilist")}, {S::asianDrama, stageTitles(30, 1, "asian_drama")},
                      {S::popularTv, stageTitles(20, 1, "tv")}}));
    EXPECT_EQ(s.featuredKey(), "tv_20");
}

TEST(CinemaStage, APickedStillSurvivesReloadsWhileAnySectionOrTheHistoryHoldsIt) {
    Cinema s;
    const QList<MediaItem> trending = stageTitles(1, 5);
    s.set(loadedFeed({{S::trending, trending}, {S::topRated, stageTitles(50, 3)}}));
    EXPECT_EQ(s.featuredKey(), "movie_1");
    // Stills count from 0 in the trending list, so index 3 is title 4.
    s.model.selectStill(3);
    EXPECT_EQ(s.featuredKey(), "movie_4");
    // The spy is attached after the first selection, so it counts signals from the repeated one
    // alone.
    QSignalSpy changed(&s.model, &HomeStageModel::changed);
    s.model.selectStill(3);  // the same title again: nothing happens
    EXPECT_EQ(changed.count(), 0);

    // Reload: the title moved from trending to top rated; it stays featured.
    s.set(loadedFeed({{S::trending, stageTitles(10, 3)}, {S::topRated, {stageTitle(4)}}}));
    // Without the kept pick, the default here would be movie_10, the new first trending title.
    EXPECT_EQ(s.featuredKey(), "movie_4");
    // Only in the history now: still stays.
    s.set(loadedFeed({{S::trending, stageTitles(10, 3)}}), {stageTitle(4)});
    EXPECT_EQ(s.featuredKey(), "movie_4");
    // The history changing without a new feed keeps it too (the rule looks only at new feeds).
    s.set(loadedFeed({{S::trending, stageTitles(10, 3)}}), {});
    // Title 4 is now in neither the feed nor the history. It stays because this feed, though built
    // afresh, has the same content as the last one and must not count as new.
    EXPECT_EQ(s.featuredKey(), "movie_4");
    // Gone from the feed and the history with a new feed: the new default.
    s.set(loadedFeed({{S::trending, stageTitles(20, 3)}}), {});
    // Different trending ids make this a new feed, so the pick is looked up again, not found, and
    // dropped.
    EXPECT_EQ(s.featuredKey(), "movie_20");
    // A title of another media type with the same id is another title.
    s.set(loadedFeed({{S::trending, {stageTitle(20, "tv"), stageTitle(21)}}}));
    EXPECT_EQ(s.featuredKey(), "tv_20");
}

TEST(CinemaStage, MetaLinesAndKindLabelsFollowTheLanguage) {
    Cinema s;
    const struct {
        MediaItem item;
        QString meta;
    } cases[] = {
        {stageTitle(1, "movie", "2024-05-01", 7.3, {"Action", "Drama", "Crime"}), "FILM · 2024 · ACTION / DRAMA"},
        {stageTitle(2, "tv", "2019-01-01", 0, {"Mystery"}), "SERIES · 2019 · MYSTERY"},
        {stageTitle(3, "anilist"), "FILM"},
        {stageTitle(4, "asian_drama", "", 0, {"Romance"}), "FILM · ROMANCE"},
    };
    // The line takes at most two genres (Crime is dropped) and leaves out the rating. A missing
    // year or genre takes its separator with it. Of these types "tv" alone reads as a series;
    // anilist and asian_drama count as films.
    for (const auto &c : cases) EXPECT_EQ(s.model.featuredMetaLine(c.item), c.meta);
    s.l10n.setLocaleCode("vi");
    // Labels are looked up at each call, so a language change needs no new inputs. Genre names
    // come from the title and stay untranslated.
    EXPECT_EQ(s.model.featuredMetaLine(cases[1].item), "PHIM BỘ · 2019 · MYSTERY");
    EXPECT_EQ(s.model.featuredMetaLine(cases[0].item), "PHIM LẺ · 2024 · ACTION / DRAMA");
    s.l10n.setLocaleCode("zh");
    EXPECT_EQ(s.model.mediaKindLabel(cases[1].item), "剧集");

    // The resume card's line: kind and year.
    s.l10n.setLocaleCode("en");
    s.set(loadedFeed({{S::trending, stageTitles(1, 2)}}), {cases[1].item});
    // Unlike the featured line, this one has no genres, although the title carries Mystery.
    EXPECT_EQ(s.model.resumeView().value("kindLine").toString(), "SERIES · 2019");
    // No progress was stored for this title; -1 keeps that apart from a real progress of 0.
    EXPECT_EQ(s.model.resumeView().value("progress").toDouble(), -1.0);
}

TEST(CinemaStage, OnAirRowsShareFourPlacesBetweenEventsAndChannels) {
    // Only the first event has a league. The others fall back to their sport, so the labels read
    // NBA and then BASKETBALL.
    auto events = [](int n) {
        QList<SportsEvent> out;
        for (int i = 0; i < n; ++i) out.push_back(stageEvent(QString::number(i), i == 0 ? "nba" : QString(), "basketball"));
        return out;
    };
    // The first channel is labelled by its number and the second, which has none, by its group. At
    // most two channels are listed, so the remaining ones just test the limit.
    const QList<IptvChannel> channels{stageChannel("a", "7"), stageChannel("b", {}, "Sport news"), stageChannel("c"),
                                      stageChannel("d"), stageChannel("e")};
    const struct {
        int events;
        int channels;
        bool history;
        QStringList rows;  // kind:label:upIsBack
    } cases[] = {
        {3, 5, true, {"sports:NBA:0", "sports:BASKETBALL:0", "sports:BASKETBALL:0", "channel:CH 7:0"}},
        {1, 5, false, {"sports:NBA:1", "channel:CH 7:0", "channel:SPORT NEWS:0"}},
        {0, 5, false, {"channel:CH 7:1", "channel:SPORT NEWS:0"}},
        {0, 1, true, {"channel:CH 7:0"}},
        {5, 0, false, {"sports:NBA:1", "sports:BASKETBALL:0", "sports:BASKETBALL:0"}},
        {0, 0, true, {}},
    };
    // Events take up to three places and channels up to two, within four in all: 3 events leave
    // room for 1 channel, while 1 event is followed by 2. upIsBack is set on the first row alone,
    // and only when the history is empty.
    for (const auto &c : cases) {
        Cinema s;
        s.set(loadedFeed({{S::trending, stageTitles(1, 2)}}), c.history ? QList<MediaItem>{stageTitle(9)} : QList<MediaItem>{},
              events(c.events), channels.mid(0, c.channels));
        QStringList rows;
        for (const QVariant &row : s.model.onAirRows()) {
            const QVariantMap m = row.toMap();
            rows << QStringLiteral("%1:%2:%3").arg(m["kind"].toString(), m["label"].toString()).arg(m["upIsBack"].toBool() ? 1 : 0);
        }
        EXPECT_EQ(rows, c.rows) << c.events << " events, " << c.channels << " channels";
        // The history is enough for the split: the last case has no rows and is still split.
        EXPECT_EQ(s.model.split(), c.history || c.events > 0 || c.channels > 0);
    }
}

TEST(CinemaStage, ActionsReachTheHomeAndFailedEmptySectionsOfferRetry) {
    Cinema s;
    const QList<MediaItem> trending = stageTitles(1, 3);
    HomeFeedState feed = loadedFeed({{S::trending, trending}, {S::anime, stageTitles(70, 2, "anilist")}});
    feed = feed.withSectionErrors(feed.sectionErrors.with(S::popularTv, "offline").with(S::anime, "slow"));
    s.set(feed, {stageTitle(9, "tv")}, {stageEvent("e1")}, {stageChannel("c1")});
    EXPECT_FALSE(s.model.trendingFailed());
    // The stored reason, "offline", is not shown; the shelf gives a general text instead.
    EXPECT_EQ(s.model.shelf(S::popularTv)->errorMessage(), "Failed to load titles");
    EXPECT_EQ(s.model.shelf(S::anime)->errorMessage(), "");  // it has titles: they show, no error
    // This section is empty as well, but nothing failed there. A message needs both an error and
    // an empty list.
    EXPECT_EQ(s.model.shelf(S::popularMovies)->errorMessage(), "");
    EXPECT_EQ(s.model.shelf(S::anime)->titles().count(), 2);
    EXPECT_EQ(s.model.shelf(S::anime)->title(), "Top Anime Series");

    s.model.openFeatured();
    s.model.openResume();
    s.model.openStill(2);
    s.model.openShelfItem("anime", 1);
    s.model.openOnAir("sports", 0);
    s.model.openOnAir("channel", 0);
    s.model.openOnAir("channel", 4);  // nothing there
    s.model.retrySection("popularTv");
    // Featured, resume, still and shelf title each open a details page, recorded in call order;
    // events and channels go to lists of their own.
    ASSERT_EQ(s.details.size(), 4);
    EXPECT_EQ(s.details[0], trending[0]);
    EXPECT_EQ(s.details[1].id, 9);
    EXPECT_EQ(s.details[2], trending[2]);
    EXPECT_EQ(s.details[3].id, 71);
    ASSERT_EQ(s.events.size(), 1);
    ASSERT_EQ(s.channels.size(), 1);
    EXPECT_EQ(s.retried, QList<S>{S::popularTv});

    // Trending empty and failed: its retry strip stands in for the stills row.
    s.set(loadedFeed({{S::popularMovies, stageTitles(20, 2)}}).withSectionErrors(HomeFeedSectionErrors{}.with(S::trending, "x")));
    EXPECT_TRUE(s.model.trendingFailed());
    // Popular movies has titles, yet they do not fill the stills, which come from trending.
    EXPECT_EQ(s.model.stills().count(), 0);
}

} // namespace
} // namespace tavro::app
