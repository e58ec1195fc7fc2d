// The scrobble decision: the thresholds, once per episode and screen, one look-up of the AniList id per
// tracker, a failed send tried again later, and nothing without a linked account or with the setting off.

#include "features/player/session/anilist_scrobble.h"
#include "core/stores/testing/store_test_support.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::run;

// Records what the fake look-up and send were asked to do and sets how they answer. The default id
// 21 shows up in sent as "21:3" for episode 3; an empty id stands for a title that was not found.
struct Calls {
    int lookUps = 0;
    QStringList sent;
    std::optional<qint64> id = 21;
    bool failSend = false;
    bool failLookUp = false;
};

// Counts before it may throw, so a failed look-up is included in lookUps.
QCoro::Task<std::optional<qint64>> lookUp(std::shared_ptr<Calls> calls) {
    ++calls->lookUps;
    if (calls->failLookUp) throw std::runtime_error("offline");
    std::optional<qint64> id = calls->id;
    co_return id;
}
// Throws before it appends, so sent lists successful sends only.
QCoro::Task<> send(std::shared_ptr<Calls> calls, qint64 id, int episode) {
    if (calls->failSend) throw std::runtime_error("offline");
    calls->sent.append(QStringLiteral("%1:%2").arg(id).arg(episode));
    co_return;
}

// Runs one decision to its end and returns whether the episode was sent. Here the position comes
// before the episode, while maybeScrobble takes the episode first.
bool decide(AnilistScrobbleTracker &tracker, const std::shared_ptr<Calls> &calls, qint64 durationMs, qint64 positionMs,
            int episode = 3) {
    return run(tracker.maybeScrobble(
        durationMs, episode, positionMs, 12, [calls] { return lookUp(calls); },
        [calls](qint64 id, int e, std::optional<int>) { return send(calls, id, e); }));
}

// The episode lasts 1440000 ms. Sending starts at 1224000, which is 85 percent of it, and 1425000
// marks the last 15 seconds.
TEST(AnilistScrobble, TheThresholdsOfATwentyFourMinuteEpisode) {
    const qint64 episode = 1440000;
    const std::pair<qint64, bool> cases[] = {
        {1223000, false}, {1224000, true}, {1424999, true}, {1425000, true}, {0, false},
    };
    for (const auto &[position, sent] : cases) {
        // A fresh tracker for each position, because one that has already sent episode 3 would
        // refuse it in the next case.
        auto calls = std::make_shared<Calls>();
        AnilistScrobbleTracker tracker;
        EXPECT_EQ(decide(tracker, calls, episode, position), sent) << position;
    }
    EXPECT_TRUE(scrobbleThresholdReached(1440000, 1425000));   // the last 15 s
    // One millisecond below the 85 percent mark is still too early.
    EXPECT_FALSE(scrobbleThresholdReached(1440000, 1223999));
    auto calls = std::make_shared<Calls>();
    AnilistScrobbleTracker clip;
    EXPECT_FALSE(decide(clip, calls, 9000, 9000));  // a 9-second clip never counts
    // The threshold is tested before the look-up, so a clip that is too short causes no request.
    EXPECT_EQ(calls->lookUps, 0);
}

// The repeat of episode 3 at a later position is refused, while episode 4 passes on the same
// tracker and reuses the id found for episode 3.
TEST(AnilistScrobble, EachEpisodeIsSentOnceAndTheIdIsLookedUpOnce) {
    auto calls = std::make_shared<Calls>();
    AnilistScrobbleTracker tracker;
    EXPECT_TRUE(decide(tracker, calls, 1440000, 1430000, 3));
    EXPECT_FALSE(decide(tracker, calls, 1440000, 1435000, 3));
    EXPECT_TRUE(decide(tracker, calls, 1440000, 1430000, 4));
    EXPECT_EQ(calls->sent, (QStringList{"21:3", "21:4"}));
    EXPECT_EQ(calls->lookUps, 1);
}

// An item of type "anilist" supplies its own id, so 5101 is sent without a look-up.
TEST(AnilistScrobble, AnAniListEntryNeedsNoLookUpAndAFailedLookUpIsNotRepeated) {
    auto calls = std::make_shared<Calls>();
    MediaItem entry;
    entry.id = 5101;
    entry.mediaType = "anilist";
    auto own = AnilistScrobbleTracker::forMedia(entry);
    EXPECT_TRUE(decide(*own, calls, 1440000, 1430000));
    EXPECT_EQ(calls->sent, QStringList{"5101:3"});
    EXPECT_EQ(calls->lookUps, 0);

    // A title that was not found stays that way for the tracker: the second call, for another
    // episode, does not look it up again.
    auto missing = std::make_shared<Calls>();
    missing->id.reset();
    auto byTitle = AnilistScrobbleTracker::forMedia(std::nullopt);
    EXPECT_FALSE(decide(*byTitle, missing, 1440000, 1430000));
    EXPECT_FALSE(decide(*byTitle, missing, 1440000, 1430000, 4));
    EXPECT_EQ(missing->lookUps, 1);
    EXPECT_TRUE(byTitle->lookUpTried());

    // A look-up that throws counts as not sent and must leave the tracker out of its in-flight
    // state.
    auto offline = std::make_shared<Calls>();
    offline->failLookUp = true;
    AnilistScrobbleTracker failing;
    EXPECT_FALSE(decide(failing, offline, 1440000, 1430000));
    EXPECT_FALSE(failing.inFlight());
}

// A failed send leaves the episode out of scrobbledEpisodes, so the same tracker can send it on
// the next call.
TEST(AnilistScrobble, AFailedSendMayBeTriedAgain) {
    auto calls = std::make_shared<Calls>();
    calls->failSend = true;
    AnilistScrobbleTracker tracker;
    EXPECT_FALSE(decide(tracker, calls, 1440000, 1430000));
    EXPECT_TRUE(tracker.scrobbledEpisodes().isEmpty());
    calls->failSend = false;
    EXPECT_TRUE(decide(tracker, calls, 1440000, 1430000));
}

// Of the three cases, the one with both a linked account and the setting on is sent.
TEST(AnilistScrobble, NothingWithoutALinkedAccountOrWithTheSettingOff) {
    auto calls = std::make_shared<Calls>();
    AniListAuthState linked;
    linked.viewer = AniListViewer{7, "viewer", {}, {}};
    linked.accessToken = QStringLiteral("token");
    struct Case {
        AniListAuthState auth;
        bool setting;
        bool sent;
    };
    const Case cases[] = {{AniListAuthState{}, true, false}, {linked, false, false}, {linked, true, true}};
    for (const Case &c : cases) {
        auto tracker = AnilistScrobbleTracker::forMedia(std::nullopt);
        ScrobbleServices services;
        // The callbacks refer to the loop's case directly, which works because run finishes the
        // decision within the same pass.
        services.settings = [&c] { return AppSettings().withAnilistAutoScrobble(c.setting); };
        services.anilistAuth = [&c] { return c.auth; };
        services.findAnilistId = [calls](QString) { return lookUp(calls); };
        services.scrobbleEpisode = [calls](qint64 id, int e, std::optional<int>) { return send(calls, id, e); };
        EXPECT_EQ(run(scrobbleAnimePlayback(services, 1440000, 3, 1430000, "Starlit Post Office", 12, tracker)), c.sent);
        // Account and setting are tested before the look-up, so a refused case leaves the tracker
        // free to try it later.
        if (!c.sent) EXPECT_FALSE(tracker->lookUpTried());
    }
}

} // namespace
} // namespace tavro::app
