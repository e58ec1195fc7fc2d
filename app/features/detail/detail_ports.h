#pragma once
// What the title and person screens do through the rest of the application: open pages (titles, people,
// the AniList pages), play a trailer, show a short message, and hand a title over to playback. The run
// gives the real ones (detail_pages.h); tests give recording fakes.

#include "content/anime_catalog_lookup.h"
#include "content/asian_drama_show.h"
#include "content/playback_source.h"
#include "core/anilist/anilist_models.h"
#include "core/models/media_models.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavro::app {

class DetailNavigation {
public:
    virtual ~DetailNavigation() = default;
    // A title's page on top of the current one.
    virtual void openDetail(const MediaItem &item) = 0;
    // The title page whose view model is `current` makes way for `item`'s: Back then returns to what
    // was below `current`.
    virtual void replaceDetail(const QObject *current, const MediaItem &item) = 0;
    virtual void openPerson(qint64 personId, const QString &name, const QString &profileUrl) = 0;
    virtual void openAnilistLink() = 0;
    virtual void editAnilistEntry(const MediaItem &item, std::optional<int> totalEpisodes,
                                  std::optional<AniListMediaEntry> entry) = 0;
    // Opens the trailer (the video site's watch page in the browser).
    virtual void playTrailer(const QString &title, const VideoItem &video) = 0;
    // A short message at the bottom of the screen.
    virtual void showMessage(const QString &text, int durationMs) = 0;
};

// How long the message that a title or an episode has no playback sources stays on screen.
inline constexpr int kNoSourcesMessageMs = 2000;

using EpisodeResolver = std::function<QCoro::Task<PlaybackResolveResult>(int episodeIndex)>;
// Pushes the player; completes when it has closed.
using PlayerLaunch = std::function<QCoro::Task<>()>;

struct MovieLaunchRequest {
    MediaItem item;
    QList<PlaybackSource> sources;  // already in the chosen order
    std::optional<int> runtimeMinutes;
};

struct SeriesLaunchRequest {
    MediaItem item;
    QList<TvEpisode> episodes;  // the season's
    std::optional<qint64> resumePositionMs;
    int episodeNumber = 1;
    // Read when the plan is built.
    std::function<int()> sourceIndex;
};

struct AnimeLaunchRequest {
    MediaItem item;
    std::optional<MediaDetails> details;
    AnimeEpisodesQuery query;
    std::function<int()> sourceIndex;
};

// One episode chosen in the seasons section.
struct EpisodeLaunchRequest {
    MediaDetails details;
    QList<TvEpisode> episodes;  // the whole season (or episode list)
    int episodeIndex = 0;
    std::optional<QList<PlaybackSource>> sources;
    std::optional<EpisodeResolver> resolver;
    int sourceIndex = 0;
    std::function<void()> onNoSources;
};

class TitlePlayback {
public:
    virtual ~TitlePlayback() = default;
    virtual QList<PlaybackSource> movieSources(const QList<AsianDramaShow> &dramaMatches, qint64 tmdbId,
                                               const std::optional<QString> &imdbId) = 0;
    virtual QList<PlaybackSource> animeSources(qint64 anilistId, const AnimeEpisodesQuery &query,
                                               const std::optional<AnimeEpisodesState> &state,
                                               const QList<TvEpisode> &episodes, std::optional<qint64> malId) = 0;
    // The anime-service resolver of a title with a catalogue state (none without one).
    virtual std::optional<EpisodeResolver> animeFallbackResolver(const std::optional<AnimeEpisodesState> &state,
                                                                 std::optional<qint64> malId) = 0;
    // The built-in source identities' labels ("Rerezo" only with Asian-drama matches).
    virtual QStringList seriesSourceLabels(bool hasDramaMatches) = 0;
    // Pushes the film's player; completes when it has closed.
    virtual QCoro::Task<> playMovie(MovieLaunchRequest request) = 0;
    // The series' launch plan as a launch, or none when no source serves it.
    virtual QCoro::Task<std::optional<PlayerLaunch>> prepareSeries(SeriesLaunchRequest request) = 0;
    // The anime's launch plan as a launch, or none without a source and a fallback resolver.
    virtual std::optional<PlayerLaunch> prepareAnime(AnimeLaunchRequest request) = 0;
    // Plays one episode; completes when the player has closed (at once when `onNoSources` ran).
    virtual QCoro::Task<> playEpisode(EpisodeLaunchRequest request) = 0;
};

// The episode the seasons section is asked to focus after a playback started from the title screen.
struct EpisodeFocusRequest {
    int episodeIndex = 0;
    int seasonNumber = 1;
    friend bool operator==(const EpisodeFocusRequest &, const EpisodeFocusRequest &) = default;
};
using EpisodeFocusSignal = std::optional<EpisodeFocusRequest>;

} // namespace tavro::app
