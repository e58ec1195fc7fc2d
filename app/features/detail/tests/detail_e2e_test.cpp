// A title page in the real product, against the fixture world, driven by remote keys: from the home's
// trending row to a series' page (its details and first season from the world's metadata service), down
// to an episode card, OK opens the player on that episode and its stream plays, and Back returns to the
// page with that episode's card focused. Each step waits for what the product shows (its state probe, its log), never
// for a time; screenshots in the build folder's screenshots/e2e/detail_e2e_*.png.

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

bool within(const Items &items, const QString &type, const QString &label = {}) {
    for (const auto &item : items) {
        if (item.type == type && item.label.contains(label)) return true;
    }
    return false;
}

class DetailE2e : public ::testing::Test {
protected:
    // Presses a key and waits until the focus moved (the press was taken and laid out).
    bool move(const QString &key) {
        const QString before = chain(world.focus());
        return world.press(key) && world.waitFor([&] { return chain(world.focus()) != before; });
    }
    // Presses `key` until the focused item is of `type` with a label holding `label` (at most `limit` presses).
    bool moveUntil(const QString &key, const QString &type, const QString &label = {}, int limit = 12) {
        for (int i = 0;; ++i) {
            const Items focus = world.focus();
            if (!focus.isEmpty() && focus.first().type == type && focus.first().label.contains(label)) return true;
            if (i == limit || !move(key)) return false;
        }
    }
    void shot(const QString &step) { world.screenshot(QStringLiteral("detail_e2e_") + step, true); }

    WorldSession world;
};

TEST_F(DetailE2e, FromTheHomeToAnEpisodeAndBackToItsCard) {
    ASSERT_TRUE(world.ok()) << world.error();
    ASSERT_TRUE(world.startProduct()) << world.error();
    // A first start asks for a look; Back keeps the classic one, the focus on the navigation.
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("ThemePreviewCard"), QStringLiteral("Classic"))) << world.where();
    ASSERT_TRUE(move(QStringLiteral("Escape"))) << world.where();
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop dialog")));
    ASSERT_TRUE(world.waitForShown(QStringLiteral("TvMovieCard"), QStringLiteral("Moonlit Courier"))) << world.where();
    // The series' sources come from the world's catalogue once the engine has adopted it.
    ASSERT_TRUE(world.x().waitUntil([&] { return world.catalogueRevision(QStringLiteral("vod")) == 100; }, 60000))
        << "the world's catalogue was not adopted\n" << world.where();

    // Into the content, down to the trending row, along it to the series.
    ASSERT_TRUE(move(QStringLiteral("Right"))) << world.where();
    ASSERT_TRUE(moveUntil(QStringLiteral("Down"), QStringLiteral("TvMovieCard"))) << world.where();
    ASSERT_TRUE(within(world.focus(), QStringLiteral("TvMovieRow"), QStringLiteral("Trending Now"))) << world.where();
    const QString first = world.focus().first().label;
    const QString key = first.contains(QStringLiteral("Midnight Tram")) ? QStringLiteral("Right") : QStringLiteral("Left");
    ASSERT_TRUE(moveUntil(key, QStringLiteral("TvMovieCard"), QStringLiteral("Moonlit Courier"), 4)) << world.where();
    shot(QStringLiteral("01_card"));

    // OK opens the series' page: the play button has the focus, the first season's episodes below.
    const qsizetype opened = world.mark();
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] push detail"))) << world.where();
    ASSERT_TRUE(world.waitFor([&] {
        const Items focus = world.focus();
        return within(focus, QStringLiteral("TvDetailScreen")) && focus.first().label == QLatin1String("Play S1E1");
    })) << world.where();
    EXPECT_TRUE(world.waitForRequest(QStringLiteral("tmdb.world.test"), QStringLiteral("/3/tv/2003/season/1"), 30000, opened))
        << world.where();
    ASSERT_TRUE(world.waitForShown(QStringLiteral("TvSeasonsEpisodesSection"))) << world.where();
    shot(QStringLiteral("02_series"));

    // Down to the episodes (the section's first card takes the focus), along them to the third.
    ASSERT_TRUE(moveUntil(QStringLiteral("Down"), QStringLiteral("EpisodeCard"))) << world.where();
    ASSERT_TRUE(moveUntil(QStringLiteral("Right"), QStringLiteral("EpisodeCard"), QStringLiteral("3."), 4)) << world.where();
    const QString episode = world.focus().first().label;
    shot(QStringLiteral("03_episode"));

    // OK opens the player on that episode and the episode's stream plays (its first frame on screen, then
    // a picture that moves); Back closes it and the page focuses the episode's card again.
    ASSERT_TRUE(world.press(QStringLiteral("Return")));
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] push player"))) << world.where();
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[PLAYER] first frame"), 90000)) << world.where();
    ASSERT_TRUE(world.waitForFocus(QStringLiteral("TvVideoPlayerScreen"))) << world.where();
    EXPECT_TRUE(world.waitForShown(QStringLiteral("MpvVideoItem"))) << world.where();
    const QImage frame = world.grab();
    EXPECT_TRUE(world.waitFor([&] { return world.grab() != frame; })) << "the picture does not move\n" << world.where();
    world.screenshot(QStringLiteral("detail_e2e_04_player"));  // a moving picture never settles
    ASSERT_TRUE(world.press(QStringLiteral("Escape")));
    ASSERT_TRUE(world.waitForOutput(QStringLiteral("[nav] pop player"))) << world.where();
    EXPECT_TRUE(world.waitForFocus(QStringLiteral("EpisodeCard"), episode)) << world.where();
    EXPECT_TRUE(world.waitForShown(QStringLiteral("EpisodeCard"), episode)) << world.where();
    EXPECT_TRUE(world.waitForOutput(QStringLiteral("[detail] episode 3 of season 1 has the focus"))) << world.where();
    shot(QStringLiteral("05_back"));
    EXPECT_EQ(world.product()->state(), QProcess::Running);
}

} // namespace
} // namespace tavro::world::testing
