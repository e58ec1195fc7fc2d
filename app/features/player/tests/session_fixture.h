/*
 * Lets a scenario run a player session on one thread under the test's control. open() builds the
 * session from a route and from services() whose callbacks lead back into this fixture, where
 * scripted answers are returned and calls are recorded in lists the test can read. Gates hold some
 * of those answers back, so a test can act while a call is still pending. Time moves only as
 * turn() is called, through waitUntil() or settle(). Answers that carry a proxy session open it in
 * the same engine ledger that the proxy service closes into, which lets the closing check compare
 * both sides.
 */
#pragma once
// The player session under test: real stores and settings on fake time, a scripted engine client whose
// ledger records every proxy session it opened and every close, sources whose answers the test scripts
// (and may hold), a fake selector with a scripted race dialog, and fake video controllers.
//
// At the end of a scenario `closeAndCheckLedger()` disposes the session and checks that every session the
// engine opened was closed exactly once, and that no controller is left undisposed.

#include "content/playback_source.h"
#include "core/net/testing/fake_http_server.h"
#include "core/stores/settings_notifier.h"
#include "core/stores/testing/store_fixture.h"
#include "features/player/race/fastest_stream_dialog.h"
#include "features/player/race/testing/fake_stream_selector.h"
#include "features/player/session/player_session.h"
#include "features/player/video/testing/fake_video_player_controller.h"
#include "tavro_engine/tavro_engine_exception.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QThread>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tavro::app::testing {

// Coroutines wait here until the test releases them.
class Gate {
public:
    // Open by default, so calls pass straight through. A test sets this before the call it wants
    // to catch; setting it later does not stop a coroutine that has already passed.
    bool held = false;
    // Lets a test wait until a call has really reached the gate before acting on it.
    int waiting() const { return int(m_waiting.size()); }
    void release() {
        // Opened before anything resumes, so a coroutine that reaches this gate again during its
        // own resumption passes instead of queueing.
        held = false;
        // The list is moved out first because a resumed coroutine may close the gate and queue new
        // waiters. Those go into the now empty member, not into the vector being walked, and wait
        // for the next release().
        auto waiting = std::exchange(m_waiting, {});
        // Each coroutine continues right here, inside release(), up to its next suspension, in the
        // order of arrival.
        for (auto handle : waiting) handle.resume();
    }
    // Holds a plain pointer, so the gate has to outlive every coroutine that waits on it.
    struct Awaiter {
        Gate *gate;
        bool await_ready() const noexcept { return !gate->held; }
        void await_suspend(std::coroutine_handle<> h) { gate->m_waiting.push_back(h); }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    std::vector<std::coroutine_handle<>> m_waiting;
};

// The engine as the player reaches it: playlist rewrites open (or fill) proxy sessions, closes are
// counted; everything else is not the player's business and fails.
class LedgerEngine final : public TavroEngineClient {
public:
    QString openSession() {
        // Counts up before use, so the ids run s1, s2, s3 in the order of opening, and a test can
        // name them in advance.
        const QString id = QStringLiteral("s%1").arg(++m_next);
        opened.append(id);
        return id;
    }
    QStringList opened;
    QStringList closes;
    // Bodies registered with the playlist rewrite, and into which session ("new" for a fresh one).
    QStringList rewrites;
    // Runs parallel to rewrites: entry n here is the target of body n there.
    QStringList rewriteTargets;
    bool failRewrites = false;

    // Sessions not closed at all, in order of opening. A session closed twice does not show here;
    // ledgerFaults() reports that.
    QStringList openSessions() const {
        QStringList open;
        for (const QString &id : opened)
            if (!closes.contains(id)) open.append(id);
        return open;
    }
    // Finds closes that should not have happened. With opened s1, s2 and closes s1, s1, s9 it
    // gives "s1 closed twice" and "s9 closed, never opened"; the unclosed s2 is left to
    // openSessions().
    QStringList ledgerFaults() const {
        QStringList faults;
        for (const QString &id : closes) {
            if (closes.count(id) > 1) faults.append(id + QStringLiteral(" closed twice"));
            if (!opened.contains(id)) faults.append(id + QStringLiteral(" closed, never opened"));
        }
        // A doubly closed id is met once per close in the loop, so its fault was added twice.
        faults.removeDuplicates();
        return faults;
    }

    QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString body, std::optional<QString> sessionId) override {
        // Refused before anything is recorded: a failed rewrite leaves no body, no target and no
        // new session in the ledger.
        if (failRewrites) throw TavroEngineException(QStringLiteral("rewrite refused"));
        rewrites.append(body);
        rewriteTargets.append(sessionId.value_or(QStringLiteral("new")));
        // A given session is reused and not entered as opened again. Only a call without one adds
        // to the ledger, and so owes another close.
        const QString id = sessionId ? *sessionId : openSession();
        co_return ProxySessionHandle{id, QStringLiteral("http://127.0.0.1:9/s/") + id + QStringLiteral("/rewritten.m3u8")};
    }
    QCoro::Task<> closeSession(QString sessionId) override {
        // Records without checking, so a second or unknown close succeeds for the caller and comes
        // to light in ledgerFaults().
        closes.append(sessionId);
        co_return;
    }
    // This and the stubs below contain no co_return, so they are plain functions: the exception
    // leaves at the call itself, not when the task is awaited.
    QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter) override { throw unscripted(); }
    QCoro::Task<PreparedStream> resolveSource(QString, QString, EngineJson) override { throw unscripted(); }
    QCoro::Task<EngineJson> invokeSource(QString, EngineJson) override { throw unscripted(); }
    QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest) override { throw unscripted(); }
    QCoro::Task<QString> convertSubtitle(QByteArray) override { throw unscripted(); }
    QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString) override { throw unscripted(); }
    QCoro::Task<SyncAllResult> syncAll() override { throw unscripted(); }

private:
    static TavroEngineException unscripted() { return TavroEngineException(QStringLiteral("not scripted")); }
    int m_next = 0;
};

// One scripted answer of a source: a stream (with a fresh engine session when `session`), or a failure.
struct SourceAnswer {
    QString url;
    bool session = false;
    QString error;  // non-empty: the callback fails with it
    QList<SubtitleTrack> subtitles;
    std::optional<QString> subtitlesUrl;
};

// Derive a test from this, script the sources, call open() with a movie() or series() route, and
// end with closeAndCheckLedger(). Closures handed to sources and services capture the fixture, so
// they must not be called after it is gone.
class SessionFixture : public StoreFixture {
protected:
    SessionFixture() {
        // The steps below build on one another: the settings take the service by reference, and
        // the proxy needs the engine to exist.
        start();
        settings = std::make_unique<SettingsNotifier>(*service);
        engine = std::make_shared<LedgerEngine>();
        proxy = std::make_shared<StreamProxyService>(engine, app.container.log(), app.time.get());
        selector = std::make_shared<FakeStreamSelector>(app.container, StreamSelectorOptions{});
        players.autoInitialize.emplace();  // controllers initialise at once by default
    }
    ~SessionFixture() override {
        // Covers a scenario that ended early. After closeAndCheckLedger() the pointer is still
        // set, so dispose() is called a second time on that session.
        if (session) session->dispose();
        // Gives pending work its turns while the gates, scripts and ledger it refers to still
        // exist.
        settle();
    }

    // ---- sources

    PlaybackSource source(const QString &id, bool withVariants = false, std::optional<QString> key = {}) {
        PlaybackSource s;
        s.id = id;
        s.key = key;
        // Only the first letter changes: "alpha" becomes "Alpha".
        s.label = id.left(1).toUpper() + id.mid(1);
        s.resolve = [this, id](int episode) { return resolveFor(id, episode); };
        // Left unset without variants, so the session can tell a source that offers none from one
        // whose variant list is empty.
        if (withVariants) s.variants = [this, id](int episode) { return variantsFor(id, episode); };
        return s;
    }
    // The answers of a source in call order; the last one repeats.
    void script(const QString &id, QList<SourceAnswer> answers) { m_answers[id] = std::move(answers); }
    // Entries read id@episode, such as "alpha@0".
    QStringList resolveCalls;
    Gate resolveGate;
    QHash<QString, QList<StreamVariant>> variantAnswers;

    QCoro::Task<PlaybackResolveResult> resolveFor(QString id, int episode) {
        // Recorded ahead of the gate, so a test sees a call that is still held.
        resolveCalls.append(id + QStringLiteral("@") + QString::number(episode));
        auto gate = resolveGate.wait();
        co_await gate;
        // Looked up only after the gate, so script() may still change the answer of a call that is
        // waiting.
        QList<SourceAnswer> &answers = m_answers[id];
        if (answers.isEmpty()) throw SourceUnavailableError();
        // With answers A and B, the first call takes A and removes it; the second and later calls
        // find one entry and copy B without removing it.
        const SourceAnswer answer = answers.size() > 1 ? answers.takeFirst() : answers.first();
        // Thrown before the session is opened, so a scripted failure leaves nothing in the ledger
        // to close.
        if (!answer.error.isEmpty()) throw std::runtime_error(answer.error.toStdString());
        PlaybackResolveResult result;
        result.url = answer.url;
        result.headers = {{QStringLiteral("Referer"), QStringLiteral("https://site.example/")}};
        if (answer.session) result.sessionId = engine->openSession();
        result.subtitlesUrl = answer.subtitlesUrl;
        co_return result;
    }
    QCoro::Task<QList<StreamVariant>> variantsFor(QString id, int) {
        // An id without an entry gives an empty list, not a failure.
        QList<StreamVariant> variants = variantAnswers.value(id);
        co_return variants;
    }
    StreamVariant variant(const QString &sourceId, const QString &url, std::optional<qint64> height, bool session = false) {
        StreamVariant v;
        v.sourceId = sourceId;
        v.label = sourceId;
        v.url = url;
        v.height = height;
        // The session opens as soon as the variant is built, not when it is chosen. A variant the
        // player never receives therefore stays open and fails the closing check.
        if (session) v.sessionId = engine->openSession();
        return v;
    }
    StreamSelectionOutcome outcome(const StreamVariant &v, bool degraded = false) {
        StreamSelectionOutcome o;
        o.variant = v;
        o.degraded = degraded;
        // Names the variant's own session and opens none, so variant and outcome together owe a
        // single close.
        o.sessionId = v.sessionId;
        return o;
    }

    // ---- the session

    TvVideoPlayerScreen movie(QList<PlaybackSource> sources, qint64 tmdbId = 1001) {
        TvVideoPlayerScreen route;
        route.title = QStringLiteral("Harbour Lights");
        route.mediaType = QStringLiteral("movie");
        MediaItem item;
        item.id = tmdbId;
        item.title = route.title;
        route.item = item;
        route.tmdbId = tmdbId;
        route.sources = std::move(sources);
        return route;
    }
    TvVideoPlayerScreen series(QList<PlaybackSource> sources, int episodes, int startIndex = 0) {
        // Starts from movie(), which fills route.item; the media type is then replaced on both the
        // route and the item.
        TvVideoPlayerScreen route = movie(std::move(sources), 2001);
        route.mediaType = QStringLiteral("tv");
        route.item->mediaType = QStringLiteral("tv");
        QList<TvEpisode> list;
        for (int i = 0; i < episodes; ++i) {
            TvEpisode e;
            e.seasonNumber = 1;
            // Numbers start at 1 while startIndex counts from 0: startIndex 2 opens episode 3,
            // "Chapter 3".
            e.episodeNumber = i + 1;
            e.name = QStringLiteral("Chapter %1").arg(i + 1);
            list.append(e);
        }
        route.episodes = list;
        route.initialEpisodeIndex = startIndex;
        return route;
    }

    PlayerSessionServices services() {
        // The callbacks read the fixture's members when they are called, so a test may change
        // subtitleService, anilistAuth or the scripted durations after open().
        PlayerSessionServices s;
        s.container = &app.container;
        s.storage = service.get();
        s.settings = settings.get();
        s.recordHistory = [this](MediaItem item) { return recordHistory(std::move(item)); };
        s.streamProxy = [this] { return proxy; };
        s.subtitles = [this] { return subtitleService; };
        s.createController = [this](const VideoOpenRequest &request) { return players.make(request); };
        s.playlistDuration = [this](QString url, TextMap) { return durationOf(std::move(url)); };
        s.detectContainer = [this](QString url, TextMap) { return containerOf(std::move(url)); };
        s.tmdbSkipTimes = [](qint64, std::optional<int>, std::optional<int>) { return noSkips(); };
        s.animeSkipTimes = [](qint64, int) { return noSkips(); };
        s.findMalIdByTitle = [](QString) { return noId(); };
        s.scrobble.settings = [this] { return settings->state(); };
        s.scrobble.anilistAuth = [this] { return anilistAuth; };
        s.scrobble.findAnilistId = [this](QString) { return anilistIdLookup(); };
        s.scrobble.scrobbleEpisode = [this](qint64 id, int episode, std::optional<int>) {
            return recordScrobble(id, episode);
        };
        s.sourceMemory = &memory;
        s.forcedSelectionSpeed = &forcedSpeed;
        s.playedEpisode = &playedEpisode;
        s.animeAudioMode = &audioMode;
        s.selectorBuilder = [this](int episodeIndex, int height, QList<PlaybackSource> sources, std::optional<QString> label) {
            // Each build is recorded, with a missing label as an empty string, but all builds
            // share the one fake selector, so its script carries over from one to the next.
            selectorBuilds.append({episodeIndex, height, sources, label.value_or(QString())});
            std::shared_ptr<StreamSelector> built = selector;
            return built;
        };
        s.showRaceDialog = [this](FastestStreamDialog dialog) { return runRace(std::move(dialog)); };
        s.deviceLanguage = QStringLiteral("en");
        return s;
    }

    std::shared_ptr<TvVideoPlayerScreenState> open(TvVideoPlayerScreen route) {
        session = TvVideoPlayerScreenState::create(std::move(route), services());
        // Listening starts between create() and start(), so toasts raised while starting are
        // recorded too.
        followToasts();
        session->start();
        settle();
        return session;
    }

    // Runs event loop turns, frames and due timers until `done` holds (real time is needed for the stores'
    // writer thread). The real-time limit only ends a wait that would never end: a busy machine may take
    // seconds over what a quiet one takes in milliseconds.
    template <typename F>
    bool waitUntil(F done, int realMs = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            // The condition is checked before the first turn and after each one; only running out
            // of time gives false.
            if (timer.elapsed() > realMs) return false;
            turn();
        }
        return true;
    }
    void settle(int turns = 30) {
        // A fixed number of turns with no condition, sleeping about 30 × 200 µs = 6 ms by default.
        // For work on another thread, wait for its result with waitUntil().
        for (int i = 0; i < turns; ++i) turn();
    }
    void turn() {
        // One turn handles pending Qt events for up to 5 ms, then a frame, then due timers. Work
        // that one of these queues for an earlier step waits for the next turn.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        app.frames->pumpFrame();
        app.time->flush();
        // Yields real time, so that other threads can get on while this one polls.
        QThread::usleep(200);
    }
    // True once a controller exists and loading is over; it does not look at whether the video is
    // paused.
    bool playing() const { return session && session->controller() && !session->current().isLoading; }

    // Disposes the session and checks the ledger: each session opened was closed once; every controller
    // was disposed.
    void closeAndCheckLedger() {
        // Needs a session from open(). Release held gates first: a held resolve opens its session
        // only when it resumes, which may be after these checks.
        session->dispose();
        settle();
        EXPECT_TRUE(waitUntil([this] { return engine->openSessions().isEmpty(); }))
            << "open: " << engine->openSessions().join(',').toStdString();
        // The wait above shows that each session was closed at least once; an empty fault list
        // adds that none was closed more often.
        EXPECT_EQ(engine->ledgerFaults(), QStringList());
        EXPECT_EQ(players.live(), 0);
        EXPECT_TRUE(proxy->openSessions().isEmpty()) << proxy->openSessions().join(',').toStdString();
    }

    QStringList toasts;  // every toast shown, in order
    void followToasts() {
        m_toastWatch = session->state().listen([this](const PlayerSessionState &before, const PlayerSessionState &after) {
            // Records changes, not state updates: other fields changing under a standing toast add
            // nothing, while the same text shown again after being cleared counts as a second
            // toast.
            if (after.toastMessage && after.toastMessage != before.toastMessage) toasts.append(*after.toastMessage);
        });
    }

    // ---- collaborators' scripts and records

    QCoro::Task<> recordHistory(MediaItem item) {
        historyRecords.append(item.id);
        co_return;
    }
    Gate durationGate;
    Gate probeGate;
    QCoro::Task<std::optional<double>> durationOf(QString url) {
        durationCalls.append(url);
        auto gate = durationGate.wait();
        co_await gate;
        // contains() keeps an unscripted address (no duration) apart from one scripted as 0, since
        // value() alone would give 0 for both.
        std::optional<double> seconds = durations.contains(url) ? std::optional<double>(durations.value(url)) : std::nullopt;
        co_return seconds;
    }
    QCoro::Task<StreamContainerFormat> containerOf(QString url) {
        probed.append(url);
        auto gate = probeGate.wait();
        co_await gate;
        // The probe never identifies a format, so the session has to cope without its help.
        co_return StreamContainerFormat::unknown;
    }
    static QCoro::Task<QList<SkipInterval>> noSkips() { co_return QList<SkipInterval>(); }
    static QCoro::Task<std::optional<qint64>> noId() { co_return std::nullopt; }
    QCoro::Task<std::optional<qint64>> anilistIdLookup() {
        ++anilistLookups;
        std::optional<qint64> id = anilistIdAnswer;
        co_return id;
    }
    QCoro::Task<> recordScrobble(qint64 id, int episode) {
        // Written as id:episode, so id 42 with episode 3 gives "42:3".
        scrobbles.append(QStringLiteral("%1:%2").arg(id).arg(episode));
        co_return;
    }
    QCoro::Task<std::optional<StreamSelectionOutcome>> runRace(FastestStreamDialog dialog) {
        dialogs.append(dialog);
        // Stands in for the dialog by running its selector directly, with a fresh token that
        // nothing here cancels. The dialog is a by-value parameter, so it lives in the coroutine
        // until the race ends.
        auto racing = dialog.selector->select(CancelToken(), {});
        std::optional<StreamSelectionOutcome> won = co_await std::move(racing);
        co_return won;
    }

    struct SelectorBuild {
        int episodeIndex;
        int preferredHeight;
        QList<PlaybackSource> sources;
        QString telemetryLabel;
    };

    std::unique_ptr<SettingsNotifier> settings;
    std::shared_ptr<LedgerEngine> engine;
    std::shared_ptr<StreamProxyService> proxy;
    std::shared_ptr<VidaruSubtitleService> subtitleService;
    std::shared_ptr<FakeStreamSelector> selector;
    FakeVideoPlayers players;
    SessionSourceMemory memory;
    StateHolder<std::optional<StreamSelectionSpeed>> forcedSpeed;
    StateHolder<PlayedEpisodeState> playedEpisode;
    StateHolder<QString> audioMode{QStringLiteral("sub")};
    AniListAuthState anilistAuth;
    std::optional<qint64> anilistIdAnswer;
    int anilistLookups = 0;
    QStringList scrobbles;
    QList<qint64> historyRecords;
    QHash<QString, double> durations;
    QStringList durationCalls;
    QStringList probed;
    QList<SelectorBuild> selectorBuilds;
    QList<FastestStreamDialog> dialogs;
    // Declared after the members that services() passes by pointer, so the fixture lets go of the
    // session before those are destroyed.
    std::shared_ptr<TvVideoPlayerScreenState> session;

private:
    std::map<QString, QList<SourceAnswer>> m_answers;
    Subscription m_toastWatch;
};

} // namespace tavro::app::testing
