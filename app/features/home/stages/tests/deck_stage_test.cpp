/*
 * Checks the deck stage from its queue up to the calls it makes. The queue builder is tested
 * directly as a function of the four inputs, while the other tests go through a model that builds
 * its queue from the same inputs and keeps a selection over it. That selection decides what the
 * monitor shows and what a launch opens, and it carries over between calls to set(), so the steps
 * of a test depend on their order. Launches and opened pages land in lists held by the fixture.
 */
#include "features/home/stages/deck_stage.h"
#include "features/home/stages/tests/stage_fixture.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using S = HomeFeedSection;
using namespace testing;

// Reduces a queue to its keys, so one comparison checks content, order and length together. A key
// tells the kind and, for titles, whether it is the resume entry.
QStringList keys(const QList<DeckQueueEntry> &queue) {
    QStringList out;
    for (const DeckQueueEntry &e : queue) out << e.key();
    return out;
}

struct Deck : StageFixture {
    Deck() : model(services(), actions()) {}
    // Replaces all four inputs; those left out become empty, which is how the tests below make
    // events or history disappear.
    void set(HomeFeedState feed, QList<MediaItem> history = {}, QList<SportsEvent> live = {}, QList<IptvChannel> channels = {}) {
        model.setInputs({std::move(feed), std::move(history), std::move(live), std::move(channels)});
    }
    TvHomeDeckStageModel model;
};

TEST(DeckStage, TheQueueHoldsSevenDistinctEntriesInItsOrder) {
    // Title 2 is in both trending and top rated and must be listed once. The resume entry has a
    // different key from the same title in the feed (media_resume_movie_1 and media_movie_1), so
    // duplicates have to be found by title and not by entry key.
    const HomeFeedState full = loadedFeed({{S::trending, stageTitles(1, 3)},
                                          {S::popularMovies, stageTitles(10, 3)},
                                          {S::topRated, {stageTitle(2), stageTitle(30)}}});
    // There are more events, channels and history titles than the queue takes. The limits are 1
    // resume, 2 events and 1 channel, which leaves 3 of the 7 places to the feed; with a resume
    // title alone, the feed fills 6.
    const QList<SportsEvent> events{stageEvent("a"), stageEvent("b"), stageEvent("c"), stageEvent("d")};
    const QList<IptvChannel> channels{stageChannel("x"), stageChannel("y")};

    // Everything at once: resume, two events, one channel, then three feed titles.
    EXPECT_EQ(keys(buildDeckQueue({full, {stageTitle(90, "tv"), stageTitle(91), stageTitle(92)}, events, channels})),
              (QStringList{"media_resume_tv_90", "sports_a", "sports_b", "iptv_x_https://iptv.test/x.m3u8", "media_movie_1",
                           "media_movie_2", "media_movie_3"}));
    // The resume title is never listed again from the feed.
    EXPECT_EQ(keys(buildDeckQueue({full, {stageTitle(1)}, {}, {}})),
              (QStringList{"media_resume_movie_1", "media_movie_2", "media_movie_3", "media_movie_10", "media_movie_11",
                           "media_movie_12", "media_movie_30"}));
    // Nothing but the feed: the first seven distinct titles in pool order (top rated's title 2 already listed).
    const HomeFeedState pool = loadedFeed({{S::trending, stageTitles(1, 2)},
                                          {S::popularTv, stageTitles(40, 1, "tv")},
                                          {S::anime, stageTitles(50, 1, "anilist")},
                                          {S::asianDrama, stageTitles(60, 1, "asian_drama")},
                                          {S::topRated, {stageTitle(2), stageTitle(70), stageTitle(71), stageTitle(72)}}});
    // The distinct titles in order are 1, 2, 40, 50, 60, 70, 71 and 72, so 72 is the eighth and
    // drops out. The repeated title 2 uses up no place.
    EXPECT_EQ(keys(buildDeckQueue({pool, {}, {}, {}})),
              (QStringList{"media_movie_1", "media_movie_2", "media_tv_40", "media_anilist_50", "media_asian_drama_60",
                           "media_movie_70", "media_movie_71"}));
    // Without inputs the queue is empty, with no placeholder entry.
    EXPECT_TRUE(buildDeckQueue({loadedFeed({}), {}, {}, {}}).isEmpty());
}

TEST(DeckStage, TheSelectionFollowsItsEntryAndKeepsItsPlaceWhenTheEntryGoes) {
    Deck s;
    s.set(loadedFeed({{S::trending, stageTitles(1, 7)}}));
    // Positions count from 0, so 4 is title 5.
    s.model.selectQueueIndex(4);
    EXPECT_EQ(s.model.selectedKey(), "media_movie_5");
    // A live event arrives at the front: the selected title moved to 5 and stays selected.
    s.set(loadedFeed({{S::trending, stageTitles(1, 7)}}), {}, {stageEvent("a")});
    EXPECT_EQ(s.model.selectedIndex(), 5);
    EXPECT_EQ(s.model.selectedKey(), "media_movie_5");
    // The title is gone: the selection keeps its position, on the entry now there.
    s.set(loadedFeed({{S::trending, {stageTitle(1), stageTitle(2), stageTitle(3), stageTitle(4), stageTitle(6), stageTitle(7), stageTitle(8)}}}),
          {}, {stageEvent("a")});
    // The queue is now the event followed by titles 1, 2, 3, 4, 6 and 7, which puts title 6 at
    // position 5. Title 8 no longer fits.
    EXPECT_EQ(s.model.selectedIndex(), 5);
    EXPECT_EQ(s.model.selectedKey(), "media_movie_6");
    // A shorter queue: the last entry.
    s.set(loadedFeed({{S::trending, stageTitles(1, 2)}}));
    // Position 5 is past the end of two entries, so it is brought back to 1.
    EXPECT_EQ(s.model.selectedIndex(), 1);
    EXPECT_EQ(s.model.selectedKey(), "media_movie_2");
    EXPECT_EQ(s.model.queue().count(), 2);
    // Nothing at all.
    s.set(loadedFeed({}));
    EXPECT_EQ(s.model.selectedIndex(), 0);
    // The index is 0 for an empty queue as well, so the missing key is what tells that nothing is
    // selected.
    EXPECT_FALSE(s.model.selectedKey());
    EXPECT_TRUE(s.model.monitor().isEmpty());
    // Out-of-range selections change nothing.
    s.set(loadedFeed({{S::trending, stageTitles(1, 3)}}));
    // With three entries the valid positions are 0 to 2. Both calls are ignored, not clamped as
    // they are when the queue shrinks.
    s.model.selectQueueIndex(7);
    s.model.selectQueueIndex(-1);
    EXPECT_EQ(s.model.selectedIndex(), 0);
}

TEST(DeckStage, RowTextsSynopsesPillsAndScoreBoxes) {
    Deck s;
    MediaItem resume = stageTitle(5, "tv", "2021-03-01", 0);
    // 7.25 is shown with one decimal and rounds up to 7.3.
    MediaItem rated = stageTitle(6, "movie", "2018-02-02", 7.25);
    rated.overview = "A story.";
    MediaItem bare = stageTitle(7, "asian_drama");
    SportsEvent three = stageEvent("e1", "nba", "basketball", 3);
    three.thumbnailUrl = "https://img.test/e1.png";
    SportsEvent one = stageEvent("e2", {}, "football", 1);
    SportsEvent none = stageEvent("e3", {}, "", 0);
    IptvChannel numbered = stageChannel("c1", "101", "News");
    IptvChannel grouped = stageChannel("c2", {}, "Documentary");
    // 600000 of 2400000 gives the 25% in the resume row's subtitle. It has to be stored before the
    // row is built, because the entry itself carries no progress.
    run(s.storage->saveSeriesProgress("tv", 5, SeriesProgress{1, 2, 1, 600000, 2400000}));

    // The kind is left alone, since a new entry is a media entry by default; the two helpers below
    // have to set it.
    auto media = [](const MediaItem &item, bool isResume) {
        DeckQueueEntry e;
        e.item = item;
        e.isResume = isResume;
        return e;
    };
    auto sports = [](const SportsEvent &event) {
        DeckQueueEntry e;
        e.kind = DeckQueueEntry::Kind::sports;
        e.event = event;
        return e;
    };
    auto channel = [](const IptvChannel &c) {
        DeckQueueEntry e;
        e.kind = DeckQueueEntry::Kind::channel;
        e.channel = c;
        return e;
    };
    // Missing data selects a fallback. The trailing text of a title is RESUME, else its rating,
    // else its kind. An event without a league has no suffix in the subtitle, while its second
    // badge falls back to the sport and then to BROADCAST. Stream counts have a singular and a
    // plural, and 0 gives Watch Live. A channel without a number uses its group.
    const struct {
        DeckQueueEntry entry;
        QString subtitle, trailing, synopsis, badge1, badge2;
    } cases[] = {
        {media(resume, true), "RESUME · SERIES · 25%", "RESUME", "No overview available.", "RESUME · HD · READY", "SERIES · 2021"},
        {media(rated, false), "FILM · 2018", "7.3", "A story.", "HD · READY", "FILM · 2018"},
        {media(bare, false), "DRAMA", "DRAMA", "No overview available.", "HD · READY", "DRAMA"},
        {sports(three), "● LIVE SPORTS · NBA", "LIVE", "nba · basketball · 3 streams", "LIVE SPORTS", "NBA"},
        {sports(one), "● LIVE SPORTS", "LIVE", "football · 1 stream", "LIVE SPORTS", "FOOTBALL"},
        {sports(none), "● LIVE SPORTS", "LIVE", " · Watch Live", "LIVE SPORTS", "BROADCAST"},
        {channel(numbered), "IPTV · CH 101", "CH 101", "CH 101 · News", "IPTV CH", "CH 101"},
        {channel(grouped), "IPTV · DOCUMENTARY", "IPTV", "Documentary", "IPTV CH", "DOCUMENTARY"},
    };
    // The model has no inputs yet: these texts come from the entry passed in, not from the queue
    // or the selection.
    for (const auto &c : cases) {
        const QVariantMap row = s.model.rowView(c.entry, false);
        EXPECT_EQ(row.value("subtitle").toString(), c.subtitle) << c.entry.key().toStdString();
        EXPECT_EQ(row.value("trailing").toString(), c.trailing) << c.entry.key().toStdString();
        EXPECT_EQ(s.model.entrySynopsis(c.entry), c.synopsis) << c.entry.key().toStdString();
        EXPECT_EQ(s.model.telemetryBadges(c.entry), qMakePair(c.badge1, c.badge2)) << c.entry.key().toStdString();
    }
    s.l10n.setLocaleCode("vi");
    EXPECT_EQ(s.model.entrySynopsis(sports(three)), "nba · basketball · 3 luồng phát");
    EXPECT_EQ(s.model.entrySynopsis(sports(none)), " · Xem trực tiếp");
    // The monitor texts below are expected in English and follow the current language, so it has
    // to be switched back first.
    s.l10n.setLocaleCode("en");

    // Score boxes and what the monitor shows, through the selection.
    s.set(loadedFeed({{S::trending, {rated, bare}}}), {resume}, {three}, {grouped});
    // The queue is now resume, event, channel, rated title and bare title. The resume title has no
    // rating, so its score box shows the year under VOD; the rated one shows 7.3 under TMDB.
    const struct {
        int index;
        QString value, role, caption, artwork;
        bool details;
    } monitors[] = {
        {0, "2021", "primary", "VOD", "https://image.tmdb.org/t/p/original/b5.png", true},
        {1, "LIVE", "accent", "SPORTS", "https://img.test/e1.png", false},
        {2, "ON AIR", "accent", "IPTV", "", false},
        {3, "7.3", "rating", "TMDB", "https://image.tmdb.org/t/p/original/b6.png", true},
    };
    for (const auto &m : monitors) {
        s.model.selectQueueIndex(m.index);
        const QVariantMap view = s.model.monitor();
        EXPECT_EQ(view.value("scoreValue").toString(), m.value) << m.index;
        EXPECT_EQ(view.value("scoreRole").toString(), m.role) << m.index;
        EXPECT_EQ(view.value("scoreCaption").toString(), m.caption) << m.index;
        EXPECT_EQ(view.value("isMedia").toBool(), m.details) << m.index;
        // Only the part after the last slash is compared, so the expected image size in the path
        // is not checked.
        EXPECT_TRUE(view.value("artwork").toString().endsWith(m.artwork.section('/', -1))) << m.index;
    }
}

TEST(DeckStage, OkOnTheSelectedRowLaunchesAndOnAnotherSelectsIt) {
    Deck s;
    const MediaItem resume = stageTitle(5, "tv");
    s.set(loadedFeed({{S::trending, stageTitles(1, 3)}}), {resume}, {stageEvent("a")}, {stageChannel("x")});
    // The queue is resume, event, channel and then the feed titles, with position 0 selected at
    // first. A press returns false when it just moves the selection and true when it launches.
    EXPECT_FALSE(s.model.pressRow(2));  // selects the channel
    EXPECT_EQ(s.model.selectedIndex(), 2);
    EXPECT_TRUE(s.channels.isEmpty());
    EXPECT_TRUE(s.model.pressRow(2));
    EXPECT_EQ(s.channels.size(), 1);
    s.model.selectQueueIndex(1);
    // The target depends on the kind of the entry: an event goes to the events list, a channel to
    // the channels list, a title to its details page.
    s.model.launchSelected();
    EXPECT_EQ(s.events.size(), 1);
    s.model.openSelectedDetails();  // no page for an event
    EXPECT_TRUE(s.details.isEmpty());
    s.model.selectQueueIndex(0);
    s.model.launchSelected();  // the resume entry opens its page
    s.model.openSelectedDetails();
    // For a title, launching and opening details lead to the same page, hence two records.
    ASSERT_EQ(s.details.size(), 2);
    EXPECT_EQ(s.details[0], resume);
    // Popular movies has no titles here, so index 0 is already out of range and the count stays at
    // 2.
    s.model.openRowItem("popularMovies", 0);  // an empty row
    EXPECT_EQ(s.details.size(), 2);
}

} // namespace
} // namespace tavro::app
