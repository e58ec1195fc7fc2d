#pragma once
// Time as the application sees it: a clock, timers and the "after the next frame" hook. Everything that
// waits or reads the time takes these from the application context, so a test drives them with the fakes
// in core/testing/fake_time.h instead of sleeping.

#include <QtGlobal>

#include <coroutine>
#include <functional>
#include <memory>
#include <vector>

namespace tavro::app {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time in milliseconds since the Unix epoch (what records store as `updatedAt`).
    virtual qint64 nowMs() const = 0;
    // A clock that never goes backwards, for measuring intervals and deadlines.
    virtual qint64 monotonicMs() const = 0;
};

namespace detail {
struct ScheduledState {
    bool active = true;
    std::function<void()> onCancel;  // releases the underlying timer or queue entry
};
} // namespace detail

// Owns one scheduled callback. Destroying or cancelling the handle guarantees the callback does not run
// afterwards, so an owner that keeps its handles as members can never be called back after it died.
class [[nodiscard]] TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::shared_ptr<detail::ScheduledState> state) : m_state(std::move(state)) {}
    TimerHandle(TimerHandle &&other) noexcept = default;
    TimerHandle &operator=(TimerHandle &&other) noexcept {
        if (this != &other) {
            cancel();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    TimerHandle(const TimerHandle &) = delete;
    TimerHandle &operator=(const TimerHandle &) = delete;
    ~TimerHandle() { cancel(); }

    // True while the callback is still due (a single-shot timer turns inactive when it fires).
    bool isActive() const { return m_state && m_state->active; }
    void cancel() {
        if (!m_state) return;
        auto state = std::move(m_state);
        if (state->active) {
            state->active = false;
            if (state->onCancel) state->onCancel();
        }
    }

private:
    std::shared_ptr<detail::ScheduledState> m_state;
};

class Timers {
public:
    virtual ~Timers() = default;
    virtual TimerHandle singleShot(int ms, std::function<void()> callback) = 0;
    virtual TimerHandle periodic(int ms, std::function<void()> callback) = 0;
};

class FrameScheduler {
public:
    virtual ~FrameScheduler() = default;
    // Runs `callback` once, after the next frame has been drawn (and asks for that frame to be drawn).
    virtual TimerHandle afterNextFrame(std::function<void()> callback) = 0;
};

// The callbacks waiting for the next frame. A frame runs those registered before it; callbacks added
// while it runs wait for the following frame, and cancelled ones are skipped.
class FrameCallbackQueue {
public:
    TimerHandle add(std::function<void()> callback);
    void runFrame();
    int pending() const;

private:
    struct Entry {
        std::shared_ptr<detail::ScheduledState> state;
        std::function<void()> callback;
    };
    std::vector<Entry> m_entries;
};

// Awaitable pause: `co_await sleepFor(ctx.timers, 300);`. The pending timer belongs to the awaiting
// coroutine's frame, so a frame destroyed while waiting leaves no resumption behind.
class SleepAwaiter {
public:
    SleepAwaiter(Timers &timers, int ms) : m_timers(timers), m_ms(ms) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_handle = m_timers.singleShot(m_ms, [waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Timers &m_timers;
    int m_ms;
    TimerHandle m_handle;
};

inline SleepAwaiter sleepFor(Timers &timers, int ms) { return {timers, ms}; }

// Awaitable "after the next frame": `co_await nextFrame(ctx.frames);`.
class NextFrameAwaiter {
public:
    explicit NextFrameAwaiter(FrameScheduler &frames) : m_frames(frames) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_handle = m_frames.afterNextFrame([waiting] { waiting.resume(); });
    }
    void await_resume() const noexcept {}

private:
    FrameScheduler &m_frames;
    TimerHandle m_handle;
};

inline NextFrameAwaiter nextFrame(FrameScheduler &frames) { return NextFrameAwaiter(frames); }

// Real implementations, for the running application.
class SystemClock final : public Clock {
public:
    qint64 nowMs() const override;
    qint64 monotonicMs() const override;
};

// QTimer-based timers on the calling thread's event loop (precise timers: the delays carry meaning).
class QtTimers final : public Timers {
public:
    TimerHandle singleShot(int ms, std::function<void()> callback) override;
    TimerHandle periodic(int ms, std::function<void()> callback) override;
};

} // namespace tavro::app
