#include "core/app_container.h"

namespace tavro::app {

namespace {

AppServices withDefaults(AppServices services) {
    if (!services.logSink) services.logSink = std::make_shared<QtLogSink>();
    if (!services.clock) services.clock = std::make_shared<SystemClock>();
    if (!services.timers) services.timers = std::make_shared<QtTimers>();
    if (!services.frames) {
        // Shares ownership of the timers it schedules on.
        auto timers = services.timers;
        services.frames = std::shared_ptr<FrameScheduler>(new TimerFrameScheduler(*timers),
                                                          [timers](FrameScheduler *f) { delete f; });
    }
    if (!services.workers) {
        services.workers = std::make_shared<QThreadPool>();
        services.workers->setObjectName(QStringLiteral("tavro-app-workers"));
        services.workers->setMaxThreadCount(qMax(2, QThread::idealThreadCount()));
    }
    if (!services.motion) services.motion = std::make_shared<MotionPolicy>();
    if (!services.config) services.config = std::make_shared<const AppConfig>(AppConfig::builtIn());
    return services;
}

} // namespace

AppContainer::AppContainer(AppServices services, QStringList arguments)
    : m_services(withDefaults(std::move(services))), m_log(m_services.logSink), m_arguments(std::move(arguments)) {
    if (!m_services.navigator) m_services.navigator = std::make_shared<Navigator>(m_log, *m_services.motion, *m_services.frames,
                                                                *m_services.timers);
}

AppContainer::~AppContainer() {
    // Pages still open never answer: their waiters end now, while the services they used still exist.
    m_services.navigator->shutDown();
    // Work still queued would call back into services that are about to go.
    if (m_services.workers) m_services.workers->waitForDone();
}

} // namespace tavro::app
