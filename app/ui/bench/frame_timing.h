#pragma once
// Frame timing for the application's screen benchmarks (software scene graph, offscreen or under Xvfb).
//
//   bench::FrameTimer timer(window);                  // settles through the event loop between frames
//   for (auto _ : state) timer.press(Qt::Key_Down);   // key press → its drawn frame, then an idle frame
//   timer.report(state);
//
// A step sends one key press to the window and times it until the frame that shows it is drawn
// (`grabWindow` polishes, syncs and renders the scene); the key's own handling is kept apart from that
// frame. It then lets the application settle (what answers the key on the next turns of the event loop,
// or on the fake frame clock's next frame when the bench runs on one) and times a frame drawn with
// nothing changed in the same window: the reference the press is compared with.
//
// Wall-clock figures include whatever else the machine runs at the time; each press is also measured in
// CPU time of the GUI thread (which handles the key and, on the software renderer, draws the frame), the
// figure that stays comparable on a busy machine.

#include "core/testing/fake_time.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tavro::app::bench {

using Steady = std::chrono::steady_clock;

inline double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU time of the calling thread, in milliseconds.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The sample at `p` (0..1) of the sorted samples; 0 when there are none.
inline double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, std::size_t(p * double(samples.size())))];
}

// Runs the event loop for `realMs` wall-clock milliseconds (a scene's feed and artwork arriving).
inline void spin(int realMs) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < realMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Settling on the fake frame clock: its next frame, then `then` (the scene's own turns of the event loop).
inline std::function<void()> onFakeFrames(testing::FakeFrameScheduler &frames, std::function<void()> then) {
    return [&frames, then = std::move(then)] {
        frames.pumpFrame();
        then();
    };
}

class FrameTimer {
public:
    explicit FrameTimer(QQuickWindow &window, std::function<void()> settle = [] { QCoreApplication::processEvents(); })
        : m_window(window), m_settle(std::move(settle)) {
        (void)m_window.grabWindow();  // the first frame builds the scene's nodes: not a sample
    }

    // One step: `qtKey` pressed (auto-repeated, as while a key is held, unless `autoRepeat` is false; with
    // `release` the key is let go after its frame), timed to its drawn frame; the scene settles; an idle
    // frame is timed.
    void press(int qtKey, bool autoRepeat = true, bool release = false) {
        auto start = Steady::now();
        const double cpuStart = threadCpuMs();
        QKeyEvent down(QEvent::KeyPress, qtKey, Qt::NoModifier, QString(), autoRepeat);
        QGuiApplication::sendEvent(&m_window, &down);
        const auto handled = Steady::now();
        benchmark::DoNotOptimize(m_window.grabWindow());
        const auto drawn = Steady::now();
        m_pressCpu.push_back(threadCpuMs() - cpuStart);
        m_key.push_back(ms(handled - start));
        m_press.push_back(ms(drawn - start));
        if (release) {
            QKeyEvent up(QEvent::KeyRelease, qtKey, Qt::NoModifier, QString(), autoRepeat);
            QGuiApplication::sendEvent(&m_window, &up);
        }
        m_settle();
        start = Steady::now();
        const double idleCpuStart = threadCpuMs();
        benchmark::DoNotOptimize(m_window.grabWindow());
        m_idle.push_back(ms(Steady::now() - start));
        m_idleCpu.push_back(threadCpuMs() - idleCpuStart);
    }

    // press_to_frame_p50/p95_ms, the key's own handling at p95, idle_frame_p50_ms and the p95 press over
    // the idle frame, then the same press and idle frame in GUI-thread CPU time (press_cpu_p50/p95_ms,
    // idle_cpu_p50_ms); `prefix` names the counters of a second timer in the same benchmark.
    void report(benchmark::State &state, const std::string &prefix = {}) const {
        state.counters[prefix + "press_to_frame_p50_ms"] = percentile(m_press, 0.5);
        state.counters[prefix + "press_to_frame_p95_ms"] = percentile(m_press, 0.95);
        state.counters[prefix + "key_handling_p95_ms"] = percentile(m_key, 0.95);
        state.counters[prefix + "idle_frame_p50_ms"] = percentile(m_idle, 0.5);
        state.counters[prefix + "press_p95_over_idle_p50"] =
            percentile(m_press, 0.95) / std::max(1e-6, percentile(m_idle, 0.5));
        state.counters[prefix + "press_cpu_p50_ms"] = percentile(m_pressCpu, 0.5);
        state.counters[prefix + "press_cpu_p95_ms"] = percentile(m_pressCpu, 0.95);
        state.counters[prefix + "idle_cpu_p50_ms"] = percentile(m_idleCpu, 0.5);
    }

    const std::vector<double> &presses() const { return m_press; }

private:
    QQuickWindow &m_window;
    std::function<void()> m_settle;
    std::vector<double> m_press, m_key, m_idle, m_pressCpu, m_idleCpu;
};

} // namespace tavro::app::bench
