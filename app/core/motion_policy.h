#pragma once
// Reduced motion: when the desktop asks for animations to be disabled, animated elements show a fixed
// state and transitions take 0 ms. The flag is state like any other: views read `reduceMotion()` and
// listen for changes, the platform watcher (or a test) sets it.

#include "core/state_holder.h"

namespace tavro::app {

class MotionPolicy {
public:
    explicit MotionPolicy(bool reduceMotion = false) : m_reduceMotion(reduceMotion) {}

    bool reduceMotion() const { return m_reduceMotion.value(); }
    void setReduceMotion(bool reduce) { m_reduceMotion.set(reduce); }
    StateHolder<bool> &state() { return m_reduceMotion; }

    // The duration a transition takes under the policy: `normalMs`, or 0 with reduced motion.
    int durationMs(int normalMs) const { return reduceMotion() ? 0 : normalMs; }

private:
    StateHolder<bool> m_reduceMotion;
};

} // namespace tavro::app
