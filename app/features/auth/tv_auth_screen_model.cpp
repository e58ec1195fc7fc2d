/*
 * Offers two ways to sign in that run side by side: a device code polled for a token, and e-mail
 * with password. Either one ends in closePage(true). The device path runs from fetchDeviceCode
 * over tick() and poll() to finishDeviceSignIn, while the e-mail path stays within emailSignIn.
 * Each coroutine takes a guard at its start and leaves members alone after a wait once the guard
 * no longer holds.
 */
#include "features/auth/tv_auth_screen_model.h"

#include "core/async.h"
#include "features/auth/device_codes.h"

#include <exception>

namespace tavro::app {

namespace {
// The account server's grant, or nothing when the request failed (whatever the failure).
QCoro::Task<std::optional<DeviceGrant>> signInGrant(SignInPort &port, Logger log) {
    try {
        const DeviceCodeResponse code = co_await port.requestDeviceCode();
        co_return DeviceGrant::of(code);
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("[auth] no device code: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}
} // namespace

// The link flow handle is taken here, before start() runs, and is held until onClosed() closes it.
TvAuthScreenModel::TvAuthScreenModel(AppContainer &container, SignInPort &port, const ui::LocalizationState &l10n,
                                     QObject *parent)
    : DeviceCodePageModel(container, &signInPollIntervalMs, parent),
      m_port(port),
      m_l10n(l10n),
      m_linkFlow(port.expectLink()) {}

TvAuthScreenModel::~TvAuthScreenModel() = default;

void TvAuthScreenModel::start() {
    followStack();
    fetchDeviceCode();
}

// Changes the displayed text only; polling uses the grant's separate deviceCode.
QString TvAuthScreenModel::shownUserCode(const QString &userCode) const { return formatSignInUserCode(userCode); }

void TvAuthScreenModel::retry() {
    if (!closed()) fetchDeviceCode();
}

void TvAuthScreenModel::fetchDeviceCode() {
    fireAndForget(requestCode(signInGrant(m_port, m_container.log()), m_l10n.current().authCodeFailed()),
                  m_container.log(), QStringLiteral("[auth] device code"));
}

void TvAuthScreenModel::tick() {
    // A tick does not wait for an earlier poll: each one asks on its own.
    fireAndForget(poll(grant()->deviceCode), m_container.log(), QStringLiteral("[auth] device poll"));
}

QCoro::Task<> TvAuthScreenModel::poll(QString deviceCode) {
    const Guard open = guard();
    SignInPort &port = m_port;
    std::optional<QString> token;
    try {
        token = co_await port.pollDeviceToken(std::move(deviceCode));
    } catch (const std::exception &) {
        // Poll failures are silent: the next tick asks again.
    }
    // Polls may overlap, so two of them can both bring a token. The first sets m_authorised before
    // its next wait, and the second stops here. A missing or empty token means not approved yet,
    // and polling goes on.
    if (!open || m_authorised || !token || token->isEmpty()) co_return;
    m_authorised = true;
    stopPolling();
    Q_EMIT changed();
    co_await finishDeviceSignIn(*token);
}

QCoro::Task<> TvAuthScreenModel::finishDeviceSignIn(QString token) {
    const Guard open = guard();
    SignInPort &port = m_port;
    try {
        co_await port.setToken(std::move(token));
    } catch (const std::exception &error) {
        // The account state tells what became of the token; the code has been used either way.
        if (open) m_container.log().debug(QStringLiteral("[auth] adopting the token failed: ") + QString::fromUtf8(error.what()));
    }
    // If the page closed during the wait, the token has still been handed to the port; only the
    // message and the closing are skipped.
    if (!open) co_return;
    navigator().showSnackBar(m_l10n.current().authDeviceAuthorized(), {}, kSnackBarMs, QStringLiteral("check_circle"));
    closePage(QVariant(true));
}

void TvAuthScreenModel::signInWithEmail(const QString &email, const QString &password) {
    if (closed() || m_emailBusy) return;
    fireAndForget(emailSignIn(email, password), m_container.log(), QStringLiteral("[auth] e-mail sign-in"));
}

QCoro::Task<> TvAuthScreenModel::emailSignIn(QString email, QString password) {
    const Guard open = guard();
    const QString trimmed = email.trimmed();
    // The e-mail counts without its outer spaces, the password exactly as typed: an e-mail of
    // three spaces is missing, a password of three spaces is sent. This check comes before the
    // busy flag is set, so the button stays usable.
    if (trimmed.isEmpty() || password.isEmpty()) {
        m_emailError = kMissingCredentials;
        Q_EMIT changed();
        co_return;
    }
    // Set before the wait, so a second press is turned away in signInWithEmail. The old error goes
    // in the same change signal.
    m_emailBusy = true;
    m_emailError.reset();
    Q_EMIT changed();

    SignInPort &port = m_port;
    bool signedIn = false;
    try {
        signedIn = co_await port.signInWithEmail(trimmed, password);
    } catch (const std::exception &error) {
        if (open) m_container.log().debug(QStringLiteral("[auth] e-mail sign-in failed: ") + QString::fromUtf8(error.what()));
    }
    if (!open) co_return;
    if (signedIn) {
        // The button stays busy while the page closes.
        closePage(QVariant(true));
        co_return;
    }
    m_emailBusy = false;
    const std::optional<QString> why = port.accountError();
    // The account's own error text wins; when it is absent or empty, the general message stands
    // in.
    m_emailError = why && !why->isEmpty() ? *why : kSignInFailed;
    Q_EMIT changed();
}

void TvAuthScreenModel::onClosed() {
    DeviceCodePageModel::onClosed();
    m_linkFlow.close();
}

} // namespace tavro::app
