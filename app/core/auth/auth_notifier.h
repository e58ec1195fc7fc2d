#pragma once
// AuthNotifier: the published account state (`authProvider`). It starts loading, asks the server who is
// signed in (falling back to the last known user while the server cannot be reached), and then listens for
// sign-in deep links ("zevozurezuz://auth?token=…").
//
// A sign-in link is acted on only while a sign-in flow is waiting for one: the sign-in screen holds
// expectSignInLink() while it is shown. Everything runs on the UI thread; a notifier may be destroyed
// while one of its tasks waits, which then changes nothing.

#include "core/auth/auth_service.h"
#include "core/auth/deep_links.h"
#include "core/state_holder.h"

#include <memory>

namespace tavro::app {

class AuthNotifier {
public:
    // Starts the start-up sequence at once: the state is loading until the session answer.
    AuthNotifier(AuthService &service, DeepLinkStream &deepLinks, const Clock &clock, Logger log);
    ~AuthNotifier();
    AuthNotifier(const AuthNotifier &) = delete;
    AuthNotifier &operator=(const AuthNotifier &) = delete;

    StateHolder<AuthState> &state() { return m_state; }
    const AuthState &value() const { return m_state.value(); }
    AuthService &service() { return m_service; }

    // Adopts a token obtained elsewhere (device code, deep link) and loads its session.
    QCoro::Task<> setToken(QString token);
    // True when the resulting state has a user and a token; otherwise the state carries the error.
    QCoro::Task<bool> signInWithEmail(QString email, QString password);
    QCoro::Task<> signOut();

    // Held by the sign-in screen while it is shown: only then is a sign-in link acted on.
    PendingLinkFlows::Handle expectSignInLink() { return m_flows.open(); }
    // True once the start-up session answer has been published (and deep links are listened to).
    bool isStarted() const { return m_started; }

private:
    QCoro::Task<> start();
    void onDeepLink(const QUrl &link);
    // One line naming the account state (never a token).
    void logAccount(const AuthState &state) const;

    AuthService &m_service;
    DeepLinkStream &m_deepLinks;
    Logger m_log;
    PendingLinkFlows m_flows;
    StateHolder<AuthState> m_state;
    Subscription m_linkSubscription;
    bool m_started = false;
    std::shared_ptr<char> m_life = std::make_shared<char>();
};

} // namespace tavro::app
