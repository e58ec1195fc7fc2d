// The player session with a scripted engine, scripted sources, a fake selector and fake video controllers:
// start-up and its fall-back walk, the content check, overtaken start-ups and disposal during each wait,
// the start position, the failure and forget rules, recovery while playing, the stream choice, the
// switching operations and progress saving. Every scenario ends with the session ledger: each engine
// session closed exactly once, no controller left.

#include "features/player/tests/session_fixture.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::SessionFixture;
using testing::SourceAnswer;

// The .mp4 endings matter: a container told by the name needs no probe, so these streams go from
// resolution to the controller without one. A test that wants the probe uses a bare address such
// as /watch.
const QString kA = QStringLiteral("https://a.example/film.mp4");
const QString kB = QStringLiteral("https://b.example/film.mp4");
const QString kC = QStringLiteral("https://c.example/film.mp4");

// Shorthands over the shared fixture. They script what a source answers and read back what plays,
// so that a test can state a scenario in a few lines and end it with closeAndCheckLedger.
class PlayerSession : public SessionFixture {
protected:
    // One answer serves repeated resolutions: the recovery test scripts b once and resolves it
    // twice. With `session` true the stream also gets an engine session, numbered s1, s2 and so on
    // in the order they are opened, and the ledger then expects it to be closed.
    void scriptOk(const QString &id, const QString &url, bool session = false) { script(id, {SourceAnswer{url, session}}); }
    // An empty address with an error text makes the resolution itself fail. For a stream that
    // resolves but cannot start, use scriptOk and put its address in players.failingUrls.
    void scriptFail(const QString &id) { script(id, {SourceAnswer{{}, false, QStringLiteral("site down")}}); }
    int failures(const QString &key) const { return service->streamSourceFailures(key); }
    // Reads the request of the controller created last, not of the one the session holds, so the
    // answer is right only while the newest controller is the adopted one. Without a controller it
    // is empty.
    QString playingUrl() const { return session->controller() ? players.last()->request.url : QString(); }
    // The cast is unchecked and relies on the fixture's players making nothing but fakes. The
    // pointer names the controller of this moment: fetch it again after a switch or a fall-back,
    // which brings a new one.
    testing::FakeVideoPlayerController *current() const {
        return static_cast<testing::FakeVideoPlayerController *>(session->controller().get());
    }
    // The condition does not tell which stream plays. A test that replaces one stream by another
    // therefore also checks the address, the resolve calls or the number of controllers.
    bool waitPlaying() { return waitUntil([this] { return playing(); }); }
    // The playing stream fails; waits until another one plays or the error shows (unless told not to).
    void dies(bool waitForOutcome = true) {
        // A fatal assertion in a helper returns from the helper only; the calling test goes on.
        ASSERT_NE(current(), nullptr);
        // Counted before the error is raised, so that the wait below accepts a newly created
        // controller and is not satisfied by the one that has just failed.
        const std::size_t before = players.created.size();
        current()->raiseError(QStringLiteral("the stream ended before its end"));
        settle();
        // Pass false when something is held on purpose, such as a race: neither a new stream nor
        // an error can appear until the caller lets it go.
        if (waitForOutcome) {
            EXPECT_TRUE(waitUntil([&] {
                return (playing() && players.created.size() > before) || session->current().errorMessage.has_value();
            }));
        }
    }
};

// ---------------------------------------------------------------------------------------- start-up

TEST_F(PlayerSession, WithoutSourcesOrResolverTheErrorShowsAtOnce) {
    // An empty list with no resolver leaves nothing to start, so the error is already there when
    // open returns, without a wait.
    open(movie({}));
    EXPECT_FALSE(session->current().isLoading);
    EXPECT_EQ(session->current().errorMessage, "No streams available");
    EXPECT_TRUE(players.created.empty());
    closeAndCheckLedger();
}

TEST_F(PlayerSession, ASingleResolverPlaysAsTheDefaultSourceAndFailsWithoutAFallback) {
    TvVideoPlayerScreen route = movie({});
    // The list must be absent, not empty, for this scenario: the route then offers only its
    // resolver, which the session wraps as one source with the id "default".
    route.sources.reset();
    route.resolver = [this](int episode) { return resolveFor(QStringLiteral("only"), episode); };
    scriptOk(QStringLiteral("only"), kA);
    open(route);
    ASSERT_TRUE(waitPlaying());
    ASSERT_EQ(session->sources().size(), 1);
    EXPECT_EQ(session->sources().first().id, "default");
    // Even with nothing to resume, a film is sought to 0 between initialisation and play. Only
    // live streams leave the seek out.
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 0", "play"}));
    EXPECT_EQ(historyRecords, QList<qint64>{1001});
    closeAndCheckLedger();
}

TEST_F(PlayerSession, AFailingSingleResolverShowsTheErrorWithoutTheFallbackToast) {
    TvVideoPlayerScreen route = movie({});
    route.sources.reset();
    route.resolver = [this](int episode) { return resolveFor(QStringLiteral("only"), episode); };
    scriptFail(QStringLiteral("only"));
    open(route);
    ASSERT_TRUE(waitUntil([this] { return session->current().errorMessage.has_value(); }));
    EXPECT_EQ(session->current().errorMessage, "Video playback failed. Try again.");
    // The toast announces a move to another source. With a single source there is none to move to,
    // so only the error appears.
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(app.log->linesStartingWith("[PLAYER] init failed gen=1 mounted=true source=default").isEmpty());
    closeAndCheckLedger();
}

TEST_F(PlayerSession, AFailingFirstSourceFallsBackOnceAndCountsOneFailure) {
    scriptFail("a");
    scriptOk("b", kB, true);
    scriptOk("c", kC);
    open(movie({source("a"), source("b"), source("c")}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(toasts, QStringList{"Fallback to next source..."});
    EXPECT_EQ(session->current().currentSourceIndex, 1);
    // Each entry is the source and the episode index it was asked for. The walk stops at the first
    // success: a fails, b answers, and c is not asked although it would work.
    EXPECT_EQ(resolveCalls, (QStringList{"a@0", "b@0"}));
    EXPECT_EQ(playingUrl(), kB);
    EXPECT_EQ(failures("a"), 1);
    EXPECT_EQ(failures("b"), 0);
    closeAndCheckLedger();
}

// Failures are counted under a source's key, not its id. Here hd and sd both fail under "anubis"
// in one start-up, and the count is 1, not 2. Two would already be enough to send a source to the
// end of the list or to drop it from memory, so one bad start must not reach that.
TEST_F(PlayerSession, TwoSourcesSharingAKeyCountOneFailureWhenBothFailInOneStartUp) {
    scriptFail("hd");
    scriptFail("sd");
    scriptOk("other", kC);
    open(movie({source("hd", false, QStringLiteral("anubis")), source("sd", false, QStringLiteral("anubis")),
                source("other")}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(failures("anubis"), 1);
    closeAndCheckLedger();
}

TEST_F(PlayerSession, AStreamOfTheWrongLengthIsPassedOverForTheRestOfTheSession) {
    const QString hls = QStringLiteral("https://a.example/master.m3u8");
    scriptOk("a", hls, true);
    scriptOk("b", kB);
    // Lengths are in seconds: 1800 is 30 minutes, against the 120 the route expects below. That
    // gap makes a the wrong content, although it resolved without an error; its session must still
    // be closed.
    durations[hls] = 30 * 60;
    TvVideoPlayerScreen route = movie({source("a", true), source("b", true)});
    route.runtimeMinutes = 120;
    open(route);
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), kB);
    EXPECT_EQ(session->wrongContentSourceIds(), QSet<QString>{"a"});
    EXPECT_EQ(app.log->linesStartingWith("[PLAYER] wrong content "),
              QStringList{"[PLAYER] wrong content source=a stream=30min expected=120min"});
    EXPECT_EQ(toasts, QStringList{"Fallback to next source..."});

    // Later races leave it out, and a resolve walk from it passes it by.
    auto reselecting = session->reselectFastestStream(0, true);
    ASSERT_TRUE(waitPlaying());
    ASSERT_FALSE(selectorBuilds.isEmpty());
    // Both sources offer variants, yet the selector receives only b, because a is in
    // wrongContentSourceIds for as long as this session lives.
    ASSERT_EQ(selectorBuilds.last().sources.size(), 1);
    EXPECT_EQ(selectorBuilds.last().sources.first().id, "b");
    session->switchSource(0);
    ASSERT_TRUE(waitPlaying());
    // Choosing a by hand does not bring it back either: the switch to index 0 ends on b, and the
    // single resolution of a is the one from the first start-up.
    EXPECT_EQ(resolveCalls.count("a@0"), 1);
    EXPECT_EQ(playingUrl(), kB);
    closeAndCheckLedger();
}

TEST_F(PlayerSession, AnOvertakenStartUpNeverShowsItsControllerAndClosesItsSession) {
    scriptOk("a", kA, true);
    scriptOk("b", kB, true);
    scriptOk("c", kC, true);
    // Held so that all three start-ups wait in their resolution together. Released at once, each
    // finds out on resuming whether it is still the latest; only c's is.
    resolveGate.held = true;
    open(movie({source("a"), source("b"), source("c")}));
    session->switchSource(1);
    session->switchSource(2);
    settle();
    EXPECT_EQ(resolveGate.waiting(), 3);
    resolveGate.release();
    settle();
    ASSERT_TRUE(waitPlaying());
    // The overtaken start-ups stop before creating a controller, so there is one in total, not
    // three with two thrown away. Session s3 belongs to c and stays open until the screen closes.
    ASSERT_EQ(players.created.size(), 1u);
    EXPECT_EQ(playingUrl(), kC);
    EXPECT_EQ(engine->closes, (QStringList{"s1", "s2"}));  // the streams of a and b, never adopted
    closeAndCheckLedger();
}

// Closing the screen while a start-up waits: nothing it obtained stays open, nothing reaches the screen.
class PlayerSessionDisposal : public PlayerSession, public ::testing::WithParamInterface<int> {};

// The parameter picks the wait in which the start-up is stuck when the session is disposed. Then
// everything is released, so the start-up resumes into a session that has gone. It must give back
// the engine session or controller it holds and leave the state alone.
TEST_P(PlayerSessionDisposal, ClosingDuringAWaitReleasesWhatTheStartUpCreated) {
    const QString hls = QStringLiteral("https://a.example/master.m3u8");
    const QString bare = QStringLiteral("https://a.example/watch");
    TvVideoPlayerScreen route = movie({source("a", true)});
    // The content check compares the stream's length with this runtime, so case 1 needs it to
    // reach its wait.
    route.runtimeMinutes = 100;
    switch (GetParam()) {
    case 0:  // the resolution
        scriptOk("a", kA, true);
        resolveGate.held = true;
        break;
    case 1:  // the content check
        scriptOk("a", hls, true);
        durationGate.held = true;
        break;
    case 2:  // the container probe
        // The address has no telling extension; with kA the probe would not run and its gate would
        // hold nothing.
        scriptOk("a", bare, true);
        probeGate.held = true;
        break;
    case 3:  // the controller's initialisation
        scriptOk("a", kA, true);
        // Without automatic initialisation the controller stays pending until finishInitialize is
        // called, so disposal meets a controller that exists but is not ready.
        players.autoInitialize.reset();
        break;
    case 4:  // the race dialog
        scriptOk("a", kA, true);
        // The winner carries a session of its own. It is delivered after disposal, when no one
        // will play it, and still has to be closed.
        selector->raceOutcome = outcome(variant("a", kA, 1080, true));
        selector->holdRace = true;
        break;
    }
    open(route);
    EXPECT_TRUE(session->current().isLoading);
    // A full copy of the loading state. Comparing it at the end catches a late write to any
    // compared field, an error message or a cleared loading flag included.
    const PlayerSessionState before = session->current();
    session->dispose();
    // Every gate is released whatever the case, so the body stays the same for all of them; those
    // not held have nothing waiting. The release must come after dispose, or the start-up would
    // simply finish.
    resolveGate.release();
    durationGate.release();
    probeGate.release();
    selector->finishRace();
    for (const auto &controller : players.created) {
        if (controller->waitingForInitialize()) controller->finishInitialize();
    }
    settle();
    EXPECT_EQ(session->current(), before);
    EXPECT_EQ(session->controller(), nullptr);
    closeAndCheckLedger();
}

// The range excludes its end: 0 to 4 run. A new case in the switch needs a higher end here, or it
// is never run.
INSTANTIATE_TEST_SUITE_P(EachWait, PlayerSessionDisposal, ::testing::Range(0, 5));

// The stream also opens at the place (its first frame is drawn there), not only seeks there once open.
TEST_F(PlayerSession, TheStartPositionIsTheArgumentTheRouteOrTheSavedPlaceAndLiveStreamsNeverSeek) {
    struct Case {
        const char *mediaType;
        std::optional<qint64> routeStart;
        qint64 storedMs;
        QStringList calls;
        std::optional<qint64> opensAt;
    };
    // The route's position wins over the stored one: 30000 against 90000 gives 30000. With
    // neither, the film is sought to 0 but its request carries no start position. A sports stream
    // ignores the stored 90000 in both places.
    const Case cases[] = {
        {"movie", std::nullopt, 0, {"initialize", "seekTo 0", "play"}, std::nullopt},
        {"movie", std::nullopt, 90000, {"initialize", "seekTo 90000", "play"}, 90000},
        {"movie", 30000, 90000, {"initialize", "seekTo 30000", "play"}, 30000},
        {"sports", std::nullopt, 90000, {"initialize", "play"}, std::nullopt},
    };
    scriptOk("a", kA);
    for (const Case &c : cases) {
        // Stored anew for each row, because the service outlives the sessions and closing one can
        // save a position too. Without this, a row could start from what the row before it left.
        auto saving = service->savePlaybackPosition(QString::fromLatin1(c.mediaType), 1001, c.storedMs, 600000);
        testing::run(std::move(saving));
        TvVideoPlayerScreen route = movie({source("a")});
        route.mediaType = QString::fromLatin1(c.mediaType);
        route.startPositionMs = c.routeStart;
        open(route);
        ASSERT_TRUE(waitPlaying()) << c.mediaType;
        EXPECT_EQ(players.last()->calls, c.calls) << c.mediaType << " stored " << c.storedMs;
        EXPECT_EQ(players.last()->request.startPositionMs, c.opensAt) << c.mediaType << " stored " << c.storedMs;
        closeAndCheckLedger();
    }
}

TEST_F(PlayerSession, StreamsAreProbedOnlyWhenTheirNameDoesNotTellTheContainer) {
    const QString bare = QStringLiteral("https://a.example/watch?id=7");
    scriptOk("a", bare);
    open(movie({source("a")}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(probed, QStringList{bare});
    EXPECT_EQ(playingUrl(), bare);  // unknown: played as it is
    closeAndCheckLedger();

    // The list grows across openings; cleared here, it shows only what the second stream causes.
    probed.clear();
    scriptOk("b", kB, true);
    open(movie({source("b")}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_TRUE(probed.isEmpty());
    EXPECT_EQ(playingUrl(), kB);  // an MP4 with a session: the session is adopted, the URL played directly
    EXPECT_EQ(session->activeStream()->sessionId, "s1");
    closeAndCheckLedger();
}

TEST_F(PlayerSession, AnAnimeStreamWithASessionIsAdoptedWithoutAPlaylistRewrite) {
    const QString hls = QStringLiteral("http://127.0.0.1:9/s/x/master.m3u8");
    scriptOk("artemis", hls, true);
    TvVideoPlayerScreen route = series({source("artemis")}, 12);
    route.mediaType = QStringLiteral("anime");
    open(route);
    ASSERT_TRUE(waitPlaying());
    // A film's HLS stream with a session gets its master playlist rewritten, as the
    // PlayerSessionHls tests show. The media type alone makes the difference here: the anime
    // address goes to the controller unchanged, with the HLS hint, and its session is still
    // adopted and closed.
    EXPECT_TRUE(engine->rewrites.isEmpty());
    EXPECT_EQ(playingUrl(), hls);
    EXPECT_EQ(players.last()->request.formatHint, VideoFormatHint::hls);
    closeAndCheckLedger();
}

TEST_F(PlayerSession, AStreamsOwnSubtitleFileBecomesTheEnglishTrackAndIsPicked) {
    SourceAnswer answer{kA};
    // The capitals are deliberate: the format is taken from the extension and must come out as
    // "srt" in lower case.
    answer.subtitlesUrl = QStringLiteral("https://a.example/subs/Film.SRT");
    script("a", {answer});
    open(movie({source("a")}));
    ASSERT_TRUE(waitPlaying());
    ASSERT_EQ(session->current().subtitleTracks.size(), 1);
    const SubtitleTrack &track = session->current().subtitleTracks.first();
    EXPECT_EQ(track.id, "a_0");
    EXPECT_EQ(track.format, "srt");
    EXPECT_EQ(track.referer, "https://site.example/");
    EXPECT_EQ(session->current().selectedSubtitle, track);
    closeAndCheckLedger();
}

// ---------------------------------------------------------------------------------------- failures

TEST_F(PlayerSession, AFailedResolutionForgetsTheSourceAsRememberedAndPreferred) {
    // Two separate memories point at a: the remembered source of the film category and the
    // preferred source of this one film. A failed resolution has to clear both, or the next
    // opening would begin with the broken source again.
    memory.remember(MediaCategory::movie, QStringLiteral("a"));
    testing::run(service->setPreferredStreamSource(QStringLiteral("movie:1001:0"), QStringLiteral("a")));
    scriptFail("a");
    scriptOk("b", kB);
    open(movie({source("a"), source("b")}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(memory.remembered(MediaCategory::movie), std::nullopt);
    // Polled, because playback of b may begin before the stored preference has been removed.
    EXPECT_TRUE(waitUntil([this] { return !service->getPreferredStreamSource(QStringLiteral("movie:1001:0")); }));
    EXPECT_EQ(failures("a"), 1);
    closeAndCheckLedger();
}

TEST_F(PlayerSession, AStartUpFailingAfterResolutionFallsBackAndCountsOnce) {
    memory.remember(MediaCategory::movie, QStringLiteral("a"));
    scriptOk("a", kA, true);
    scriptOk("b", kB);
    // The resolution of a succeeds and opens s1; the failure comes only when the controller
    // initialises. The consequences equal those of a failed resolution, plus a session to close
    // before b plays.
    players.failingUrls = {kA};
    open(movie({source("a"), source("b")}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), kB);
    EXPECT_EQ(toasts, QStringList{"Fallback to next source..."});
    EXPECT_EQ(memory.remembered(MediaCategory::movie), std::nullopt);
    EXPECT_EQ(failures("a"), 1);
    EXPECT_EQ(engine->closes, QStringList{"s1"});  // the failed stream's session, closed once
    closeAndCheckLedger();
}

TEST_F(PlayerSession, APreferredSourceFailingItsQuickCheckLosesThePreferenceAndCountsOneFailure) {
    testing::run(service->setPreferredStreamSource(QStringLiteral("movie:1001:0"), QStringLiteral("b")));
    scriptOk("a", kA);
    scriptOk("b", kB);
    open(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    // A preferred source gets a quick check first. No answer is scripted for b, so the check fails
    // and the race follows. It finds nothing either, and the walk resolves a.
    EXPECT_EQ(selector->calls, (QStringList{"quickCheck b", "select"}));
    EXPECT_EQ(failures("b"), 1);
    EXPECT_EQ(service->getPreferredStreamSource(QStringLiteral("movie:1001:0")), std::nullopt);
    EXPECT_EQ(playingUrl(), kA);  // the race found nothing: the first source resolves
    closeAndCheckLedger();
}

TEST_F(PlayerSession, ARememberedSourceWithoutAVariantIsForgottenAndTheRaceOpensEvenWhenItIsOff) {
    testing::run(settings->setAutoSelectFastestStream(false));
    memory.remember(MediaCategory::movie, QStringLiteral("b"));
    scriptOk("a", kA);
    open(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    // A remembered source is looked up by its best variant, not quick-checked. None is scripted
    // for b, so the race opens although the setting is off. Having no variant is not a failure,
    // and b's count stays 0.
    EXPECT_EQ(selector->calls, (QStringList{"bestVariantFor b", "select"}));
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_EQ(memory.remembered(MediaCategory::movie), std::nullopt);
    EXPECT_EQ(failures("b"), 0);
    closeAndCheckLedger();
}

TEST_F(PlayerSession, ARememberedSourceWithTwoFailuresIsForgottenWithoutAnotherFailure) {
    testing::run(settings->setAutoSelectFastestStream(false));
    // Two failures are the limit at which a remembered source is dropped before any look-up. With
    // the race switched off, that leaves the plain start from the first source.
    testing::run(service->recordStreamSourceFailure(QStringLiteral("b")));
    testing::run(service->recordStreamSourceFailure(QStringLiteral("b")));
    memory.remember(MediaCategory::movie, QStringLiteral("b"));
    scriptOk("a", kA);
    open(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_TRUE(selector->calls.isEmpty());  // no look-up, and no race: the memory counts as empty
    EXPECT_EQ(memory.remembered(MediaCategory::movie), std::nullopt);
    EXPECT_EQ(failures("b"), 2);
    closeAndCheckLedger();
}

TEST_F(PlayerSession, FailingSourcesGoToTheEndOfTheList) {
    for (int i = 0; i < 2; ++i) testing::run(service->recordStreamSourceFailure(QStringLiteral("a")));
    testing::run(service->recordStreamSourceFailure(QStringLiteral("c")));
    scriptOk("b", kB);
    open(movie({source("a"), source("b"), source("c"), source("d")}));
    QStringList order;
    for (const auto &s : session->sources()) order.append(s.id);
    // Only a, with two failures, moves to the end. One failure is not enough to move c, and the
    // sources that stay keep their order.
    EXPECT_EQ(order, (QStringList{"b", "c", "d", "a"}));
    closeAndCheckLedger();
}

// ---------------------------------------------------------------------------------------- recovery

TEST_F(PlayerSession, WhilePlayingAFailureFallsBackOnceThenRetriesOnceThenShowsTheError) {
    scriptOk("a", kA);
    scriptOk("b", kB, true);
    open(movie({source("a"), source("b")}));
    ASSERT_TRUE(waitPlaying());
    dies();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), kB);
    EXPECT_EQ(toasts, QStringList{"Fallback to next source..."});
    dies();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), kB);  // the same source again
    // The steps of recovery: a dies and the session moves on to b; b is the last source, so its
    // death brings one more resolution of b; the next death ends in the error.
    EXPECT_EQ(resolveCalls, (QStringList{"a@0", "b@0", "b@0"}));
    dies();
    EXPECT_EQ(session->current().errorMessage, "Playback failed. Tap Retry to reconnect.");
    EXPECT_NE(session->controller(), nullptr);  // the error covers the last controller
    // Deaths that recovery still covers count for nothing: a stays at 0, and b gets a single
    // failure although it died twice. Recording may finish after the error shows, hence the wait.
    EXPECT_TRUE(waitUntil([this] { return failures("b") == 1; }));
    EXPECT_EQ(failures("a"), 0);

    // Retry starts afresh: a new race allowance and the walk from the current source.
    session->retryPlayback();
    settle();
    ASSERT_TRUE(waitPlaying());
    EXPECT_FALSE(session->current().errorMessage);
    closeAndCheckLedger();
}

TEST_F(PlayerSession, ARememberedStreamThatDiesIsRacedAgainThoroughlyOnce) {
    const StreamVariant a720 = variant("a", QStringLiteral("https://a.example/720.mp4"), 720);
    // This variant lets the remembered a play straight from its own address, so a needs no
    // scripted resolution and no dialog opens.
    selector->bestVariants["a"] = a720;
    memory.remember(MediaCategory::movie, QStringLiteral("a"));
    const StreamVariant b1080 = variant("b", kB, 1080);
    selector->raceOutcome = outcome(b1080);
    scriptOk("b", kB);
    open(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), a720.url);
    EXPECT_TRUE(dialogs.isEmpty());

    std::optional<StreamSelectionSpeed> forcedDuringRace;
    // Holding the race keeps its dialog open, so that the forced speed can be read while the
    // selection runs.
    selector->holdRace = true;
    dies(false);
    forcedDuringRace = forcedSpeed.value();
    selector->finishRace();
    settle();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(forcedDuringRace, StreamSelectionSpeed::thorough);
    EXPECT_EQ(toasts, QStringList{"Re-selecting the fastest server..."});
    EXPECT_EQ(playingUrl(), kB);
    // The winner of the new race replaces a in memory, so the next film does not begin with the
    // source that died.
    EXPECT_EQ(memory.remembered(MediaCategory::movie), "b");

    // The raced stream dies too: no second race; it is the last source, so it is retried.
    dies();
    EXPECT_EQ(dialogs.size(), 1);
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), kB);
    closeAndCheckLedger();
}

// ---------------------------------------------------------------------------------------- stream choice

TEST_F(PlayerSession, WithTheRaceOffAndNothingRememberedTheFirstSourcePlaysWithoutADialog) {
    // Both sources offer variants, so this setting alone keeps the race from opening.
    testing::run(settings->setAutoSelectFastestStream(false));
    scriptOk("a", kA);
    open(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(selector->calls.isEmpty());
    closeAndCheckLedger();
}

TEST_F(PlayerSession, TheRememberedSourcesBestVariantPlaysWithoutARace) {
    testing::run(settings->setAutoSelectFastestStream(false));
    memory.remember(MediaCategory::movie, QStringLiteral("b"));
    // A variant brings its own address and session and is played without resolving its source.
    // That is why neither source is scripted and resolveCalls stays empty.
    selector->bestVariants["b"] = variant("b", kB, 1080, true);
    open(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), kB);
    EXPECT_EQ(session->current().currentSourceIndex, 1);
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(resolveCalls.isEmpty());
    closeAndCheckLedger();
}

TEST_F(PlayerSession, AConfirmedPreferredSourcePlaysWithoutTheDialog) {
    testing::run(service->setPreferredStreamSource(QStringLiteral("movie:1001:0"), QStringLiteral("b")));
    // With a scripted answer the quick check confirms b, and its variant plays at once. The race
    // is not switched off here; the confirmation makes it needless.
    selector->quickCheckAnswers["b"] = outcome(variant("b", kB, 720, true));
    open(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), kB);
    EXPECT_EQ(session->current().currentSourceIndex, 1);
    EXPECT_TRUE(dialogs.isEmpty());
    closeAndCheckLedger();
}

TEST_F(PlayerSession, ARaceWinnerIsRememberedAndStoredAndADegradedOneIsAnnounced) {
    // The second argument marks the outcome as degraded, which leads to the slow-connection toast.
    // The winner is 480 high where 1080 was preferred, and is played and remembered all the same.
    selector->raceOutcome = outcome(variant("b", kB, 480, true), true);
    open(movie({source("a", true), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first().title, "Harbour Lights");
    EXPECT_EQ(selectorBuilds.first().telemetryLabel, "movie:Harbour Lights");
    EXPECT_EQ(selectorBuilds.first().preferredHeight, 1080);
    EXPECT_EQ(playingUrl(), kB);
    EXPECT_EQ(toasts, QStringList{"Slow connection - playing the best available stream"});
    EXPECT_EQ(memory.remembered(MediaCategory::movie), "b");
    EXPECT_EQ(service->getPreferredStreamSource(QStringLiteral("movie:1001:0")), "b");
    closeAndCheckLedger();
}

TEST_F(PlayerSession, LiveSourcesWithoutVariantsNeverOpenTheRace) {
    scriptOk("hd", QStringLiteral("https://live.example/hd/index.m3u8"));
    TvVideoPlayerScreen route;
    route.title = QStringLiteral("Northport vs Southbay");
    route.subtitle = QStringLiteral("Coastal League");
    route.mediaType = QStringLiteral("sports");
    // Neither source offers variants, so there is nothing to race and the first resolves directly.
    route.sources = QList<PlaybackSource>{source("hd"), source("sd")};
    open(route);
    ASSERT_TRUE(waitPlaying());
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_EQ(players.last()->request.formatHint, VideoFormatHint::hls);
    // A film leaves a history record when it plays; this live event leaves none.
    EXPECT_TRUE(historyRecords.isEmpty());
    closeAndCheckLedger();
}

// ---------------------------------------------------------------------------------------- switching

TEST_F(PlayerSession, SwitchingTheSourceRemembersItAndResumesThere) {
    scriptOk("a", kA);
    scriptOk("b", kB);
    open(movie({source("a"), source("b")}));
    ASSERT_TRUE(waitPlaying());
    // The position is read from the outgoing controller at the moment of the switch. It reaches
    // the new one twice: in the request and as the seek before play.
    current()->setPosition(42000);
    session->switchSource(0);  // the one playing: nothing
    session->switchSource(1);
    settle();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playingUrl(), kB);
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 42000", "play"}));
    EXPECT_EQ(players.last()->request.startPositionMs, 42000);
    EXPECT_EQ(toasts, QStringList{"Switched to B"});
    EXPECT_EQ(memory.remembered(MediaCategory::movie), "b");
    EXPECT_TRUE(waitUntil([this] { return service->getPreferredStreamSource(QStringLiteral("movie:1001:0")) == "b"; }));
    EXPECT_EQ(players.created.size(), 2u);
    closeAndCheckLedger();
}

TEST_F(PlayerSession, SwitchingTheResolutionPlaysTheNearestVariantAndClosesTheOthersSessions) {
    scriptOk("a", kA);
    open(movie({source("a", true)}));
    ASSERT_TRUE(waitPlaying());
    const StreamVariant v480 = variant("a", QStringLiteral("https://a.example/480.mp4"), 480, true);
    const StreamVariant v720 = variant("a", QStringLiteral("https://a.example/720.mp4"), 720, true);
    const StreamVariant v1080 = variant("a", QStringLiteral("https://a.example/1080.mp4"), 1080, true);
    // Listed out of order so that neither the first nor the last entry is the right one: 720 has
    // to be found by its height.
    variantAnswers["a"] = {v1080, v480, v720};
    current()->setPosition(5000);
    auto switching = session->switchResolution(720);
    EXPECT_TRUE(waitUntil([&] { return playing() && playingUrl() == v720.url; }));
    EXPECT_EQ(settings->state().preferredResolution, 720);
    EXPECT_EQ(toasts.last(), "Quality set to 720p");
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 5000", "play"}));
    EXPECT_TRUE(engine->closes.contains(*v480.sessionId));
    EXPECT_TRUE(engine->closes.contains(*v1080.sessionId));
    // The chosen variant's session feeds the playing stream; it stays open until the ledger check
    // closes the screen.
    EXPECT_FALSE(engine->closes.contains(*v720.sessionId));
    closeAndCheckLedger();
}

TEST_F(PlayerSession, SwitchingTheResolutionWithoutVariantsRunsARace) {
    scriptOk("a", kA);
    scriptOk("b", kB);
    open(movie({source("a"), source("b", true)}));
    ASSERT_TRUE(waitPlaying());
    // Set only after the start: the first race finds nothing, so a plays. No variants are scripted
    // for the resolution change either, so it falls to a second race, which b wins.
    selector->raceOutcome = outcome(variant("b", kB, 480));
    auto switching = session->switchResolution(480);
    EXPECT_TRUE(waitUntil([&] { return playing() && playingUrl() == kB; }));
    EXPECT_EQ(dialogs.size(), 2);  // the first start-up's race, then this one
    EXPECT_EQ(selectorBuilds.last().preferredHeight, 480);
    EXPECT_EQ(forcedSpeed.value(), std::nullopt);  // a resolution change is no forced re-selection
    closeAndCheckLedger();
}

TEST_F(PlayerSession, EpisodesMoveForwardAndThePlayedEpisodeIsPublished) {
    scriptOk("a", kA);
    open(series({source("a")}, 3, 0));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(playedEpisode.value(), (PlayedEpisode{0, 2001, 1}));
    session->playNextEpisode();
    settle();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(resolveCalls.last(), "a@1");
    // The index moves from 0 to 1 while the series stays 2001.
    EXPECT_EQ(playedEpisode.value(), (PlayedEpisode{1, 2001, 1}));
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 0", "play"}));
    session->switchEpisode(2);
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(resolveCalls.last(), "a@2");
    // Taken before two calls that must do nothing: index 2 is the last of three episodes, and it
    // is also the one playing.
    const int calls = resolveCalls.size();
    session->playNextEpisode();  // the last episode: nothing
    session->switchEpisode(2);   // the one playing: nothing
    settle();
    EXPECT_EQ(resolveCalls.size(), calls);
    closeAndCheckLedger();
}

TEST_F(PlayerSession, TheAnimeAudioModeRestartsTheSourceOnlyWhenItChanges) {
    scriptOk("a", kA);
    TvVideoPlayerScreen route = series({source("a")}, 2);
    route.mediaType = QStringLiteral("anime");
    open(route);
    ASSERT_TRUE(waitPlaying());
    // The mode is already "sub", so nothing restarts; only the change to "dub" below raises the
    // number of resolutions from 1 to 2.
    session->switchAnimeAudioMode(QStringLiteral("sub"));
    settle();
    EXPECT_EQ(resolveCalls.size(), 1);
    session->switchAnimeAudioMode(QStringLiteral("dub"));
    settle();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(audioMode.value(), "dub");
    EXPECT_EQ(resolveCalls.size(), 2);
    EXPECT_EQ(toasts.last(), "Switched to Dubbed (DUB)");
    closeAndCheckLedger();
}

// HLS through the engine's proxy: the master playlist is fetched, one audio rendition kept.
class PlayerSessionHls : public PlayerSession {
protected:
    // The handler ignores the path and gives each request the same master playlist: one video
    // stream and three audio renditions in this order: en, es, fr. The track indexes in the tests
    // follow that order.
    PlayerSessionHls() {
        server.setHandler([](const testing::RecordedRequest &) {
            return testing::FakeAction::json(200, QByteArrayLiteral(
                "#EXTM3U\n"
                "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"English\",LANGUAGE=\"en\",DEFAULT=YES,URI=\"audio/en.m3u8\"\n"
                "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Espanol\",LANGUAGE=\"es\",URI=\"audio/es.m3u8\"\n"
                "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"Francais\",LANGUAGE=\"fr\",URI=\"audio/fr.m3u8\"\n"
                "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=1280x720,AUDIO=\"aud\"\n"
                "video/720.m3u8\n"));
        });
        master = server.origin() + QStringLiteral("/film/master.m3u8");
    }
    testing::FakeHttpServer server;
    QString master;
};

TEST_F(PlayerSessionHls, AnAudioSwitchWithASessionReplacesItsPlaylistAndKeepsTheStream) {
    scriptOk("a", master, true);
    open(movie({source("a")}));
    ASSERT_TRUE(waitUntil([this] { return playing(); }));
    EXPECT_EQ(engine->rewriteTargets, QStringList{"s1"});
    ASSERT_EQ(session->current().audioTracks.size(), 3);
    EXPECT_EQ(session->current().selectedAudioTrackIndex, 0);
    // The rendition's relative address must become absolute: audio/en.m3u8 beside
    // /film/master.m3u8 turns into /film/audio/en.m3u8. A player would otherwise resolve it
    // against the place where the rewritten playlist is served.
    EXPECT_TRUE(engine->rewrites.first().contains(server.origin() + QStringLiteral("/film/audio/en.m3u8")));
    EXPECT_FALSE(engine->rewrites.first().contains(QStringLiteral("audio/es.m3u8")));
    current()->setPosition(7000);

    auto switching = session->switchHlsAudioTrack(1);
    // The second controller is part of the condition because the first one may still be playing
    // when the wait begins.
    ASSERT_TRUE(waitUntil([this] { return playing() && players.created.size() == 2; }));
    EXPECT_EQ(resolveCalls.size(), 1);  // the stream and its session stay
    EXPECT_EQ(engine->rewriteTargets, (QStringList{"s1", "s1"}));
    EXPECT_TRUE(engine->rewrites.last().contains(QStringLiteral("audio/es.m3u8")));
    EXPECT_EQ(session->current().selectedAudioTrackIndex, 1);
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 7000", "play"}));
    EXPECT_EQ(toasts.last(), "Audio switched to Espanol (es)");
    EXPECT_TRUE(engine->closes.isEmpty());
    closeAndCheckLedger();
}

TEST_F(PlayerSessionHls, AResolutionChangeKeepsTheChosenAudioRendition) {
    scriptOk("a", master);
    open(movie({source("a", true)}));
    ASSERT_TRUE(waitUntil([this] { return playing(); }));
    EXPECT_EQ(engine->rewriteTargets, QStringList{"new"});  // a stream without a session gets a new one
    auto choosing = session->switchHlsAudioTrack(2);
    ASSERT_TRUE(waitUntil([this] { return playing() && players.created.size() == 2; }));
    EXPECT_EQ(engine->rewriteTargets, (QStringList{"new", "s1"}));

    // Created only now, since session numbers are handed out in order: the proxied stream took s1,
    // so this variant gets s2, as the targets below expect.
    variantAnswers["a"] = {variant("a", master, 720, true)};
    auto switching = session->switchResolution(720);
    ASSERT_TRUE(waitUntil([this] { return playing() && players.created.size() == 3; }));
    EXPECT_EQ(engine->rewriteTargets, (QStringList{"new", "s1", "s2"}));  // prepared into the variant's session
    EXPECT_TRUE(engine->rewrites.last().contains(QStringLiteral("audio/fr.m3u8")));
    EXPECT_FALSE(engine->rewrites.last().contains(QStringLiteral("audio/en.m3u8")));
    EXPECT_EQ(session->current().selectedAudioTrackIndex, 2);
    // With the variant playing from s2, the session made for the first stream is replaced and
    // closed; s2 follows when the screen closes.
    EXPECT_EQ(engine->closes, QStringList{"s1"});
    closeAndCheckLedger();
}

// ---------------------------------------------------------------------------------------- progress

TEST_F(PlayerSession, ProgressIsSavedOnPauseAndCloseAndIsWhereTheNextSessionStarts) {
    scriptOk("a", kA);
    // A known length is needed, since nothing is saved while it is 0.
    players.durationMs = 1200000;
    open(series({source("a")}, 3, 1));
    ASSERT_TRUE(waitPlaying());
    current()->setPosition(300000);
    session->savePlaybackProgress();
    // The start index 1 is episode number 2 of season 1: positions are stored under numbers, while
    // the series progress below keeps both the index and the number.
    ASSERT_TRUE(waitUntil([this] { return service->getSavedPositionMs(2001, QStringLiteral("tv"), 1, 2) == 300000; }));
    const auto progress = service->getSeriesProgress(QStringLiteral("tv"), 2001);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->episodeIndex, 1);
    EXPECT_EQ(progress->episodeNumber, 2);
    EXPECT_EQ(progress->positionMs, 300000);
    EXPECT_EQ(progress->durationMs, 1200000);

    // No explicit save follows, so the 400000 found afterwards can only come from closing. The
    // write may finish after the session has gone, hence the wait before reopening.
    current()->setPosition(400000);
    closeAndCheckLedger();
    ASSERT_TRUE(waitUntil([this] { return service->getSavedPositionMs(2001, QStringLiteral("tv"), 1, 2) == 400000; }));

    open(series({source("a")}, 3, 1));
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(players.last()->calls, (QStringList{"initialize", "seekTo 400000", "play"}));
    closeAndCheckLedger();
}

TEST_F(PlayerSession, LiveStreamsAndUnknownLengthsSaveNothing) {
    scriptOk("a", kA);
    players.durationMs = 0;
    open(movie({source("a")}));
    ASSERT_TRUE(waitPlaying());
    current()->setPosition(5000);
    session->savePlaybackProgress();
    settle();
    // A length of 0 means it is not known, so the position 5000 is dropped; 0 is the answer when
    // nothing is stored.
    EXPECT_EQ(service->getSavedPositionMs(1001, QStringLiteral("movie")), 0);
    closeAndCheckLedger();
}

TEST_F(PlayerSession, AnAnimeEpisodeIsScrobbledOnceFromTheSavesThatQualify) {
    anilistAuth.viewer = AniListViewer{7, QStringLiteral("viewer"), {}, {}};
    anilistAuth.accessToken = QStringLiteral("token");
    anilistIdAnswer = 5101;
    scriptOk("a", kA);
    players.durationMs = 1440000;
    TvVideoPlayerScreen route = series({source("a")}, 12, 2);
    route.mediaType = QStringLiteral("anime");
    route.totalEpisodes = 12;
    open(route);
    ASSERT_TRUE(waitPlaying());
    // Just short of the mark: 1223000 of 1440000 is 84.9 percent, and nothing is sent. The next
    // position, 1224000, is exactly 85 percent and qualifies.
    current()->setPosition(1223000);
    session->savePlaybackProgress();
    settle();
    EXPECT_TRUE(scrobbles.isEmpty());
    current()->setPosition(1224000);
    session->savePlaybackProgress();
    settle();
    // A third save at the same qualifying position: the episode has been sent once and must not be
    // sent again.
    session->savePlaybackProgress();
    settle();
    // The AniList id and the episode number: index 2 is episode 3. The id is looked up once over
    // all three saves.
    EXPECT_EQ(scrobbles, QStringList{"5101:3"});
    EXPECT_EQ(anilistLookups, 1);
    closeAndCheckLedger();
}

} // namespace
} // namespace tavro::app
