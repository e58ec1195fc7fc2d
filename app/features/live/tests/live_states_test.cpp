// What the live screens derive from their states: the IPTV groups and filtered channels, the sports
// leagues and filtered events, the kickoff texts and the grids' geometry.

#include "features/live/live_states.h"
#include "features/live/tests/live_fixtures.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::channel;
using testing::event;

// Reducing channels to names lets one comparison check both which ones passed the filter and their
// order. The overload below does the same for events.
QStringList names(const QList<IptvChannel> &channels) {
    QStringList out;
    for (const auto &c : channels) out.append(c.name);
    return out;
}

QStringList names(const QList<SportsEvent> &events) {
    QStringList out;
    for (const auto &e : events) out.append(e.name);
    return out;
}

// Chosen for the edge cases: News and news differ only in case, one group is really called All,
// News occurs twice, and some channels have no number.
const QList<IptvChannel> kPlaylist = {
    channel("News One", "News", "101"), channel("Sport Max", "Sports", "7"), channel("All Hits", "All"),
    channel("news daily", "news"),     channel("Kids Club", "Kids"),       channel("World News", "News", "202"),
};

// World News adds nothing because News is already listed, and All Hits adds nothing because its
// group is skipped. An empty playlist gives no groups.
TEST(IptvStateTest, GroupsSkipAllAndKeepFirstSeenOrderCaseSensitively) {
    EXPECT_EQ(iptvGroupsOf(kPlaylist), (QStringList{"News", "Sports", "news", "Kids"}));
    EXPECT_EQ(iptvGroupsOf({}), QStringList());
}

// Each case starts from the same loaded state and replaces only the group and the query. All as
// the selected group means no group filter, and otherwise a channel must pass both group and
// query: Kids with news leaves nothing.
TEST(IptvStateTest, FilteredChannelsByGroupAndSearch) {
    const IptvState loaded = IptvState{}.copyWith({.channels = kPlaylist, .groups = iptvGroupsOf(kPlaylist)});
    struct Case {
        QString group;
        QString query;
        QStringList expected;
    };
    const Case cases[] = {
        {"All", "", {"News One", "Sport Max", "All Hits", "news daily", "Kids Club", "World News"}},
        {"News", "", {"News One", "World News"}},                        // exact group, case-sensitive
        {"news", "", {"news daily"}},
        {"All", "   ", {"News One", "Sport Max", "All Hits", "news daily", "Kids Club", "World News"}},
        {"All", "  NEWS ", {"News One", "news daily", "World News"}},   // trimmed, any case
        {"All", "20", {"World News"}},                                   // the channel number
        {"All", "kid", {"Kids Club"}},
        {"All", "sports", {"Sport Max"}},                                // only the group matches
        {"News", "world", {"World News"}},
        {"Kids", "news", {}},
        {"All", "all", {"All Hits"}},                                    // a group named All is a group like others
    };
    for (const Case &c : cases) {
        const IptvState s = loaded.copyWith({.selectedGroup = c.group, .searchQuery = c.query});
        EXPECT_EQ(names(s.filteredChannels()), c.expected) << c.group.toStdString() << " / " << c.query.toStdString();
    }
}

// A copy that does not name an error clears it, so typing after a failure drops the message but
// keeps the loaded channels. Code that wants to keep the error has to pass it again.
TEST(IptvStateTest, CopyWithKeepsFieldsButAlwaysTakesTheError) {
    const IptvState failed = IptvState{}.copyWith({.channels = kPlaylist, .isLoading = false, .error = QStringLiteral("offline")});
    EXPECT_EQ(failed.error, QStringLiteral("offline"));
    const IptvState typed = failed.copyWith({.searchQuery = QStringLiteral("n")});
    EXPECT_EQ(typed.error, std::nullopt);
    EXPECT_EQ(typed.channels.size(), kPlaylist.size());
    // A renamed channel is a change of state even though it is the same channel.
    QList<IptvChannel> renamed = kPlaylist;
    // Changing the copy detaches it, so the shared playlist stays as it was for the comparison
    // below and for the other tests.
    renamed[0].name = QStringLiteral("News Two");
    EXPECT_FALSE(typed == typed.copyWith({.channels = renamed}));
    EXPECT_TRUE(typed == typed.copyWith({.channels = kPlaylist}));
}

// 1600 is the first width with five columns, and wider windows get no more: 3840 still has five.
TEST(IptvStateTest, FourColumnsBelow1600AndFiveFromIt) {
    EXPECT_EQ(iptvGridColumns(1280), 4);
    EXPECT_EQ(iptvGridColumns(1599), 4);
    EXPECT_EQ(iptvGridColumns(1600), 5);
    EXPECT_EQ(iptvGridColumns(3840), 5);
}

// Plain alphabetical order would give ACB, Euroleague, NBA; NBA is then moved to the front and the
// rest keeps its order.
TEST(SportsStateTest, LeaguesSortedWithoutCaseAndNbaFirst) {
    struct Case {
        QList<std::optional<QString>> leagues;
        QStringList expected;
    };
    const Case cases[] = {
        {{"Euroleague", "NBA", "ACB"}, {"NBA", "ACB", "Euroleague"}},
        {{" ACB ", "ACB", "acb"}, {"ACB", "acb"}},         // trimmed duplicates merge, letter case does not
        {{"nba", "abc"}, {"nba", "abc"}},                  // any case of NBA goes first
        {{std::nullopt, "  ", ""}, {}},                    // no league at all: no league row
        {{"zeta", "Alpha", "beta"}, {"Alpha", "beta", "zeta"}},
    };
    for (const Case &c : cases) {
        SportsState s;
        for (const auto &league : c.leagues) s.events.append(event(QStringLiteral("e"), league, false));
        EXPECT_EQ(s.availableLeagues(), c.expected);
    }
}

// The stored league is trimmed before comparing, so " ACB " is found by ACB. An event without a
// league shows only while no league is selected, and live-only narrows whatever the league filter
// leaves.
TEST(SportsStateTest, FilteredEventsByLeagueAndLiveOnly) {
    SportsState s;
    s.events = {event("Lakers vs Celtics", "NBA", true), event("Real vs Barca", " ACB ", false),
                event("Unknown", std::nullopt, true), event("Bulls vs Heat", "NBA", false)};
    EXPECT_EQ(names(s.filteredEvents()), (QStringList{"Lakers vs Celtics", "Real vs Barca", "Unknown", "Bulls vs Heat"}));
    EXPECT_EQ(names(s.copyWith({.selectedLeague = "NBA"}).filteredEvents()), (QStringList{"Lakers vs Celtics", "Bulls vs Heat"}));
    EXPECT_EQ(names(s.copyWith({.selectedLeague = "ACB"}).filteredEvents()), QStringList{"Real vs Barca"});
    EXPECT_EQ(names(s.copyWith({.liveOnly = true}).filteredEvents()), (QStringList{"Lakers vs Celtics", "Unknown"}));
    EXPECT_EQ(names(s.copyWith({.liveOnly = true, .selectedLeague = "ACB"}).filteredEvents()), QStringList());
}

// Starts are in seconds and the current time in milliseconds. Zero or less gives no text and a
// past start gives Started. Under an hour the minutes are rounded down, so 3599 seconds is 59m.
// From 3600 seconds the text is a clock time, with Today only if the calendar day in the given
// zone is the same.
TEST(SportsStateTest, KickoffTexts) {
    // 2026-03-14 20:00 in Ho Chi Minh City (UTC+7).
    const QTimeZone zone(QByteArrayLiteral("Asia/Ho_Chi_Minh"));
    ASSERT_TRUE(zone.isValid());
    const qint64 nowMs = QDateTime(QDate(2026, 3, 14), QTime(20, 0), zone).toMSecsSinceEpoch();
    const qint64 now = nowMs / 1000;
    struct Case {
        qint64 start;
        QString expected;
    };
    // The last case crosses a month: 40 days after March 14 is 17 days to the end of March plus 23
    // in April, and nine minutes past 20:00 gives 04/23 20:09.
    const Case cases[] = {
        {0, ""},
        {-5, ""},
        {now - 1, "Started"},
        {now, "In 0m"},
        {now + 30 * 60, "In 30m"},
        {now + 59 * 60 + 59, "In 59m"},
        {now + 60 * 60, "Today 21:00"},
        {now + 3 * 3600 + 5 * 60, "Today 23:05"},
        {now + 5 * 3600, "03/15 01:00"},                 // five hours ahead, after midnight
        {now + 40 * 86400 + 9 * 60, "04/23 20:09"},
    };
    for (const Case &c : cases) EXPECT_EQ(formatKickoff(c.start, nowMs, zone), c.expected) << c.start - now;
}

// The expected counts fit the width divided by 400, rounded up and at least one: 400 gives 1, 401
// gives 2, and 1152 gives 2.88, so 3. Three columns leave 40 for the gaps between them, and at
// 1190 the share of (1190 - 40) / 3, about 383.3, is cut to the limit of 380.
TEST(SportsStateTest, GridColumnsAndCardWidth) {
    EXPECT_EQ(sportsGridColumns(0), 1);
    EXPECT_EQ(sportsGridColumns(400), 1);
    EXPECT_EQ(sportsGridColumns(401), 2);
    EXPECT_EQ(sportsGridColumns(1152), 3);
    EXPECT_DOUBLE_EQ(sportsCardWidth(1152), (1152 - 40) / 3.0);
    EXPECT_DOUBLE_EQ(sportsCardWidth(1190), 380);  // three columns of 383 would be wider than a card may be
}

// The order is part of what is checked, because the chips follow it and the sports screen starts
// with its focus on basketball. A new or moved category has to be entered here too.
TEST(SportsStateTest, CategoriesInChipOrder) {
    QStringList keys;
    for (const SportsCategory &c : sportsCategories()) keys.append(QString::fromLatin1(c.key));
    EXPECT_EQ(keys, (QStringList{"basketball", "soccer", "hockey", "combat", "baseball", "football", "racing", "tennis",
                                 "cricket"}));
}

} // namespace
} // namespace tavro::app
