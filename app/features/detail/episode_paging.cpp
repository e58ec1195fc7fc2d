/*
 * Converts between page numbers, ordinals and index ranges, and picks the first season and the
 * display order. The functions keep no state; page counts, ranges and jump targets agree because
 * they share the same page size.
 */
#include "features/detail/episode_paging.h"

#include <algorithm>

namespace tavro::app {

bool isEpisodeListPaged(int total) { return total > kEpisodePagingThreshold; }

int episodePageCount(int total) {
    if (!isEpisodeListPaged(total)) return 1;
    // Rounds up: 120 episodes give 169 / 50 = 3 pages. Lists of 31 to 50 count as paged yet fill
    // one page.
    return (total + kEpisodePageSize - 1) / kEpisodePageSize;
}

std::optional<int> resolveInitialSeasonNumber(std::optional<int> progressSeason, const QList<TvSeasonInfo> &seasons) {
    if (seasons.isEmpty()) return std::nullopt;
    if (progressSeason && *progressSeason > 0) {
        for (const TvSeasonInfo &season : seasons) {
            if (season.seasonNumber == *progressSeason) return *progressSeason;
        }
    }
    return seasons.first().seasonNumber;
}

QList<TvEpisode> orderEpisodesForDisplay(const QList<TvEpisode> &episodes, bool isAscending) {
    if (isAscending) return episodes;
    return QList<TvEpisode>(episodes.crbegin(), episodes.crend());
}

int clampEpisodeChunk(int chunk, int chunkCount) {
    if (chunkCount < 1) return 0;
    return std::clamp(chunk, 0, chunkCount - 1);
}

// Page 2 of 120 episodes ends at min(150, 120) = 120.
int episodeChunkEndOffset(int chunk, int total) { return std::min(chunk * kEpisodePageSize + kEpisodePageSize, total); }

int episodeChunkStartNumber(int chunk) { return chunk * kEpisodePageSize + 1; }

std::pair<int, int> episodeChunkRange(int chunk, int total) {
    return {episodeChunkStartNumber(chunk), episodeChunkEndOffset(chunk, total)};
}

int episodeJumpInitialTarget(int chunk, int total) {
    // An empty list gives 1: the upper bound never drops below the lower, as std::clamp requires.
    return std::clamp(episodeChunkRange(chunk, total).first, 1, std::max(1, total));
}

int episodeJumpAdjustTarget(int target, int delta, int total) { return std::clamp(target + delta, 1, std::max(1, total)); }

// Subtracting one keeps ordinal 50 on page 0 and puts 51 on page 1.
int episodeChunkOfTarget(int target) { return (target - 1) / kEpisodePageSize; }

} // namespace tavro::app
