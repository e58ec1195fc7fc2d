#pragma once
// Runs a QCoro task to its end in a test that mixes real sockets with fake time. Real events are
// processed in short turns; between turns the test's `step()` says how far fake time may move (0: not
// yet, the network is still busy).

#include "core/testing/fake_time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tavro::app::testing {

template <typename T>
struct Finished {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;

    // Rethrows the task's failure as the test's own exception, to be matched with EXPECT_THROW-style code.
    T get() const {
        if (error) std::rethrow_exception(error);
        return *value;
    }
};

template <typename T>
QCoro::Task<> captureInto(QCoro::Task<T> task, std::shared_ptr<Finished<T>> out) {
    try {
        out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}

// The step of tests whose client retries: real turns, and 100 ms of fake time after every fourth, so a
// retry's wait passes while a reply still has real time to arrive.
inline std::function<int()> retryingStep() {
    return [turns = 0]() mutable { return ++turns % 4 == 0 ? 100 : 0; };
}

// A task without a value as one that gives true when it ends, so that drive() can run it.
inline QCoro::Task<bool> ended(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

inline void spinEvents(int realMs) {
    QEventLoop loop;
    QTimer::singleShot(realMs, &loop, &QEventLoop::quit);
    loop.exec();
}

template <typename T>
Finished<T> drive(QCoro::Task<T> task, FakeTime &time, const std::function<int()> &step = [] { return 1; },
                  int realLimitMs = 20000) {
    auto out = std::make_shared<Finished<T>>();
    auto runner = captureInto(std::move(task), out);
    QElapsedTimer real;
    real.start();
    while (!out->done && real.elapsed() < realLimitMs) {
        QCoreApplication::processEvents();
        if (out->done) break;
        const int ms = step();
        if (ms > 0) {
            time.advance(ms);
        } else {
            spinEvents(1);
        }
    }
    if (!out->done) out->error = std::make_exception_ptr(std::runtime_error("task did not finish in time"));
    return *out;
}

} // namespace tavro::app::testing
