#pragma once
// The sign-in screen's view model (`TvAuthScreen`): a device code shown as a QR code and a typed code,
// polled until the account server hands out a token, and e-mail and password beside it. The screen
// closes with true once signed in, and with no result on Cancel or Back.
//
// The poll runs on the container's timers at the grant's interval (3 s when the server names none); a
// tick does not wait for an earlier poll that has not answered (the account service sends nothing for
// it). It stops while another route covers the page and for good when the page has gone. While the page
// is open, a sign-in deep link is taken (the account notifier acts on it); it does not close the page.

#include "core/app_container.h"
#include "features/auth/account_page_model.h"
#include "features/auth/account_screen_ports.h"
#include "ui/l10n/localization_state.h"
#include "ui/snack/snack_bar.h"

#include <optional>

namespace tavro::app {

class TvAuthScreenModel final : public AccountPageModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString deviceCodeError READ deviceCodeError NOTIFY changed)
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY changed)
    Q_PROPERTY(QString qrText READ qrText NOTIFY changed)
    Q_PROPERTY(QString verificationUri READ verificationUri NOTIFY changed)
    Q_PROPERTY(QString userCode READ userCode NOTIFY changed)
    Q_PROPERTY(bool authorised READ authorised NOTIFY changed)
    Q_PROPERTY(bool emailBusy READ emailBusy NOTIFY changed)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
    Q_PROPERTY(bool polling READ polling NOTIFY changed)

public:
    static inline const QString kMissingCredentials = QStringLiteral("Please enter both email and password.");
    static inline const QString kSignInFailed = QStringLiteral("Sign-in failed. Please check credentials.");

    TvAuthScreenModel(AppContainer &container, SignInPort &port, const ui::LocalizationState &l10n,
                      ui::SnackBar &snackBar, QObject *parent = nullptr);
    ~TvAuthScreenModel() override;

    // Once the page has been pushed: asks for the first code.
    void start();

    bool loading() const { return m_loading; }
    QString deviceCodeError() const { return m_deviceCodeError.value_or(QString()); }
    bool hasCode() const { return m_code.has_value(); }
    // What the QR code encodes: the complete verification address.
    QString qrText() const { return m_code ? m_code->verificationUriComplete : QString(); }
    QString verificationUri() const { return m_code ? m_code->verificationUri : QString(); }
    QString userCode() const;
    bool authorised() const { return m_authorised; }
    bool emailBusy() const { return m_emailBusy; }
    QString emailError() const { return m_emailError.value_or(QString()); }
    bool polling() const { return m_pollTimer.isActive(); }
    const std::optional<DeviceCodeResponse> &code() const { return m_code; }
    // The period of the running poll in ms; 0 when none runs.
    int pollPeriodMs() const { return m_pollTimer.isActive() ? m_pollPeriodMs : 0; }

    // The failure panel's Retry: a new code.
    Q_INVOKABLE void retry();
    // The Sign In button; does nothing while a sign-in runs.
    Q_INVOKABLE void signInWithEmail(const QString &email, const QString &password);

Q_SIGNALS:
    void changed();

protected:
    void onCoveredChanged(bool covered) override;
    void onClosed() override;

private:
    QCoro::Task<> fetchDeviceCode();
    void startPolling(const DeviceCodeResponse &code);
    void tick();
    QCoro::Task<> poll(QString deviceCode);
    QCoro::Task<> finishDeviceSignIn(QString token);
    QCoro::Task<> emailSignIn(QString email, QString password);

    AppContainer &m_container;
    SignInPort &m_port;
    const ui::LocalizationState &m_l10n;
    ui::SnackBar &m_snackBar;
    PendingLinkFlows::Handle m_linkFlow;

    std::optional<DeviceCodeResponse> m_code;
    bool m_loading = true;
    std::optional<QString> m_deviceCodeError;
    TimerHandle m_pollTimer;
    int m_pollPeriodMs = 0;
    bool m_authorised = false;
    bool m_emailBusy = false;
    std::optional<QString> m_emailError;
    // Each code request takes a number; an answer for an older request is dropped.
    quint64 m_codeRequest = 0;
};

} // namespace tavro::app
