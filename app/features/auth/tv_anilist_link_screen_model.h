#pragma once
// The AniList link screen's view model (`TvAnilistLinkScreen`): a device code from the account server,
// shown as a QR code and as a typed code, polled until the user approved the link on another device.
// When the server reports the code as expired, a new one is fetched at once and a notice says so until
// the user asks for a new code himself. The screen closes with true once AniList is linked (the link is
// stored and published by then), and with no result on Cancel or Back.
//
// The poll runs on the container's timers at the grant's interval, at least every 2 s; a tick while a
// poll is still waiting for its answer sends nothing. It stops while another route covers the page and
// for good when the page has gone.

#include "core/app_container.h"
#include "features/auth/account_page_model.h"
#include "features/auth/account_screen_ports.h"
#include "ui/l10n/localization_state.h"
#include "ui/snack/snack_bar.h"

#include <optional>

namespace tavro::app {

class TvAnilistLinkScreenModel final : public AccountPageModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString expiryNotice READ expiryNotice NOTIFY changed)
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY changed)
    Q_PROPERTY(QString qrText READ qrText NOTIFY changed)
    Q_PROPERTY(QString verificationUri READ verificationUri NOTIFY changed)
    Q_PROPERTY(QString userCode READ userCode NOTIFY changed)
    Q_PROPERTY(bool done READ done NOTIFY changed)
    Q_PROPERTY(bool polling READ polling NOTIFY changed)

public:
    TvAnilistLinkScreenModel(AppContainer &container, AnilistLinkPort &port, const ui::LocalizationState &l10n,
                             ui::SnackBar &snackBar, QObject *parent = nullptr);
    ~TvAnilistLinkScreenModel() override;

    // Once the page has been pushed: asks for the first code.
    void start();

    bool loading() const { return m_loading; }
    QString error() const { return m_error.value_or(QString()); }
    QString expiryNotice() const { return m_expiryNotice.value_or(QString()); }
    bool hasCode() const { return m_code.has_value(); }
    QString qrText() const { return m_code ? m_code->verificationUriComplete : QString(); }
    QString verificationUri() const { return m_code ? m_code->verificationUri : QString(); }
    QString userCode() const { return m_code ? m_code->userCode : QString(); }
    bool done() const { return m_done; }
    bool polling() const { return m_pollTimer.isActive(); }
    bool pollInFlight() const { return m_pollInFlight; }
    const std::optional<AniListDeviceCode> &code() const { return m_code; }
    int pollPeriodMs() const { return m_pollTimer.isActive() ? m_pollPeriodMs : 0; }

    // Both Retry buttons: a new code (and the expiry notice goes). Does nothing while a code is requested.
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void changed();

protected:
    void onCoveredChanged(bool covered) override;
    void onClosed() override;

private:
    QCoro::Task<> startDeviceLink(bool preserveExpiredNotice);
    void startPolling(const AniListDeviceCode &code);
    void resumePolling();
    void tick();
    QCoro::Task<> poll(QString deviceCode);

    AppContainer &m_container;
    AnilistLinkPort &m_port;
    const ui::LocalizationState &m_l10n;
    ui::SnackBar &m_snackBar;
    PendingLinkFlows::Handle m_linkFlow;

    std::optional<AniListDeviceCode> m_code;
    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<QString> m_expiryNotice;
    TimerHandle m_pollTimer;
    int m_pollPeriodMs = 0;
    bool m_pollInFlight = false;
    bool m_done = false;
    quint64 m_codeRequest = 0;
};

} // namespace tavro::app
