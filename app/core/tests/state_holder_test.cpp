/*
 * Checks records that are changed by copying and the holder that publishes such values to
 * listeners. A listener gets the previous and the next value, and a value equal to the current one
 * is not published. The harder cases are listeners that act on the holder while it is notifying:
 * they may set another value, drop another subscription or destroy the holder itself. A
 * subscription lasts as long as its object, so the tests hold each one in a local.
 */
#include "core/record.h"
#include "core/state_holder.h"

#include <gtest/gtest.h>

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tavro::app {
namespace {

// The tests build values by position, as in Progress{2, 42, ...}, so the order of the fields
// matters. The defaulted comparison covers all three and decides what counts as a change.
struct Progress {
    int season = 1;
    int positionMs = 0;
    std::optional<QString> label;
    TAVRO_WITH(season, withSeason)
    TAVRO_WITH(positionMs, withPositionMs)
    TAVRO_WITH(label, withLabel)
    bool operator==(const Progress &) const = default;
};

using Change = std::pair<Progress, Progress>;

TEST(Record, WithCopiesLeaveTheOriginalUnchanged) {
    const Progress original = Progress{}.withLabel(QStringLiteral("S1"));
    // The calls chain because each with-method returns a new copy; the label set earlier is
    // carried along.
    const Progress moved = original.withPositionMs(42).withSeason(2);
    EXPECT_EQ(original, (Progress{1, 0, QStringLiteral("S1")}));
    EXPECT_EQ(moved, (Progress{2, 42, QStringLiteral("S1")}));
    // An empty optional is a value like any other here: passing it clears the label.
    EXPECT_EQ(moved.withLabel(std::nullopt).label, std::nullopt);
}

TEST(StateHolder, ListenersGetPreviousAndNextAndEqualValuesAreNotPublished) {
    StateHolder<Progress> holder;
    std::vector<Change> seen;
    auto sub = holder.listen([&](const Progress &prev, const Progress &next) { seen.emplace_back(prev, next); });
    holder.update([](Progress p) { return p.withPositionMs(10); });
    holder.set(holder.value());  // equal: nothing
    // Read against the value stored by the update above, so the position stays 10 and the second
    // change goes from season 1 to 3.
    holder.set(holder.value().withSeason(3));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], Change(Progress{}, Progress{1, 10, {}}));
    EXPECT_EQ(seen[1], Change(Progress{1, 10, {}}, Progress{3, 10, {}}));
}

TEST(StateHolder, FireImmediatelyAndDroppedSubscriptions) {
    StateHolder<int> holder(5);
    std::vector<std::pair<int, int>> seen;
    {
        // The last argument asks for a call at once, with the current value as both previous and
        // next: hence the pair 5, 5 before any set.
        auto sub = holder.listen([&](int a, int b) { seen.emplace_back(a, b); }, true);
        holder.set(6);
    }
    holder.set(7);  // the subscription is gone
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{5, 5}, {5, 6}}));
    EXPECT_EQ(holder.listenerCount(), 0);
}

// Values set from a listener are published in order after the running round, and every listener sees
// every value; a listener dropped during a round is not called again in it.
TEST(StateHolder, ReentrantSetsAreOrderedAndDroppedListenersStaySilent) {
    StateHolder<int> holder(0);
    std::vector<std::pair<int, int>> first, second;
    Subscription secondSub;
    auto firstSub = holder.listen([&](int prev, int next) {
        first.emplace_back(prev, next);
        // This set happens inside the round for 1. It waits until the second listener has also had
        // 0 to 1, and only then does the round for 2 begin.
        if (next == 1) holder.set(2);
        // The first listener runs before the second in the round for 2, so dropping it here keeps
        // the pair 1, 2 from reaching it.
        if (next == 2) secondSub.reset();
    });
    secondSub = holder.listen([&](int prev, int next) { second.emplace_back(prev, next); });
    holder.set(1);
    EXPECT_EQ(first, (std::vector<std::pair<int, int>>{{0, 1}, {1, 2}}));
    EXPECT_EQ(second, (std::vector<std::pair<int, int>>{{0, 1}}));
    EXPECT_EQ(holder.value(), 2);
}

TEST(StateHolder, ListenerMayDestroyTheHolder) {
    auto holder = std::make_unique<StateHolder<int>>(0);
    int calls = 0;
    auto a = holder->listen([&](int, int) {
        ++calls;
        // Destroys the holder in the middle of its own set, while the other listener is still to
        // be called.
        holder.reset();
    });
    auto b = holder->listen([&](int, int) { ++calls; });
    holder->set(1);
    EXPECT_EQ(calls, 2);  // the round finishes on the kept state
    a.reset();            // releasing after the holder died is harmless
}

TEST(StateHolder, SelectedPartOnlyNotifiesOnItsOwnChanges) {
    StateHolder<Progress> holder;
    std::vector<std::pair<int, int>> seasons;
    // The starting call gives 1, 1. The new position then leaves the selected season at 1 and is
    // not reported, while season 4 gives 1, 4.
    auto sub = holder.listenSelected([](const Progress &p) { return p.season; },
                                     [&](const int &prev, const int &next) { seasons.emplace_back(prev, next); },
                                     true);
    holder.set(holder.value().withPositionMs(99));
    holder.set(holder.value().withSeason(4));
    EXPECT_EQ(seasons, (std::vector<std::pair<int, int>>{{1, 1}, {1, 4}}));
}

} // namespace
} // namespace tavro::app
