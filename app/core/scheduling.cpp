#include "core/scheduling.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace tavro::app {

qint64 SystemClock::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

qint64 SystemClock::monotonicMs() const {
    static const QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
}

namespace {

TimerHandle startTimer(int ms, bool repeat, std::function<void()> callback) {
    auto state = std::make_shared<detail::ScheduledState>();
    auto *timer = new QTimer;
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeat);
    QPointer<QTimer> guard(timer);
    // The timer may be cancelled from inside its own callback (a coroutine resumed by it finishes and
    // drops its handle), so it is deleted later, never during its own signal.
    state->onCancel = [guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    };
    std::weak_ptr<detail::ScheduledState> weak = state;
    QObject::connect(timer, &QTimer::timeout, timer, [weak, repeat, callback = std::move(callback), timer] {
        auto live = weak.lock();
        if (!live || !live->active) return;
        if (!repeat) {
            live->active = false;
            timer->deleteLater();
        }
        auto run = callback;  // the callback may destroy the handle (and with it this lambda's owner)
        run();
    });
    timer->start(qMax(0, ms));
    return TimerHandle(std::move(state));
}

} // namespace

TimerHandle FrameCallbackQueue::add(std::function<void()> callback) {
    auto state = std::make_shared<detail::ScheduledState>();
    m_entries.push_back(Entry{state, std::move(callback)});
    return TimerHandle(std::move(state));
}

void FrameCallbackQueue::runFrame() {
    auto frame = std::exchange(m_entries, {});
    for (auto &entry : frame) {
        if (!entry.state->active) continue;
        entry.state->active = false;
        entry.callback();
    }
}

int FrameCallbackQueue::pending() const {
    int count = 0;
    for (const auto &entry : m_entries) count += entry.state->active ? 1 : 0;
    return count;
}

TimerHandle QtTimers::singleShot(int ms, std::function<void()> callback) {
    return startTimer(ms, false, std::move(callback));
}

TimerHandle QtTimers::periodic(int ms, std::function<void()> callback) {
    return startTimer(ms, true, std::move(callback));
}

} // namespace tavro::app
