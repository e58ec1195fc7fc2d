#pragma once
// Debounce of back events shared by every screen: a back accepted by one screen blocks all back events
// for 400 ms, so one press never closes two layers. Measured on the monotonic clock, so a change of the
// system time cannot stretch or cut the window.

#include "core/scheduling.h"

#include <optional>

namespace tavro::app::ui {

class BackEventGate {
public:
    static constexpr qint64 kWindowMs = 400;
    explicit BackEventGate(const Clock &clock) : m_clock(clock) {}

    // True when a back event may be acted on now (and starts a new window); false when it must be dropped.
    bool tryHandle() {
        const qint64 now = m_clock.monotonicMs();
        if (m_lastAccepted && now - *m_lastAccepted < kWindowMs) return false;
        m_lastAccepted = now;
        return true;
    }

private:
    const Clock &m_clock;
    std::optional<qint64> m_lastAccepted;
};

enum class DeviceTier { television, desktop };

// Device classification. This build runs on desktops only: the television probe answers false and the
// tier is always desktop; the flag is cached for the process like the probe's answer would be.
class DeviceFormFactor {
public:
    static bool isTelevision() {
        cachedTelevision() = false;
        return false;
    }
    static DeviceTier deviceTier() {
        const auto &flag = cachedTelevision();
        return flag && *flag ? DeviceTier::television : DeviceTier::desktop;
    }
    static const char *textForm(DeviceTier tier) {
        return tier == DeviceTier::television ? "DeviceTier.television" : "DeviceTier.desktop";
    }

private:
    static std::optional<bool> &cachedTelevision() {
        static std::optional<bool> flag;
        return flag;
    }
};

} // namespace tavro::app::ui
