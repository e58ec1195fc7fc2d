#pragma once
// A view model in miniature, as the screens write them: a QObject (moc runs over this header, so it
// also proves the core headers are fit for view models) whose load step applies its result only when,
// after the wait, its owner lives and its request is still the latest.

#include "core/async.h"
#include "core/scheduling.h"
#include "core/state_holder.h"

#include <QObject>

#include <vector>

namespace tavro::app {

class SampleLoader : public QObject {
    Q_OBJECT
public:
    explicit SampleLoader(Timers &timers) : m_timers(timers) {}

    QCoro::Task<> load(int value, int delayMs) {
        StepGuard guard(this, m_generation.next());
        co_await sleepFor(m_timers, delayMs);
        if (!guard) co_return;
        m_applied.update([value](std::vector<int> applied) {
            applied.push_back(value);
            return applied;
        });
    }
    void dispose() { m_generation.invalidate(); }
    StateHolder<std::vector<int>> &applied() { return m_applied; }

private:
    Timers &m_timers;
    Generation m_generation;
    StateHolder<std::vector<int>> m_applied;
};

} // namespace tavro::app
