/*
 * Checks the fake clock and fake frame source that other tests drive by hand, the coroutine waits
 * built on them, and the real Qt timers. With the fakes nothing fires until the test advances time
 * or pumps a frame, so order and due times can be compared exactly. A callback stays scheduled
 * only while its handle is held, which is why the tests keep handles in locals. The Qt timers need
 * a running event loop instead.
 */
#include "core/scheduling.h"
#include "core/testing/fake_time.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <vector>

namespace tavro::app {
namespace {

using testing::FakeFrameScheduler;
using testing::FakeTime;

TEST(FakeTime, TimersFireInDueOrderAtTheirDueTime) {
    // The 1000 sets the wall clock only; monotonic time starts at 0, so after 30 ms they read 1030
    // and 30.
    FakeTime time(1000);
    std::vector<std::pair<int, qint64>> fired;
    auto b = time.singleShot(20, [&] { fired.emplace_back(2, time.monotonicMs()); });
    auto a = time.singleShot(10, [&] { fired.emplace_back(1, time.monotonicMs()); });
    auto c = time.singleShot(20, [&] { fired.emplace_back(3, time.monotonicMs()); });
    auto p = time.periodic(15, [&] { fired.emplace_back(9, time.monotonicMs()); });
    time.advance(19);
    EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{1, 10}, {9, 15}}));
    // Timers due at the same time fire in the order they were made: 2 comes before 3 at 20 ms. The
    // periodic one, first run at 15, is next due at 30.
    time.advance(11);
    EXPECT_EQ(fired, (std::vector<std::pair<int, qint64>>{{1, 10}, {9, 15}, {2, 20}, {3, 20}, {9, 30}}));
    EXPECT_EQ(time.nowMs(), 1030);
    EXPECT_FALSE(a.isActive());
    EXPECT_TRUE(p.isActive());
    p.cancel();
    EXPECT_EQ(time.pendingTimers(), 0);
}

TEST(FakeTime, CancelledAndDroppedHandlesNeverFireAndCallbacksMayScheduleAndCancel) {
    FakeTime time;
    int fired = 0;
    { auto dropped = time.singleShot(5, [&] { ++fired; }); }
    TimerHandle victim = time.singleShot(20, [&] { fired += 100; });
    // Declared outside the callback that fills it, because a handle local to the callback would be
    // dropped at its end and cancel the new timer.
    TimerHandle chained;
    auto first = time.singleShot(10, [&] {
        victim.cancel();
        chained = time.singleShot(0, [&] { fired += 10; });  // due now: runs within the same advance
    });
    time.advance(10);
    EXPECT_EQ(fired, 10);
    // Passes the 20 ms at which the cancelled timer was due; had it survived, fired would be 110.
    time.advance(1000);
    EXPECT_EQ(fired, 10);
}

TEST(FakeFrameScheduler, CallbacksRunAfterTheNextPumpedFrameOnly) {
    FakeFrameScheduler frames;
    std::vector<int> ran;
    TimerHandle later;
    auto a = frames.afterNextFrame([&] {
        ran.push_back(1);
        // Registered while a frame is being pumped, so it waits for the following frame and is the
        // one callback still pending after the first pump.
        later = frames.afterNextFrame([&] { ran.push_back(2); });
    });
    auto cancelled = frames.afterNextFrame([&] { ran.push_back(3); });
    cancelled.cancel();
    EXPECT_TRUE(ran.empty());
    frames.pumpFrame();
    EXPECT_EQ(ran, std::vector<int>{1});
    EXPECT_EQ(frames.pendingCallbacks(), 1);
    frames.pumpFrame();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // Each of the three registrations asked for a frame, the cancelled one included.
    EXPECT_EQ(frames.framesRequested(), 3);
}

TEST(Awaiters, SleepAndNextFrameResumeOnlyWhenDriven) {
    FakeTime time;
    FakeFrameScheduler frames;
    QStringList steps;
    // The lambda must outlive its coroutine: the frame refers to the closure's captures.
    auto body = [&]() -> QCoro::Task<> {
        co_await sleepFor(time, 2400);
        steps.push_back(QStringLiteral("slept"));
        co_await nextFrame(frames);
        steps.push_back(QStringLiteral("framed"));
    };
    // The body runs at once up to its first wait, so the sleep is already counting when time
    // advances.
    auto task = body();
    time.advance(2399);
    EXPECT_TRUE(steps.empty());
    time.advance(1);
    EXPECT_EQ(steps, QStringList{QStringLiteral("slept")});
    frames.pumpFrame();
    EXPECT_EQ(steps, (QStringList{QStringLiteral("slept"), QStringLiteral("framed")}));
    EXPECT_TRUE(task.isReady());
}

TEST(QtTimers, SingleShotFiresOnceAndCancelStopsIt) {
    QtTimers timers;
    int fired = 0, cancelled = 0;
    auto once = timers.singleShot(1, [&] { ++fired; });
    auto never = timers.singleShot(1, [&] { ++cancelled; });
    never.cancel();
    QEventLoop loop;
    // Ends the loop well after the 1 ms timers are due, so a cancelled timer that still fired
    // would be counted before the checks.
    auto stop = timers.singleShot(30, [&] { loop.quit(); });
    loop.exec();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(once.isActive());
}

} // namespace
} // namespace tavro::app
