#pragma once
// The sign-in screen's view model (`TvAuthScreen`): a device code shown as a QR code and a typed code,
// polled until the account server hands out a token, and e-mail and password beside it. The screen
// closes with true once signed in, and with no result on Cancel or Back.
//
// The poll runs at the grant's interval (3 s when the server names none); a tick does not wait for an
// earlier poll that has not answered (the account service sends nothing for it). While the page is
// open, a sign-in deep link is taken (the account notifier acts on it); it does not close the page.

#include "features/auth/account_screen_ports.h"
#include "features/auth/device_code_page_model.h"
#include "ui/l10n/localization_state.h"

#include <optional>

namespace tavro::app {

class TvAuthScreenModel final : public DeviceCodePageModel {
    Q_OBJECT
    Q_PROPERTY(bool authorised READ authorised NOTIFY changed)
    Q_PROPERTY(bool emailBusy READ emailBusy NOTIFY changed)
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)

public:
    static inline const QString kMissingCredentials = QStringLiteral("Please enter both email and password.");
    static inline const QString kSignInFailed = QStringLiteral("Sign-in failed. Please check credentials.");

    TvAuthScreenModel(AppContainer &container, SignInPort &port, const ui::LocalizationState &l10n,
                      QObject *parent = nullptr);
    ~TvAuthScreenModel() override;

    // Once the page has been pushed: asks for the first code.
    void start();

    bool authorised() const { return m_authorised; }
    bool emailBusy() const { return m_emailBusy; }
    QString emailError() const { return m_emailError.value_or(QString()); }

    // The failure panel's Retry: a new code.
    Q_INVOKABLE void retry();
    // The Sign In button; does nothing while a sign-in runs.
    Q_INVOKABLE void signInWithEmail(const QString &email, const QString &password);

protected:
    void tick() override;
    bool wantsPolling() const override { return !m_authorised; }
    QString shownUserCode(const QString &userCode) const override;
    void onClosed() override;

private:
    void fetchDeviceCode();
    QCoro::Task<> poll(QString deviceCode);
    QCoro::Task<> finishDeviceSignIn(QString token);
    QCoro::Task<> emailSignIn(QString email, QString password);

    SignInPort &m_port;
    const ui::LocalizationState &m_l10n;
    PendingLinkFlows::Handle m_linkFlow;
    bool m_authorised = false;
    bool m_emailBusy = false;
    std::optional<QString> m_emailError;
};

} // namespace tavro::app
