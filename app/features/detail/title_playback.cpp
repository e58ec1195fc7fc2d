/*
 * Turns the title page's launch requests into player routes. A request is copied into
 * EpisodeLaunchParams, playerFor() publishes the episode and builds the route, and open() pushes
 * it on the navigator. playMovie() opens at once, while prepareSeries() and prepareAnime() return
 * a callable, so the caller can still decide not to open. playEpisode() leaves the flow to
 * launchEpisodePlayback() and gives it playerFor() as its builder. The source methods pass the
 * shared context on to the playback layer's builders.
 */
#include "features/detail/title_playback.h"

#include "core/navigation/navigator.h"
#include "features/player/playback/source_builders.h"
#include "features/player/playback/source_identities.h"

namespace tavro::app {

// The played state is kept by reference, so it has to outlive this object.
LaunchingTitlePlayback::LaunchingTitlePlayback(PlaybackContextPtr context, StateHolder<PlayedEpisodeState> &played,
                                               BuildPlayer buildPlayer)
    : m_context(std::move(context)), m_played(played), m_buildPlayer(std::move(buildPlayer)) {}

QList<PlaybackSource> LaunchingTitlePlayback::movieSources(const QList<AsianDramaShow> &dramaMatches, qint64 tmdbId,
                                                           const std::optional<QString> &imdbId) {
    return buildMovieSources(m_context, dramaMatches, tmdbId, imdbId);
}

QList<PlaybackSource> LaunchingTitlePlayback::animeSources(qint64 anilistId, const AnimeEpisodesQuery &query,
                                                           const std::optional<AnimeEpisodesState> &state,
                                                           const QList<TvEpisode> &episodes, std::optional<qint64> malId) {
    return buildAnimeSources(m_context, anilistId, query, state, episodes, malId);
}

std::optional<EpisodeResolver> LaunchingTitlePlayback::animeFallbackResolver(const std::optional<AnimeEpisodesState> &state,
                                                                             std::optional<qint64> malId) {
    return buildArtemisFallbackResolver(m_context, state, malId);
}

QStringList LaunchingTitlePlayback::seriesSourceLabels(bool hasDramaMatches) {
    QStringList labels;
    // The order of the identities is kept, because the page picks a source by its position in this
    // list.
    for (const SourceIdentity &identity : episodeSourceIdentities(m_context, hasDramaMatches)) labels.append(identity.label);
    return labels;
}

PageRoute LaunchingTitlePlayback::playerFor(const EpisodeLaunchParams &params) {
    // The check guards the list access below. With an empty episode list no index passes, so a
    // movie publishes nothing and only gets its route.
    if (params.episodeIndex >= 0 && params.episodeIndex < params.episodes.size()) {
        m_played.set(PlayedEpisode{params.episodeIndex, params.tmdbId.value_or(params.item.id),
                                   params.episodes[params.episodeIndex].seasonNumber});
    }
    return m_buildPlayer(params);
}

QCoro::Task<> LaunchingTitlePlayback::open(EpisodeLaunchParams params) {
    // Without a navigator nothing is published either, since playerFor() comes after this check.
    if (!m_context->navigator) co_return;
    PageRoute route = playerFor(params);
    // The run's player services: the route then plays (the launch plans' own path does the same).
    if (m_context->preparePlayerRoute) m_context->preparePlayerRoute(route);
    // The returned task ends with the push, so code placed after an awaited launch runs only then.
    auto pushing = m_context->navigator->push(std::move(route));
    co_await std::move(pushing);
}

QCoro::Task<> LaunchingTitlePlayback::playMovie(MovieLaunchRequest request) {
    EpisodeLaunchParams params;
    params.title = request.item.title;
    params.mediaType = QStringLiteral("movie");
    params.item = request.item;
    params.sources = request.sources;
    params.tmdbId = request.item.id;
    auto opening = open(std::move(params));
    co_await std::move(opening);
}

QCoro::Task<std::optional<PlayerLaunch>> LaunchingTitlePlayback::prepareSeries(SeriesLaunchRequest request) {
    auto planning = buildPlaybackLaunchPlan(m_context, request.episodes, request.resumePositionMs, request.sourceIndex,
                                            request.episodeNumber, request.item.id);
    const std::optional<PlaybackLaunchPlan> plan = co_await std::move(planning);
    // No plan means no launch; the page answers that with its "no sources" message.
    if (!plan) co_return std::nullopt;
    EpisodeLaunchParams params;
    params.title = request.item.title;
    params.mediaType = QStringLiteral("tv");
    params.item = request.item;
    params.episodes = plan->episodes;
    params.episodeIndex = plan->startEpisodeIndex;
    params.sources = plan->sources;
    params.tmdbId = request.item.id;
    params.initialPositionMs = plan->startPositionMs;
    // The callable owns a copy of the params, and open() takes them by value into its coroutine
    // frame, so the task does not depend on the callable. It does capture this, which must live
    // until the launch has run.
    co_return PlayerLaunch([this, params]() { return open(params); });
}

std::optional<PlayerLaunch> LaunchingTitlePlayback::prepareAnime(AnimeLaunchRequest request) {
    const auto plan = buildAnimePlaybackLaunchPlan(m_context, request.query, request.details, request.item,
                                                   request.sourceIndex);
    if (!plan) return std::nullopt;
    EpisodeLaunchParams params;
    params.title = request.item.title;
    params.mediaType = QStringLiteral("anime");
    params.item = request.item;
    params.episodes = plan->episodes;
    params.episodeIndex = plan->startEpisodeIndex;
    // tmdbId is not set for anime, so playerFor() publishes the item's id. With an empty source
    // list the default of params.sources stays, and the fallback resolver is still handed over.
    if (!plan->sources.isEmpty()) params.sources = plan->sources;
    params.resolver = plan->fallbackResolver;
    params.malId = plan->malId;
    params.totalEpisodes = plan->totalEpisodes;
    params.initialPositionMs = plan->startPositionMs;
    return PlayerLaunch([this, params]() { return open(params); });
}

QCoro::Task<> LaunchingTitlePlayback::playEpisode(EpisodeLaunchRequest request) {
    EpisodeLaunch launch;
    if (request.details.item.mediaType == QLatin1String("anilist")) launch.animeSources = request.sources;
    launch.details = request.details;
    launch.episodeIndex = request.episodeIndex;
    launch.episodes = request.episodes;
    launch.onNoSources = request.onNoSources;
    // Going through playerFor() publishes the episode on this path too, although open() is not
    // used.
    launch.buildPlayer = [this](const EpisodeLaunchParams &params) { return playerFor(params); };
    launch.preferredSourceIndex = request.sourceIndex;
    launch.resolver = request.resolver;
    auto playing = launchEpisodePlayback(m_context, std::move(launch));
    co_await std::move(playing);
}

} // namespace tavro::app
