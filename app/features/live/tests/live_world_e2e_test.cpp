// The live screens in the real product against the fixture world, driven with the remote's keys: from
// the home's navigation to Live TV (the world's IPTV playlist from the edge, a tile's OK opens the
// player) and to Sports (the world's sports feed). Screenshots in the build's screenshots/e2e/.
#include "world_session.h"

#include <gtest/gtest.h>

namespace tavro::world::testing {
namespace {

TEST(LiveInTheProduct, FromTheHomeToLiveTvAndSportsWithTheRemote) {
    WorldSession world;
    ASSERT_TRUE(world.ok()) << world.error();
    ASSERT_TRUE(world.startProduct()) << world.error();
    // The first-run look prompt comes after the splash; Back closes it and leaves the navigation focused
    // on Home.
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] push dialog"))) << world.productOutput().toStdString();
    ASSERT_TRUE(world.press(QStringLiteral("Escape")));
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop dialog")));

    // Home → Live TV: six entries down the navigation and OK; the screen's first chip takes the focus.
    const qsizetype mark = world.mark();
    ASSERT_TRUE(world.press(QStringLiteral("Down"), 6));
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForRequest(QStringLiteral("edge.world.test"), QStringLiteral("/iptv/playlist.m3u8"), 30000, mark))
        << world.productOutput().toStdString();
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[iptv] 8 channels")));
    EXPECT_FALSE(world.screenshot(QStringLiteral("live_tv_world")).isEmpty());
    // Down to the first channel, OK plays it; Back closes the player.
    ASSERT_TRUE(world.press(QStringLiteral("Down")));
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[nav] push player"))) << world.productOutput().toStdString();
    EXPECT_FALSE(world.screenshot(QStringLiteral("live_tv_world_player")).isEmpty());
    ASSERT_TRUE(world.press(QStringLiteral("Escape")));
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop player")));

    // Left from the first column returns to the navigation; one entry up is Sports, with the basketball
    // events of the world's sports feed.
    ASSERT_TRUE(world.press(QStringLiteral("Left")));
    ASSERT_TRUE(world.press(QStringLiteral("Up")));
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForOutput(QStringLiteral(" events of basketball"))) << world.productOutput().toStdString();
    EXPECT_TRUE(world.waitForRequest(QStringLiteral("edge.world.test"), QStringLiteral("/sports/playable-streams.json")));
    // Only for the picture: the player's closing transition and the grid's first frame go by first.
    world.x().waitUntil([] { return false; }, 1500);
    EXPECT_FALSE(world.screenshot(QStringLiteral("sports_world")).isEmpty());
    EXPECT_EQ(world.product()->state(), QProcess::Running) << world.productOutput().toStdString();
}

} // namespace
} // namespace tavro::world::testing
