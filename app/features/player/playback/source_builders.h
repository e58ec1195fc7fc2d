#pragma once
// The source builders: a title becomes its list of PlaybackSource (content/playback_source.h), one per
// offered identity, in identity order. Building does no network work and never fails; the callbacks ask
// the engine when the player or the race calls them, and degrade quietly:
//  - a failed variants request falls back to one resolved stream, a failed resolve makes the source
//    unavailable (SourceUnavailableError);
//  - anime sources retry once in the other audio mode, and `artemis` falls back to the anime service;
//  - an anime source without a catalogue match fails with NoAnimeCatalogMatchError (never retried).
// Requests carry exactly these parameters:
//   series, drama   resolve "tv"     {"tmdbId", "season", "episode"[, "show": {"url", "title"} for rerezo]}
//   movie           resolve "movie"  {"tmdbId"[, "imdbId"][, "show" for rerezo]}
//   anime           resolve "anime"  {"animeId", "episodeId", "episodeNumber", "mode"}
//   variants        invoke           {"mode": "variants", <the resolve parameters>} ("audioMode" for anime)
// Only absolute http(s) stream URLs are handed out; anything else from a resolver is dropped with a
// debug line. An engine proxy session that arrives with something dropped is closed at once; every
// other session goes to the caller with its result or variant.

#include "content/anime_catalog_lookup.h"
#include "content/playback_source.h"
#include "features/player/playback/playback_context.h"
#include "features/player/playback/source_identities.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

namespace tavro::app {

// Series and Asian dramas: episodes addressed by TMDB id, season and episode number. `dramaMatches` are
// the title's Asian-drama catalogue matches: with any, "rerezo" is offered and sends the first one.
QList<PlaybackSource> buildEpisodeSources(PlaybackContextPtr context, QList<AsianDramaShow> dramaMatches,
                                          QList<TvEpisode> episodes, qint64 tmdbId);
// The identities of a series' sources in the order buildEpisodeSources gives them: what a source selector
// lists, so the index picked there is the source that plays first.
QList<SourceIdentity> episodeSourceIdentities(const PlaybackContextPtr &context, bool hasDramaMatches);
// Films: the episode index given to the callbacks is ignored.
QList<PlaybackSource> buildMovieSources(PlaybackContextPtr context, QList<AsianDramaShow> dramaMatches, qint64 tmdbId,
                                        std::optional<QString> imdbId = {});
// Anime: episodes addressed through a catalogue match (looked up once per source and list) or, for the
// sources that take AniList ids, the AniList id; in the current audio mode.
QList<PlaybackSource> buildAnimeSources(PlaybackContextPtr context, qint64 anilistId, AnimeEpisodesQuery episodesQuery,
                                        std::optional<AnimeEpisodesState> episodeState,
                                        std::optional<QList<TvEpisode>> episodes, std::optional<qint64> malId);
// A resolver that plays through the anime service in "sub", or none without an episode state.
std::optional<PlaybackSource::Resolve> buildArtemisFallbackResolver(PlaybackContextPtr context,
                                                                    std::optional<AnimeEpisodesState> episodeState,
                                                                    std::optional<qint64> malId);

// Whether a resolver's URL may be played: an absolute http or https URL with a host.
bool isPlayableStreamUrl(const QString &url);

} // namespace tavro::app
