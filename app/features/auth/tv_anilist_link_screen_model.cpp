#include "features/auth/tv_anilist_link_screen_model.h"

#include "core/async.h"
#include "features/auth/device_codes.h"

#include <exception>

namespace tavro::app {

TvAnilistLinkScreenModel::TvAnilistLinkScreenModel(AppContainer &container, AnilistLinkPort &port,
                                                   const ui::LocalizationState &l10n, ui::SnackBar &snackBar,
                                                   QObject *parent)
    : AccountPageModel(container.navigator(), parent),
      m_container(container),
      m_port(port),
      m_l10n(l10n),
      m_snackBar(snackBar),
      m_linkFlow(port.expectLink()) {}

TvAnilistLinkScreenModel::~TvAnilistLinkScreenModel() = default;

void TvAnilistLinkScreenModel::start() {
    followStack();
    fireAndForget(startDeviceLink(false), m_container.log(), QStringLiteral("[anilist] device link"));
}

void TvAnilistLinkScreenModel::retry() {
    if (closed() || m_loading) return;
    fireAndForget(startDeviceLink(false), m_container.log(), QStringLiteral("[anilist] device link"));
}

QCoro::Task<> TvAnilistLinkScreenModel::startDeviceLink(bool preserveExpiredNotice) {
    const Guard open = guard();
    const quint64 request = ++m_codeRequest;
    m_pollTimer.cancel();
    m_loading = true;
    m_error.reset();
    if (!preserveExpiredNotice) m_expiryNotice.reset();
    Q_EMIT changed();

    AnilistLinkPort &port = m_port;
    std::optional<AniListDeviceCode> code;
    try {
        code = co_await port.startDeviceLink();
    } catch (const std::exception &error) {
        if (open) m_container.log().debug(QStringLiteral("[anilist] no device code: ") + QString::fromUtf8(error.what()));
    }
    if (!open || request != m_codeRequest) co_return;
    m_loading = false;
    if (!code) {
        // The link state's own error text is not shown here.
        m_code.reset();
        m_error = m_l10n.current().authCodeFailed();
        Q_EMIT changed();
        co_return;
    }
    m_code = std::move(code);
    Q_EMIT changed();
    startPolling(*m_code);
}

void TvAnilistLinkScreenModel::startPolling(const AniListDeviceCode &code) {
    m_pollTimer.cancel();
    m_pollPeriodMs = anilistLinkPollIntervalMs(code.interval);
    resumePolling();
    Q_EMIT changed();
}

void TvAnilistLinkScreenModel::resumePolling() {
    if (covered() || closed() || m_done || !m_code || m_pollTimer.isActive()) return;
    m_pollTimer = m_container.timers().periodic(m_pollPeriodMs, [this] { tick(); });
}

void TvAnilistLinkScreenModel::tick() {
    if (m_done || closed() || !m_code) {
        m_pollTimer.cancel();
        Q_EMIT changed();
        return;
    }
    // A slow server: nothing more is sent while a poll waits for its answer.
    if (m_pollInFlight) return;
    fireAndForget(poll(m_code->deviceCode), m_container.log(), QStringLiteral("[anilist] device poll"));
}

QCoro::Task<> TvAnilistLinkScreenModel::poll(QString deviceCode) {
    const Guard open = guard();
    m_pollInFlight = true;
    AnilistLinkPort &port = m_port;
    std::optional<AniListDevicePollResult> result;
    try {
        result = co_await port.pollDeviceLink(std::move(deviceCode));
    } catch (const std::exception &error) {
        if (open) m_container.log().debug(QStringLiteral("[anilist] device poll failed: ") + QString::fromUtf8(error.what()));
    }
    if (!open || m_done) {
        if (open) {
            m_pollTimer.cancel();
            m_pollInFlight = false;
        }
        co_return;
    }
    if (result && result->status == AniListDevicePollStatus::success) {
        m_pollTimer.cancel();
        m_done = true;
        m_pollInFlight = false;
        Q_EMIT changed();
        m_snackBar.clear();
        m_snackBar.showSuccess(m_l10n.current().anilistLinkConnected());
        closePage(QVariant(true));
        co_return;
    }
    if (result && result->status == AniListDevicePollStatus::expired) {
        m_pollTimer.cancel();
        const QString notice = m_l10n.current().anilistLinkExpired();
        m_expiryNotice = notice;
        Q_EMIT changed();
        m_snackBar.clear();
        m_snackBar.show(notice);
        co_await startDeviceLink(true);
        if (!open) co_return;
    }
    m_pollInFlight = false;
}

void TvAnilistLinkScreenModel::onCoveredChanged(bool covered) {
    if (covered) m_pollTimer.cancel();
    else resumePolling();
    Q_EMIT changed();
}

void TvAnilistLinkScreenModel::onClosed() {
    m_pollTimer.cancel();
    m_linkFlow.close();
    Q_EMIT changed();
}

} // namespace tavro::app
