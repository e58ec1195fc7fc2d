// Paging of long episode lists and the jump dialog's arithmetic.

#include "features/detail/episode_paging.h"
#include "features/detail/testing/fake_detail_sources.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

// Two limits work together: a list is paged from 31 episodes on, but a page holds 50. Lists of 31
// to 50 episodes therefore count as paged and still have one page.
TEST(EpisodePaging, PagesAndRanges) {
    struct Row { int total; bool paged; int pages; QList<std::pair<int, int>> ranges; };
    const Row rows[] = {
        {0, false, 1, {}},
        {30, false, 1, {}},
        {31, true, 1, {{1, 31}}},
        {50, true, 1, {{1, 50}}},
        {51, true, 2, {{1, 50}, {51, 51}}},
        {120, true, 3, {{1, 50}, {51, 100}, {101, 120}}},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(isEpisodeListPaged(r.total), r.paged) << r.total;
        EXPECT_EQ(episodePageCount(r.total), r.pages) << r.total;
        // Pages count from 0 while the ranges count episodes from 1, both ends included. Rows
        // without ranges skip this loop.
        for (int page = 0; page < r.ranges.size(); ++page) EXPECT_EQ(episodeChunkRange(page, r.total), r.ranges[page]);
    }
    // The end offset is exclusive and cut to the total: page 1 ends at 100, page 2 at 120 instead
    // of 150.
    EXPECT_EQ(episodeChunkEndOffset(1, 120), 100);
    EXPECT_EQ(episodeChunkEndOffset(2, 120), 120);
    EXPECT_EQ(episodeChunkStartNumber(2), 101);
}

TEST(EpisodePaging, ClampAndJump) {
    EXPECT_EQ(clampEpisodeChunk(5, 3), 2);
    EXPECT_EQ(clampEpisodeChunk(-1, 3), 0);
    // With no pages at all the result is 0, not -1.
    EXPECT_EQ(clampEpisodeChunk(4, 0), 0);
    // Page 1 starts at 1 * 50 + 1 = 51.
    EXPECT_EQ(episodeJumpInitialTarget(1, 120), 51);
    EXPECT_EQ(episodeJumpInitialTarget(7, 120), 120);  // a page beyond the list
    // 20 - 50 would be -30, and the target stops at 1.
    EXPECT_EQ(episodeJumpAdjustTarget(20, -50, 120), 1);
    EXPECT_EQ(episodeJumpAdjustTarget(100, 50, 120), 120);
    EXPECT_EQ(episodeJumpAdjustTarget(51, 10, 120), 61);
    // The page is (target - 1) / 50, so 100 still belongs to page 1.
    EXPECT_EQ(episodeChunkOfTarget(101), 2);
    EXPECT_EQ(episodeChunkOfTarget(100), 1);
    EXPECT_EQ(episodeChunkOfTarget(1), 0);
}

TEST(EpisodePaging, InitialSeasonAndOrder) {
    const QList<TvSeasonInfo> seasons{{0, "Specials", 3}, {1, "", 10}, {2, "", 8}};
    EXPECT_EQ(resolveInitialSeasonNumber(2, seasons), 2);
    // The fallback is the first in the list, even when that is season 0.
    EXPECT_EQ(resolveInitialSeasonNumber(9, seasons), 0);  // not a season of the title: the first
    EXPECT_EQ(resolveInitialSeasonNumber(0, seasons), 0);
    EXPECT_EQ(resolveInitialSeasonNumber(std::nullopt, seasons), 0);
    // Without seasons there is no number to return.
    EXPECT_FALSE(resolveInitialSeasonNumber(1, {}));

    const auto episodes = testing::makeEpisodes(3);
    EXPECT_EQ(orderEpisodesForDisplay(episodes, true), episodes);
    const auto reversed = orderEpisodesForDisplay(episodes, false);
    EXPECT_EQ(reversed.first().episodeNumber, 3);
    EXPECT_EQ(reversed.last().episodeNumber, 1);
}

} // namespace
} // namespace tavro::app
