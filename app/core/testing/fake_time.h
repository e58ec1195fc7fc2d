#pragma once
// Test doubles for time: a clock whose timers fire only when the test advances it, and a frame scheduler
// whose frames are drawn only when the test pumps one. Nothing sleeps; callbacks run on the test thread.

#include "core/scheduling.h"

#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace tavro::app::testing {

class FakeTime final : public Clock, public Timers {
public:
    explicit FakeTime(qint64 startEpochMs = 1'700'000'000'000) : m_epochStart(startEpochMs) {}

    qint64 nowMs() const override { return m_epochStart + m_elapsed; }
    qint64 monotonicMs() const override { return m_elapsed; }
    void setNowMs(qint64 epochMs) { m_epochStart = epochMs - m_elapsed; }

    TimerHandle singleShot(int ms, std::function<void()> callback) override;
    TimerHandle periodic(int ms, std::function<void()> callback) override;

    // Moves time forward by `ms`, running every timer that falls due on the way at its due time, in order
    // of due time and then of scheduling. Timers scheduled by a callback run too when they fall due.
    void advance(qint64 ms);
    // Runs timers due now (0 ms timers) without moving time.
    void flush() { advance(0); }
    int pendingTimers() const;

private:
    struct Entry {
        std::shared_ptr<app::detail::ScheduledState> state;
        std::function<void()> callback;
        qint64 periodMs;  // 0 for single-shot
    };
    TimerHandle schedule(int ms, std::function<void()> callback, bool repeat);

    qint64 m_epochStart;
    qint64 m_elapsed = 0;
    quint64 m_sequence = 0;
    std::map<std::pair<qint64, quint64>, Entry> m_queue;  // (due, sequence)
};

class FakeFrameScheduler final : public FrameScheduler {
public:
    TimerHandle afterNextFrame(std::function<void()> callback) override;
    // Draws one frame: runs the callbacks registered before it (ones registered meanwhile wait for the next).
    void pumpFrame() { m_queue.runFrame(); }
    int pendingCallbacks() const { return m_queue.pending(); }
    int framesRequested() const { return m_requests; }

private:
    FrameCallbackQueue m_queue;
    int m_requests = 0;
};

} // namespace tavro::app::testing
