/*
 * Checks that reduced motion turns a duration into 0, that switching it off gives durations back
 * unchanged, and that listeners hear of real changes.
 */
#include "core/motion_policy.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

TEST(MotionPolicy, ReducedMotionZeroesDurationsAndNotifiesViews) {
    MotionPolicy policy;
    std::vector<std::pair<bool, bool>> seen;
    auto sub = policy.state().listen([&](bool before, bool after) { seen.emplace_back(before, after); });
    EXPECT_EQ(policy.durationMs(240), 240);
    policy.setReduceMotion(true);
    // Setting the same value again publishes nothing, so three calls leave two pairs in seen.
    policy.setReduceMotion(true);
    EXPECT_EQ(policy.durationMs(240), 0);
    policy.setReduceMotion(false);
    EXPECT_EQ(policy.durationMs(2400), 2400);
    EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}));
}

} // namespace
} // namespace tavro::app
