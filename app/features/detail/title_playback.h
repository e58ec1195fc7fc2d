#pragma once
// The title pages' hand-over to playback in the product: the source builders, launch plans and launchers
// of the playback layer, over the run's playback context, pushing the player route.
//
// Until the television player publishes the episode it plays, the launch publishes the episode it opens
// the player on (the media id is the TMDB id, else the title's id), so the title page finds it when the
// player closes.

#include "core/models/played_episode.h"
#include "core/state_holder.h"
#include "features/detail/detail_ports.h"
#include "features/player/playback/launch_plans.h"
#include "features/player/playback/playback_context.h"

namespace tavro::app {

class LaunchingTitlePlayback final : public TitlePlayback {
public:
    // `buildPlayer` makes the player route (playerRoute() of this build).
    LaunchingTitlePlayback(PlaybackContextPtr context, StateHolder<PlayedEpisodeState> &played, BuildPlayer buildPlayer);

    QList<PlaybackSource> movieSources(const QList<AsianDramaShow> &dramaMatches, qint64 tmdbId,
                                       const std::optional<QString> &imdbId) override;
    QList<PlaybackSource> animeSources(qint64 anilistId, const AnimeEpisodesQuery &query,
                                       const std::optional<AnimeEpisodesState> &state, const QList<TvEpisode> &episodes,
                                       std::optional<qint64> malId) override;
    std::optional<EpisodeResolver> animeFallbackResolver(const std::optional<AnimeEpisodesState> &state,
                                                         std::optional<qint64> malId) override;
    QStringList seriesSourceLabels(bool hasDramaMatches) override;
    QCoro::Task<> playMovie(MovieLaunchRequest request) override;
    QCoro::Task<std::optional<PlayerLaunch>> prepareSeries(SeriesLaunchRequest request) override;
    std::optional<PlayerLaunch> prepareAnime(AnimeLaunchRequest request) override;
    QCoro::Task<> playEpisode(EpisodeLaunchRequest request) override;

    // The player route of `params`, with its episode published.
    PageRoute playerFor(const EpisodeLaunchParams &params);

private:
    QCoro::Task<> open(EpisodeLaunchParams params);

    PlaybackContextPtr m_context;
    StateHolder<PlayedEpisodeState> &m_played;
    BuildPlayer m_buildPlayer;
};

} // namespace tavro::app
