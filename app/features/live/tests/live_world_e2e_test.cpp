// The live screens in the real product against the fixture world, driven with the remote's keys: from
// the home's navigation to Live TV (the world's IPTV playlist from the edge; a tile's OK opens the
// player and the channel's live stream plays) and to Sports (the world's sports feed). Each step waits
// for what the product shows (its state probe, its log), never for a time. Screenshots in the build's
// screenshots/e2e/.
#include "world_session.h"

#include <gtest/gtest.h>

namespace tavro::world::testing {
namespace {

using Items = QList<WorldSession::ShownItem>;

QString chain(const Items &items) {
    QStringList out;
    for (const auto &item : items) out.append(item.type + QLatin1Char('(') + item.label + QLatin1Char(')'));
    return out.join(QStringLiteral(" < "));
}

bool within(const Items &items, const QString &type) {
    for (const auto &item : items) {
        if (item.type == type) return true;
    }
    return false;
}

// Presses a key and waits until the focus moved (the press was taken and laid out).
bool move(WorldSession &world, const QString &key) {
    const QString before = chain(world.focus());
    return world.press(key) && world.waitFor([&] { return chain(world.focus()) != before; });
}

TEST(LiveInTheProduct, FromTheHomeToLiveTvAndSportsWithTheRemote) {
    WorldSession world;
    ASSERT_TRUE(world.ok()) << world.error();
    ASSERT_TRUE(world.startProduct()) << world.error();
    // The first-run look prompt comes after the splash; Back closes it and leaves the navigation focused
    // on Home.
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] push dialog"))) << world.where();
    ASSERT_TRUE(world.press(QStringLiteral("Escape")));
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop dialog")));

    // Home → Live TV: six entries down the navigation and OK; the screen's first chip takes the focus.
    const qsizetype mark = world.mark();
    ASSERT_TRUE(world.press(QStringLiteral("Down"), 6));
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForRequest(QStringLiteral("edge.world.test"), QStringLiteral("/iptv/playlist.m3u8"), 30000, mark))
        << world.where();
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[iptv] 8 channels")));
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("TvIptvScreen"))) << world.where();
    ASSERT_TRUE(world.waitForShown(QStringLiteral("IptvChannelTile"))) << world.where();
    EXPECT_FALSE(world.screenshot(QStringLiteral("live_tv_world"), true).isEmpty());

    // Down to the first channel, OK: the player on it and the channel's live stream from the world's
    // media host plays (its first frame, then a moving picture). Back closes the player, the tile keeps
    // the focus.
    ASSERT_TRUE(move(world, QStringLiteral("Down"))) << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("IptvChannelTile"))) << world.where();
    const QString channel = world.focus().value(0).label;
    const qsizetype played = world.mark();
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] push player"))) << world.where();
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[PLAYER] first frame"), 90000)) << world.where();
    EXPECT_TRUE(world.waitForRequest(QStringLiteral("media.world.test"), QStringLiteral("/live/"), 30000, played))
        << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("TvVideoPlayerScreen"))) << world.where();
    const QImage frame = world.grab();
    EXPECT_TRUE(world.waitFor([&] { return world.grab() != frame; })) << "the picture does not move\n" << world.where();
    EXPECT_FALSE(world.screenshot(QStringLiteral("live_tv_world_player")).isEmpty());
    ASSERT_TRUE(world.press(QStringLiteral("Escape")));
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop player"))) << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("IptvChannelTile"), channel)) << world.where();

    // Left from the first column returns to the navigation; one entry up is Sports, with the basketball
    // events of the world's sports feed.
    ASSERT_TRUE(move(world, QStringLiteral("Left"))) << world.where();
    ASSERT_FALSE(within(world.focus(), QStringLiteral("IptvChannelTile"))) << world.where();
    ASSERT_TRUE(move(world, QStringLiteral("Up"))) << world.where();
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    EXPECT_TRUE(world.waitForOutput(QStringLiteral(" events of basketball"))) << world.where();
    EXPECT_TRUE(world.waitForRequest(QStringLiteral("edge.world.test"), QStringLiteral("/sports/playable-streams.json")));
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("TvSportsScreen"))) << world.where();
    EXPECT_TRUE(world.waitForShown(QStringLiteral("SportsEventCard"))) << world.where();
    // The picture once the page stack's transitions have ended and the grid holds still.
    EXPECT_FALSE(world.screenshot(QStringLiteral("sports_world"), true).isEmpty());
    EXPECT_EQ(world.product()->state(), QProcess::Running) << world.where();
}

} // namespace
} // namespace tavro::world::testing
