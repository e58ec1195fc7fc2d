/*
 * Stands in for the account servers in screen tests: each request is recorded and then waits on a
 * reply that the test resolves when it chooses. Codes can be answered at once through autoCode,
 * while polls and email sign-ins wait for the test.
 */
#include "features/auth/testing/scripted_ports.h"

namespace tavro::app::testing {

// The device code derives from the user code, "ABCD" giving "device-ABCD", so a test can tell
// which grant a poll belongs to.
DeviceCodeResponse signInCode(const QString &userCode, int interval, const QString &uri) {
    DeviceCodeResponse code;
    code.deviceCode = QStringLiteral("device-") + userCode;
    code.userCode = userCode;
    code.verificationUri = uri;
    // An empty address leaves the complete one empty too, which lets a test stage a grant without
    // any address.
    code.verificationUriComplete = uri.isEmpty() ? uri : uri + QStringLiteral("?user_code=") + userCode;
    code.interval = interval;
    return code;
}

AniListDeviceCode anilistCode(const QString &userCode, int interval, const QString &uri) {
    AniListDeviceCode code;
    code.deviceCode = QStringLiteral("anilist-device-") + userCode;
    code.userCode = userCode;
    code.verificationUri = uri;
    // Unlike in signInCode(), the complete address does not depend on `uri`.
    code.verificationUriComplete = QStringLiteral("https://accounts.tavrotv.app/anilist?code=") + userCode;
    code.interval = interval;
    return code;
}

QCoro::Task<DeviceCodeResponse> ScriptedSignInPort::requestDeviceCode() {
    Call<DeviceCodeResponse> call;
    // Recorded before the wait, so the test can see the request while it is still unanswered.
    codeRequests.append(call);
    // Resolved ahead of the await below, so the reply already holds its answer when the coroutine
    // gets there.
    if (autoCode) call.reply->resolve(*autoCode);
    typename Reply<DeviceCodeResponse>::Awaiter waiting{call.reply};
    DeviceCodeResponse code = co_await waiting;
    co_return code;
}

QCoro::Task<std::optional<QString>> ScriptedSignInPort::pollDeviceToken(QString deviceCode) {
    Call<std::optional<QString>> call;
    call.argument = deviceCode;
    polls.append(call);
    typename Reply<std::optional<QString>>::Awaiter waiting{call.reply};
    std::optional<QString> token = co_await waiting;
    co_return token;
}

QCoro::Task<> ScriptedSignInPort::setToken(QString token) {
    // Completes without waiting; a test checks the adopted token in this list.
    tokensSet.append(token);
    co_return;
}

QCoro::Task<bool> ScriptedSignInPort::signInWithEmail(QString email, QString password) {
    emailSignIns.append({email, password});
    auto reply = std::make_shared<Reply<bool>>();
    emailReplies.append(reply);
    typename Reply<bool>::Awaiter waiting{reply};
    const bool signedIn = co_await waiting;
    co_return signedIn;
}

void ScriptedSignInPort::answerPolls(std::optional<QString> token) {
    // Resolving a reply can let a page go on and poll again, which appends to `polls`; looping
    // over a copy keeps the iteration valid and leaves such new polls unanswered. An empty token
    // means still pending.
    const auto waiting = polls;
    for (const auto &call : waiting) call.reply->resolve(token);
}

QCoro::Task<std::optional<AniListDeviceCode>> ScriptedAnilistLinkPort::startDeviceLink() {
    Call<std::optional<AniListDeviceCode>> call;
    starts.append(call);
    if (autoCode) call.reply->resolve(*autoCode);
    typename Reply<std::optional<AniListDeviceCode>>::Awaiter waiting{call.reply};
    std::optional<AniListDeviceCode> code = co_await waiting;
    co_return code;
}

QCoro::Task<AniListDevicePollResult> ScriptedAnilistLinkPort::pollDeviceLink(QString deviceCode) {
    Call<AniListDevicePollResult> call;
    call.argument = deviceCode;
    polls.append(call);
    typename Reply<AniListDevicePollResult>::Awaiter waiting{call.reply};
    AniListDevicePollResult result = co_await waiting;
    co_return result;
}

void ScriptedAnilistLinkPort::answerPolls(AniListDevicePollStatus status) {
    // Copied for the same reason as in the sign-in port: a poll added during the loop must not
    // disturb it.
    const auto waiting = polls;
    for (const auto &call : waiting) call.reply->resolve(AniListDevicePollResult{status, std::nullopt});
}

} // namespace tavro::app::testing
