/*
 * Runs one playback session, from the list of sources to a playing controller, and recovers when a
 * source fails. start() launches initPlayer, which clears the previous attempt, may race the
 * sources, and hands over to runStartup to resolve, check, prepare and open the stream; an
 * exception there goes to failStartup, which moves to the next source or shows an error. During
 * playback, controller errors and stalls reach handleRuntimeFailure, which launches again or gives
 * up. A start-up takes a new number from m_initGeneration and tests it with isStale after waits,
 * because a newer start-up or dispose() may own the members by then. Results are published through
 * m_state, m_surface and m_playerValue.
 */
#include "features/player/session/player_session.h"

#include "core/async.h"
#include "core/stores/hive_storage_service.h"
#include "core/stores/settings_notifier.h"
#include "features/player/playback/stream_checks.h"
#include "features/player/race/fastest_stream_dialog.h"
#include "features/player/session/player_helpers.h"

#include <QUrl>

namespace tavro::app {

// ------------------------------------------------------------------------------------------ records

ResolvedStream ResolvedStream::from(const PlaybackResolveResult &result) {
    // The values are positional, so their order must follow the field order of ResolvedStream. The
    // last one is the subtitle list, empty here because this kind of result carries at most a
    // single subtitle URL.
    return ResolvedStream{result.url, result.headers, result.sessionId, result.subtitlesUrl, result.malId, {}};
}

ResolvedStream ResolvedStream::from(const DetailedResolveResult &result) {
    // The cast to the base selects the overload above. Without it the call would pick this same
    // overload again and never end.
    ResolvedStream stream = from(static_cast<const PlaybackResolveResult &>(result));
    stream.subtitles = result.subtitles;
    return stream;
}

ResolvedStream ResolvedStream::from(const StreamVariant &variant) {
    return ResolvedStream{variant.url, variant.headers, variant.sessionId, variant.subtitlesUrl, variant.malId,
                          variant.subtitles};
}

namespace {

bool isOneOf(const QString &value, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (value == QLatin1String(name)) return true;
    return false;
}


// Turns a captured exception into log text. The pointer must hold an exception, since rethrowing a
// null one is undefined; both callers pass one they have just caught.
QString errorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Streams whose name tells their container are not probed.
bool hasKnownStreamEnding(const QString &path) {
    static const char *const kEndings[] = {".m3u8", ".mpd", ".mp4", ".m4v", ".mkv", ".webm"};
    for (const char *ending : kEndings)
        if (path.endsWith(QLatin1String(ending))) return true;
    return false;
}

} // namespace

// What one start-up created and learnt, for its final handler.
struct TvVideoPlayerScreenState::Attempt {
    quint64 generation = 0;
    std::shared_ptr<StreamProxyService> proxy;
    std::optional<qint64> startPositionMs;
    InitOptions options;
    AppSettings settings;
    // Sources already counted as failing during this start-up. The resolve loop and failStartup
    // can both report the last source, and the shared set lets recordFailureOncePerEvent recognise
    // the second report.
    std::shared_ptr<QSet<QString>> failures = std::make_shared<QSet<QString>>();
    // Resolution gave a stream; its session, until a prepared stream adopted it.
    bool resolved = false;
    std::optional<QString> resolvedSessionId;
    // Decides who closes the resolved session: while false, failStartup closes it; once true,
    // closing is left to the prepared stream.
    bool sessionAdopted = false;
    bool isHls = false;
    bool isDash = false;
    // The stream plays on through the active stream's proxy session (an audio rendition switch).
    bool reused = false;
    std::shared_ptr<VideoPlayerController> controller;
};

// ------------------------------------------------------------------------------------------ set-up

PlayerSessionPolicy PlayerSessionPolicy::touch() {
    // Builds on the default policy and changes the values below, so a field not named here keeps
    // its default.
    PlayerSessionPolicy policy;
    policy.toastMs = 2000;
    policy.slowConnectionMs = 4000;
    policy.checkContent = false;
    policy.toastOnFallback = false;
    policy.memoryWithoutAutoSelect = false;
    policy.reraceFailedMemory = false;
    policy.audioSwitchReusesSession = false;
    policy.toastOnSourceSwitch = false;
    policy.publishPlayedEpisode = false;
    policy.saveProgressBeforeSwitch = true;
    policy.restartOnSameAudioMode = true;
    policy.reselectNeedsChoice = true;
    return policy;
}

std::shared_ptr<TvVideoPlayerScreenState> TvVideoPlayerScreenState::create(TvVideoPlayerScreen route,
                                                                           PlayerSessionServices services,
                                                                           PlayerSessionPolicy policy) {
    return std::shared_ptr<TvVideoPlayerScreenState>(
        new TvVideoPlayerScreenState(std::move(route), std::move(services), std::move(policy)));
}

TvVideoPlayerScreenState::TvVideoPlayerScreenState(TvVideoPlayerScreen route, PlayerSessionServices services,
                                                   PlayerSessionPolicy policy)
    : m_route(std::move(route)), m_services(std::move(services)), m_policy(std::move(policy)) {
    // Without a tracker maybeScrobbleAnilist returns at once, so other media types never scrobble.
    if (m_route.mediaType == QLatin1String("anime")) m_scrobbler = AnilistScrobbleTracker::forMedia(m_route.item);
    m_currentEpisodeIndex = m_route.initialEpisodeIndex.value_or(0);
    if (m_route.sources && !m_route.sources->isEmpty()) {
        HiveStorageService *storage = m_services.storage;
        // Orders the sources by their recorded failure counts before the first start-up. Without
        // storage each count is 0, so no source is told apart by its history.
        m_sources = demoteFailingSources(*m_route.sources, [storage](const QString &key) {
            return storage ? storage->streamSourceFailures(key) : 0;
        });
    } else if (m_route.resolver) {
        // A route with a bare resolver becomes a list of one source, which lets the rest of the
        // class work on m_sources alone. With neither sources nor resolver the list stays empty
        // and initPlayer reports that no streams are available.
        PlaybackSource fallback;
        fallback.id = QStringLiteral("default");
        fallback.label = QStringLiteral("Default");
        fallback.resolve = *m_route.resolver;
        m_sources.append(std::move(fallback));
    }
    PlayerSessionState initial;
    initial.currentEpisodeIndex = m_currentEpisodeIndex;
    m_state.set(initial);
}

TvVideoPlayerScreenState::~TvVideoPlayerScreenState() { dispose(); }

void TvVideoPlayerScreenState::start() {
    // A second call does nothing, and neither does a call after dispose(). Later restarts go
    // through launch() instead.
    if (m_playbackStarted || !m_mounted) return;
    m_playbackStarted = true;
    std::weak_ptr<TvVideoPlayerScreenState> weak = weak_from_this();
    // The callback holds a weak pointer, so a pending frame does not keep a closed session alive,
    // and it checks m_mounted because the object can outlive dispose().
    m_publishFrame = m_services.container->frames().afterNextFrame([weak] {
        if (auto self = weak.lock(); self && self->m_mounted) self->publishPlayedEpisode();
    });
    InitOptions options;
    options.selectFastestStream = true;
    // The route's position is handed over as an explicit argument, so startPositionFor takes even
    // a 0 as it stands. The saved position is looked up when the route has no value at all.
    launch(m_route.startPositionMs, std::move(options));
}

// Ends the session and may be called repeatedly, as the destructor calls it too. Progress is saved
// first, because that step reads the position from m_controller and scrobbling requires m_mounted
// to be true.
void TvVideoPlayerScreenState::dispose() {
    if (!m_mounted) return;
    // Makes every start-up that is still suspended stale, so on resuming it closes what it opened
    // and does not publish.
    ++m_initGeneration;
    try {
        savePlaybackProgress();
    } catch (...) {
    }
    m_mounted = false;
    if (m_stallWatchdog) m_stallWatchdog->dispose();
    m_toastTimer.cancel();
    m_publishFrame.cancel();
    m_historyFrame.cancel();
    m_focusFrame.cancel();
    // The member is emptied before the controller is disposed, so code reached during disposal no
    // longer finds it through the session.
    disposeController(std::exchange(m_pendingController, nullptr));
    disposeController(std::exchange(m_controller, nullptr));
    m_surface.set(nullptr);
    if (auto stream = std::exchange(m_activeStream, std::nullopt)) {
        // Nothing can wait here, so the stream closes in the background. The optional was emptied
        // first, which leaves this call as the one that closes it.
        fireAndForget(stream->dispose(), log(), QStringLiteral("[PLAYER] close stream"));
    }
}

ui::AppLocalizations TvVideoPlayerScreenState::texts() const {
    return ui::resolveAppLocalizations(m_services.settings ? m_services.settings->state().localeCode : QStringLiteral("en"));
}

// Gives no value when the route has no episode list or the index lies outside it. The index
// therefore need not be valid, and the number helpers below supply defaults.
std::optional<TvEpisode> TvVideoPlayerScreenState::currentEpisode() const {
    if (!m_route.episodes || m_currentEpisodeIndex < 0 || m_currentEpisodeIndex >= m_route.episodes->size())
        return std::nullopt;
    return m_route.episodes->at(m_currentEpisodeIndex);
}

int TvVideoPlayerScreenState::episodeNumber() const {
    const auto episode = currentEpisode();
    // Without an episode entry the zero-based index is turned into a number: index 0 gives episode
    // 1, index 4 gives episode 5.
    return episode ? episode->episodeNumber : m_currentEpisodeIndex + 1;
}

int TvVideoPlayerScreenState::seasonNumber() const {
    const auto episode = currentEpisode();
    return episode ? episode->seasonNumber : 1;
}

QString TvVideoPlayerScreenState::streamSourceCacheKey() const {
    std::optional<QString> itemId;
    if (m_route.item) itemId = QString::number(m_route.item->id);
    // The qualified name reaches the free function; the plain name would find this member, which
    // takes no arguments.
    return tavro::app::streamSourceCacheKey(m_currentEpisodeIndex, itemId, m_route.malId, m_route.mediaType,
                                            m_route.tmdbId);
}

std::optional<qint64> TvVideoPlayerScreenState::mediaId() const {
    // The tmdbId wins over the item's own id. Saving and loading positions both go through this
    // method, so they agree on the key.
    if (m_route.tmdbId) return m_route.tmdbId;
    if (m_route.item) return m_route.item->id;
    return std::nullopt;
}

std::shared_ptr<StreamProxyService> TvVideoPlayerScreenState::proxy() const {
    return m_services.streamProxy ? m_services.streamProxy() : nullptr;
}

QString TvVideoPlayerScreenState::currentSourceId(const QString &fallback) const {
    // The index can legitimately equal the list size, after the resolve loop has skipped trailing
    // sources, so it is checked before use.
    return m_currentSourceIndex >= 0 && m_currentSourceIndex < m_sources.size() ? m_sources.at(m_currentSourceIndex).id
                                                                                 : fallback;
}

// Changes a copy of the state and publishes it in one step. The source index, episode index and
// controller flag are overwritten after the change has run, so a callback cannot make them differ
// from the members.
void TvVideoPlayerScreenState::setState(const std::function<void(PlayerSessionState &)> &change) {
    PlayerSessionState next = m_state.value();
    change(next);
    next.currentSourceIndex = m_currentSourceIndex;
    next.currentEpisodeIndex = m_currentEpisodeIndex;
    next.hasController = bool(m_controller);
    m_state.set(std::move(next));
}

// A controller that is still starting takes precedence over a running one, so the surface exists
// while it initializes. Call this after each change to either member, or the view keeps the old
// controller.
void TvVideoPlayerScreenState::setSurface() { m_surface.set(m_pendingController ? m_pendingController : m_controller); }

void TvVideoPlayerScreenState::resetControlsTimer() {
    if (m_hooks.resetControlsTimer) m_hooks.resetControlsTimer();
}

void TvVideoPlayerScreenState::focusAfterFrame() {
    std::weak_ptr<TvVideoPlayerScreenState> weak = weak_from_this();
    m_focusFrame = m_services.container->frames().afterNextFrame([weak] {
        auto self = weak.lock();
        if (self && self->m_mounted && self->m_hooks.focus) self->m_hooks.focus();
    });
}

void TvVideoPlayerScreenState::disposeController(const std::shared_ptr<VideoPlayerController> &controller) {
    if (!controller) return;
    Subscription none;
    // The listener subscription is handed over only when it belongs to this controller. For any
    // other controller an empty one goes along, so disposing a stale controller does not detach
    // the listener of the current one.
    disposeVideoController(controller, controller == m_listened.lock() ? m_controllerListener : none);
}

void TvVideoPlayerScreenState::publishPlayedEpisode() {
    const auto id = mediaId();
    const auto episode = currentEpisode();
    // Needs a media id, a real episode entry, a receiver and a policy that allows it. A session
    // without an episode list therefore publishes nothing.
    if (!id || !episode || !m_services.playedEpisode || !m_policy.publishPlayedEpisode) return;
    m_services.playedEpisode->set(PlayedEpisode{m_currentEpisodeIndex, *id, episode->seasonNumber});
}

void TvVideoPlayerScreenState::showToast(const QString &text, std::optional<int> durationMs) {
    // The earlier timer is stopped first; otherwise it would clear the new text too soon. With a
    // 2000 ms toast replaced after 1500 ms, the new one would vanish after 500 ms.
    m_toastTimer.cancel();
    setState([&](PlayerSessionState &s) { s.toastMessage = text; });
    std::weak_ptr<TvVideoPlayerScreenState> weak = weak_from_this();
    m_toastTimer = m_services.container->timers().singleShot(durationMs.value_or(m_policy.toastMs), [weak] {
        auto self = weak.lock();
        if (self && self->m_mounted) self->setState([](PlayerSessionState &s) { s.toastMessage.reset(); });
    });
}

void TvVideoPlayerScreenState::updatePopup(PlayerPopupState popup) {
    setState([&](PlayerSessionState &s) { s.popup = std::move(popup); });
}

void TvVideoPlayerScreenState::launch(std::optional<qint64> startPositionMs, InitOptions options) {
    // The coroutine runs at once up to its first suspension, so by the time this returns the
    // loading state is already published and the generation has moved on. Callers depend on this
    // when they show a toast afterwards.
    fireAndForget(initPlayer(startPositionMs, std::move(options)), log(), QStringLiteral("[PLAYER] start-up"));
}

// ------------------------------------------------------------------------------------------ start-up

QCoro::Task<> TvVideoPlayerScreenState::initPlayer(std::optional<qint64> startArgument, InitOptions options) {
    // Keeps the session alive while the coroutine is suspended, since the caller does not hold the
    // task.
    auto self = shared_from_this();
    auto attempt = std::make_shared<Attempt>();
    // From here on every earlier start-up is stale. This comes before the members are touched, so
    // that an older coroutine resuming later leaves them alone.
    attempt->generation = ++m_initGeneration;
    attempt->proxy = proxy();
    attempt->options = options;
    const quint64 generation = attempt->generation;
    if (!m_stallWatchdog) {
        m_stallWatchdog = std::make_unique<StallWatchdog>(makeStallAction());
    }
    // A stall timer from the previous attempt must not fire into this one; a new start-up may take
    // long without being a stall of the old stream.
    m_stallWatchdog->cancel();
    log().debug(QStringLiteral("[PLAYER] init gen=%1 sources=%2 index=%3 fallback=%4 fastest=%5 reselect=%6 source=%7")
                    .arg(generation)
                    .arg(m_sources.size())
                    .arg(m_currentSourceIndex)
                    .arg(boolText(options.isFallback), boolText(options.selectFastestStream),
                         boolText(options.isReselect), currentSourceId(QStringLiteral("none"))));

    // A fallback continues an ongoing recovery, so it keeps the tracker's record of what was
    // already tried. Clearing it there would let the same recovery step be chosen over and over.
    if (!options.isFallback) {
        m_recoveryTracker.reset();
        m_selectionFromMemory = false;
    }
    // A forced reselection keeps the count and speed that restartWithFastestSelection has just
    // set. Any other start-up clears both, which allows one forced reselection again.
    if (!options.isReselect) {
        m_forcedReselectCount = 0;
        if (m_services.forcedSelectionSpeed) m_services.forcedSelectionSpeed->set(std::nullopt);
    }

    PlayerSessionState loading = m_state.value();
    loading.isLoading = true;
    loading.errorMessage.reset();
    loading.popup = PlayerPopupState{};
    loading.subtitleTracks.clear();
    loading.selectedSubtitle.reset();
    // An audio switch that reuses the proxy session keeps the track list and the stored playlist,
    // because they still describe the stream that plays on.
    if (!options.reuseActiveProxySession) {
        loading.audioTracks.clear();
        loading.selectedAudioTrackIndex = 0;
        m_masterPlaylistBody.reset();
        m_masterPlaylistUri.reset();
        m_masterPlaylistUrl.reset();
    }
    // Start-up removes any toast, so a message about this start-up has to be shown after launch(),
    // not before.
    loading.toastMessage.reset();
    loading.skipIntervals.clear();
    m_toastTimer.cancel();
    publishLoading(std::move(loading));

    if (m_route.mediaType != QLatin1String("sports") && m_route.item) scheduleHistoryRecord();

    attempt->startPositionMs = startPositionFor(startArgument);

    // Both controllers go before the stream they read from is closed. The surface is updated right
    // after, so the view lets go of them too.
    disposeController(std::exchange(m_pendingController, nullptr));
    disposeController(std::exchange(m_controller, nullptr));
    setSurface();
    if (!options.reuseActiveProxySession) {
        if (auto stream = std::exchange(m_activeStream, std::nullopt)) {
            // Waits for the old stream to close before anything new is resolved. The member is
            // already empty, so a start-up that overtakes this one during the wait does not close
            // the stream a second time.
            auto disposing = stream->dispose();
            co_await std::move(disposing);
        }
    }

    if (isStale(generation)) co_return;
    if (m_sources.isEmpty()) {
        PlayerSessionState empty = m_state.value();
        empty.isLoading = false;
        empty.errorMessage = texts().playerNoStreamsAvailable();
        publishLoading(std::move(empty));
        co_return;
    }

    // A snapshot for the whole attempt: a setting changed during start-up does not alter the
    // subtitle choice halfway through.
    attempt->settings = m_services.settings ? m_services.settings->state() : AppSettings();
    // The race is for fresh starts and reselections. A fallback has to go on from the current
    // source index, and a preselected stream has already been chosen.
    if (options.selectFastestStream && !options.isFallback && !options.preselected) {
        std::optional<ResolvedStream> choice;
        try {
            auto choosing = resolveFastestStream(generation, attempt->settings, options.isReselect);
            choice = co_await std::move(choosing);
        } catch (const std::exception &error) {
            // A failed race is not fatal. Without a choice, runStartup tries the sources one after
            // another from the current index.
            log().debug(QStringLiteral("[PLAYER] stream choice failed: ") + QString::fromUtf8(error.what()));
        }
        if (isStale(generation)) {
            // The race may have opened a proxy session for its winner. Nobody will play it now, so
            // it is closed here.
            if (choice) {
                auto closing = closeDiscardedSession(attempt->proxy, choice->sessionId);
                co_await std::move(closing);
            }
            co_return;
        }
        if (choice) attempt->options.preselected = std::move(choice);
    }

    // The exception is carried out of the handler because co_await is not allowed inside a catch
    // block, and failStartup has to be awaited.
    std::exception_ptr failure;
    try {
        auto running = runStartup(attempt);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        auto failing = failStartup(attempt, failure);
        co_await std::move(failing);
    }
}

std::optional<qint64> TvVideoPlayerScreenState::startPositionFor(std::optional<qint64> argument) const {
    // An argument always wins, including 0, which means the beginning. With no argument the order
    // is a positive route position, then the saved position, then none; sports never uses the last
    // two.
    if (argument) return argument;
    if (m_route.mediaType == QLatin1String("sports")) return std::nullopt;
    if (m_route.startPositionMs && *m_route.startPositionMs > 0) return m_route.startPositionMs;
    const auto id = mediaId();
    if (!id || !m_services.storage) return std::nullopt;
    const bool tv = m_route.mediaType == QLatin1String("tv");
    const bool episodic = tv || m_route.mediaType == QLatin1String("anime");
    // The season is part of the key for "tv" only, the episode for "tv" and "anime".
    // savePlaybackProgress builds its key the same way, and changing one side alone would lose
    // saved positions.
    const qint64 saved = m_services.storage->getSavedPositionMs(*id, m_route.mediaType,
                                                                tv ? std::optional<int>(seasonNumber()) : std::nullopt,
                                                                episodic ? std::optional<int>(episodeNumber()) : std::nullopt);
    if (saved < 1) return std::nullopt;
    return saved;
}

// Publishes a state the caller has already prepared, with the same three fields forced as in
// setState. Despite the name it also publishes finished and failed states. The caller must not
// suspend between copying m_state and this call, or changes made meanwhile are overwritten.
void TvVideoPlayerScreenState::publishLoading(PlayerSessionState next) {
    next.currentSourceIndex = m_currentSourceIndex;
    next.currentEpisodeIndex = m_currentEpisodeIndex;
    next.hasController = bool(m_controller);
    m_state.set(std::move(next));
}

void TvVideoPlayerScreenState::scheduleHistoryRecord() {
    std::weak_ptr<TvVideoPlayerScreenState> weak = weak_from_this();
    m_historyFrame = m_services.container->frames().afterNextFrame([weak] {
        auto self = weak.lock();
        // All conditions are tested when the frame arrives, not when it was requested, because the
        // session may have been closed in between.
        if (!self || !self->m_mounted || !self->m_route.item || !self->m_services.recordHistory) return;
        fireAndForget(self->m_services.recordHistory(*self->m_route.item), self->log(),
                      QStringLiteral("[PLAYER] record history"));
    });
}

std::function<void()> TvVideoPlayerScreenState::makeStallAction() {
    // The watchdog belongs to the session, so a strong pointer in its action would make the two
    // keep each other alive.
    std::weak_ptr<TvVideoPlayerScreenState> weak = weak_from_this();
    return [weak] {
        if (auto self = weak.lock(); self && self->m_mounted) self->handleRuntimeFailure();
    };
}

void TvVideoPlayerScreenState::setCurrentSourceIndex(int index) {
    m_currentSourceIndex = index;
    publishLoading(m_state.value());
}

// The source is taken by value, since the coroutine can outlast a reference into m_sources. A
// detailed resolver is preferred because its result brings a subtitle list, and a source with
// neither resolver throws.
QCoro::Task<std::optional<ResolvedStream>> TvVideoPlayerScreenState::resolveSource(PlaybackSource source,
                                                                                   int episodeIndex) {
    if (source.resolveDetailed) {
        auto resolving = source.resolveDetailed(episodeIndex);
        const DetailedResolveResult result = co_await std::move(resolving);
        co_return ResolvedStream::from(result);
    }
    if (!source.resolve) throw SourceUnavailableError();
    auto resolving = source.resolve(episodeIndex);
    const PlaybackResolveResult result = co_await std::move(resolving);
    co_return ResolvedStream::from(result);
}

QCoro::Task<> TvVideoPlayerScreenState::runStartup(std::shared_ptr<Attempt> attempt) {
    auto self = shared_from_this();
    const quint64 generation = attempt->generation;
    // Refers into the attempt, which this frame keeps alive, so it also shows the preselected
    // stream that initPlayer added later.
    const InitOptions &options = attempt->options;
    const ui::AppLocalizations strings = texts();

    // Resolution.
    ResolvedStream resolved;
    QString resolvedSourceId;
    if (options.preselected) {
        // The resolved stream comes from one of three places: the race winner, the active stream
        // for an audio switch, or the loop below. The first two leave the source index as it is.
        resolved = *options.preselected;
        resolvedSourceId = currentSourceId(QStringLiteral("default"));
    } else if (options.reuseActiveProxySession && m_activeStream) {
        resolved.url = m_activeStream->url;
        resolved.headers = m_activeStream->headers;
        resolvedSourceId = currentSourceId(QStringLiteral("default"));
    } else {
        std::exception_ptr lastFailure;
        bool found = false;
        // Tries sources from the current index on. With three sources where index 0 fails and
        // index 1 is marked as wrong content, the index goes 0, 1, 2 and the third one is
        // resolved. When the last one fails, the index stays on it, so failStartup finds no next
        // source and shows the error.
        while (m_currentSourceIndex >= 0 && m_currentSourceIndex < m_sources.size()) {
            // A copy, because the entry is still needed after the suspensions below.
            const PlaybackSource source = m_sources.at(m_currentSourceIndex);
            if (m_wrongContentSourceIds.contains(source.id)) {
                setCurrentSourceIndex(m_currentSourceIndex + 1);
                continue;
            }
            std::optional<ResolvedStream> result;
            std::exception_ptr error;
            try {
                auto resolving = resolveSource(source, m_currentEpisodeIndex);
                result = co_await std::move(resolving);
            } catch (...) {
                error = std::current_exception();
            }
            if (result) {
                // The source answered too late. Its session has no other owner, so it is closed
                // before leaving.
                if (isStale(generation)) {
                    auto closing = closeDiscardedSession(attempt->proxy, result->sessionId);
                    co_await std::move(closing);
                    co_return;
                }
                resolved = std::move(*result);
                resolvedSourceId = source.id;
                found = true;
                break;
            }
            if (isStale(generation)) co_return;
            log().debug(QStringLiteral("[PLAYER] resolve failed source=") + source.id + QStringLiteral(" error=") +
                        errorText(error));
            // The failed source is dropped from memory and counted before the index moves, while
            // it is still the one that was tried.
            forgetRememberedSourceIfMatched(source);
            auto recording = recordFailure(attempt->failures, source);
            co_await std::move(recording);
            // The write may have let a newer start-up take over: it owns the source index now.
            if (isStale(generation)) co_return;
            lastFailure = error;
            // When a remembered source fails, trying its neighbours in order is skipped in favour
            // of a new race. This happens on a normal start with at least two sources and no
            // forced reselection so far, which prevents a loop of races.
            if (m_policy.reraceFailedMemory && m_selectionFromMemory && !options.isFallback && !options.isReselect && m_sources.size() >= 2 &&
                mediaCategoryFor(m_route.mediaType) && m_forcedReselectCount < 1) {
                restartWithFastestSelection(attempt->startPositionMs.value_or(0));
                // launch() has already made this attempt stale, so a plain return is enough;
                // throwing would bring in failStartup.
                co_return;
            }
            if (m_currentSourceIndex + 1 < m_sources.size()) {
                setCurrentSourceIndex(m_currentSourceIndex + 1);
                if (m_mounted && m_policy.toastOnFallback) showToast(strings.playerFallbackNextSource());
                continue;
            }
            break;
        }
        if (!found) {
            // The last real error is more useful than the general one, which is left for the case
            // where all remaining sources were skipped and none was tried.
            if (lastFailure) std::rethrow_exception(lastFailure);
            throw std::runtime_error(strings.playerFailedToResolveStream().toStdString());
        }
    }
    if (!resolved.malId) resolved.malId = m_route.malId;
    // From this point an exception has a session to clean up, so the attempt is told before any
    // further step can throw.
    attempt->resolved = true;
    attempt->resolvedSessionId = resolved.sessionId;

    if (isStale(generation)) {
        auto closing = closeDiscardedSession(attempt->proxy, resolved.sessionId);
        co_await std::move(closing);
        co_return;
    }

    // Content check.
    bool looksRight = true;
    if (m_policy.checkContent) {
        auto checking = runtimeLooksRight(resolved.url, resolved.headers);
        looksRight = co_await std::move(checking);
    }
    if (!looksRight) {
        // Throwing takes the normal failure path: the session is closed, the source is counted and
        // the next one is launched. runtimeLooksRight has already marked the source, so later
        // resolve loops skip it.
        throw std::runtime_error(
            (QStringLiteral("Source ") + resolvedSourceId + QStringLiteral(" served content that is not this title"))
                .toStdString());
    }

    // Subtitles that came with the stream.
    QList<SubtitleTrack> subtitles = resolved.subtitles;
    // A lone subtitle URL is used only when no track list came with the stream. It is entered as
    // English; source "default" yields the id "default_0", and the format is srt if the URL
    // contains ".srt" anywhere, vtt otherwise.
    if (subtitles.isEmpty() && resolved.subtitlesUrl && !resolved.subtitlesUrl->isEmpty()) {
        SubtitleTrack track;
        track.id = resolvedSourceId + QStringLiteral("_0");
        track.source = resolvedSourceId;
        track.language = QStringLiteral("english");
        track.label = QStringLiteral("English");
        track.url = *resolved.subtitlesUrl;
        track.format = resolved.subtitlesUrl->toLower().contains(QLatin1String(".srt")) ? QStringLiteral("srt")
                                                                                       : QStringLiteral("vtt");
        track.referer = resolved.headers.value(QStringLiteral("Referer"));
        // A missing header reads as an empty string. It becomes "no referer", so that an empty one
        // is not taken for a real value.
        if (track.referer->isEmpty()) track.referer.reset();
        subtitles.append(track);
    }

    if (isStale(generation)) {
        auto closing = closeDiscardedSession(attempt->proxy, resolved.sessionId);
        co_await std::move(closing);
        co_return;
    }
    std::optional<SubtitleTrack> picked;
    if (!subtitles.isEmpty()) {
        PlayerSessionState withTracks = m_state.value();
        // The tracks are listed even when subtitles are switched off, so the viewer can still
        // choose one; the setting governs the automatic pick alone.
        withTracks.subtitleTracks = VidaruSubtitleService::groupTracksByLanguage(subtitles);
        if (attempt->settings.subtitlesEnabled) picked = pickSubtitleTrack(withTracks.subtitleTracks, attempt->settings);
        if (picked) withTracks.selectedSubtitle = picked;
        publishLoading(std::move(withTracks));
    }

    if (isStale(generation)) {
        auto closing = closeDiscardedSession(attempt->proxy, resolved.sessionId);
        co_await std::move(closing);
        co_return;
    }
    // Runs alongside and is not awaited, so a slow lookup of skip times does not delay playback.
    startSkipIntervals(generation, resolved.malId);

    // Container and preparation.
    auto preparing = prepareStream(attempt, resolved);
    PreparedPlayableStream prepared = co_await std::move(preparing);
    const bool reused = attempt->reused;

    // Only an HLS playlist transform consumes the requested audio track. For other streams it is
    // dropped here, or it would apply to a later, unrelated playlist.
    if (!attempt->isHls) m_pendingAudioTrackIndex.reset();
    if (isStale(generation)) {
        // A reused stream is the session's active one, so a stale attempt must leave it open. A
        // newly prepared one has no other owner yet and is closed.
        if (!reused) {
            auto disposing = prepared.dispose();
            co_await std::move(disposing);
        }
        co_return;
    }
    // The session owns the stream from here on: failStartup, the next start-up or dispose() closes
    // it.
    m_activeStream = prepared;
    const QUrl preparedUrl(prepared.url);
    log().debug(QStringLiteral("[PLAYER] resolved source=%1 host=%2 path=%3 hls=%4 dash=%5 headers=%6")
                    .arg(resolvedSourceId, preparedUrl.host().isEmpty() ? QStringLiteral("?") : preparedUrl.host(),
                         preparedUrl.path().isEmpty() ? QStringLiteral("?") : preparedUrl.path(),
                         boolText(attempt->isHls), boolText(attempt->isDash), prepared.headers.keys().join(u',')));

    // The controller.
    VideoOpenRequest request;
    request.url = prepared.url;
    request.headers = prepared.headers;
    if (attempt->startPositionMs && *attempt->startPositionMs > 0) request.startPositionMs = attempt->startPositionMs;
    const QString lowerUrl = prepared.url.toLower();
    // isHls stays false for types that prepareStream does not classify, such as "anime", so the
    // URL is looked at as well. An anime URL containing ".m3u8" and played without a proxy still
    // gets the HLS hint. Sports gets it whatever the URL looks like.
    if (attempt->isHls || lowerUrl.contains(QLatin1String(".m3u8")) || m_route.mediaType == QLatin1String("sports")) {
        request.formatHint = VideoFormatHint::hls;
    } else if (attempt->isDash || lowerUrl.contains(QLatin1String(".mpd"))) {
        request.formatHint = VideoFormatHint::dash;
    }
    std::shared_ptr<VideoPlayerController> controller = m_services.createController(request);
    attempt->controller = controller;
    // Registered before the first wait, so dispose() or a newer start-up can reach the controller
    // while it is still opening.
    m_pendingController = controller;
    setSurface();
    // Captions load in parallel with initialize() and set themselves on the controller when they
    // arrive.
    if (picked) startCaptionLoad(controller, *picked);

    auto initializing = controller->initialize();
    co_await std::move(initializing);
    log().debug(QStringLiteral("[PLAYER] initialized duration=%1 size=%2x%3")
                    .arg(formatDuration(controller->current().durationMs))
                    .arg(controller->current().width)
                    .arg(controller->current().height));
    if (isStale(generation)) {
        abandonController(controller);
        co_return;
    }

    const std::optional<qint64> start = attempt->startPositionMs;
    // Without a positive start the position is set to 0 explicitly, except for sports, which keeps
    // the position the stream opens at.
    if (!start || *start <= 0) {
        if (m_route.mediaType != QLatin1String("sports")) {
            auto seeking = controller->seekTo(0);
            co_await std::move(seeking);
        }
    } else {
        auto seeking = controller->seekTo(*start);
        co_await std::move(seeking);
    }
    if (isStale(generation)) {
        abandonController(controller);
        co_return;
    }
    // Attached before play(), but videoPlayerListener ignores values until m_controller is set, so
    // an error during start-up does not trigger a second recovery.
    attachListener(controller);
    auto playing = controller->play();
    co_await std::move(playing);
    if (isStale(generation)) {
        abandonController(controller);
        co_return;
    }

    // The controller moves from pending to current before the state is published, so the state
    // that ends loading also reports a controller.
    m_controller = controller;
    m_pendingController.reset();
    setSurface();
    PlayerSessionState playingState = m_state.value();
    playingState.isLoading = false;
    publishLoading(std::move(playingState));
    // The listener has dropped the values seen so far, so the current one is copied by hand.
    // Otherwise the controls would have no data until the next change.
    m_playerValue.set(controller->current());
    resetControlsTimer();
    focusAfterFrame();

    const QString &type = m_route.mediaType;
    // Catalogue subtitles need an id to search with: a tmdbId for films and series, the item or a
    // malId for anime. The search runs in the background after playback has begun.
    if ((isOneOf(type, {"movie", "tv", "asian_drama"}) && m_route.tmdbId) ||
        (type == QLatin1String("anime") && (m_route.item || m_route.malId))) {
        fireAndForget(fetchAndAutoSelectVidaruSubtitles(generation, seasonNumber(), episodeNumber()), log(),
                      QStringLiteral("[PLAYER] catalogue subtitles"));
    }
}

void TvVideoPlayerScreenState::abandonController(const std::shared_ptr<VideoPlayerController> &controller) {
    disposeController(controller);
    // The pending slot may already hold a newer start-up's controller, which must stay. The slot
    // and surface change only if they still belong to this one.
    if (m_pendingController == controller) {
        m_pendingController.reset();
        setSurface();
    }
}

void TvVideoPlayerScreenState::attachListener(const std::shared_ptr<VideoPlayerController> &controller) {
    std::weak_ptr<TvVideoPlayerScreenState> weak = weak_from_this();
    // Remembers whose subscription m_controllerListener is, which disposeController needs. The
    // reference is weak, so it does not extend the controller's life.
    m_listened = controller;
    m_controllerListener = controller->value().listen([weak](const VideoPlayerValue &, const VideoPlayerValue &next) {
        if (auto self = weak.lock()) self->videoPlayerListener(next);
    });
}

// Cleans up in order: the controller, then a session nobody adopted, then the active stream. After
// that it moves to the next source, or publishes the error when there is none. An overtaken
// attempt still closes its own resources but changes nothing on screen.
QCoro::Task<> TvVideoPlayerScreenState::failStartup(std::shared_ptr<Attempt> attempt, std::exception_ptr failure) {
    auto self = shared_from_this();
    const quint64 generation = attempt->generation;
    log().debug(QStringLiteral("[PLAYER] init failed gen=%1 mounted=%2 source=%3 error=%4")
                    .arg(generation)
                    .arg(boolText(m_mounted), currentSourceId(QStringLiteral("none")), errorText(failure)));
    if (attempt->controller) abandonController(attempt->controller);
    // A session that a prepared stream adopted is that stream's to close.
    if (attempt->resolved && !attempt->sessionAdopted) {
        auto closing = closeDiscardedSession(attempt->proxy, attempt->resolvedSessionId);
        co_await std::move(closing);
    }
    // The active stream may belong to a newer start-up by now, so it is closed only while this
    // attempt is the newest.
    if (generation == m_initGeneration) {
        if (auto stream = std::exchange(m_activeStream, std::nullopt)) {
            auto disposing = stream->dispose();
            co_await std::move(disposing);
        }
    }
    if (isStale(generation)) co_return;
    // The index can be past the end when the resolve loop skipped the remaining sources. There is
    // then nothing to count, and the error is shown.
    if (m_currentSourceIndex >= 0 && m_currentSourceIndex < m_sources.size()) {
        const PlaybackSource source = m_sources.at(m_currentSourceIndex);
        forgetRememberedSourceIfMatched(source);
        auto recording = recordFailure(attempt->failures, source);
        co_await std::move(recording);
        if (isStale(generation)) co_return;
    }
    if (m_currentSourceIndex + 1 < m_sources.size()) {
        setCurrentSourceIndex(m_currentSourceIndex + 1);
        // Told before the launch, because a fallback start-up keeps the tracker and a later
        // runtime error has to know that a fallback was used.
        m_recoveryTracker.markFallbackUsed();
        InitOptions fallback;
        fallback.isFallback = true;
        // Passes on the position already worked out, so the next source starts at the same place.
        // The toast follows, since start-up would clear it.
        launch(attempt->startPositionMs, std::move(fallback));
        if (m_policy.toastOnFallback) showToast(texts().playerFallbackNextSource());
        co_return;
    }
    PlayerSessionState failed = m_state.value();
    failed.isLoading = false;
    failed.errorMessage = texts().playerVideoPlaybackFailed();
    publishLoading(std::move(failed));
}

QCoro::Task<PreparedPlayableStream> TvVideoPlayerScreenState::prepareStream(std::shared_ptr<Attempt> attempt,
                                                                            ResolvedStream resolved) {
    const bool reuse = attempt->options.reuseActiveProxySession && m_activeStream;
    attempt->reused = reuse;
    const QUrl url(resolved.url);
    const QString path = url.isValid() ? url.path().toLower() : QString();
    // Container detection applies to these types and only with an item. For others isHls and
    // isDash stay false unless the stream is reused, and with a proxy they take the session or the
    // MP4 route.
    const bool eligible = isOneOf(m_route.mediaType, {"movie", "tv", "asian_drama"}) && m_route.item.has_value();
    const bool known = hasKnownStreamEnding(path);
    StreamContainerFormat container = StreamContainerFormat::unknown;
    // Probed only when the path does not tell the container: "/v/master.m3u8" is settled by name,
    // "/v/12345" is not.
    if (!reuse && eligible && !known && m_services.detectContainer) {
        auto detecting = m_services.detectContainer(resolved.url, resolved.headers);
        container = co_await std::move(detecting);
    }
    // Reuse counts as HLS, so runStartup keeps the requested audio track for it.
    attempt->isHls = reuse || (eligible && (path.endsWith(QLatin1String(".m3u8")) || container == StreamContainerFormat::hls));
    attempt->isDash = !reuse && eligible && (path.endsWith(QLatin1String(".mpd")) || container == StreamContainerFormat::dash);

    if (reuse) co_return *m_activeStream;
    const std::shared_ptr<StreamProxyService> &proxy = attempt->proxy;
    const bool hasSession = resolved.sessionId && !resolved.sessionId->isEmpty();
    // Without a proxy the player opens the resolved address directly with its own headers.
    if (!proxy) co_return PreparedPlayableStream(resolved.url, resolved.headers);
    if (hasSession && !attempt->isHls) {
        // Ownership of the session passes to the returned stream, so failStartup no longer closes
        // it.
        attempt->sessionAdopted = true;
        co_return proxy->adoptEngineSession(resolved.url, resolved.headers, *resolved.sessionId);
    }
    if (attempt->isHls) {
        auto preparing = proxy->prepareHlsStream(resolved.url, resolved.headers, makeTransform(attempt->generation, resolved.url),
                                                 hasSession ? resolved.sessionId : std::nullopt);
        PreparedPlayableStream stream = co_await std::move(preparing);
        // Set only after preparation has succeeded. If it throws, the flag is still false and
        // failStartup closes the session.
        attempt->sessionAdopted = hasSession;
        co_return stream;
    }
    if (attempt->isDash) co_return PreparedPlayableStream(resolved.url, resolved.headers);
    auto preparing = proxy->prepareMp4Stream(resolved.url, resolved.headers);
    PreparedPlayableStream stream = co_await std::move(preparing);
    co_return stream;
}

// The proxy may call this long after the session is gone, so it holds a weak pointer. Without a
// session the playlist is still usable: its URIs are only made absolute, and no audio track is
// chosen.
StreamProxyService::Transform TvVideoPlayerScreenState::makeTransform(quint64 generation, QString url) {
    std::weak_ptr<TvVideoPlayerScreenState> weak = weak_from_this();
    return [weak, generation, url](const QString &text) -> QString {
        auto self = weak.lock();
        if (!self) return absolutizeHlsUris(text, url);
        return self->transformMasterPlaylist(text, url, generation);
    };
}

QString TvVideoPlayerScreenState::transformMasterPlaylist(const QString &text, const QString &url, quint64 generation) {
    const AppSettings settings = m_services.settings ? m_services.settings->state() : AppSettings();
    std::optional<QString> originalLanguage;
    if (m_route.item) originalLanguage = m_route.item->originalLanguage;
    const QStringList preferred = preferredAudioLanguages(settings.localeCode, originalLanguage, m_services.deviceLanguage);
    const QList<HlsAudioTrack> tracks = parseHlsAudioTracks(text);
    const QString masterUri = QUrl(url).toString();
    // Taken and cleared in one step, so a requested track applies to a single playlist.
    const std::optional<int> pending = std::exchange(m_pendingAudioTrackIndex, std::nullopt);
    int index = 0;
    // A request within range wins. With three tracks, a request for 2 selects index 2, while 3 is
    // out of range and the preferred languages decide, with 0 if none fits. The clamp below keeps
    // the result inside the list.
    if (pending && *pending >= 0 && *pending < tracks.size()) index = *pending;
    else index = chooseInitialHlsAudioTrackIndex(tracks, preferred).value_or(0);
    const int selected = tracks.isEmpty() ? 0 : std::clamp(index, 0, int(tracks.size()) - 1);
    // Only the newest start-up may change what the screen shows.
    if (!isStale(generation)) {
        if (m_policy.audioSwitchReusesSession) {
            m_masterPlaylistBody = text;
            m_masterPlaylistUri = masterUri;
            m_masterPlaylistUrl = url;
        }
        PlayerSessionState next = m_state.value();
        next.audioTracks = tracks;
        next.selectedAudioTrackIndex = selected;
        publishLoading(std::move(next));
    }
    // With at least two tracks the playlist is rewritten to the selected index, so the sound
    // matches the state published above. With fewer it is rewritten by language, and if no rewrite
    // results, the URIs are at least made absolute.
    std::optional<QString> rewritten = tracks.size() >= 2 ? rewriteHlsAudioAtIndex(text, selected, masterUri)
                                                           : rewriteHlsAudio(text, preferred, masterUri);
    return rewritten ? *rewritten : absolutizeHlsUris(text, masterUri);
}

// Rejects a stream only on clear evidence. An unknown expected runtime, a URL without ".m3u8", no
// measuring service or a failed measurement all count as right, because the source might be fine.
QCoro::Task<bool> TvVideoPlayerScreenState::runtimeLooksRight(QString url, TextMap headers) {
    auto self = shared_from_this();
    const int runtime = m_route.runtimeMinutes.value_or(0);
    if (runtime <= 0 || !url.toLower().contains(QLatin1String(".m3u8")) || !m_services.playlistDuration) co_return true;
    auto measuring = m_services.playlistDuration(url, headers);
    const std::optional<double> seconds = co_await std::move(measuring);
    if (!seconds || *seconds <= 0 || runtimeMatchesStream(runtime, *seconds)) co_return true;
    // The mark outlives this attempt, so later resolve loops skip the source without measuring
    // again. In the log line below, 5400 seconds appear as 90 minutes.
    m_wrongContentSourceIds.insert(currentSourceId(QString()));
    log().debug(QStringLiteral("[PLAYER] wrong content source=%1 stream=%2min expected=%3min")
                    .arg(currentSourceId(QStringLiteral("?")))
                    .arg(qRound64(*seconds / 60.0))
                    .arg(runtime));
    co_return false;
}

QCoro::Task<> TvVideoPlayerScreenState::closeDiscardedSession(std::shared_ptr<StreamProxyService> proxy,
                                                              std::optional<QString> sessionId) {
    if (!sessionId || sessionId->isEmpty() || !proxy) co_return;
    // A session the active stream plays through must stay open, even if another attempt that
    // referred to it is being discarded.
    if (m_activeStream && m_activeStream->sessionId == sessionId) co_return;
    auto closing = proxy->closeSessionQuietly(*sessionId);
    co_await std::move(closing);
}

void TvVideoPlayerScreenState::forgetRememberedSourceIfMatched(const PlaybackSource &source) {
    if (!m_services.sourceMemory || !m_services.storage) return;
    tavro::app::forgetRememberedSourceIfMatched(streamSourceCacheKey(), m_route.mediaType, *m_services.sourceMemory,
                                                *m_services.storage, source, log());
}

// Without storage nothing is counted. The set is shared with the attempt, so repeated calls for
// one start-up work on the same record.
QCoro::Task<> TvVideoPlayerScreenState::recordFailure(std::shared_ptr<QSet<QString>> attemptFailures,
                                                      PlaybackSource source) {
    if (!m_services.storage) co_return;
    auto recording = recordFailureOncePerEvent(std::move(attemptFailures), std::move(source), failureRecorder());
    co_await std::move(recording);
}

std::function<QCoro::Task<>(QString)> TvVideoPlayerScreenState::failureRecorder() const {
    HiveStorageService *storage = m_services.storage;
    // Captures the storage pointer rather than the session, so a write can finish after the
    // session has gone. The storage itself must outlive it.
    return [storage](QString key) { return storage->recordStreamSourceFailure(std::move(key)); };
}

namespace {
// A free coroutine with its arguments by value, so it depends neither on the session nor on the
// caller's variables. The weak target lets the controller go away during the download.
QCoro::Task<> loadCaptionInto(std::shared_ptr<VidaruSubtitleService> service, SubtitleTrack track, qint64 offsetMs,
                              std::weak_ptr<VideoPlayerController> target, bool keepOnFailure) {
    std::shared_ptr<const CaptionFile> file;
    try {
        // A missing service takes the same path as a failed download, so both follow
        // keepOnFailure.
        if (!service) throw std::runtime_error("no subtitle service");
        // The offset is converted from milliseconds to microseconds: 250 ms is passed as 250000.
        auto fetching = service->fetchClosedCaptionFile(track, offsetMs * 1000);
        file = co_await std::move(fetching);
    } catch (...) {
        // Leaves the captions already shown in place; otherwise the empty file set below replaces
        // them.
        if (keepOnFailure) co_return;
        // A caption file that cannot be had shows no captions; playback goes on.
        file = std::make_shared<ParsedCaptionFile>(QList<Caption>());
    }
    auto controller = target.lock();
    if (controller && !controller->isDisposed()) controller->setClosedCaptionFile(std::move(file));
}
} // namespace

void TvVideoPlayerScreenState::startCaptionLoad(std::shared_ptr<VideoPlayerController> controller, SubtitleTrack track,
                                                bool keepOnFailure) {
    auto service = m_services.subtitles ? m_services.subtitles() : nullptr;
    // The offset is read when the load starts. Changing it later does not affect a load under way.
    fireAndForget(loadCaptionInto(std::move(service), std::move(track), m_state.value().subtitleOffsetMs, controller,
                                  keepOnFailure),
                  log(), QStringLiteral("[PLAYER] captions"));
}

void TvVideoPlayerScreenState::startSkipIntervals(quint64 generation, std::optional<qint64> malId) {
    std::weak_ptr<TvVideoPlayerScreenState> weak = weak_from_this();
    SkipLookup lookup;
    lookup.mediaType = m_route.mediaType;
    lookup.title = m_route.title;
    lookup.tmdbId = m_route.tmdbId;
    lookup.malId = malId;
    lookup.seasonNumber = seasonNumber();
    lookup.episodeNumber = episodeNumber();
    lookup.settings = m_services.settings ? m_services.settings->state() : AppSettings();
    lookup.tmdbSkipTimes = m_services.tmdbSkipTimes;
    lookup.animeSkipTimes = m_services.animeSkipTimes;
    lookup.findMalIdByTitle = m_services.findMalIdByTitle;
    // Lets the lookup find out between its steps whether the start-up it works for is still the
    // newest, so intervals of an earlier episode can be dropped.
    lookup.isCurrent = [weak, generation] {
        auto self = weak.lock();
        return self && !self->isStale(generation);
    };
    lookup.deliver = [weak](QList<SkipInterval> intervals) {
        if (auto self = weak.lock()) self->setState([&](PlayerSessionState &s) { s.skipIntervals = std::move(intervals); });
    };
    fireAndForget(loadSkipIntervals(std::move(lookup)), log(), QStringLiteral("[PLAYER] skip times"));
}

// ------------------------------------------------------------------------------------------ recovery

void TvVideoPlayerScreenState::videoPlayerListener(const VideoPlayerValue &value) {
    // m_controller is empty during start-up, so this reacts to the running controller alone.
    // Start-up failures arrive as exceptions in initPlayer instead.
    if (!m_mounted || !m_controller) return;
    m_playerValue.set(value);
    // Recovery sets isLoading before launch() returns, so further error values in the meantime do
    // not start another one. The description is read below only after hasError has confirmed an
    // error.
    if (m_state.value().isLoading || !value.hasError()) return;
    log().debug(QStringLiteral("[PLAYER] runtime error source=") + currentSourceId(QStringLiteral("none")) +
                QStringLiteral(" error=") + *value.errorDescription);
    handleRuntimeFailure();
}

// Shared by controller errors and the stall watchdog. It prefers a new race if a remembered source
// failed; otherwise the recovery tracker picks the next source, another try of this one, or the
// error message.
void TvVideoPlayerScreenState::handleRuntimeFailure() {
    if (m_stallWatchdog) m_stallWatchdog->cancel();
    if (m_policy.reraceFailedMemory && currentSourceIsRemembered() && canForceReselect()) {
        restartWithFastestSelection(0);
        return;
    }
    const ui::AppLocalizations strings = texts();
    switch (m_recoveryTracker.decide(m_currentSourceIndex + 1 < m_sources.size())) {
    case PlaybackRecovery::fallbackSource: {
        setCurrentSourceIndex(m_currentSourceIndex + 1);
        InitOptions fallback;
        fallback.isFallback = true;
        // No position is passed, so startPositionFor takes it from the route or from the saved
        // progress.
        launch(std::nullopt, std::move(fallback));
        if (m_policy.toastOnFallback) showToast(strings.playerFallbackNextSource());
        break;
    }
    case PlaybackRecovery::retrySource: {
        InitOptions retry;
        // A retry keeps the source index but is also marked as a fallback; otherwise start-up
        // would reset the tracker and forget that the retry was spent.
        retry.isFallback = true;
        launch(std::nullopt, std::move(retry));
        break;
    }
    case PlaybackRecovery::surfaceError:
        if (m_currentSourceIndex >= 0 && m_currentSourceIndex < m_sources.size()) {
            const PlaybackSource &source = m_sources.at(m_currentSourceIndex);
            forgetRememberedSourceIfMatched(source);
            // Counted directly rather than through recordFailure, because no start-up attempt, and
            // so no set of earlier failures, is at hand here.
            if (m_services.storage)
                fireAndForget(m_services.storage->recordStreamSourceFailure(source.memoryKey()), log(),
                              QStringLiteral("[PLAYER] record failure"));
        }
        setState([&](PlayerSessionState &s) {
            s.isLoading = false;
            s.errorMessage = strings.playerPlaybackFailedRetry();
        });
        break;
    }
}

// False for a media type without a category, an empty memory or an index outside the list, so the
// caller need not check these itself.
bool TvVideoPlayerScreenState::currentSourceIsRemembered() const {
    const auto category = mediaCategoryFor(m_route.mediaType);
    if (!category || !m_services.sourceMemory) return false;
    if (m_currentSourceIndex < 0 || m_currentSourceIndex >= m_sources.size()) return false;
    const auto remembered = m_services.sourceMemory->remembered(category);
    return remembered && sourceMatches(m_sources.at(m_currentSourceIndex), *remembered);
}

bool TvVideoPlayerScreenState::canForceReselect() const {
    // With one source a race has nothing to choose from. The counter allows one forced
    // reselection: it goes from 0 to 1, and 1 < 1 is false.
    return m_sources.size() >= 2 && mediaCategoryFor(m_route.mediaType) && m_forcedReselectCount < 1;
}

void TvVideoPlayerScreenState::restartWithFastestSelection(qint64 startPositionMs) {
    const auto category = mediaCategoryFor(m_route.mediaType);
    // The memory is cleared before the launch, so the source that just failed is not chosen again
    // because it was remembered.
    if (category && m_services.sourceMemory) m_services.sourceMemory->forget(category);
    m_selectionFromMemory = false;
    ++m_forcedReselectCount;
    if (m_services.forcedSelectionSpeed) m_services.forcedSelectionSpeed->set(StreamSelectionSpeed::thorough);
    InitOptions options;
    options.selectFastestStream = true;
    // Without this flag initPlayer would reset the counter and the speed set just above.
    options.isReselect = true;
    launch(startPositionMs, std::move(options));
    if (m_mounted) showToast(texts().playerReselectingFastest());
}

// ------------------------------------------------------------------------------------------ progress

void TvVideoPlayerScreenState::savePlaybackProgress() {
    if (m_route.mediaType == QLatin1String("sports") || !m_services.storage) return;
    const auto id = mediaId();
    if (!id) return;
    // Without a controller the duration is 0 and nothing is saved, so an earlier saved position is
    // not overwritten while a stream is still opening.
    const qint64 positionMs = m_controller ? m_controller->current().positionMs : 0;
    const qint64 durationMs = m_controller ? m_controller->current().durationMs : 0;
    if (durationMs <= 0) return;
    maybeScrobbleAnilist(positionMs, durationMs);
    const bool tv = m_route.mediaType == QLatin1String("tv");
    const bool episodic = tv || m_route.mediaType == QLatin1String("anime");
    fireAndForget(m_services.storage->savePlaybackPosition(m_route.mediaType, *id, positionMs, durationMs,
                                                           tv ? std::optional<int>(seasonNumber()) : std::nullopt,
                                                           episodic ? std::optional<int>(episodeNumber()) : std::nullopt),
                  log(), QStringLiteral("[PLAYER] save position"));
    // Episodes also record where in the series the viewer is, including the list index, besides
    // the position within the episode.
    if (episodic) {
        SeriesProgress progress;
        progress.seasonNumber = seasonNumber();
        progress.episodeNumber = episodeNumber();
        progress.episodeIndex = m_currentEpisodeIndex;
        progress.positionMs = positionMs;
        progress.durationMs = durationMs;
        fireAndForget(m_services.storage->saveSeriesProgress(m_route.mediaType, *id, progress), log(),
                      QStringLiteral("[PLAYER] save series progress"));
    }
}

void TvVideoPlayerScreenState::maybeScrobbleAnilist(qint64 positionMs, qint64 durationMs) {
    // Requires m_mounted, which is why dispose() saves progress before clearing that flag.
    if (!m_scrobbler || !m_mounted || !m_services.scrobble.settings || !m_services.scrobble.anilistAuth) return;
    fireAndForget(scrobbleAnimePlayback(m_services.scrobble, durationMs, episodeNumber(), positionMs, m_route.title,
                                        m_route.totalEpisodes, m_scrobbler),
                  log(), QStringLiteral("[PLAYER] scrobble"));
}

// ------------------------------------------------------------------------------------------ controls

void TvVideoPlayerScreenState::togglePlayPause() {
    if (!m_controller) return;
    // Follows the controller's own report rather than a separate flag, so it stays right when
    // playback was changed elsewhere.
    if (m_controller->current().isPlaying) pause();
    else play();
}

void TvVideoPlayerScreenState::play() {
    if (m_controller) fireAndForget(m_controller->play(), log(), QStringLiteral("[PLAYER] play"));
}

void TvVideoPlayerScreenState::pause() {
    if (m_controller) fireAndForget(m_controller->pause(), log(), QStringLiteral("[PLAYER] pause"));
}

void TvVideoPlayerScreenState::seekTo(qint64 positionMs) {
    // A step back past the beginning is raised to 0: at 4000 ms, going back 10000 ms gives -6000
    // and seeks to 0. There is no upper limit here.
    if (m_controller) fireAndForget(m_controller->seekTo(std::max<qint64>(0, positionMs)), log(), QStringLiteral("[PLAYER] seek"));
}

} // namespace tavro::app
