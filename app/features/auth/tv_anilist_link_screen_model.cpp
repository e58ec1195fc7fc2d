/*
 * Gets a device code from the link port and polls with it until the link succeeds or the page
 * closes. start() and retry() both go through startDeviceLink, and a tick of the base class starts
 * one poll(). A poll can outlast the page, so after each wait it checks its guard before touching
 * a member. m_pollInFlight holds back ticks while an answer is due, and m_done lets success be
 * handled once.
 */
#include "features/auth/tv_anilist_link_screen_model.h"

#include "core/async.h"
#include "features/auth/device_codes.h"

#include <exception>

namespace tavro::app {

namespace {
// The link's device code, or nothing (the link state's own error text is not shown).
QCoro::Task<std::optional<DeviceGrant>> anilistGrant(AnilistLinkPort &port, Logger log) {
    // A missing code and a thrown std::exception both end as nullopt, so requestCode has a single
    // failure case to show.
    try {
        const std::optional<AniListDeviceCode> code = co_await port.startDeviceLink();
        if (code) co_return DeviceGrant::of(*code);
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("[anilist] no device code: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}
} // namespace

TvAnilistLinkScreenModel::TvAnilistLinkScreenModel(AppContainer &container, AnilistLinkPort &port,
                                                   const ui::LocalizationState &l10n, QObject *parent)
    : DeviceCodePageModel(container, &anilistLinkPollIntervalMs, parent),
      m_port(port),
      m_l10n(l10n),
      m_linkFlow(port.expectLink()) {}

TvAnilistLinkScreenModel::~TvAnilistLinkScreenModel() = default;

void TvAnilistLinkScreenModel::start() {
    followStack();
    fireAndForget(startDeviceLink(false), m_container.log(), QStringLiteral("[anilist] device link"));
}

void TvAnilistLinkScreenModel::retry() {
    if (closed() || loading()) return;
    fireAndForget(startDeviceLink(false), m_container.log(), QStringLiteral("[anilist] device link"));
}

QCoro::Task<> TvAnilistLinkScreenModel::startDeviceLink(bool preserveExpiredNotice) {
    if (!preserveExpiredNotice) m_expiryNotice.reset();
    QCoro::Task<std::optional<DeviceGrant>> request = anilistGrant(m_port, m_container.log());
    const QString failure = m_l10n.current().authCodeFailed();
    co_await requestCode(std::move(request), failure);
}

void TvAnilistLinkScreenModel::tick() {
    // A slow server: nothing more is sent while a poll waits for its answer.
    if (m_pollInFlight) return;
    // A tick needs a grant, since it is dereferenced here. poll() takes its own copy of the code,
    // so a newer grant cannot change a running request.
    fireAndForget(poll(grant()->deviceCode), m_container.log(), QStringLiteral("[anilist] device poll"));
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
            stopPolling();
            m_pollInFlight = false;
        }
        co_return;
    }
    if (result && result->status == AniListDevicePollStatus::success) {
        // Set first, so wantsPolling() is already false when the signal goes out and the page
        // closes.
        m_done = true;
        m_pollInFlight = false;
        stopPolling();
        Q_EMIT changed();
        navigator().showSnackBar(m_l10n.current().anilistLinkConnected(), {}, kSnackBarMs, QStringLiteral("check_circle"));
        closePage(QVariant(true));
        co_return;
    }
    if (result && result->status == AniListDevicePollStatus::expired) {
        stopPolling();
        const QString notice = m_l10n.current().anilistLinkExpired();
        m_expiryNotice = notice;
        Q_EMIT changed();
        navigator().showSnackBar(notice, {}, kSnackBarMs);
        // m_pollInFlight stays true during this wait, so no tick polls the expired code again. The
        // argument true keeps the notice just set, which startDeviceLink would otherwise reset.
        co_await startDeviceLink(true);
        if (!open) co_return;
    }
    // Reached after a failed poll, an undecided answer or a renewed code: the next tick may ask
    // again.
    m_pollInFlight = false;
}

void TvAnilistLinkScreenModel::onClosed() {
    DeviceCodePageModel::onClosed();
    m_linkFlow.close();
}

} // namespace tavro::app
