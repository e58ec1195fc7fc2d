#pragma once
// Waiting in tests of the account services: real network turns with fake time moving as the client's
// retries need, until a condition holds.

#include "core/net/testing/drive.h"

#include <QCoroTimer>

#include <chrono>
#include <functional>

namespace tavro::app::testing {

// Completes once `done` holds, looking again every few milliseconds of real time.
inline QCoro::Task<> waitUntil(std::function<bool()> done) {
    while (!done()) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
}

// True when `done` came to hold within the drive's real-time limit.
inline bool settle(FakeTime &time, std::function<bool()> done, const std::function<int()> &step = retryingStep()) {
    return drive(ended(waitUntil(std::move(done))), time, step).done;
}

} // namespace tavro::app::testing
