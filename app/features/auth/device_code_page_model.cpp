/*
 * Takes a device code from request to polling: requestCode() stores the grant and starts a
 * periodic timer whose ticks go to the subclass through tick(). Covering the page cancels the
 * timer, and uncovering it starts a new one for the same grant if the page still wants to poll.
 */
#include "features/auth/device_code_page_model.h"

namespace tavro::app {

DeviceCodePageModel::DeviceCodePageModel(AppContainer &container, PollPeriod period, QObject *parent)
    : AccountPageModel(container.navigator(), parent), m_container(container), m_period(period) {}

QCoro::Task<> DeviceCodePageModel::requestCode(QCoro::Task<std::optional<DeviceGrant>> request, QString failure) {
    const Guard open = guard();
    const quint64 number = ++m_codeRequest;
    // The old grant's poll ends here; otherwise resumePolling() would find a running timer and
    // keep its old period.
    m_pollTimer.cancel();
    m_loading = true;
    m_error.reset();
    Q_EMIT changed();

    std::optional<DeviceGrant> grant = co_await std::move(request);
    // A newer request has raised m_codeRequest by now and owns the loading state, so a late answer
    // leaves without touching it.
    if (!open || number != m_codeRequest) co_return;
    m_loading = false;
    if (!grant) {
        m_grant.reset();
        m_error = failure;
        Q_EMIT changed();
        co_return;
    }
    m_grant = std::move(grant);
    m_pollPeriodMs = m_period(m_grant->interval);
    resumePolling();
    Q_EMIT changed();
}

void DeviceCodePageModel::stopPolling() {
    if (!m_pollTimer.isActive()) return;
    m_pollTimer.cancel();
    Q_EMIT changed();
}

void DeviceCodePageModel::resumePolling() {
    if (covered() || closed() || !m_grant || !wantsPolling() || m_pollTimer.isActive()) return;
    m_pollTimer = m_container.timers().periodic(m_pollPeriodMs, [this] {
        if (!m_grant || closed() || !wantsPolling()) {
            stopPolling();
            return;
        }
        tick();
    });
}

void DeviceCodePageModel::onCoveredChanged(bool covered) {
    if (covered) m_pollTimer.cancel();
    else resumePolling();
    Q_EMIT changed();
}

void DeviceCodePageModel::onClosed() {
    m_pollTimer.cancel();
    Q_EMIT changed();
}

} // namespace tavro::app
