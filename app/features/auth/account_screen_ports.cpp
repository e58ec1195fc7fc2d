/*
 * Forwards sign-in and AniList link calls to the services m_accounts hands out, looked up again on
 * each call. None of these methods is itself a coroutine: each returns the service's own task, so
 * results and failures reach the awaiting caller unchanged.
 */
#include "features/auth/account_screen_ports.h"

namespace tavro::app {

QCoro::Task<DeviceCodeResponse> ProvidersSignInPort::requestDeviceCode() {
    return m_accounts.authService().requestDeviceCode();
}

QCoro::Task<std::optional<QString>> ProvidersSignInPort::pollDeviceToken(QString deviceCode) {
    return m_accounts.authService().pollDeviceToken(std::move(deviceCode));
}

// Goes through auth(), as email sign-in does; authService() serves only the device code steps.
QCoro::Task<> ProvidersSignInPort::setToken(QString token) { return m_accounts.auth().setToken(std::move(token)); }

QCoro::Task<bool> ProvidersSignInPort::signInWithEmail(QString email, QString password) {
    return m_accounts.auth().signInWithEmail(std::move(email), std::move(password));
}

QCoro::Task<std::optional<AniListDeviceCode>> ProvidersAnilistLinkPort::startDeviceLink() {
    return m_accounts.anilistAuth().startDeviceLink();
}

QCoro::Task<AniListDevicePollResult> ProvidersAnilistLinkPort::pollDeviceLink(QString deviceCode) {
    return m_accounts.anilistAuth().pollDeviceLink(std::move(deviceCode));
}

} // namespace tavro::app
