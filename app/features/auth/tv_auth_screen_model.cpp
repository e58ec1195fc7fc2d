#include "features/auth/tv_auth_screen_model.h"

#include "core/async.h"
#include "features/auth/device_codes.h"

#include <exception>

namespace tavro::app {

TvAuthScreenModel::TvAuthScreenModel(AppContainer &container, SignInPort &port, const ui::LocalizationState &l10n,
                                     ui::SnackBar &snackBar, QObject *parent)
    : AccountPageModel(container.navigator(), parent),
      m_container(container),
      m_port(port),
      m_l10n(l10n),
      m_snackBar(snackBar),
      m_linkFlow(port.expectLink()) {}

TvAuthScreenModel::~TvAuthScreenModel() = default;

void TvAuthScreenModel::start() {
    followStack();
    fireAndForget(fetchDeviceCode(), m_container.log(), QStringLiteral("[auth] device code"));
}

QString TvAuthScreenModel::userCode() const { return m_code ? formatSignInUserCode(m_code->userCode) : QString(); }

void TvAuthScreenModel::retry() {
    if (closed()) return;
    fireAndForget(fetchDeviceCode(), m_container.log(), QStringLiteral("[auth] device code"));
}

QCoro::Task<> TvAuthScreenModel::fetchDeviceCode() {
    const Guard open = guard();
    const quint64 request = ++m_codeRequest;
    m_loading = true;
    m_deviceCodeError.reset();
    Q_EMIT changed();

    SignInPort &port = m_port;
    std::optional<DeviceCodeResponse> code;
    try {
        code = co_await port.requestDeviceCode();
    } catch (const std::exception &error) {
        if (open) m_container.log().debug(QStringLiteral("[auth] no device code: ") + QString::fromUtf8(error.what()));
    }
    if (!open || request != m_codeRequest) co_return;
    m_loading = false;
    if (!code) {
        m_pollTimer.cancel();
        m_deviceCodeError = m_l10n.current().authCodeFailed();
        Q_EMIT changed();
        co_return;
    }
    m_code = std::move(code);
    Q_EMIT changed();
    startPolling(*m_code);
}

void TvAuthScreenModel::startPolling(const DeviceCodeResponse &code) {
    m_pollTimer.cancel();
    m_pollPeriodMs = signInPollIntervalMs(code.interval);
    if (!covered()) m_pollTimer = m_container.timers().periodic(m_pollPeriodMs, [this] { tick(); });
    Q_EMIT changed();
}

void TvAuthScreenModel::tick() {
    if (m_authorised || closed() || !m_code) {
        m_pollTimer.cancel();
        Q_EMIT changed();
        return;
    }
    // A tick does not wait for an earlier poll: each one asks on its own.
    fireAndForget(poll(m_code->deviceCode), m_container.log(), QStringLiteral("[auth] device poll"));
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
    if (!open || m_authorised || !token || token->isEmpty()) co_return;
    m_pollTimer.cancel();
    m_authorised = true;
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
    if (!open) co_return;
    m_snackBar.showSuccess(m_l10n.current().authDeviceAuthorized());
    closePage(QVariant(true));
}

void TvAuthScreenModel::signInWithEmail(const QString &email, const QString &password) {
    if (closed() || m_emailBusy) return;
    fireAndForget(emailSignIn(email, password), m_container.log(), QStringLiteral("[auth] e-mail sign-in"));
}

QCoro::Task<> TvAuthScreenModel::emailSignIn(QString email, QString password) {
    const Guard open = guard();
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty() || password.isEmpty()) {
        m_emailError = kMissingCredentials;
        Q_EMIT changed();
        co_return;
    }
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
    m_emailError = port.accountError().value_or(kSignInFailed);
    if (m_emailError->isEmpty()) m_emailError = kSignInFailed;
    Q_EMIT changed();
}

void TvAuthScreenModel::onCoveredChanged(bool covered) {
    if (covered) {
        m_pollTimer.cancel();
    } else if (m_code && !m_authorised && !closed() && !m_pollTimer.isActive()) {
        m_pollTimer = m_container.timers().periodic(m_pollPeriodMs, [this] { tick(); });
    }
    Q_EMIT changed();
}

void TvAuthScreenModel::onClosed() {
    m_pollTimer.cancel();
    m_linkFlow.close();
    Q_EMIT changed();
}

} // namespace tavro::app
