#pragma once
// The television player's session: the route's arguments (TvVideoPlayerScreen) and the state that owns
// one playback session (TvVideoPlayerScreenState): the title's ordered sources, the current source and
// episode, the prepared stream (with its engine proxy session) and the video controller that plays it.
//
// Start-up (`initPlayer`) turns the current source into a playing controller: the stream choice
// (remembered source, stored preferred source, or the fastest-stream race), resolution with the walk to
// the next source, the content check, subtitles and skip times, HLS preparation through the engine's
// loopback proxy, the controller's initialisation, the seek to the start position and play. Every
// start-up takes a new generation; after each wait it checks that it is still the newest and that the
// screen is still open, and a start-up that was overtaken releases exactly what it created (its
// controller, its prepared stream, a session id nobody adopted) and ends silently. Every engine proxy
// session the session receives is closed exactly once or handed over.
//
// Around it: recovery from failures while playing (one fall-back to the next source, one retry, then
// the error), the source memories, progress saving and AniList scrobbling, and the user's operations
// (source, resolution, audio rendition, anime audio mode, episode, re-selection, retry, subtitles) that
// the heads-up display calls.
//
// The state lives in shared ownership (make it with `create`): a coroutine in flight keeps it alive, and
// after `dispose()` it changes nothing on screen any more. Everything runs on the UI thread.
//
//   auto session = TvVideoPlayerScreenState::create(route, services);
//   session->start();                            // the first start-up (once)
//   session->state().listen(...);                // PlayerSessionState: loading, error, tracks, toast …
//   session->playerValue().listen(...);          // position, duration, playing
//   session->switchSource(2);
//   session->dispose();                          // the screen closes: progress saved, sessions closed

#include "content/playback_source.h"
#include "content/subtitle_service.h"
#include "core/anilist/anilist_auth.h"
#include "core/app_container.h"
#include "core/models/app_settings.h"
#include "core/models/media_models.h"
#include "core/models/played_episode.h"
#include "core/state_holder.h"
#include "features/player/playback/skip_service.h"
#include "features/player/playback/source_identities.h"
#include "features/player/race/stream_selector.h"
#include "features/player/session/anilist_scrobble.h"
#include "features/player/playback/source_memory.h"
#include "features/player/video/video_player_controller.h"
#include "tavro_engine/hls_audio.h"
#include "tavro_engine/stream_proxy_service.h"
#include "ui/l10n/app_localizations.h"

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

class HiveStorageService;
class SettingsNotifier;
struct FastestStreamDialog;

// The player route's arguments.
struct TvVideoPlayerScreen {
    QString title;
    // The second line of live items (league, channel group).
    std::optional<QString> subtitle;
    // "movie", "tv", "anime", "asian_drama" or "sports" (IPTV channels and sports events).
    QString mediaType;
    std::optional<MediaItem> item;
    std::optional<QList<TvEpisode>> episodes;
    std::optional<int> initialEpisodeIndex;
    std::optional<qint64> startPositionMs;
    // Used only when `sources` is absent or empty: a single source "Default".
    std::optional<PlaybackSource::Resolve> resolver;
    std::optional<QList<PlaybackSource>> sources;
    std::optional<qint64> malId;
    std::optional<qint64> tmdbId;
    // The title's runtime (the content check); the anime's episode count (scrobbling).
    std::optional<int> runtimeMinutes;
    std::optional<int> totalEpisodes;
};

// A stream a source resolved (its subtitle list empty for a plain resolve).
struct ResolvedStream {
    QString url;
    TextMap headers;
    std::optional<QString> sessionId;
    std::optional<QString> subtitlesUrl;
    std::optional<qint64> malId;
    QList<SubtitleTrack> subtitles;

    static ResolvedStream from(const PlaybackResolveResult &result);
    static ResolvedStream from(const DetailedResolveResult &result);
    static ResolvedStream from(const StreamVariant &variant);
};

// The option popup's state that the session resets (the heads-up display owns the popup).
struct PlayerPopupState {
    bool open = false;
    int focusedOptionIndex = 0;
    std::optional<QString> subtitleLanguage;
    friend bool operator==(const PlayerPopupState &, const PlayerPopupState &) = default;
};

// What the screen shows of the session, published on every change.
struct PlayerSessionState {
    bool isLoading = true;
    std::optional<QString> errorMessage;
    int currentSourceIndex = 0;
    int currentEpisodeIndex = 0;
    // A controller plays (the picture and the player's value are live).
    bool hasController = false;
    QList<SubtitleTrack> subtitleTracks;
    std::optional<SubtitleTrack> selectedSubtitle;
    qint64 subtitleOffsetMs = 0;
    QList<HlsAudioTrack> audioTracks;
    int selectedAudioTrackIndex = 0;
    std::optional<QString> toastMessage;
    PlayerPopupState popup;
    QList<SkipInterval> skipIntervals;
    friend bool operator==(const PlayerSessionState &, const PlayerSessionState &) = default;
};

// How a player variant runs the session. The television player uses the defaults; the touch-layout player
// (`touch()`) differs in the points below. Each flag is read where its behaviour branches and nowhere else.
struct PlayerSessionPolicy {
    // How long a toast shows, and the slow-connection notice after a degraded race.
    int toastMs = 2500;
    int slowConnectionMs = 2500;
    // A resolved HLS stream's length is checked against the title's runtime; a source that serves
    // another title is passed over (and left out of the race) for the rest of the session.
    bool checkContent = true;
    // A toast when a failing source hands over to the next one.
    bool toastOnFallback = true;
    // The remembered and the stored preferred source are tried (and a remembered source opens the race)
    // also while the setting `autoSelectFastestStream` is off.
    bool memoryWithoutAutoSelect = true;
    // A remembered source that fails (at start-up or while playing) restarts once with a thorough race.
    bool reraceFailedMemory = true;
    // An audio rendition switch writes the kept master playlist into the stream's proxy session; without
    // it the stream is prepared anew with the chosen rendition (and no copy of the playlist is kept).
    bool audioSwitchReusesSession = true;
    // A manual source switch confirms with a toast.
    bool toastOnSourceSwitch = true;
    // The episode that plays is published for the title page.
    bool publishPlayedEpisode = true;
    // The position is saved before a restart for an episode, quality or audio rendition.
    bool saveProgressBeforeSwitch = false;
    // Choosing the anime audio mode that already plays restarts playback too.
    bool restartOnSameAudioMode = false;
    // The re-selection runs only for a media type with a media category and at least 2 sources.
    bool reselectNeedsChoice = false;

    static PlayerSessionPolicy television() { return {}; }
    static PlayerSessionPolicy touch();
};

// Everything the session reads of the application. `fromRun` builds the real set (player_services.h);
// tests fill in fakes.
struct PlayerSessionServices {
    AppContainer *container = nullptr;
    HiveStorageService *storage = nullptr;
    SettingsNotifier *settings = nullptr;
    // Records the title in the watch history.
    std::function<QCoro::Task<>(MediaItem)> recordHistory;
    std::function<std::shared_ptr<StreamProxyService>()> streamProxy;
    std::function<std::shared_ptr<VidaruSubtitleService>()> subtitles;
    std::function<std::shared_ptr<VideoPlayerController>(const VideoOpenRequest &)> createController;
    // The content check's playlist length (nothing: no evidence) and the container probe of a URL whose
    // name does not tell.
    std::function<QCoro::Task<std::optional<double>>(QString url, TextMap headers)> playlistDuration;
    std::function<QCoro::Task<StreamContainerFormat>(QString url, TextMap headers)> detectContainer;
    // Skip times and the AniList look-ups.
    std::function<QCoro::Task<QList<SkipInterval>>(qint64, std::optional<int>, std::optional<int>)> tmdbSkipTimes;
    std::function<QCoro::Task<QList<SkipInterval>>(qint64, int)> animeSkipTimes;
    std::function<QCoro::Task<std::optional<qint64>>(QString title)> findMalIdByTitle;
    ScrobbleServices scrobble;
    // The run's memories and shared states.
    SessionSourceMemory *sourceMemory = nullptr;
    StateHolder<std::optional<StreamSelectionSpeed>> *forcedSelectionSpeed = nullptr;
    StateHolder<PlayedEpisodeState> *playedEpisode = nullptr;
    StateHolder<QString> *animeAudioMode = nullptr;
    // The race: a selector per choice, and the dialog that runs a race and answers its outcome.
    StreamSelectorBuilder selectorBuilder;
    std::function<QCoro::Task<std::optional<StreamSelectionOutcome>>(FastestStreamDialog)> showRaceDialog;
    // The device's language code ("en", "vi" …) for the audio rendition choice.
    QString deviceLanguage;
};

// The one player state of a route (the heads-up display and the page's view model call it).
class TvVideoPlayerScreenState : public std::enable_shared_from_this<TvVideoPlayerScreenState> {
public:
    static constexpr int kToastMs = 2500;

    static std::shared_ptr<TvVideoPlayerScreenState> create(TvVideoPlayerScreen route, PlayerSessionServices services,
                                                            PlayerSessionPolicy policy = {});
    ~TvVideoPlayerScreenState();
    TvVideoPlayerScreenState(const TvVideoPlayerScreenState &) = delete;
    TvVideoPlayerScreenState &operator=(const TvVideoPlayerScreenState &) = delete;

    // The first start-up (later calls do nothing).
    void start();
    // The screen closes: progress saved, start-ups made stale, controllers disposed, the stream's engine
    // session closed. Idempotent.
    void dispose();
    bool mounted() const { return m_mounted; }

    const TvVideoPlayerScreen &route() const { return m_route; }
    const PlayerSessionPolicy &policy() const { return m_policy; }
    const QList<PlaybackSource> &sources() const { return m_sources; }
    StateHolder<PlayerSessionState> &state() { return m_state; }
    const PlayerSessionState &current() const { return m_state.value(); }
    // The player's value (`_playerValueNotifier`): follows the controller once it plays.
    StateHolder<VideoPlayerValue> &playerValue() { return m_playerValue; }
    // The controller that plays, or none.
    const std::shared_ptr<VideoPlayerController> &controller() const { return m_controller; }
    // What the picture shows: the controller being started (its surface must exist before it loads),
    // else the one that plays.
    StateHolder<std::shared_ptr<VideoPlayerController>> &surface() { return m_surface; }
    const std::optional<PreparedPlayableStream> &activeStream() const { return m_activeStream; }
    const std::shared_ptr<AnilistScrobbleTracker> &scrobbler() const { return m_scrobbler; }
    const QSet<QString> &wrongContentSourceIds() const { return m_wrongContentSourceIds; }
    ui::AppLocalizations texts() const;

    std::optional<TvEpisode> currentEpisode() const;
    int episodeNumber() const;
    int seasonNumber() const;
    // "<mediaType>:<title id>:<episode index>" of what plays now.
    QString streamSourceCacheKey() const;
    // The media id of progress and the played episode: the TMDB id, else the item's id.
    std::optional<qint64> mediaId() const;

    // Operations of the screen.
    void togglePlayPause();
    void play();
    void pause();
    void seekTo(qint64 positionMs);
    void switchSource(int index);
    QCoro::Task<> switchResolution(int height);
    QCoro::Task<> switchHlsAudioTrack(int index);
    void switchAnimeAudioMode(const QString &mode);
    void switchEpisode(int index);
    void playNextEpisode();
    QCoro::Task<> reselectFastestStream(qint64 positionMs, bool wasPlaying);
    void retryPlayback();
    QCoro::Task<> applySubtitleTrack(std::optional<SubtitleTrack> track, bool saveToStorage = true);
    // The subtitle delay, in whole half seconds (the heads-up display's nudges): captions of the active
    // track are fetched again with it.
    void setSubtitleOffset(qint64 offsetMs);
    // Writes the position (and the series progress) and maybe scrobbles; starts the writes, waits for none.
    void savePlaybackProgress();
    // A toast for the policy's time (2500 ms on television), or `durationMs`; a newer one replaces it.
    void showToast(const QString &text, std::optional<int> durationMs = std::nullopt);
    // The heads-up display's popup state (it owns it; the session only closes it).
    void updatePopup(PlayerPopupState popup);

    // What the heads-up display does after the session's actions; empty by default.
    struct Hooks {
        std::function<void()> resetControlsTimer;
        std::function<void()> focus;
    };
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

private:
    struct InitOptions {
        bool isFallback = false;
        bool isReselect = false;
        std::optional<ResolvedStream> preselected;
        bool reuseActiveProxySession = false;
        bool selectFastestStream = false;
    };
    // Where a start-up stands, for its final handler.
    struct Attempt;

    TvVideoPlayerScreenState(TvVideoPlayerScreen route, PlayerSessionServices services, PlayerSessionPolicy policy);

    QCoro::Task<> initPlayer(std::optional<qint64> startPositionMs, InitOptions options);
    // Steps after the stream choice; failures reach the final handler (failStartup).
    QCoro::Task<> runStartup(std::shared_ptr<Attempt> attempt);
    QCoro::Task<> failStartup(std::shared_ptr<Attempt> attempt, std::exception_ptr failure);
    // Starts a start-up without waiting for it.
    void launch(std::optional<qint64> startPositionMs, InitOptions options);
    std::optional<qint64> startPositionFor(std::optional<qint64> argument) const;
    QCoro::Task<std::optional<ResolvedStream>> resolveSource(PlaybackSource source, int episodeIndex);
    QCoro::Task<PreparedPlayableStream> prepareStream(std::shared_ptr<Attempt> attempt, ResolvedStream resolved);
    StreamProxyService::Transform makeTransform(quint64 generation, QString url);
    QString transformMasterPlaylist(const QString &text, const QString &url, quint64 generation);
    QCoro::Task<bool> runtimeLooksRight(QString url, TextMap headers);
    QCoro::Task<> closeDiscardedSession(std::shared_ptr<StreamProxyService> proxy, std::optional<QString> sessionId);
    void forgetRememberedSourceIfMatched(const PlaybackSource &source);
    QCoro::Task<> recordFailure(std::shared_ptr<QSet<QString>> attemptFailures, PlaybackSource source);
    std::function<QCoro::Task<>(QString)> failureRecorder() const;
    bool isStale(quint64 generation) const { return generation != m_initGeneration || !m_mounted; }
    // Hands the track's captions (with the current delay) to `controller` when they arrive; a failure gives
    // it an empty file, or with `keepOnFailure` leaves what it shows.
    void startCaptionLoad(std::shared_ptr<VideoPlayerController> controller, SubtitleTrack track,
                          bool keepOnFailure = false);
    void startSkipIntervals(quint64 generation, std::optional<qint64> malId);
    QCoro::Task<> fetchAndAutoSelectVidaruSubtitles(quint64 generation, int seasonNumber, int episodeNumber);
    void attachListener(const std::shared_ptr<VideoPlayerController> &controller);
    // A controller this start-up created and will not show: disposed, and no longer pending.
    void abandonController(const std::shared_ptr<VideoPlayerController> &controller);
    void scheduleHistoryRecord();
    std::function<void()> makeStallAction();

    // Stream choice.
    QCoro::Task<std::optional<ResolvedStream>> resolveFastestStream(quint64 generation, AppSettings settings,
                                                                    bool isReselect);
    std::shared_ptr<StreamSelector> buildSelector(const AppSettings &settings);
    // Closes the proxy sessions of `variants` (each once), except `keep`.
    QCoro::Task<> closeVariantSessions(QList<StreamVariant> variants, std::optional<QString> keep);
    QCoro::Task<std::optional<StreamSelectionOutcome>> showFastestStreamDialog(std::shared_ptr<StreamSelector> selector);
    std::optional<QString> dialogBackdropUrl() const;
    std::optional<QString> dialogMediaSubtitle() const;
    bool hasVariantSource() const;

    // Recovery.
    void videoPlayerListener(const VideoPlayerValue &value);
    void handleRuntimeFailure();
    bool currentSourceIsRemembered() const;
    bool canForceReselect() const;
    void restartWithFastestSelection(qint64 startPositionMs);

    void maybeScrobbleAnilist(qint64 positionMs, qint64 durationMs);
    void publishPlayedEpisode();
    void disposeController(const std::shared_ptr<VideoPlayerController> &controller);
    void setSurface();
    void resetControlsTimer();
    void focusAfterFrame();
    void setState(const std::function<void(PlayerSessionState &)> &change);
    // Publishes `next` with the session's indices and controller presence.
    void publishLoading(PlayerSessionState next);
    void setCurrentSourceIndex(int index);
    std::shared_ptr<StreamProxyService> proxy() const;
    QString currentSourceId(const QString &fallback) const;
    const Logger &log() const { return m_services.container->log(); }

    TvVideoPlayerScreen m_route;
    PlayerSessionServices m_services;
    PlayerSessionPolicy m_policy;
    QList<PlaybackSource> m_sources;
    int m_currentSourceIndex = 0;
    int m_currentEpisodeIndex = 0;
    quint64 m_initGeneration = 0;
    bool m_mounted = true;
    bool m_playbackStarted = false;
    std::shared_ptr<VideoPlayerController> m_controller;
    std::shared_ptr<VideoPlayerController> m_pendingController;
    // The runtime listener and the controller it listens to.
    Subscription m_controllerListener;
    std::weak_ptr<VideoPlayerController> m_listened;
    std::optional<PreparedPlayableStream> m_activeStream;
    std::optional<int> m_pendingAudioTrackIndex;
    std::optional<QString> m_masterPlaylistBody;
    std::optional<QString> m_masterPlaylistUri;
    std::optional<QString> m_masterPlaylistUrl;
    QSet<QString> m_wrongContentSourceIds;
    PlaybackRecoveryTracker m_recoveryTracker;
    bool m_selectionFromMemory = false;
    int m_forcedReselectCount = 0;
    std::shared_ptr<AnilistScrobbleTracker> m_scrobbler;
    std::unique_ptr<StallWatchdog> m_stallWatchdog;
    StateHolder<PlayerSessionState> m_state;
    StateHolder<VideoPlayerValue> m_playerValue;
    StateHolder<std::shared_ptr<VideoPlayerController>> m_surface;
    Hooks m_hooks;
    TimerHandle m_toastTimer;
    TimerHandle m_publishFrame;
    TimerHandle m_historyFrame;
    TimerHandle m_focusFrame;
};

} // namespace tavro::app
