/*
 * Checks how the storage service keeps resume positions, series progress, preferred stream sources
 * and source failures in the playback box. Apart from the key test, each test starts the service
 * through the fixture, writes through its save methods or straight into the box, and reads back
 * through the getters. A direct put skips the checks of the save methods, so it shows how the read
 * side copes with records that sync may leave. Ages are measured against app.time, which the tests
 * move by hand, so limits can be met to the millisecond.
 */
#include "core/stores/testing/store_fixture.h"

using namespace tavro::app;
using namespace tavro::app::testing;

namespace {
class PlaybackMemoryTest : public StoreFixture {};
} // namespace

// The keys come from static functions, so no store is started. TV keys carry season and episode,
// both 1 when missing; "anime" and "anilist" share one key that drops the season; the other types
// here fall back to the movie key, which ignores both numbers.
TEST_F(PlaybackMemoryTest, PositionKeys) {
    struct Case {
        const char *type;
        std::optional<int> season, episode;
        const char *key;
    };
    const Case cases[] = {
        {"tv", 1, 3, "pos_tv_1399_s1e3"}, {"tv", std::nullopt, std::nullopt, "pos_tv_1399_s1e1"},
        {"anime", 2, 12, "pos_anime_1399_ep12"}, {"anilist", std::nullopt, 12, "pos_anime_1399_ep12"},
        {"anilist", std::nullopt, std::nullopt, "pos_anime_1399_ep1"}, {"movie", 1, 2, "pos_movie_1399"},
        {"asian_drama", std::nullopt, std::nullopt, "pos_movie_1399"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HiveStorageService::playbackPositionKey(c.type, 1399, c.season, c.episode), c.key);
    }
    // No season or episode in this key: a title has one progress record, and a later episode
    // overwrites it.
    EXPECT_EQ(HiveStorageService::seriesProgressKey("tv", 1399), "series_tv_1399");
}

TEST_F(PlaybackMemoryTest, SavingAndReadingPositionsFollowTheFinishedRule) {
    auto &storage = start();
    const qint64 ninety = 90 * 60000;
    struct Case {
        qint64 position, duration;
        bool kept;
        qint64 read;
    };
    // A duration above 10 s is finished from 95 % or within the last 10 s; a finished or zero
    // position is removed, not stored.
    const Case cases[] = {
        {ninety - 5000, ninety, false, 0},  // inside the last 10 s
        {4000, 0, true, 4000},              // no duration known
        {0, ninety, false, 0},
        {8999, 9000, true, 8999},           // 10 s or shorter never counts as finished
        {950000, 1000000, false, 0},        // 95 % on its own, 50 s before the end
        {949999, 1000000, true, 949999},
        {60000, ninety, true, 60000},
    };
    for (const auto &c : cases) {
        run(storage.savePlaybackPosition("movie", 603, 77, 1000000));  // something to replace
        run(storage.savePlaybackPosition("movie", 603, c.position, c.duration));
        // Checked apart from the read value, because a finished record still in the box would read
        // as 0 as well.
        EXPECT_EQ(storage.playbackListenable()->contains("pos_movie_603"_k), c.kept) << c.position << "/" << c.duration;
        EXPECT_EQ(storage.getSavedPositionMs(603, "movie"), c.read) << c.position << "/" << c.duration;
    }
    // A finished position that arrives by sync reads as 0; malformed records read as 0.
    Box &box = *storage.playbackListenable();
    // 5380000 of 5400000 ms is 20 s before the end but 99.6 %, so it is finished by the share
    // alone. A text position or a fractional duration voids the record, while a missing duration
    // counts as unknown.
    const std::pair<QVariant, qint64> stored[] = {
        {QVariantMap{{"positionMs", ninety - 20000}, {"durationMs", ninety}}, 0},
        {QVariantMap{{"positionMs", "5"}, {"durationMs", ninety}}, 0},
        {QVariantMap{{"positionMs", 5000}, {"durationMs", 1.5}}, 0},
        {QVariantMap{{"positionMs", 5000}}, 5000},
        {"not a map", 0},
    };
    for (const auto &[value, read] : stored) {
        run(box.put("pos_movie_1"_k, value));
        EXPECT_EQ(storage.getSavedPositionMs(1, "movie"), read);
    }
    run(box.put("pos_movie_1"_k, QVariantMap{{"positionMs", 5000}, {"durationMs", 7}}));
    EXPECT_EQ(storage.getSavedDurationMs(1), 7);
    EXPECT_EQ(storage.getSavedDurationMs(2), 0);

    // An "anilist" and an "anime" title with the same id share their keys; a TV episode defaults to s1e1.
    run(storage.savePlaybackPosition("anilist", 21, 3000, 0, std::nullopt, 4));
    EXPECT_EQ(storage.getSavedPositionMs(21, "anime", std::nullopt, 4), 3000);
    run(storage.savePlaybackPosition("tv", 5, 3000, 0));
    EXPECT_EQ(storage.getSavedPositionMs(5, "tv", 1, 1), 3000);
    // The save stamps the record itself; sync later compares this time to decide which side's
    // record is newer.
    EXPECT_EQ(box.get("pos_tv_5_s1e1"_k).toMap().value("updatedAt"), QVariant(app.time->nowMs()));
}

TEST_F(PlaybackMemoryTest, SeriesProgressIsReplacedAndReadStrictly) {
    auto &storage = start();
    const SeriesProgress p{2, 5, 4, 120000, 2400000};
    run(storage.saveSeriesProgress("tv", 1399, p));
    // One second before the end, where a resume position would be dropped.
    run(storage.saveSeriesProgress("tv", 1399, p.withPositionMs(2399000)));  // no finished rule here
    EXPECT_EQ(storage.getSeriesProgress("tv", 1399), p.withPositionMs(2399000));
    Box &box = *storage.playbackListenable();
    // Missing fields take defaults (season 1, index and times 0), but one present field of the
    // wrong type voids the whole record, even updatedAt, which is not among the values compared
    // here.
    const std::pair<QVariant, std::optional<SeriesProgress>> stored[] = {
        {QVariantMap{}, SeriesProgress{}},
        {QVariantMap{{"episodeNumber", 3}}, SeriesProgress{1, 3, 0, 0, 0}},
        {QVariantMap{{"episodeNumber", "3"}}, std::nullopt},
        {QVariantMap{{"updatedAt", 1.5}}, std::nullopt},
        {QVariantList{}, std::nullopt},
    };
    for (const auto &[value, read] : stored) {
        run(box.put("series_tv_7"_k, value));
        EXPECT_EQ(storage.getSeriesProgress("tv", 7), read);
    }
    EXPECT_EQ(storage.getSeriesProgress("tv", 8), std::nullopt);
}

// The fraction is position over duration, with the runtime in minutes as fallback: 600000 / (100 *
// 60000) = 0.1. Movies and dramas read the position record, anime and TV the series progress.
TEST_F(PlaybackMemoryTest, SavedWatchFraction) {
    auto &storage = start();
    auto item = [](const QString &type, qint64 id, std::optional<int> runtime = {}) {
        MediaItem m;
        m.id = id;
        m.mediaType = type;
        m.runtime = runtime;
        return m;
    };
    run(storage.savePlaybackPosition("movie", 1, 600000, 0));
    run(storage.savePlaybackPosition("movie", 2, 60000, 0));
    run(storage.savePlaybackPosition("movie", 3, 300000, 1200000));
    run(storage.saveSeriesProgress("anime", 4, SeriesProgress{1, 2, 1, 600, 1200}));
    run(storage.saveSeriesProgress("tv", 5, SeriesProgress{1, 2, 1, 600, 0}));
    const std::pair<MediaItem, std::optional<double>> cases[] = {
        {item("movie", 1, 100), 0.1},
        {item("movie", 2, 100), 0.05},  // 0.01 clamped up
        {item("asian_drama", 3), 0.25},  // stored duration first
        {item("movie", 1), std::nullopt},  // no duration at all
        {item("movie", 9, 100), std::nullopt},
        {item("anilist", 4), 0.5},  // read as anime
        {item("tv", 5), std::nullopt},
    };
    for (const auto &[m, fraction] : cases) {
        const auto got = savedWatchFraction(m, storage);
        ASSERT_EQ(got.has_value(), fraction.has_value()) << m.mediaType.toStdString() << m.id;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *fraction);
        }
    }
}

TEST_F(PlaybackMemoryTest, PreferredSourcesLastSevenDaysAndFutureDatesAreInvalid) {
    auto &storage = start();
    run(storage.setPreferredStreamSource("movie_1", "alpha"));
    run(storage.setPreferredStreamSource("movie_2", ""));  // not stored
    EXPECT_EQ(storage.getPreferredStreamSource("movie_1"), "alpha");
    EXPECT_EQ(storage.getPreferredStreamSource("movie_2"), std::nullopt);
    app.time->advance(7 * day - 1);
    EXPECT_EQ(storage.getPreferredStreamSource("movie_1"), "alpha");
    // Now 7 days and 1 ms old, so out of date. Reading does not delete the entry, as the
    // contains() check shows.
    app.time->advance(2);
    EXPECT_EQ(storage.getPreferredStreamSource("movie_1"), std::nullopt);
    EXPECT_TRUE(storage.playbackListenable()->get("stream_source_preferences"_k).toMap().contains("movie_1"));

    run(storage.setPreferredStreamSource("movie_1", "beta"));
    app.time->setNowMs(app.time->nowMs() - 1);  // the clock went back: the choice lies in the future
    EXPECT_EQ(storage.getPreferredStreamSource("movie_1"), std::nullopt);
    run(storage.clearPreferredStreamSource("movie_1"));
    EXPECT_TRUE(storage.playbackListenable()->get("stream_source_preferences"_k).toMap().isEmpty());

    // Malformed preference entries are ignored and dropped on the next write.
    run(storage.playbackListenable()->put("stream_source_preferences"_k,
                                          QVariantMap{{"a", "x"}, {"b", QVariantMap{{"sourceId", 5}, {"updatedAtMs", 1}}}}));
    EXPECT_EQ(storage.getPreferredStreamSource("a"), std::nullopt);
    EXPECT_EQ(storage.getPreferredStreamSource("b"), std::nullopt);
    run(storage.setPreferredStreamSource("c", "gamma"));
    // "a" is no map and is dropped by the write; "b" is a map and survives it, though its numeric
    // sourceId makes it read as no choice.
    EXPECT_EQ(storage.playbackListenable()->get("stream_source_preferences"_k).toMap().keys(), (QStringList{"b", "c"}));
}

TEST_F(PlaybackMemoryTest, FailuresCountForADay) {
    auto &storage = start();
    const qint64 now = app.time->nowMs();
    const qint64 hour = 3600000;
    // As sync may leave them: three failures, one older than a day, and a malformed entry.
    run(storage.playbackListenable()->put(
        "stream_source_failures"_k,
        QVariantMap{{"src", QVariantList{now - 25 * hour, now - 2 * hour, "x", now - hour}}, {"bad", "not a list"}}));
    EXPECT_EQ(storage.streamSourceFailures("src"), 2);
    // Reads the raw list, past the age filter that streamSourceFailures applies.
    auto stored = [&] { return storage.playbackListenable()->get("stream_source_failures"_k).toMap().value("src").toList(); };
    run(storage.recordStreamSourceFailure("src"));
    // Recording rewrites the list of its own source: the 25 h old time and the "x" go, the new
    // time is appended.
    EXPECT_EQ(stored(), (QVariantList{now - 2 * hour, now - hour, now}));
    EXPECT_FALSE(storage.playbackListenable()->get("stream_source_failures"_k).toMap().contains("bad"));
    run(storage.recordStreamSourceFailure("second", now - 30 * hour));
    EXPECT_EQ(stored().size(), 3);  // other keys are written back as read
    EXPECT_EQ(storage.streamSourceFailures("src"), 3);
    run(storage.recordStreamSourceFailure(""));
    EXPECT_EQ(storage.streamSourceFailures(""), 0);
    EXPECT_EQ(storage.streamSourceFailures("other"), 0);
    // The newest failure is now exactly one day old and no longer counts, so the limit is
    // exclusive.
    app.time->advance(day);
    EXPECT_EQ(storage.streamSourceFailures("src"), 0);
}
