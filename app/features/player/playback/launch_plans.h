#pragma once
// Launch plans and the playback launchers: what the player plays (episodes, the first episode, where to
// resume, the ordered sources) and how every screen opens it. A launcher ends by pushing the one player
// route on the container's navigator; its caller says how the route is built from the launcher's values
// (`BuildPlayer`; playerRoute() below is the player route of this build).
//
//   // the title screen, series: plan, then play
//   auto planning = buildPlaybackLaunchPlan(context, episodes, resumeMs, [this] { return m_sourceIndex; },
//                                           episodeNumber, tmdbId);
//   std::optional<PlaybackLaunchPlan> plan = co_await std::move(planning);
//
//   // an episode card: resolves to when the player has closed
//   auto playing = launchEpisodePlayback(context, {.details = details, .episodes = episodes, .episodeIndex = i,
//                                                  .onNoSources = [this] { showNoSources(); },
//                                                  .buildPlayer = playerRoute});
//   co_await std::move(playing);
//
//   // an IPTV channel or a live sports event: returns at once
//   launchPlayback(context, [=] { return sports.buildPlaybackSources(event); }, livePlayerRoute,
//                  event.name, event.league, texts.sportsNoStreamsAvailable());

#include "content/playback_source.h"
#include "core/navigation/navigator.h"
#include "features/player/playback/playback_context.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tavro::app {

// A series: the season's episodes, where to start, and its sources (never empty).
struct PlaybackLaunchPlan {
    QList<TvEpisode> episodes;
    int startEpisodeIndex = 0;
    QList<PlaybackSource> sources;
    std::optional<qint64> startPositionMs;
};

// An anime: as a series (its sources may be empty), with the anime-service resolver, the MyAnimeList id
// and the episode count of the title's details.
struct AnimePlaybackLaunchPlan {
    QList<TvEpisode> episodes;
    int startEpisodeIndex = 0;
    QList<PlaybackSource> sources;
    std::optional<qint64> startPositionMs;
    std::optional<PlaybackSource::Resolve> fallbackResolver;
    std::optional<qint64> malId;
    std::optional<int> totalEpisodes;
};

// What the episode launcher hands to the route builder.
struct EpisodeLaunchParams {
    QString title;
    QString mediaType;  // "anime" for AniList titles, else the title's own
    MediaItem item;
    QList<TvEpisode> episodes;
    int episodeIndex = 0;
    std::optional<QList<PlaybackSource>> sources;
    std::optional<PlaybackSource::Resolve> resolver;  // when there are no sources
    std::optional<qint64> malId;
    std::optional<qint64> tmdbId;  // set for non-anime titles
    std::optional<qint64> initialPositionMs;
    std::optional<int> totalEpisodes;
};

// The sources with the one at `preferredIndex` moved to the front (others keep their order); an index of
// 0, below 0 or past the end changes nothing.
QList<PlaybackSource> orderPlaybackSources(QList<PlaybackSource> sources, int preferredIndex);

// A series: starts at the episode numbered `episodeNumber` (else the first), resumes at `resumePositionMs`
// when at least 1, with the sources of its engine identities (and its Asian-drama matches present now)
// ordered by the index `preferredSourceIndex` gives now. Nothing when there are no sources.
QCoro::Task<std::optional<PlaybackLaunchPlan>> buildPlaybackLaunchPlan(PlaybackContextPtr context,
                                                                       QList<TvEpisode> episodes,
                                                                       std::optional<qint64> resumePositionMs,
                                                                       std::function<int()> preferredSourceIndex,
                                                                       int episodeNumber, qint64 tmdbId);

// An anime: resumes from the stored series progress (unless `startOver`, an anime film, or no progress),
// with its anime sources and the anime-service resolver. Nothing when it has neither.
std::optional<AnimePlaybackLaunchPlan> buildAnimePlaybackLaunchPlan(const PlaybackContextPtr &context,
                                                                    const AnimeEpisodesQuery &episodesQuery,
                                                                    const std::optional<MediaDetails> &details,
                                                                    const MediaItem &item,
                                                                    const std::function<int()> &preferredSourceIndex,
                                                                    bool startOver = false);

using BuildPlayer = std::function<PageRoute(const EpisodeLaunchParams &)>;

struct EpisodeLaunch {
    std::optional<QList<PlaybackSource>> animeSources;  // an anime title's prebuilt sources
    MediaDetails details;
    int episodeIndex = 0;
    QList<TvEpisode> episodes;
    std::function<void()> onNoSources;
    BuildPlayer buildPlayer;
    int preferredSourceIndex = 0;
    std::optional<PlaybackSource::Resolve> resolver;
    std::function<void()> afterPlayback;  // runs once the player route has closed
    std::optional<qint64> initialPositionMs;
};

// Plays one episode chosen on an episode card; completes when the player route has closed (at once when
// nothing was opened: `onNoSources` ran instead).
QCoro::Task<> launchEpisodePlayback(PlaybackContextPtr context, EpisodeLaunch launch);

using BuildLivePlayer = std::function<PageRoute(const QString &title, const std::optional<QString> &subtitle,
                                                const QString &mediaType, const QList<PlaybackSource> &sources)>;

inline constexpr int kEmptySourcesSnackBarMs = 2000;

// An IPTV channel or a live sports event (played as media type "sports"): pushes the player unless the
// source list is empty and an `emptySourcesMessage` is given, which then shows as a snack bar for 2 s.
// Returns at once.
void launchPlayback(const PlaybackContextPtr &context, const std::function<QList<PlaybackSource>()> &buildSources,
                    const BuildLivePlayer &buildPlayer, const QString &title, const std::optional<QString> &subtitle,
                    const std::optional<QString> &emptySourcesMessage = {},
                    const std::optional<QString> &snackBarBackground = {});

} // namespace tavro::app
