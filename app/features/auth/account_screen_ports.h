#pragma once
// What the sign-in and AniList link screens ask of the account side, as two small ports: the run's
// account providers behind them in the application (ProvidersSignInPort, ProvidersAnilistLinkPort), a
// scripted fake in the screens' tests (testing/scripted_ports.h), so poll timing and slow answers can be
// staged on fake time.

#include "core/accounts/account_providers.h"

#include <QCoroTask>

#include <optional>

namespace tavro::app {

class SignInPort {
public:
    virtual ~SignInPort() = default;
    // A device-code grant; fails when no code could be had.
    virtual QCoro::Task<DeviceCodeResponse> requestDeviceCode() = 0;
    // The account token once the code is approved; nothing while pending and on any failure.
    virtual QCoro::Task<std::optional<QString>> pollDeviceToken(QString deviceCode) = 0;
    // Adopts the token and loads its session.
    virtual QCoro::Task<> setToken(QString token) = 0;
    // True when signed in; otherwise accountError() says why.
    virtual QCoro::Task<bool> signInWithEmail(QString email, QString password) = 0;
    virtual std::optional<QString> accountError() const = 0;
    // Held while the screen is shown: a sign-in deep link is acted on only then.
    virtual PendingLinkFlows::Handle expectLink() = 0;
};

class AnilistLinkPort {
public:
    virtual ~AnilistLinkPort() = default;
    // The device code, or nothing when the request failed.
    virtual QCoro::Task<std::optional<AniListDeviceCode>> startDeviceLink() = 0;
    // pending, expired or success (the link is then stored and published).
    virtual QCoro::Task<AniListDevicePollResult> pollDeviceLink(QString deviceCode) = 0;
    // Held while the screen is shown: an AniList deep link is acted on only then.
    virtual PendingLinkFlows::Handle expectLink() = 0;
};

class ProvidersSignInPort final : public SignInPort {
public:
    explicit ProvidersSignInPort(AccountProviders &accounts) : m_accounts(accounts) {}
    QCoro::Task<DeviceCodeResponse> requestDeviceCode() override;
    QCoro::Task<std::optional<QString>> pollDeviceToken(QString deviceCode) override;
    QCoro::Task<> setToken(QString token) override;
    QCoro::Task<bool> signInWithEmail(QString email, QString password) override;
    std::optional<QString> accountError() const override { return m_accounts.auth().value().error; }
    PendingLinkFlows::Handle expectLink() override { return m_accounts.auth().expectSignInLink(); }

private:
    AccountProviders &m_accounts;
};

class ProvidersAnilistLinkPort final : public AnilistLinkPort {
public:
    explicit ProvidersAnilistLinkPort(AccountProviders &accounts) : m_accounts(accounts) {}
    QCoro::Task<std::optional<AniListDeviceCode>> startDeviceLink() override;
    QCoro::Task<AniListDevicePollResult> pollDeviceLink(QString deviceCode) override;
    PendingLinkFlows::Handle expectLink() override { return m_accounts.anilistAuth().expectAnilistLink(); }

private:
    AccountProviders &m_accounts;
};

} // namespace tavro::app
