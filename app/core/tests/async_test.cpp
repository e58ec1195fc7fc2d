#include "core/async.h"
#include "core/scheduling.h"
#include "core/testing/fake_app.h"
#include "core/tests/sample_loader.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QThread>

#include <stdexcept>

namespace tavro::app {
namespace {

using testing::FakeApp;

QCoro::Task<int> failAfter(Timers &timers, int ms) {
    co_await sleepFor(timers, ms);
    throw std::runtime_error("disk full");
}

QCoro::Task<> cancelledAfter(Timers &timers, CancelToken token) {
    co_await sleepFor(timers, 5);
    token.throwIfCancelled();
}

TEST(FireAndForget, FailuresAreLoggedAndCancellationIsNot) {
    FakeApp app;
    CancelToken token;
    fireAndForget(failAfter(app.container.timers(), 10), app.container.log(), QStringLiteral("[main] Background sync"));
    fireAndForget(cancelledAfter(app.container.timers(), token), app.container.log(), QStringLiteral("[main] other"));
    token.cancel();
    EXPECT_TRUE(app.log->lines().isEmpty());  // nothing has failed yet: the tasks wait for the timers
    app.time->advance(10);
    EXPECT_EQ(app.log->lines(), QStringList{QStringLiteral("[main] Background sync failed: disk full")});
}

TEST(RunOnWorker, ResultsAndErrorsComeBackOnTheAwaitingThread) {
    FakeApp app;
    QThread *const uiThread = QThread::currentThread();
    QThread *workerThread = nullptr;
    auto task = [&]() -> QCoro::Task<int> {
        int value = co_await runOnWorker(app.container.workers(), [&] {
            workerThread = QThread::currentThread();
            return 41;
        });
        EXPECT_EQ(QThread::currentThread(), uiThread);
        co_return value + 1;
    };
    EXPECT_EQ(QCoro::waitFor(task()), 42);
    EXPECT_NE(workerThread, uiThread);

    auto failing = [&]() -> QCoro::Task<QString> {
        try {
            co_await runOnWorker(app.container.workers(), []() -> int { throw std::runtime_error("engine gone"); });
        } catch (const std::runtime_error &error) {
            EXPECT_EQ(QThread::currentThread(), uiThread);
            co_return QString::fromUtf8(error.what());
        }
        co_return QString();
    };
    EXPECT_EQ(QCoro::waitFor(failing()), QStringLiteral("engine gone"));
}

TEST(ResumeOnUiThread, ContinuesOnTheMainThread) {
    QThread *const uiThread = QThread::currentThread();
    auto task = [&]() -> QCoro::Task<bool> {
        co_await resumeOnUiThread();  // already there: no suspension
        co_return QThread::currentThread() == uiThread;
    };
    EXPECT_TRUE(QCoro::waitFor(task()));
}

TEST(StepGuard, StaleRequestsAndDeadOwnersDropTheirResults) {
    FakeApp app;
    Timers &timers = app.container.timers();
    {
        SampleLoader loader(timers);
        fireAndForget(loader.load(1, 50), app.container.log(), QStringLiteral("load"));
        fireAndForget(loader.load(2, 10), app.container.log(), QStringLiteral("load"));  // overtakes 1
        app.time->advance(100);
        EXPECT_EQ(loader.applied().value(), std::vector<int>{2});

        fireAndForget(loader.load(3, 10), app.container.log(), QStringLiteral("load"));
        loader.dispose();
        app.time->advance(100);
        EXPECT_EQ(loader.applied().value(), std::vector<int>{2});
    }
    // An owner destroyed while its step waits: the step resumes and sees that.
    {
        auto loader = std::make_unique<SampleLoader>(timers);
        fireAndForget(loader->load(4, 10), app.container.log(), QStringLiteral("load"));
        Generation kept;  // outlives the owner: only the owner check can stop the step
        StepGuard outlived(loader.get(), kept.next());
        loader.reset();
        EXPECT_FALSE(outlived);
    }
    app.time->advance(100);  // must not touch the destroyed loader
    EXPECT_TRUE(app.log->lines().isEmpty());
}

TEST(Generation, TicketsTurnStaleOnNextInvalidateAndDestruction) {
    Generation::Ticket orphan;
    {
        Generation generation;
        auto first = generation.next();
        EXPECT_TRUE(first);
        auto second = generation.next();
        EXPECT_FALSE(first);
        EXPECT_TRUE(second);
        EXPECT_TRUE(generation.current());
        generation.invalidate();
        EXPECT_FALSE(second);
        orphan = generation.next();
        EXPECT_TRUE(orphan);
    }
    EXPECT_FALSE(orphan);
    EXPECT_FALSE(Generation::Ticket());
}

} // namespace
} // namespace tavro::app
