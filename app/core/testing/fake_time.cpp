#include "core/testing/fake_time.h"

namespace tavro::app::testing {

TimerHandle FakeTime::schedule(int ms, std::function<void()> callback, bool repeat) {
    auto state = std::make_shared<detail::ScheduledState>();
    const qint64 delay = qMax(0, ms);
    const auto key = std::make_pair(m_elapsed + delay, m_sequence++);
    m_queue.emplace(key, Entry{state, std::move(callback), repeat ? qMax<qint64>(1, delay) : 0});
    return TimerHandle(std::move(state));
}

TimerHandle FakeTime::singleShot(int ms, std::function<void()> callback) {
    return schedule(ms, std::move(callback), false);
}

TimerHandle FakeTime::periodic(int ms, std::function<void()> callback) {
    return schedule(ms, std::move(callback), true);
}

void FakeTime::advance(qint64 ms) {
    const qint64 target = m_elapsed + qMax<qint64>(0, ms);
    for (;;) {
        // Cancelled entries are dropped lazily.
        while (!m_queue.empty() && !m_queue.begin()->second.state->active) m_queue.erase(m_queue.begin());
        if (m_queue.empty() || m_queue.begin()->first.first > target) break;
        auto node = m_queue.extract(m_queue.begin());
        m_elapsed = node.key().first;
        Entry entry = std::move(node.mapped());
        if (entry.periodMs > 0) {
            m_queue.emplace(std::make_pair(m_elapsed + entry.periodMs, m_sequence++),
                            Entry{entry.state, entry.callback, entry.periodMs});
        } else {
            entry.state->active = false;
        }
        entry.callback();
    }
    m_elapsed = target;
}

int FakeTime::pendingTimers() const {
    int count = 0;
    for (const auto &[key, entry] : m_queue) count += entry.state->active ? 1 : 0;
    return count;
}

TimerHandle FakeFrameScheduler::afterNextFrame(std::function<void()> callback) {
    ++m_requests;
    return m_queue.add(std::move(callback));
}

} // namespace tavro::app::testing
