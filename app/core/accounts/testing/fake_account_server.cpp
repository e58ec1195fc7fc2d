/*
 * Answers HTTP requests from maps and flags held in memory. Each request goes first to the test's
 * script and, if that gives nothing, to handle(), which matches path and method. The add and
 * approve methods play the user's part by changing the state that later requests read. Order
 * matters for device codes: asking for a new code drops any approval, so a test approves after the
 * code was handed out.
 */
#include "core/accounts/testing/fake_account_server.h"

#include <QJsonDocument>

namespace tavro::app::testing {

namespace {

QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// A body that is empty or not a JSON object gives an empty object, so field lookups below yield
// empty strings instead of failing.
QJsonObject bodyOf(const RecordedRequest &request) { return QJsonDocument::fromJson(request.body).object(); }

FakeAction answer(int status, const QJsonObject &body) { return FakeAction::json(status, json(body)); }

} // namespace

FakeAccountServer::FakeAccountServer() {
    m_http.setHandler([this](const RecordedRequest &request) {
        if (script) {
            // Returning nullopt lets a script fail one path and leave the others to the built-in
            // answers.
            if (auto scripted = script(request)) return *scripted;
        }
        return handle(request);
    });
}

// Matches the whole path exactly and keeps the order of arrival. The result is a copy, so it stays
// unchanged when more requests come in or the record is cleared.
QList<RecordedRequest> FakeAccountServer::requestsTo(const QString &path) const {
    QList<RecordedRequest> out;
    for (const auto &request : m_http.requests()) {
        if (request.path == path) out.append(request);
    }
    return out;
}

// The session opens here, not at sign-in, so the token also works when it is put straight into
// storage. Adding the same e-mail again replaces the account but leaves the earlier token's
// session in place.
void FakeAccountServer::addAccount(const QString &email, const QString &password, const QString &token,
                                   const QJsonObject &user) {
    m_accounts.insert(email, Account{password, token, user});
    m_sessions.insert(token, user);
}

void FakeAccountServer::addSession(const QString &token, const QJsonObject &user) { m_sessions.insert(token, user); }

// The token is not checked here. Unless addAccount() or addSession() also knows it, the device
// poll hands it out but get-session then answers 401.
void FakeAccountServer::approveDevice(const QString &token) { m_approvedToken = token; }

void FakeAccountServer::approveAnilistDevice(const QJsonObject &linkAnswer) { m_anilistApproved = linkAnswer; }

QJsonObject FakeAccountServer::linkAnswer(const QString &accessToken, qint64 viewerId, const QString &name,
                                          std::optional<qint64> expiresAt, std::optional<QString> scoreFormat) {
    QJsonObject viewer{{"id", viewerId}, {"name", name}, {"avatarUrl", QStringLiteral("https://img.example/%1.png").arg(viewerId)}};
    // Absent options are left out of the answer instead of being sent as null, so a client can be
    // tested against missing keys.
    if (scoreFormat) viewer.insert("scoreFormat", *scoreFormat);
    QJsonObject answer{{"accessToken", accessToken}, {"viewer", viewer}};
    if (expiresAt) answer.insert("expiresAt", *expiresAt);
    return answer;
}

// The prefix is matched with its case and its space, seven characters in all: "Bearer
// token-ann-0001" gives "token-ann-0001". Any other scheme counts as no token.
std::optional<QString> FakeAccountServer::bearer(const RecordedRequest &request) const {
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer ")) return std::nullopt;
    return QString::fromUtf8(header.mid(7));
}

// The first branch that matches path and method answers. A known path with the wrong method falls
// through to the 404 at the end.
FakeAction FakeAccountServer::handle(const RecordedRequest &request) {
    const QString &path = request.path;
    const QJsonObject body = bodyOf(request);
    if (path == "/api/auth/device/code" && request.method == "POST") {
        // Both device flows draw on one counter, so codes never repeat within a run: a sign-in
        // start gives "device-1" and a link start after it "anilist-device-2".
        m_deviceCode = QStringLiteral("device-%1").arg(++m_deviceCounter);
        m_approvedToken.reset();
        return answer(200, {{"device_code", m_deviceCode},
                            {"user_code", "WDJB-MJHT"},
                            {"verification_uri", origin() + "/device"},
                            {"verification_uri_complete", origin() + "/device?user_code=WDJB-MJHT"},
                            {"expires_in", 600},
                            {"interval", deviceInterval}});
    }
    if (path == "/api/auth/device/token" && request.method == "POST") {
        // Before any code is handed out m_deviceCode is empty, and a request without a code would
        // compare equal to it; the second test turns that case away.
        if (body.value("device_code").toString() != m_deviceCode || m_deviceCode.isEmpty()) {
            return answer(400, {{"error", "invalid_grant"}});
        }
        // Pending is a 400 with an error name, which the client must tell apart from a real
        // refusal. Once approved, the code is not used up: repeated polls get the same token.
        if (!m_approvedToken) return answer(400, {{"error", "authorization_pending"}});
        return answer(200, {{"access_token", *m_approvedToken}, {"token_type", "Bearer"}});
    }
    if (path == "/api/auth/sign-in/email" && request.method == "POST") {
        const auto found = m_accounts.constFind(body.value("email").toString());
        // An unknown e-mail and a wrong password get the same answer. The cend() test must come
        // first, since found may not be dereferenced otherwise.
        if (found == m_accounts.cend() || found->password != body.value("password").toString()) {
            return answer(401, {{"message", "Invalid email or password"}});
        }
        return answer(200, {{"token", found->token}, {"user", found->user}});
    }
    if (path == "/api/auth/get-session" && request.method == "GET") {
        const auto token = bearer(request);
        if (!token || !m_sessions.contains(*token)) return answer(401, {{"message", "Unauthorized"}});
        return answer(200, {{"user", m_sessions.value(*token)}, {"session", QJsonObject{{"token", *token}}}});
    }
    if (path == "/api/auth/sign-out" && request.method == "POST") {
        // Signing out succeeds with or without a known token; only a known one changes anything.
        if (const auto token = bearer(request)) m_sessions.remove(*token);
        return answer(200, {{"success", true}});
    }
    if (path == "/api/anilist/device/start" && request.method == "POST") {
        m_anilistDeviceCode = QStringLiteral("anilist-device-%1").arg(++m_deviceCounter);
        m_anilistApproved.reset();
        m_anilistExpired = false;
        return answer(200, {{"deviceCode", m_anilistDeviceCode},
                            {"userCode", "ANI-4821"},
                            {"verificationUri", origin() + "/anilist/device"},
                            {"verificationUriComplete", origin() + "/anilist/device?code=ANI-4821"},
                            {"expiresIn", 600},
                            {"interval", deviceInterval}});
    }
    if (path == "/api/anilist/device/poll" && request.method == "POST") {
        // Expiry outranks approval and a matching code, and lasts until the next start clears it.
        if (m_anilistExpired) return answer(410, {{"error", "expired_token"}});
        // Unlike the sign-in poll, a code that does not match is reported as pending, not as an
        // error.
        if (body.value("deviceCode").toString() != m_anilistDeviceCode || !m_anilistApproved) {
            return answer(202, {{"status", "pending"}});
        }
        return answer(200, *m_anilistApproved);
    }
    if (path == "/api/anilist/auth/exchange" && request.method == "POST") {
        const auto found = m_tickets.constFind(body.value("ticket").toString());
        if (found == m_tickets.cend()) return answer(404, {{"error", "unknown ticket"}});
        // Copied out first, because erasing the ticket invalidates the iterator.
        const QJsonObject link = *found;
        m_tickets.erase(found);  // a ticket is good for one exchange
        return answer(200, link);
    }
    if (path == "/api/anilist/link") {
        // The session is checked before the method, so a request without one gets 401 whatever it
        // asks for.
        const auto token = bearer(request);
        if (!token || !m_sessions.contains(*token)) return answer(401, {{"message", "Unauthorized"}});
        if (request.method == "POST") {
            // The body is kept whole and unchecked. There is one slot for the server, not one per
            // account, so each save replaces the last.
            m_remoteLink = body;
            return answer(200, {{"ok", true}});
        }
        if (request.method == "DELETE") {
            m_remoteLink.reset();
            return answer(200, {{"ok", true}});
        }
    }
    return answer(404, {{"message", "Not found"}});
}

} // namespace tavro::app::testing
