/*
 * Gives the exit question its one answer, leave or stay. Back keys pass from handleKey through
 * handleBack to the shared gate, and an accepted press calls finish, which latches the answer and
 * then signals it.
 */
#include "features/exit/app_exit_screen_model.h"

#include "core/input/key_map.h"
#include "ui/ui_runtime.h"

namespace tavro::app {

AppExitScreenModel::AppExitScreenModel(QObject *parent) : QObject(parent) {}

AppExitScreenModel::AppExitScreenModel(ui::BackEventGate &gate, const MotionPolicy &motion, QObject *parent)
    : QObject(parent), m_gate(&gate) {
    readMotion(motion);
}

void AppExitScreenModel::componentComplete() {
    // A gate given to the constructor is kept, along with the timings read there.
    if (m_gate) return;
    if (ui::UiRuntime *runtime = ui::UiRuntime::of(this)) {
        m_gate = &runtime->backGate();
        readMotion(runtime->container().motion());
    }
}

void AppExitScreenModel::readMotion(const MotionPolicy &motion) {
    m_enterMs = motion.durationMs(kEnterMs);
    m_exitMs = motion.durationMs(kExitMs);
    Q_EMIT timingChanged();
}

bool AppExitScreenModel::handleBack() {
    if (!m_finished && m_gate && m_gate->tryHandle()) finish(false);
    return true;
}

bool AppExitScreenModel::handleKey(int qtKey) {
    if (isBackKey(logicalKeyFor(qtKey, false))) return handleBack();
    return true;
}

void AppExitScreenModel::finish(bool leave) {
    if (m_finished) return;
    // Set before the signals, so a slot that calls finish again returns at once.
    m_finished = true;
    Q_EMIT finishedChanged();
    Q_EMIT answered(leave);
}

} // namespace tavro::app
