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

    // Home → Live TV: six entries down the navigation, OK, then into the screen.
    const qsizetype mark = world.mark();
    ASSERT_TRUE(world.press(QStringLiteral("Down"), 6));
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForRequest(QStringLiteral("edge.world.test"), QStringLiteral("/iptv/playlist.m3u8"), 30000, mark))
        << world.productOutput().toStdString();
    ASSERT_TRUE(world.press(QStringLiteral("Right")));
    EXPECT_FALSE(world.screenshot(QStringLiteral("live_tv_world")).isEmpty());
    // The first chip has the focus: down to the first channel, OK plays it.
    ASSERT_TRUE(world.press(QStringLiteral("Down")));
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[nav] push player"))) << world.productOutput().toStdString();
    EXPECT_FALSE(world.screenshot(QStringLiteral("live_tv_world_player")).isEmpty());
    ASSERT_TRUE(world.press(QStringLiteral("Escape")));
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop player")));

    // Back to the navigation, one entry up: Sports, which reads the world's sports feed.
    const qsizetype sportsMark = world.mark();
    ASSERT_TRUE(world.press(QStringLiteral("Escape")));
    ASSERT_TRUE(world.press(QStringLiteral("Up")));
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForRequest(QStringLiteral("edge.world.test"), QStringLiteral("/sports/playable-streams.json"), 30000,
                                     sportsMark))
        << world.productOutput().toStdString();
    EXPECT_FALSE(world.screenshot(QStringLiteral("sports_world")).isEmpty());
    EXPECT_EQ(world.product()->state(), QProcess::Running) << world.productOutput().toStdString();
}

} // namespace
} // namespace tavro::world::testing
