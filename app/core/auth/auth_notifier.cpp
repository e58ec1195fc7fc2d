/*
 * Publishes the account state by wrapping AuthService calls between a loading state and the
 * resulting answer. Start-up asks for the session first and subscribes to deep links only after
 * publishing it; an accepted link then hands its token to setToken. The coroutines take a weak
 * reference to m_life before their first wait and test it afterwards, so an answer that arrives
 * after destruction changes no member.
 */
#include "core/auth/auth_notifier.h"

#include "core/async.h"

#include <QUrlQuery>

namespace tavro::app {

AuthNotifier::AuthNotifier(AuthService &service, DeepLinkStream &deepLinks, const Clock &clock, Logger log)
    : m_service(service), m_deepLinks(deepLinks), m_log(std::move(log)), m_flows(clock),
      m_state(AuthState{.isLoading = true}) {
    // The task runs at once up to its first suspension, so it is started in the body, when the
    // members it uses, m_life included, are already built.
    fireAndForget(start(), m_log, QStringLiteral("[auth] start-up"));
}

AuthNotifier::~AuthNotifier() = default;

QCoro::Task<> AuthNotifier::start() {
    std::weak_ptr<char> life = m_life;
    m_state.update([](AuthState s) { return s.withIsLoading(true).withError(std::nullopt); });
    AuthState answer;
    try {
        answer = co_await m_service.getSession();
    } catch (const std::exception &error) {
        // The log is a member too, so the failure path needs its own life check before it reports
        // anything.
        if (life.expired()) co_return;
        m_log.debug(QStringLiteral("[auth] session check failed: ") + QString::fromUtf8(error.what()));
        answer = AuthState();
    }
    if (life.expired()) co_return;
    m_state.set(answer.withIsLoading(false));
    m_started = true;
    m_linkSubscription = m_deepLinks.listen([this](const QUrl &link) { onDeepLink(link); });
    logAccount(answer);
}

void AuthNotifier::logAccount(const AuthState &state) const {
    m_log.debug(QStringLiteral("[auth] account: ") + (state.isSignedIn() ? QStringLiteral("signed in")
                                                      : state.token   ? QStringLiteral("guest with a token")
                                                                      : QStringLiteral("signed out")));
}

void AuthNotifier::onDeepLink(const QUrl &link) {
    if (link.scheme() != QLatin1String(kDeepLinkScheme) || link.host() != QLatin1String("auth")) return;
    const QString token = QUrlQuery(link).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    if (token.isEmpty()) return;
    const QString described = describeDeepLink(link);
    if (!isPlausibleLinkCredential(token)) {
        m_log.warning(QStringLiteral("[auth] ignoring sign-in link %1: the token is malformed").arg(described));
        return;
    }
    // Asked last, so a link with a missing or malformed token does not use up the waiting sign-in.
    if (!m_flows.take()) {
        m_log.warning(QStringLiteral("[auth] ignoring sign-in link %1: no sign-in is waiting for one").arg(described));
        return;
    }
    m_log.debug(QStringLiteral("[auth] signing in with the token of link %1").arg(described));
    fireAndForget(setToken(token), m_log, QStringLiteral("[auth] sign-in from a link"));
}

QCoro::Task<> AuthNotifier::setToken(QString token) {
    std::weak_ptr<char> life = m_life;
    // Taken before the wait: the notifier may be gone when saveToken returns, and the second call
    // must not reach the service through it.
    AuthService &service = m_service;
    m_state.update([](AuthState s) { return s.withIsLoading(true).withError(std::nullopt); });
    co_await service.saveToken(token);
    const AuthState answer = co_await service.getSession();
    if (life.expired()) co_return;
    m_state.set(answer.withIsLoading(false));
    logAccount(answer);
}

QCoro::Task<bool> AuthNotifier::signInWithEmail(QString email, QString password) {
    std::weak_ptr<char> life = m_life;
    m_state.update([](AuthState s) { return s.withIsLoading(true).withError(std::nullopt); });
    const AuthState answer = co_await m_service.signInWithEmail(std::move(email), std::move(password));
    // The caller still gets its result; only publishing is skipped once the notifier is gone.
    if (life.expired()) co_return answer.isSignedIn();
    m_state.set(answer.withIsLoading(false));
    co_return answer.isSignedIn();
}

QCoro::Task<> AuthNotifier::signOut() {
    std::weak_ptr<char> life = m_life;
    m_state.update([](AuthState s) { return s.withIsLoading(true); });
    co_await m_service.signOut();
    if (!life.expired()) m_state.set(AuthState());
}

} // namespace tavro::app
