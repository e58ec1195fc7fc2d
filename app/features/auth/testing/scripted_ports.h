#pragma once
// Scripted stand-ins for the account side of the sign-in and AniList link screens. Every call is kept
// with its reply, which waits until the test answers it (or answers at once when the test set an
// automatic answer), so slow and overlapping requests can be staged on fake time:
//
//   ScriptedSignInPort port(*app.time);
//   … the screen asks for a code …
//   port.codeRequests.last()->resolve(deviceCode("ABCD-EFGH"));
//   app.time->advance(3000);                       // one poll
//   port.polls.last().reply->resolve(QString("token"));

#include "features/auth/account_screen_ports.h"

#include <QList>
#include <QString>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavro::app::testing {

template <typename T>
class Reply {
public:
    bool done() const { return m_done; }
    void resolve(T value) {
        if (m_done) return;
        m_value = std::move(value);
        finish();
    }
    void fail(const QString &message = QStringLiteral("scripted failure")) {
        if (m_done) return;
        m_error = std::make_exception_ptr(std::runtime_error(message.toStdString()));
        finish();
    }

    struct Awaiter {
        std::shared_ptr<Reply> reply;
        bool await_ready() const noexcept { return reply->m_done; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { reply->m_waiter = handle; }
        T await_resume() const {
            if (reply->m_error) std::rethrow_exception(reply->m_error);
            return *reply->m_value;
        }
    };

private:
    void finish() {
        m_done = true;
        if (auto waiter = std::exchange(m_waiter, {})) waiter.resume();
    }
    bool m_done = false;
    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

template <typename T>
struct Call {
    QString argument;
    std::shared_ptr<Reply<T>> reply = std::make_shared<Reply<T>>();
};

// A grant as the account server hands it out.
DeviceCodeResponse signInCode(const QString &userCode, int interval = 3,
                              const QString &uri = QStringLiteral("https://accounts.tavrotv.app/device"));
AniListDeviceCode anilistCode(const QString &userCode, int interval = 3,
                              const QString &uri = QStringLiteral("https://accounts.tavrotv.app/anilist"));

class ScriptedSignInPort final : public SignInPort {
public:
    explicit ScriptedSignInPort(const Clock &clock) : flows(clock) {}

    QCoro::Task<DeviceCodeResponse> requestDeviceCode() override;
    QCoro::Task<std::optional<QString>> pollDeviceToken(QString deviceCode) override;
    QCoro::Task<> setToken(QString token) override;
    QCoro::Task<bool> signInWithEmail(QString email, QString password) override;
    std::optional<QString> accountError() const override { return error; }
    PendingLinkFlows::Handle expectLink() override { return flows.open(); }

    // Answers every poll still waiting.
    void answerPolls(std::optional<QString> token);

    QList<Call<DeviceCodeResponse>> codeRequests;
    QList<Call<std::optional<QString>>> polls;
    // Answered at once when set.
    std::optional<DeviceCodeResponse> autoCode;
    QStringList tokensSet;
    QList<QPair<QString, QString>> emailSignIns;
    QList<std::shared_ptr<Reply<bool>>> emailReplies;
    std::optional<QString> error;
    PendingLinkFlows flows;
};

class ScriptedAnilistLinkPort final : public AnilistLinkPort {
public:
    explicit ScriptedAnilistLinkPort(const Clock &clock) : flows(clock) {}

    QCoro::Task<std::optional<AniListDeviceCode>> startDeviceLink() override;
    QCoro::Task<AniListDevicePollResult> pollDeviceLink(QString deviceCode) override;
    PendingLinkFlows::Handle expectLink() override { return flows.open(); }

    void answerPolls(AniListDevicePollStatus status);

    QList<Call<std::optional<AniListDeviceCode>>> starts;
    QList<Call<AniListDevicePollResult>> polls;
    std::optional<AniListDeviceCode> autoCode;
    PendingLinkFlows flows;
};

} // namespace tavro::app::testing
