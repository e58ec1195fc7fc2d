/*
 * Drives one splash run from the first frame to the `completed` signal. Each frame callback turns
 * elapsed time into progress and books the next frame, until progress 1 leads to `finish`. A skip
 * keeps the same loop but gives it a new start time and a shorter, eased way to the end. Until a
 * container is set, `start` and `skip` do nothing.
 */
#include "ui/splash/splash_controller.h"

#include "ui/motion/curves.h"
#include "ui/splash/splash_geometry.h"
#include "ui/ui_runtime.h"

#include <algorithm>

namespace tavro::app::ui {

SplashController::SplashController(QObject *parent) : QObject(parent) {}
SplashController::SplashController(AppContainer &container, QObject *parent)
    : QObject(parent), m_container(&container) {}

void SplashController::componentComplete() {
    // A container passed to the constructor is kept; otherwise it is looked up once QML has
    // completed the object.
    if (!m_container)
        if (UiRuntime *runtime = UiRuntime::of(this)) m_container = &runtime->container();
}

void SplashController::setDuration(int ms) {
    // Values of 0 and below are refused because `tick` divides by the duration.
    if (ms <= 0 || ms == m_durationMs) return;
    m_durationMs = ms;
    Q_EMIT durationChanged();
}

void SplashController::start() {
    if (m_state != State::notStarted || !m_container) return;
    // On this path progress stays 0 while `finished` turns true, so the end of the run cannot be
    // read from progress alone.
    if (m_container->motion().reduceMotion()) {
        finish();
        return;
    }
    m_state = State::playing;
    // The clock starts with the first frame drawn, not now: the window may show its first frame a good
    // while after the splash was built, and every moment before it would be lost from the run.
    m_startedAt = -1;
    setProgress(0);
    m_frame = m_container->frames().afterNextFrame([this] { tick(); });
}

void SplashController::skip() {
    if (m_state == State::skipping || m_state == State::finished || !m_container) return;
    if (m_state == State::notStarted || m_progress >= 1.0) {
        finish();
        return;
    }
    m_state = State::skipping;
    Q_EMIT skippingChanged();
    // Progress never moves backwards: a skip at 0.3 jumps to 0.82, one at 0.9 goes on from 0.9.
    m_skipFrom = std::max(m_progress, splash::kSkipTo);
    m_startedAt = m_container->clock().monotonicMs();
    setProgress(m_skipFrom);
    m_frame = m_container->frames().afterNextFrame([this] { tick(); });
}

void SplashController::tick() {
    if (m_state == State::playing && m_startedAt < 0) {
        Q_EMIT firstFrameShown();
        if (m_state != State::playing) return;  // finished or skipped from a handler
        m_startedAt = m_container->clock().monotonicMs();
        m_frame = m_container->frames().afterNextFrame([this] { tick(); });
        return;
    }
    const double elapsed = double(m_container->clock().monotonicMs() - m_startedAt);
    double t = 0;
    if (m_state == State::playing) {
        t = std::min(1.0, elapsed / m_durationMs);
    } else if (m_state == State::skipping) {
        const double s = std::min(1.0, elapsed / splash::kSkipMs);
        // At full time the result is exactly 1.0, not a rounded sum, because the run ends only
        // once t reaches 1.0.
        t = s >= 1.0 ? 1.0 : m_skipFrom + (1 - m_skipFrom) * curves::easeOutCubic.transform(s);
    } else {
        return;
    }
    setProgress(t);
    if (t >= 1.0) {
        finish();
        return;
    }
    m_frame = m_container->frames().afterNextFrame([this] { tick(); });
}

void SplashController::finish() {
    if (m_state == State::finished) return;
    // Remembered before the state changes, since `skipping` must already read false when its
    // signal goes out.
    const bool wasSkipping = m_state == State::skipping;
    m_state = State::finished;
    m_frame.cancel();
    if (wasSkipping) Q_EMIT skippingChanged();
    Q_EMIT finishedChanged();
    // The first frame draws the content without the layer; after the second it can take focus.
    m_afterFinish = m_container->frames().afterNextFrame([this] {
        m_afterFinish = m_container->frames().afterNextFrame([this] { Q_EMIT completed(); });
    });
}

void SplashController::setProgress(double t) {
    if (t == m_progress) return;
    m_progress = t;
    Q_EMIT progressChanged();
}

bool SplashController::handleKey(LogicalKey key, KeyPhase phase) {
    if (phase != KeyPhase::Down) return false;
    const bool skipKey = isActivationKey(key) || isArrowKey(key) || key == LogicalKey::Escape ||
                         key == LogicalKey::GoBack || key == LogicalKey::BrowserBack;
    if (!skipKey) return false;
    // The key counts as consumed even when `skip` has nothing left to do, for example during a
    // skip already under way.
    skip();
    return true;
}

bool SplashController::handleKey(int qtKey, int modifiers, bool autoRepeat) {
    const bool keypad = Qt::KeyboardModifiers(modifiers).testFlag(Qt::KeypadModifier);
    // This overload knows only presses and repeats, so a caller must not pass key releases: they
    // would count as a press.
    return handleKey(logicalKeyFor(qtKey, keypad), autoRepeat ? KeyPhase::Repeat : KeyPhase::Down);
}

} // namespace tavro::app::ui
