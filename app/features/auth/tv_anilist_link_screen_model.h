#pragma once
// The AniList link screen's view model (`TvAnilistLinkScreen`): a device code from the account server,
// shown as a QR code and as a typed code, polled until the user approved the link on another device.
// When the server reports the code as expired, a new one is fetched at once and a notice says so until
// the user asks for a new code himself. The screen closes with true once AniList is linked (the link is
// stored and published by then), and with no result on Cancel or Back.
//
// The poll runs at the grant's interval, at least every 2 s; a tick while a poll is still waiting for
// its answer sends nothing.

#include "features/auth/account_screen_ports.h"
#include "features/auth/device_code_page_model.h"
#include "ui/l10n/localization_state.h"

#include <optional>

namespace tavro::app {

class TvAnilistLinkScreenModel final : public DeviceCodePageModel {
    Q_OBJECT
    Q_PROPERTY(QString expiryNotice READ expiryNotice NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)

public:
    TvAnilistLinkScreenModel(AppContainer &container, AnilistLinkPort &port, const ui::LocalizationState &l10n,
                      QObject *parent = nullptr);
    ~TvAnilistLinkScreenModel() override;

    // Once the page has been pushed: asks for the first code.
    void start();

    QString expiryNotice() const { return m_expiryNotice.value_or(QString()); }
    bool done() const { return m_done; }
    bool pollInFlight() const { return m_pollInFlight; }

    // Both Retry buttons: a new code (and the expiry notice goes). Does nothing while a code is requested.
    Q_INVOKABLE void retry();

protected:
    void tick() override;
    bool wantsPolling() const override { return !m_done; }
    void onClosed() override;

private:
    QCoro::Task<> startDeviceLink(bool preserveExpiredNotice);
    QCoro::Task<> poll(QString deviceCode);

    AnilistLinkPort &m_port;
    const ui::LocalizationState &m_l10n;
    PendingLinkFlows::Handle m_linkFlow;
    std::optional<QString> m_expiryNotice;
    bool m_pollInFlight = false;
    bool m_done = false;
};

} // namespace tavro::app
