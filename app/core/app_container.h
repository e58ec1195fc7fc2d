#pragma once
// The application container: built once by the entry point, owned for the whole run, and passed by
// reference to the constructor of every service and view model that needs something from it. Nothing
// in the application reaches services through globals, so a test builds a container with fakes
// (core/testing/fake_app.h) and hands it to the object under test.
//
// Adding a service: give AppServices a member for it (empty = the real implementation), give the
// container an accessor, and give FakeApp a fake when tests need one.

#include "core/app_config.h"
#include "core/logger.h"
#include "core/motion_policy.h"
#include "core/navigation/navigator.h"
#include "core/scheduling.h"

#include <QStringList>
#include <QThreadPool>

#include <memory>

namespace tavro::app {

// What a caller may supply; every empty member gets the real implementation.
struct AppServices {
    std::shared_ptr<LogSink> logSink;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<Timers> timers;
    std::shared_ptr<FrameScheduler> frames;
    // Blocking work (engine calls, file and crypto work) runs here and resumes on the UI thread.
    std::shared_ptr<QThreadPool> workers;
    std::shared_ptr<MotionPolicy> motion;
    // Every outside address and token; empty: the build's defaults only (the entry point loads the
    // user's file and the environment over them, see loadAppConfig).
    std::shared_ptr<const AppConfig> config;
    // The page stack (core/navigation/navigator.h); the root view draws it.
    std::shared_ptr<Navigator> navigator;
};

class AppContainer {
public:
    explicit AppContainer(AppServices services = {}, QStringList arguments = {});
    ~AppContainer();
    AppContainer(const AppContainer &) = delete;
    AppContainer &operator=(const AppContainer &) = delete;

    const Logger &log() const { return m_log; }
    Clock &clock() const { return *m_services.clock; }
    Timers &timers() const { return *m_services.timers; }
    FrameScheduler &frames() const { return *m_services.frames; }
    QThreadPool &workers() const { return *m_services.workers; }
    MotionPolicy &motion() const { return *m_services.motion; }
    const AppConfig &config() const { return *m_services.config; }
    // Pushes pages, dialogs and the player over the shell and hands back their results.
    Navigator &navigator() const { return *m_services.navigator; }
    // The program's arguments after its name, as the host passed them.
    const QStringList &arguments() const { return m_arguments; }

private:
    AppServices m_services;
    Logger m_log;
    QStringList m_arguments;
};

// A frame scheduler for a process without a window: "after the next frame" means after the event loop's
// next turn at display rate. The windowed application replaces it with one tied to the window.
class TimerFrameScheduler final : public FrameScheduler {
public:
    explicit TimerFrameScheduler(Timers &timers) : m_timers(timers) {}
    TimerHandle afterNextFrame(std::function<void()> callback) override {
        return m_timers.singleShot(16, std::move(callback));
    }

private:
    Timers &m_timers;
};

} // namespace tavro::app
