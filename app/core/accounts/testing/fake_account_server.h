#pragma once
// The maker's account server in miniature, on a loopback port: sign-in (device code, e-mail, session,
// sign-out) under /api/auth/ and the AniList link (device code, ticket exchange, link save and delete)
// under /api/anilist/. Tests and stand-ins for the screens drive the user's side:
//
//   FakeAccountServer server;
//   server.addAccount("ann@example.com", "pw", "token-ann-0001", {{"id", "u1"}, {"name", "Ann"}});
//   storage settings "auth_server_url" = server.origin()
//   server.approveDevice("token-ann-0001");      // the phone approved the code last handed out
//   server.script = [](const RecordedRequest &r) -> std::optional<FakeAction> { ... };  // failures first
//
// Every request is recorded; `script` answers before the built-in behaviour when it gives an action.

#include "core/net/testing/fake_http_server.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace tavro::app::testing {

class FakeAccountServer {
public:
    FakeAccountServer();

    QString origin() const { return m_http.origin(); }
    FakeHttpServer &http() { return m_http; }
    const QList<RecordedRequest> &requests() const { return m_http.requests(); }
    QList<RecordedRequest> requestsTo(const QString &path) const;
    void clearRequests() { m_http.clearRequests(); }

    // An account that signs in by e-mail and whose token has a session.
    void addAccount(const QString &email, const QString &password, const QString &token, const QJsonObject &user);
    // A token with a session (e.g. one that arrives in a deep link).
    void addSession(const QString &token, const QJsonObject &user);
    bool hasSession(const QString &token) const { return m_sessions.contains(token); }

    // Device-code sign-in: the code handed out last is approved for `token`.
    void approveDevice(const QString &token);
    QString lastDeviceCode() const { return m_deviceCode; }
    int deviceInterval = 1;

    // AniList link: the link answer the next approved device poll or a known ticket gives.
    void approveAnilistDevice(const QJsonObject &linkAnswer);
    void expireAnilistDevice() { m_anilistExpired = true; }
    void addTicket(const QString &ticket, const QJsonObject &linkAnswer) { m_tickets.insert(ticket, linkAnswer); }
    // The link the server keeps for the signed-in account (after POST /api/anilist/link), or none.
    std::optional<QJsonObject> remoteLink() const { return m_remoteLink; }

    std::function<std::optional<FakeAction>(const RecordedRequest &)> script;

    // A link answer as the server sends it.
    static QJsonObject linkAnswer(const QString &accessToken, qint64 viewerId, const QString &name,
                                  std::optional<qint64> expiresAt = {},
                                  std::optional<QString> scoreFormat = {});

private:
    FakeAction handle(const RecordedRequest &request);
    std::optional<QString> bearer(const RecordedRequest &request) const;

    FakeHttpServer m_http;
    struct Account {
        QString password;
        QString token;
        QJsonObject user;
    };
    QMap<QString, Account> m_accounts;     // by e-mail
    QMap<QString, QJsonObject> m_sessions;  // by token
    QString m_deviceCode;
    std::optional<QString> m_approvedToken;
    int m_deviceCounter = 0;
    QString m_anilistDeviceCode;
    std::optional<QJsonObject> m_anilistApproved;
    bool m_anilistExpired = false;
    QMap<QString, QJsonObject> m_tickets;
    std::optional<QJsonObject> m_remoteLink;
};

} // namespace tavro::app::testing
