#pragma once
// Paging of a season's episode list: a list of more than 30 episodes is cut into pages of 50, each page
// shown in the chosen order, with a jump to any episode. Pure functions; ordinals count from 1, page
// numbers ("chunks") and indexes from 0.

#include "core/models/media_models.h"

#include <QList>

#include <optional>
#include <utility>

namespace tavro::app {

inline constexpr int kEpisodePagingThreshold = 30;  // more episodes than this are paged
inline constexpr int kEpisodePageSize = 50;

bool isEpisodeListPaged(int total);
// Pages of a list of `total` episodes: one when it is not paged.
int episodePageCount(int total);

// `progressSeason` when it is above 0 and one of the seasons; else the first season's number; nothing
// without seasons.
std::optional<int> resolveInitialSeasonNumber(std::optional<int> progressSeason, const QList<TvSeasonInfo> &seasons);
// The list itself when ascending, else a reversed copy.
QList<TvEpisode> orderEpisodesForDisplay(const QList<TvEpisode> &episodes, bool isAscending);
// `chunk` within 0 … chunkCount − 1 (0 when there is no page).
int clampEpisodeChunk(int chunk, int chunkCount);
// The end (exclusive) of page `chunk`'s index range.
int episodeChunkEndOffset(int chunk, int total);
// The page's first ordinal.
int episodeChunkStartNumber(int chunk);
// The page's first and last ordinals.
std::pair<int, int> episodeChunkRange(int chunk, int total);
// The jump dialog's first target: the page's first ordinal within 1 … total.
int episodeJumpInitialTarget(int chunk, int total);
// `target` + `delta` within 1 … total.
int episodeJumpAdjustTarget(int target, int delta, int total);
// The page that holds ordinal `target`.
int episodeChunkOfTarget(int target);

} // namespace tavro::app
