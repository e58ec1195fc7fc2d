// The touch-layout player's session: the television player's session core under the touch policy, one test
// for each point where the two differ (the content check, the fall-back toast, the stream choice with the
// race setting off, the re-selection, the source switch, episodes, the anime audio mode, recovery of a
// remembered source, the toasts' times, the audio rendition switch), each on scripted sources.

#include "features/player/tests/session_fixture.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::SessionFixture;
using testing::SourceAnswer;

// Runs the player session on scripted sources and fake players and checks what it did from the
// records these leave. A test first sets the settings, the remembered and stored sources and the
// scripted answers, because the session acts on them as soon as it is opened. It then opens the
// session, waits until a player plays, triggers one action and waits for the next player or lets
// the session settle. The toasts, dialogs, selector calls and created players pile up over the
// whole test, so a check after an action has to allow for what the start already recorded.
const QString kA = QStringLiteral("https://a.example/film.mp4");
const QString kB = QStringLiteral("https://b.example/film.mp4");

class TouchSession : public SessionFixture {
protected:
    // Toasts are followed before start(), so that one raised during the start is recorded too. The
    // route is moved into the session: a test has to finish changing it before this call.
    void openTouch(TvVideoPlayerScreen route) {
        session = TvVideoPlayerScreenState::create(std::move(route), services(), PlayerSessionPolicy::touch());
        followToasts();
        session->start();
        settle();
    }
    void scriptOk(const QString &id, const QString &url, bool withSession = false) { script(id, {SourceAnswer{url, withSession}}); }
    // An answer with an empty address and an error text stands for a source that cannot be
    // resolved.
    void scriptFail(const QString &id) { script(id, {SourceAnswer{{}, false, QStringLiteral("site down")}}); }
    // Reads the request of the newest player, so after a switch it tells something only once
    // waitPlayers() has seen the new player. Without a controller it is empty.
    QString playingUrl() const { return session->controller() ? players.last()->request.url : QString(); }
    // The cast is unchecked and relies on the fixture handing the session fake players only. The
    // pointer owns nothing; fetch it again after a switch, which brings another controller.
    testing::FakeVideoPlayerController *current() const {
        return static_cast<testing::FakeVideoPlayerController *>(session->controller().get());
    }
    bool waitPlaying() { return waitUntil([this] { return playing(); }); }
    // The old player may still be playing right after a switch, so playing() alone could pass too
    // early; the count of players made since the test began tells the two apart. It must match
    // exactly: one restart gives 2, and a surplus player makes the wait fail.
    bool waitPlayers(std::size_t n) { return waitUntil([this, n] { return playing() && players.created.size() == n; }); }
};

TEST_F(TouchSession, WithTheRaceSettingOffNeitherTheRememberedNorTheStoredSourceIsTried) {
    testing::run(settings->setAutoSelectFastestStream(false));
    memory.remember(MediaCategory::movie, QStringLiteral("b"));
    testing::run(service->setPreferredStreamSource(QStringLiteral("movie:1001:0"), QStringLiteral("b")));
    // A look-up of "b" would find this good 1080 variant, so playing kA shows that the look-up was
    // skipped, not that it failed.
    selector->bestVariants["b"] = variant("b", kB, 1080);
    scriptOk("a", kA);
    openTouch(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), kA);
    EXPECT_TRUE(selector->calls.isEmpty());   // no look-up, no quick check, no race
    EXPECT_TRUE(dialogs.isEmpty());
    // Starting on "a" by itself does not replace the remembered source; a switch made through
    // switchSource() does.
    EXPECT_EQ(memory.remembered(MediaCategory::movie), "b");
    closeAndCheckLedger();
}

TEST_F(TouchSession, AReselectionRacesWithoutTryingTheStoredSourceAndNeedsAChoice) {
    testing::run(service->setPreferredStreamSource(QStringLiteral("movie:1001:0"), QStringLiteral("b")));
    selector->quickCheckAnswers["b"] = outcome(variant("b", kB, 720));
    scriptOk("a", kA);
    openTouch(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), kB);  // with the setting on, a normal start confirms the stored source
    const int dialogsBefore = int(dialogs.size());
    // Drops the calls of the normal start, so that the list below holds the re-selection's alone.
    selector->calls.clear();
    selector->raceOutcome = outcome(variant("a", kA, 1080), true);
    auto reselecting = session->reselectFastestStream(0, true);
    ASSERT_TRUE(waitPlayers(2));
    EXPECT_EQ(selector->calls, QStringList{"select"});  // no quick check of the stored source
    // Counted from dialogsBefore, since the start may have shown dialogs of its own.
    EXPECT_EQ(int(dialogs.size()), dialogsBefore + 1);
    EXPECT_EQ(playingUrl(), kA);
    EXPECT_EQ(toasts, QStringList{"Slow connection - playing the best available stream"});
    closeAndCheckLedger();
}

TEST_F(TouchSession, AReselectionWithOneSourceOrWithoutACategoryDoesNothing) {
    scriptOk("a", kA);
    openTouch(movie({source("a", true)}));
    ASSERT_TRUE(waitPlaying());
    auto once = session->reselectFastestStream(0, true);
    settle();
    EXPECT_EQ(players.created.size(), 1u);
    EXPECT_EQ(forcedSpeed.value(), std::nullopt);
    // Ends the first session before openTouch() puts another in its place.
    session->dispose();

    // A media type without a media category (every known type has one).
    TvVideoPlayerScreen clip = movie({source("a"), source("b")});
    clip.mediaType = QStringLiteral("clip");
    openTouch(clip);
    ASSERT_TRUE(waitPlaying());
    // The list still holds the first session's player, hence a comparison with the count before
    // the call and not with a fixed number.
    const std::size_t before = players.created.size();
    auto twice = session->reselectFastestStream(0, true);
    // Nothing is expected to happen, so there is no condition to wait for; settling gives a
    // wrongly started race the chance to show.
    settle();
    EXPECT_EQ(players.created.size(), before);
    closeAndCheckLedger();
}

TEST_F(TouchSession, ASourceSwitchRemembersAndStoresTheSourceWithoutAToast) {
    testing::run(settings->setAutoSelectFastestStream(false));
    scriptOk("a", kA);
    scriptOk("b", kB);
    openTouch(movie({source("a"), source("b")}));
    ASSERT_TRUE(waitPlaying());
    current()->setPosition(9000);
    session->switchSource(1);
    ASSERT_TRUE(waitPlayers(2));
    EXPECT_EQ(playingUrl(), kB);
    // The new player is moved to the old one's 9000 before it plays; the order of the calls is
    // part of the check.
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 9000", "play"}));
    // The choice is kept twice, by media category and by title. Both are written although the race
    // setting is off, which only stops them from being used at the start.
    EXPECT_EQ(memory.remembered(MediaCategory::movie), "b");
    EXPECT_EQ(service->getPreferredStreamSource(QStringLiteral("movie:1001:0")), "b");
    EXPECT_TRUE(toasts.isEmpty());
    closeAndCheckLedger();
}

TEST_F(TouchSession, AnEpisodeStartsAtTheBeginningSavesTheOneBeforeAndIsNotPublished) {
    testing::run(settings->setAutoSelectFastestStream(false));
    scriptOk("a", kA);
    // A saved place in episode 2 is not where the chosen episode starts.
    testing::run(service->savePlaybackPosition(QStringLiteral("tv"), 2001, 60000, 1200000, 1, 2));
    openTouch(series({source("a")}, 3, 0));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playedEpisode.value(), PlayedEpisodeState());  // nothing published at the start either
    current()->setPosition(30000);
    session->switchEpisode(1);
    ASSERT_TRUE(waitPlayers(2));
    // Episodes are switched by an index from 0: "a@1" is episode 2, the one with 60000 saved
    // above, yet its player seeks to 0.
    EXPECT_EQ(resolveCalls.last(), "a@1");
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 0", "play"}));
    EXPECT_EQ(playedEpisode.value(), PlayedEpisodeState());
    // The first episode's place was saved before the switch.
    EXPECT_TRUE(waitUntil([this] { return service->getSavedPositionMs(2001, QStringLiteral("tv"), 1, 1) == 30000; }));
    // The current episode again: nothing.
    session->switchEpisode(1);
    settle();
    EXPECT_EQ(players.created.size(), 2u);
    closeAndCheckLedger();
}

TEST_F(TouchSession, TheAnimeAudioModeThatPlaysRestartsAtTheCurrentPositionWithItsToast) {
    testing::run(settings->setAutoSelectFastestStream(false));
    scriptOk("a", kA);
    TvVideoPlayerScreen route = series({source("a")}, 2);
    route.mediaType = QStringLiteral("anime");
    openTouch(route);
    ASSERT_TRUE(waitPlaying());
    current()->setPosition(42000);
    session->switchAnimeAudioMode(QStringLiteral("sub"));
    // A second player has to appear, unlike with the current episode chosen again, which makes
    // none.
    ASSERT_TRUE(waitPlayers(2));
    EXPECT_EQ(audioMode.value(), "sub");
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 42000", "play"}));
    EXPECT_EQ(toasts, QStringList{"Switched to Subtitled (SUB)"});
    closeAndCheckLedger();
}

TEST_F(TouchSession, ARememberedStreamThatDiesMovesToTheNextSourceWithoutARaceOrToast) {
    memory.remember(MediaCategory::movie, QStringLiteral("a"));
    // "a" has no scripted answer: it starts from this looked-up variant, and only "b" can be
    // resolved after the error.
    selector->bestVariants["a"] = variant("a", QStringLiteral("https://a.example/720.mp4"), 720);
    scriptOk("b", kB);
    openTouch(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_TRUE(dialogs.isEmpty());
    current()->raiseError(QStringLiteral("the stream ended before its end"));
    ASSERT_TRUE(waitPlayers(2));
    EXPECT_EQ(playingUrl(), kB);
    EXPECT_TRUE(dialogs.isEmpty());            // no thorough re-race
    EXPECT_EQ(forcedSpeed.value(), std::nullopt);
    EXPECT_TRUE(toasts.isEmpty());
    closeAndCheckLedger();
}

TEST_F(TouchSession, ToastsShowTwoSecondsAndTheSlowConnectionNoticeFour) {
    selector->raceOutcome = outcome(variant("b", kB, 480), true);
    openTouch(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    ASSERT_EQ(session->current().toastMessage, "Slow connection - playing the best available stream");
    // The two steps pin the limit exactly: still shown at 3999, gone at 4000. This holds only
    // while nothing else moves the test clock after the toast appears.
    app.time->advance(3999);
    EXPECT_TRUE(session->current().toastMessage.has_value());
    app.time->advance(1);
    EXPECT_FALSE(session->current().toastMessage.has_value());

    session->showToast(QStringLiteral("Quality set to 720p"));
    app.time->advance(1999);
    EXPECT_TRUE(session->current().toastMessage.has_value());
    app.time->advance(1);
    EXPECT_FALSE(session->current().toastMessage.has_value());
    closeAndCheckLedger();
}

// HLS through the engine's proxy, as in the television player's tests.
class TouchSessionHls : public TouchSession {
protected:
    // Every request gets this same master playlist, whatever its path: one 720p video with two
    // audio renditions, English (the default) at index 0 and Espanol at index 1.
    TouchSessionHls() {
        server.setHandler([](const testing::RecordedRequest &) {
            return testing::FakeAction::json(200, QByteArrayLiteral(
                "#EXTM3U\n"
                "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,URI=\"audio/en.m3u8\"\n"
                "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Espanol\",LANGUAGE=\"es\",URI=\"audio/es.m3u8\"\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=1280x720,AUDIO=\"aud\"\n"
                "video/720.m3u8\n"));
        });
        master = server.origin() + QStringLiteral("/film/master.m3u8");
    }
    testing::FakeHttpServer server;
    QString master;
};

TEST_F(TouchSessionHls, AStreamOfTheWrongLengthPlaysAndAFailingSourceHandsOverWithoutAToast) {
    const QString hls = master;
    scriptFail("x");
    scriptOk("a", hls, true);
    // 30 * 60 = 1800 seconds against the route's 120 minutes (7200 seconds): a quarter of the
    // expected length, so a content check would have something to object to.
    durations[hls] = 30 * 60;
    TvVideoPlayerScreen route = movie({source("x"), source("a", true), source("b", true)});
    route.runtimeMinutes = 120;
    testing::run(settings->setAutoSelectFastestStream(false));
    openTouch(route);
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(session->current().currentSourceIndex, 1);  // no content check: the short stream plays
    EXPECT_TRUE(durationCalls.isEmpty());
    EXPECT_TRUE(session->wrongContentSourceIds().isEmpty());
    EXPECT_TRUE(toasts.isEmpty());            // no "Fallback to next source..."
    EXPECT_EQ(service->streamSourceFailures(QStringLiteral("x")), 1);

    // The re-selection races every source.
    auto reselecting = session->reselectFastestStream(0, true);
    settle();
    ASSERT_FALSE(selectorBuilds.isEmpty());
    // All three sources take part, even "x" with its recorded failure, and even though the race
    // setting is off: that setting governs the start, not a re-selection asked for.
    EXPECT_EQ(selectorBuilds.last().sources.size(), 3);
    closeAndCheckLedger();
}

TEST_F(TouchSessionHls, AnAudioSwitchPreparesTheStreamAnewWithTheChosenRendition) {
    testing::run(settings->setAutoSelectFastestStream(false));
    scriptOk("a", master, true);
    openTouch(movie({source("a")}));
    ASSERT_TRUE(waitPlaying());
    ASSERT_EQ(session->current().audioTracks.size(), 2);
    current()->setPosition(7000);
    auto switching = session->switchHlsAudioTrack(1);
    ASSERT_TRUE(waitPlayers(2));
    EXPECT_EQ(resolveCalls.size(), 2);  // resolved and fetched again, not rewritten from a kept copy
    // Each preparation gets its own proxy session: "s1" for the start, "s2" for the switch. Only
    // "s1" is closed by now, as "s2" carries the playing stream.
    EXPECT_EQ(engine->rewriteTargets, (QStringList{"s1", "s2"}));
    EXPECT_EQ(engine->closes, QStringList{"s1"});
    EXPECT_TRUE(engine->rewrites.last().contains(QStringLiteral("audio/es.m3u8")));
    // The rewritten master must name the chosen rendition alone; with the English one left in, the
    // player could still pick it as the default.
    EXPECT_FALSE(engine->rewrites.last().contains(QStringLiteral("audio/en.m3u8")));
    EXPECT_EQ(session->current().selectedAudioTrackIndex, 1);
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 7000", "play"}));
    EXPECT_EQ(toasts, QStringList{"Audio switched to Espanol (es)"});
    closeAndCheckLedger();
}

} // namespace
} // namespace tavro::app
