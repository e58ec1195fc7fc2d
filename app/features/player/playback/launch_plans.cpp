/*
 * Turns details, episodes and saved progress into a list of playback sources and a start point,
 * then opens a player route on them. Two builders return plans without touching the navigator;
 * they yield no plan when nothing could be played. Two launchers push the route: the episode
 * launcher waits until it ends and then runs the caller's callback, while the live launcher pushes
 * and returns at once. All paths that build an ordered list go through the same helper, which puts
 * the preferred source first. The context's hooks are optional, and an unset one counts as having
 * no data.
 */
#include "features/player/playback/launch_plans.h"

#include "core/cancel_token.h"
#include "features/player/playback/source_builders.h"

namespace tavro::app {

namespace {

// Zero and negative positions become no position, so a plan carries either a real resume point of
// at least 1 ms or none.
std::optional<qint64> positionFrom(std::optional<qint64> ms) {
    return ms && *ms >= 1 ? ms : std::nullopt;
}

QList<AsianDramaShow> dramaMatchesOf(const PlaybackContextPtr &context, qint64 tmdbId) {
    return context->presentDramaMatches ? context->presentDramaMatches(tmdbId) : QList<AsianDramaShow>();
}

// A route pushed and not awaited: its end (or the application's) concerns no one.
QCoro::Task<> pushUnawaited(Navigator *navigator, PageRoute route) {
    // Cancellation is the one exception swallowed here, since nobody awaits this task to receive
    // it.
    try {
        auto showing = navigator->push(std::move(route));
        co_await std::move(showing);
    } catch (const CancelledError &) {
    }
}

// Context and launch are taken by value so that the coroutine's own copies outlive the wait for
// the route. Without a navigator or a player builder it ends quietly, and no callback runs.
QCoro::Task<> openPlayer(PlaybackContextPtr context, EpisodeLaunch launch, QString mediaType,
                         std::optional<QList<PlaybackSource>> sources, std::optional<PlaybackSource::Resolve> resolver,
                         std::optional<qint64> tmdbId) {
    EpisodeLaunchParams params;
    params.title = launch.details.item.title;
    params.mediaType = mediaType;
    params.item = launch.details.item;
    params.episodes = launch.episodes;
    params.episodeIndex = launch.episodeIndex;
    params.sources = std::move(sources);
    params.resolver = std::move(resolver);
    params.malId = launch.details.idMal;
    params.tmdbId = tmdbId;
    params.initialPositionMs = launch.initialPositionMs;
    params.totalEpisodes = launch.details.episodes;
    if (!context->navigator || !launch.buildPlayer) co_return;
    PageRoute route = launch.buildPlayer(params);
    // The hook must see the route before the push, because the push moves it away.
    if (context->preparePlayerRoute) context->preparePlayerRoute(route);
    auto showing = context->navigator->push(std::move(route));
    co_await std::move(showing);
    // Reached after the pushed route has ended normally; an exception from the push skips it.
    if (launch.afterPlayback) launch.afterPlayback();
}

} // namespace

QList<PlaybackSource> orderPlaybackSources(QList<PlaybackSource> sources, int preferredIndex) {
    // A move, not a swap: with A, B, C and index 2 the result is C, A, B, so the others keep their
    // order. Index 0, a negative one or one past the end leaves the list as it is.
    if (preferredIndex > 0 && preferredIndex < sources.size()) sources.move(preferredIndex, 0);
    return sources;
}

QCoro::Task<std::optional<PlaybackLaunchPlan>> buildPlaybackLaunchPlan(PlaybackContextPtr context,
                                                                       QList<TvEpisode> episodes,
                                                                       std::optional<qint64> resumePositionMs,
                                                                       std::function<int()> preferredSourceIndex,
                                                                       int episodeNumber, qint64 tmdbId) {
    std::optional<PlaybackLaunchPlan> plan;
    int start = 0;
    // The first episode with the wanted number wins. If none matches, start stays 0, the first
    // episode.
    for (qsizetype i = 0; i < episodes.size(); ++i) {
        if (episodes[i].episodeNumber == episodeNumber) {
            start = int(i);
            break;
        }
    }
    // The sources must be built before the plan is filled, since that step moves the episodes out.
    QList<PlaybackSource> sources = orderPlaybackSources(
        buildEpisodeSources(context, dramaMatchesOf(context, tmdbId), episodes, tmdbId),
        preferredSourceIndex ? preferredSourceIndex() : 0);
    if (sources.isEmpty()) co_return plan;
    plan = PlaybackLaunchPlan{std::move(episodes), start, std::move(sources), positionFrom(resumePositionMs)};
    co_return plan;
}

std::optional<AnimePlaybackLaunchPlan> buildAnimePlaybackLaunchPlan(const PlaybackContextPtr &context,
                                                                    const AnimeEpisodesQuery &episodesQuery,
                                                                    const std::optional<MediaDetails> &details,
                                                                    const MediaItem &item,
                                                                    const std::function<int()> &preferredSourceIndex,
                                                                    bool startOver) {
    std::optional<SeriesProgress> progress;
    // Starting over skips the lookup, so the plan begins at index 0 with no position.
    if (!startOver && context->seriesProgress) progress = context->seriesProgress(QStringLiteral("anime"), item.id);
    const bool film = details && details->format == QStringLiteral("MOVIE");
    int start = 0;
    std::optional<qint64> position;
    // A film ignores saved progress. For a series, progress with episode number 5, index 4 and
    // position 0 gives start 4 and no position, so that episode plays from its beginning.
    if (!film && progress && progress->episodeNumber >= 1) {
        start = progress->episodeIndex;
        position = positionFrom(progress->positionMs);
    }
    const std::optional<AnimeEpisodesState> state =
        context->presentAnimeEpisodes ? context->presentAnimeEpisodes(episodesQuery) : std::nullopt;
    QList<TvEpisode> episodes;
    // A non-empty list in the details wins over the presented state. With neither, the list stays
    // empty, which alone does not prevent a plan.
    if (details && !details->episodeList.isEmpty())
        episodes = details->episodeList;
    else if (state)
        episodes = state->episodes;
    const std::optional<qint64> malId = details ? details->idMal : std::nullopt;
    QList<PlaybackSource> sources =
        orderPlaybackSources(buildAnimeSources(context, item.id, episodesQuery, state, episodes, malId),
                             preferredSourceIndex ? preferredSourceIndex() : 0);
    std::optional<PlaybackSource::Resolve> fallback = buildArtemisFallbackResolver(context, state, malId);
    // A fallback resolver is enough for a plan, so callers must expect one whose source list is
    // empty.
    if (sources.isEmpty() && !fallback) return std::nullopt;
    AnimePlaybackLaunchPlan plan;
    plan.episodes = std::move(episodes);
    plan.startEpisodeIndex = start;
    plan.sources = std::move(sources);
    plan.startPositionMs = position;
    plan.fallbackResolver = std::move(fallback);
    plan.malId = malId;
    plan.totalEpisodes = details ? details->episodes : std::nullopt;
    return plan;
}

QCoro::Task<> launchEpisodePlayback(PlaybackContextPtr context, EpisodeLaunch launch) {
    // This refers into the coroutine's own copy of launch, so it stays valid across the awaits
    // below.
    const MediaItem &item = launch.details.item;
    // The mapped type both picks the branch and is what the player receives.
    const QString mediaType = item.mediaType == QLatin1String("anilist") ? QStringLiteral("anime") : item.mediaType;
    auto noSources = [&launch] {
        if (launch.onNoSources) launch.onNoSources();
    };
    if (mediaType == QLatin1String("anime")) {
        // For anime, a ready list takes precedence and the resolver goes along with it; an empty
        // list counts as none. No TMDB id is passed on this branch.
        if (launch.animeSources && !launch.animeSources->isEmpty()) {
            auto sources = orderPlaybackSources(*launch.animeSources, launch.preferredSourceIndex);
            auto opening = openPlayer(context, launch, mediaType, std::move(sources), launch.resolver, std::nullopt);
            co_await std::move(opening);
        } else if (!launch.resolver) {
            noSources();
        } else {
            auto opening = openPlayer(context, launch, mediaType, std::nullopt, launch.resolver, std::nullopt);
            co_await std::move(opening);
        }
        co_return;
    }
    // For other types the order is reversed: a resolver wins, and sources are built just when
    // there is none. The item's id serves as the TMDB id.
    if (!launch.resolver) {
        QList<PlaybackSource> sources = orderPlaybackSources(
            buildEpisodeSources(context, dramaMatchesOf(context, item.id), launch.episodes, item.id),
            launch.preferredSourceIndex);
        if (sources.isEmpty()) {
            noSources();
            co_return;
        }
        auto opening = openPlayer(context, launch, mediaType, std::move(sources), std::nullopt, item.id);
        co_await std::move(opening);
        co_return;
    }
    auto opening = openPlayer(context, launch, mediaType, std::nullopt, launch.resolver, item.id);
    co_await std::move(opening);
}

void launchPlayback(const PlaybackContextPtr &context, const std::function<QList<PlaybackSource>()> &buildSources,
                    const BuildLivePlayer &buildPlayer, const QString &title, const std::optional<QString> &subtitle,
                    const std::optional<QString> &emptySourcesMessage, const std::optional<QString> &snackBarBackground) {
    if (!context->navigator) return;
    const QList<PlaybackSource> sources = buildSources ? buildSources() : QList<PlaybackSource>();
    // An empty list still opens the player when the caller gave no message for that case; with a
    // message, the snack bar is shown instead.
    if (!sources.isEmpty() || !emptySourcesMessage) {
        if (buildPlayer) {
            PageRoute route = buildPlayer(title, subtitle, QStringLiteral("sports"), sources);
            if (context->preparePlayerRoute) context->preparePlayerRoute(route);
            // Dropping the task does not stop it: a QCoro task starts at once and runs on after
            // its handle is gone.
            [[maybe_unused]] auto pushing = pushUnawaited(context->navigator, std::move(route));
        }
        return;
    }
    context->navigator->showSnackBar(*emptySourcesMessage, snackBarBackground.value_or(QString()),
                                     kEmptySourcesSnackBarMs);
}

} // namespace tavro::app
