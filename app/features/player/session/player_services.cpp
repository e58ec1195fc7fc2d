/*
 * Connects a player session to the application's long-lived objects. makePlayerSessionServices
 * fills one bundle with pointers and closures, and most of the work happens later, when the
 * session calls them. They refer to the objects behind PlayerRun without owning them, so those
 * objects have to outlive the bundle and any task started through it.
 */
#include "features/player/session/player_services.h"

#include "features/player/playback/playback_providers.h"
#include "features/player/playback/stream_checks.h"
#include "features/player/race/fastest_stream_dialog.h"

#include <QLocale>

namespace tavro::app {

namespace {
// Reduces the look-up's AniListIds to the one id scrobbling needs. The title is taken by value so
// that the coroutine owns it while suspended.
QCoro::Task<std::optional<qint64>> anilistIdOf(AniListService &anilist, QString title) {
    auto finding = anilist.findAniListIdsByTitle(std::move(title));
    const AniListIds ids = co_await std::move(finding);
    std::optional<qint64> id = ids.anilistId;
    co_return id;
}
} // namespace

PlayerSessionServices makePlayerSessionServices(const PlayerRun &run) {
    // Capturing these references by reference binds the closures to the objects themselves, not to
    // the local names, so they stay valid after this function returns and after `run` is gone.
    AppContainer &container = run.container;
    HistoryNotifier &history = run.history;
    ContentProviders &content = run.content;
    PlaybackProviders &playback = run.playback;
    AccountProviders &accounts = run.accounts;
    SettingsNotifier &settings = run.settings;
    EngineClientState &engine = run.engine;

    PlayerSessionServices services;
    services.container = &container;
    services.storage = &run.storage;
    services.settings = &settings;
    services.recordHistory = [&history](MediaItem item) { return history.record(std::move(item)); };
    // The provider is asked at each call rather than here, so building the bundle does not read
    // the service.
    services.streamProxy = [&content] { return content.streamProxyService().read(); };
    services.subtitles = [&content] { return content.vidaruSubtitleService().read(); };
    // The video options are copied into the closure, unlike the captured services. Each call makes
    // a new controller, returned under its base type so that the session does not depend on the
    // mpv class.
    services.createController = [&container, video = run.video](const VideoOpenRequest &request) {
        return std::static_pointer_cast<VideoPlayerController>(
            std::make_shared<MpvVideoPlayerController>(request, container.log(), container.timers(), video));
    };
    services.playlistDuration = [&playback](QString url, TextMap headers) {
        return hlsPlaylistDurationSeconds(std::move(url), std::move(headers), playback.streamProbeClient());
    };
    services.detectContainer = [&container](QString url, TextMap headers) {
        return detectStreamContainer(std::move(url), std::move(headers), container.timers());
    };
    // This service is fetched once, while building, and both skip closures share it; `anilist`
    // below is handled the same way for the MAL and AniList look-ups.
    SkipService &skips = playback.skipService();
    services.tmdbSkipTimes = [&skips](qint64 id, std::optional<int> season, std::optional<int> episode) {
        return skips.getTmdbSkipTimes(id, season, episode);
    };
    services.animeSkipTimes = [&skips](qint64 malId, int episode) { return skips.getAnimeSkipTimes(malId, episode); };
    AniListService &anilist = accounts.anilistService();
    services.findMalIdByTitle = [&anilist](QString title) { return anilist.findMalIdByTitle(std::move(title)); };
    // Returns the state at the time of the call, so scrobbling sees a setting changed after the
    // player was opened.
    services.scrobble.settings = [&settings] { return settings.state(); };
    services.scrobble.anilistAuth = [&accounts] { return accounts.anilistAuth().value(); };
    services.scrobble.findAnilistId = [&anilist](QString title) { return anilistIdOf(anilist, std::move(title)); };
    services.scrobble.scrobbleEpisode = [&accounts](qint64 mediaId, int episode, std::optional<int> total) {
        return accounts.anilistList().scrobbleEpisode(mediaId, episode, total);
    };
    services.sourceMemory = &playback.sourceMemory();
    services.forcedSelectionSpeed = &playback.forcedSelectionSpeed();
    services.playedEpisode = &run.playedEpisode;
    services.animeAudioMode = &playback.animeAudioMode();
    // The same holder the session gets as a pointer above, so a speed the session forces there is
    // seen by the builder below.
    StateHolder<std::optional<StreamSelectionSpeed>> &forced = playback.forcedSelectionSpeed();
    services.selectorBuilder = [&container, &settings, &engine, &forced](int episodeIndex, int preferredHeight,
                                                                         QList<PlaybackSource> sources,
                                                                         std::optional<QString> telemetryLabel) {
        StreamSelectorOptions options;
        options.engine = engine.value();
        options.episodeIndex = episodeIndex;
        options.preferredHeight = preferredHeight;
        options.sources = std::move(sources);
        // A forced speed wins over the setting, and clearing it brings the setting back. Both are
        // read when a selector is built, so a change affects the next selector, not one that
        // already exists.
        options.streamSelectionSpeed = forced.value().value_or(settings.state().streamSelectionSpeed);
        options.telemetryLabel = std::move(telemetryLabel);
        return std::make_shared<StreamSelector>(container, std::move(options));
    };
    services.showRaceDialog = [&container](FastestStreamDialog dialog) {
        return openFastestStreamDialog(container, std::move(dialog));
    };
    // Keeps the part before the first underscore: "pt_BR" becomes "pt". A name without an
    // underscore stays whole. It is read once, so a later change of the system language does not
    // reach this bundle.
    services.deviceLanguage = QLocale::system().name().section(QLatin1Char('_'), 0, 0);
    return services;
}

} // namespace tavro::app
