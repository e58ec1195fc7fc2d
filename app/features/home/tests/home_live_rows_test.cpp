/*
 * Checks how live sports events are picked and loaded, and how the AniList watching row filters
 * its input, all without a view. event() builds events with one source each, and idsOf() reduces a
 * result to ids so that picks compare as short lists. The loading tests feed a scripted fetch or
 * an input holder to the object under test, then read its state.
 */
#include "features/home/home_live_rows.h"

#include "core/testing/fake_app.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

SportsEvent event(const QString &id, bool live, const QString &category) {
    SportsEvent e;
    e.id = id;
    e.name = category + QStringLiteral(" ") + id;
    e.category = category;
    SportsStreamSource source;
    source.live = live;
    // Liveness belongs to the source, not to the event, so the flag is carried by this single
    // source.
    e.sources = {source};
    return e;
}

QStringList idsOf(const QList<SportsEvent> &events) {
    QStringList out;
    for (const auto &e : events) out << e.id;
    return out;
}

TEST(HomeLiveSports, BasketballFirstThenFootballLiveOnlyOnceEachAtMostFour) {
    const QList<SportsEvent> basketball = {event("b1", true, "basketball"), event("b2", false, "basketball"),
                                           event("b3", true, "basketball"), event("b4", true, "basketball")};
    // b3 is live in both lists, so its football copy is skipped; f1 takes the fourth place, and f2
    // and f3 fall past the limit.
    const QList<SportsEvent> football = {event("b3", true, "football"), event("f1", true, "football"),
                                         event("f2", true, "football"), event("f3", true, "football")};
    // Three live basketball events and live football: the three, then the first football event that is new.
    EXPECT_EQ(idsOf(pickHomeLiveEvents(basketball, football)), QStringList({"b1", "b3", "b4", "f1"}));
    // Empty ids are never duplicates.
    const QList<SportsEvent> blanks = {event("", true, "basketball"), event("", true, "basketball")};
    EXPECT_EQ(pickHomeLiveEvents(blanks, {event("", true, "football")}).size(), 3);
    EXPECT_TRUE(pickHomeLiveEvents({event("x", false, "basketball")}, {}).isEmpty());
}

TEST(HomeLiveSports, AFailedCategoryCountsAsEmpty) {
    testing::FakeApp app;
    QStringList asked;
    SportsCategoryFetch fetch = [&](QString category) -> QCoro::Task<QList<SportsEvent>> {
        asked << category;
        // Thrown inside a coroutine, the exception is kept in the returned task and surfaces where
        // that task is awaited.
        if (category == "basketball") throw std::runtime_error("feed down");
        co_return QList<SportsEvent>{event("f1", true, "football"), event("f2", false, "football")};
    };
    HomeLiveSports live(app.container, fetch);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, QStringList({"basketball", "football"}));
    EXPECT_FALSE(live.isLoading());
    EXPECT_EQ(idsOf(live.events().value()), QStringList({"f1"}));
}

TEST(AnilistWatchingRow, NothingWithoutALinkAndOnlyAniListTitles) {
    MediaItem a;
    a.id = 1;
    a.title = "Frieren";
    a.mediaType = "anilist";
    MediaItem b = a.withMediaType("movie");
    b.id = 2;
    StateHolder<AnilistWatchingInput> input;
    AnilistWatchingHome row(input);
    // Titles are present while unlinked, so the row must be empty because of the flag, not for
    // want of items.
    input.set({false, {a, b}});
    EXPECT_TRUE(row.items().value().isEmpty());
    input.set({true, {a, b}});
    EXPECT_EQ(row.items().value(), QList<MediaItem>({a}));
    input.set({false, {a}});  // unlinking empties it
    EXPECT_TRUE(row.items().value().isEmpty());
}

} // namespace
} // namespace tavro::app
