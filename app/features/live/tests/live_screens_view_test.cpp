// The live screens' keys on fixture data, as the remote drives them: a tile press records the channel and
// pushes the player, a card of an event that is not live does nothing, a live event without a playable
// source says so in a snack bar, the left edges return to the navigation, search by typing, 4 or 5
// columns at a 1599 or 1600 pixel window.

#include "features/live/tests/live_scene.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::channel;
using testing::event;
using testing::LiveKind;
using testing::LiveScene;

// Groups repeat every three channels and names count from 1: index 0 is Channel 1 in News with
// number 100, index 3 is Channel 4, again in News. A count divisible by three fills the groups
// evenly.
QList<IptvChannel> playlist(int count) {
    QList<IptvChannel> out;
    const QStringList groups = {"News", "Sports", "Kids"};
    for (int i = 0; i < count; ++i)
        out.append(channel(QStringLiteral("Channel %1").arg(i + 1), groups[i % 3], QString::number(100 + i)));
    return out;
}

// Tile indexes count from 0 and channel names from 1, so pressing iptv-tile-1 must record Channel
// 2.
TEST(LiveTvView, TilePressRecordsTheChannelAndPushesThePlayer) {
    LiveScene s({.channels = {{playlist(9)}}});
    ASSERT_EQ(s.iptv()->body(), TvIptvScreenModel::Body::Grid);
    EXPECT_EQ(s.focusedName(), "iptv-chip-0");
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "iptv-tile-0");
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "iptv-tile-1");
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.app().navigator->pushes.size(), 1);
    EXPECT_EQ(s.app().navigator->topName(), QStringLiteral("player"));
    // The push is visible at once, but recording goes through the store and may outlast the two
    // turns press() settles, so this waits on the condition itself.
    EXPECT_TRUE(testing::waitUntil([&] { return !s.recent->state().isEmpty(); }, 20000));
    EXPECT_EQ(s.recent->state().front().name, QStringLiteral("Channel 2"));
}

// The first Left leaves the focus on chip 0, which is why one Right reaches chip 1, the first
// group of the playlist. News holds channels 1, 4 and 7 of the nine, hence three in the count
// text.
TEST(LiveTvView, LeftEdgesReturnToTheNavigationAndChipsFilter) {
    LiveScene s({.channels = {{playlist(9)}}});
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1) << "Left on the first chip";
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "iptv-chip-1");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.iptv()->selectedGroup(), QStringLiteral("News"));
    EXPECT_EQ(s.item("iptv-count")->property("text").toString(), QStringLiteral("3 channels"));
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "iptv-tile-0");
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 2) << "Left on a tile of the first column";
}

TEST(LiveTvView, TypingInTheSearchFieldFiltersAndClearEmptiesIt) {
    LiveScene s({.channels = {{playlist(12)}}});
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.focusedName(), "iptv-search");
    // The query spans the end of the word Channel, the space and the digit, so it can match by
    // name only. A plain 1 would match all twelve, because search also covers the channel numbers
    // and these run from 100 to 111.
    s.type(QStringLiteral("l 1"));
    EXPECT_EQ(s.iptv()->searchQuery(), QStringLiteral("l 1"));
    EXPECT_EQ(s.iptv()->channelList()->count(), 4) << "Channel 1, 10, 11, 12";
    s.press(Qt::Key_Right);  // the cursor stands at the end: on to the clear button
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "iptv-clear");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.iptv()->searchQuery(), QString());
    EXPECT_EQ(s.item("iptv-search")->property("text").toString(), QString());
    EXPECT_EQ(s.iptv()->channelList()->count(), 12);
}

TEST(LiveTvView, ErrorBodyRetriesAndTypingBringsTheChannelsBack) {
    // One answer for each load in turn: the construction, the refresh that fails, and the retry.
    // Without the third, the retry would get an empty list and no grid.
    LiveScene s({.channels = {{playlist(3)}, {{}, 0, QStringLiteral("HTTP 502")}, {playlist(3)}}});
    ASSERT_NE(s.item("iptv-refresh"), nullptr);
    s.iptv()->refresh();
    s.settle();
    ASSERT_NE(s.item("iptv-error"), nullptr);
    ASSERT_NE(s.item("iptv-retry"), nullptr);
    // Focus is set directly, so this test does not depend on how the arrows reach the retry
    // button.
    s.item("iptv-retry")->forceActiveFocus();
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.iptv()->body(), TvIptvScreenModel::Body::Grid);
}

TEST(LiveTvView, ARefreshUnderAFocusedTileLeavesTheFocusOnTheFirstChip) {
    // The second answer is held back by 50 ms of fake time. That keeps the loading body up after
    // settle(), which removes the focused tile, until advance(50) delivers the channels.
    LiveScene s({.channels = {{playlist(6)}, {playlist(6), 50}}});
    s.press(Qt::Key_Down);
    ASSERT_EQ(s.focusedName(), "iptv-tile-0");
    s.iptv()->refresh();
    s.settle();
    ASSERT_NE(s.item("iptv-loading"), nullptr);
    s.advance(50);
    // The new tiles are laid out before the focus is read, which shows that their arrival does not
    // pull it away from the chip.
    s.frame();
    EXPECT_EQ(s.focusedName(), "iptv-chip-0");
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "iptv-tile-0");
}

// Each width needs its own scene. The column count is checked twice, as the screen's property and
// as real geometry: tile index 4 shares the first tile's y with five columns and lies lower with
// four.
TEST(LiveTvView, FourColumnsAt1599AndFiveAt1600) {
    for (const auto &[width, columns] : {std::pair{1599, 4}, std::pair{1600, 5}}) {
        LiveScene s({.size = QSize(width, 900), .channels = {{playlist(10)}}});
        EXPECT_EQ(s.item("screen")->property("columns").toInt(), columns) << width;
        QQuickItem *first = s.item("iptv-tile-0");
        QQuickItem *fifth = s.item("iptv-tile-4");
        ASSERT_TRUE(first && fifth);
        const QPointF a = first->mapToScene({0, 0});
        const QPointF b = fifth->mapToScene({0, 0});
        if (columns == 5) EXPECT_DOUBLE_EQ(a.y(), b.y()) << "the fifth tile closes the first row";
        else EXPECT_GT(b.y(), a.y()) << "the fifth tile opens the second row";
    }
}

TEST(SportsView, OnlyLiveEventsPlayAndWithoutSourcesASnackBarSays) {
    // The same instant the scene sets its fake clock to, in seconds, so the second event starts 30
    // minutes ahead of the screen's time.
    const qint64 now = QDateTime(QDate(2026, 3, 14), QTime(20, 0), QTimeZone::utc()).toSecsSinceEpoch();
    LiveScene s({.kind = LiveKind::sports,
                 .events = {{{event("Lakers vs Celtics", "NBA", true), event("Bulls vs Heat", "NBA", false, now + 1800)}}}});
    ASSERT_EQ(s.sports()->body(), TvSportsScreenModel::Body::Grid);
    EXPECT_EQ(s.focusedName(), "sports-category-basketball");
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "sports-league-1") << "the chip below the middle of Basketball";
    s.press(Qt::Key_Down);
    EXPECT_EQ(s.focusedName(), "sports-card-0");
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "sports-card-1");
    EXPECT_EQ(s.item("screen")->property("focusedCard").toInt(), 1);
    s.press(Qt::Key_Return);
    EXPECT_TRUE(s.app().navigator->pushes.isEmpty()) << "an event that is not live does nothing";

    // Back to the live card: only there does a press go on to ask for sources, so the flag set
    // next matters.
    s.press(Qt::Key_Left);
    s.noPlayableSources = true;
    s.press(Qt::Key_Return);
    EXPECT_TRUE(s.app().navigator->pushes.isEmpty());
    EXPECT_EQ(s.app().navigator->snackBarText(), QStringLiteral("No streams available"));

    // The same card is pressed again in the same scene, which shows that the failed attempt does
    // not block a later one.
    s.noPlayableSources = false;
    s.press(Qt::Key_Return);
    ASSERT_EQ(s.app().navigator->pushes.size(), 1);
    EXPECT_EQ(s.app().navigator->topName(), QStringLiteral("player"));
    // The navigator only records the push, so the sports screen stays in place with its focus on
    // card 0 and this Left still reaches it.
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1) << "Left on a card of the first column";
}

// NBA sorts ahead of ACB, so league chip 1 is NBA and chip 2 is ACB. The second answer belongs to
// the category change near the end and takes 100 ms, long enough to see the loading body.
TEST(SportsView, ChipsLiveOnlyAndCategories) {
    LiveScene s({.kind = LiveKind::sports,
                 .events = {{{event("Lakers vs Celtics", "NBA", true), event("Real vs Barca", "ACB", false)}},
                            {{event("Arsenal vs Spurs", "EPL", true)}, 100}}});
    s.press(Qt::Key_Left);
    EXPECT_EQ(s.backs(), 1) << "Left on the first category chip";
    s.press(Qt::Key_Down);
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "sports-league-2");
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.sports()->selectedLeague(), QStringLiteral("ACB"));
    EXPECT_EQ(s.sports()->eventList()->count(), 1);
    EXPECT_EQ(s.focusedName(), "sports-league-2") << "the chip keeps the focus while the grid changes";
    // Two rows up: the league chips, then the category chips, then the live-only switch.
    s.press(Qt::Key_Up);
    s.press(Qt::Key_Up);
    EXPECT_EQ(s.focusedName(), "sports-live-only");
    s.press(Qt::Key_Return);
    EXPECT_TRUE(s.sports()->liveOnly());
    // Both filters apply together: ACB leaves only Real vs Barca, and live-only removes that one
    // too.
    ASSERT_NE(s.item("sports-empty"), nullptr) << "no live event in ACB";

    // The category is changed on the model, not by keys, and starts a new load that takes the
    // second scripted answer.
    s.sports()->selectCategory(QStringLiteral("soccer"));
    s.settle();
    EXPECT_NE(s.item("sports-loading"), nullptr);
    s.advance(100);
    EXPECT_EQ(s.sports()->selectedCategory(), QStringLiteral("soccer"));
    EXPECT_EQ(s.sports()->leagues(), QStringList{"EPL"});
    // One event here shows that the ACB choice did not carry over, since it would hide an EPL
    // event. The event is live, so it passes whether or not live-only is still on.
    EXPECT_EQ(s.sports()->eventList()->count(), 1);
}

} // namespace
} // namespace tavro::app
