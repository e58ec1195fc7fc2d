#pragma once
// The user's account with the maker's account server: device-code and e-mail sign-in, the session check,
// sign-out, and the account token. The token lives in the OS secure store under "auth_token", mirrored
// into the encrypted settings store; the last known user is kept under the settings key "auth_user".
//
// AuthService talks to the server (every path under /api/auth/) and owns the token storage; AuthNotifier
// (auth_notifier.h) holds the published AuthState. The token is the credential of the library sync and of
// the AniList link on the server.
//
// The base URL is the user's setting, read afresh for every request; a request that would carry a
// secret to anything but an https (or loopback) address is refused before it is sent. Requests never
// follow redirects: a secret stays with the address it was meant for.

#include "core/logger.h"
#include "core/net/http_client.h"
#include "core/record.h"
#include "core/stores/hive_storage_service.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tavro::app {

struct AuthUser {
    QString id;
    QString name;
    QString email;
    std::optional<QString> image;

    // Each value in its text form (a number in decimal); missing or null values give "" (image: none).
    static AuthUser fromMap(const QVariantMap &map);
    // The four keys, "image" also when it is none (null). The form the settings store and the server use.
    QVariantMap toMap() const;

    // One account: the same id and e-mail.
    friend bool operator==(const AuthUser &a, const AuthUser &b) { return a.id == b.id && a.email == b.email; }
    bool sameInEveryField(const AuthUser &o) const { return *this == o && name == o.name && image == o.image; }
};

size_t qHash(const AuthUser &user, size_t seed = 0) noexcept;

struct AuthState {
    std::optional<AuthUser> user;
    std::optional<QString> token;
    bool isLoading = false;
    std::optional<QString> error;

    TAVRO_WITH(isLoading, withIsLoading)
    TAVRO_WITH(error, withError)

    // Signed in: a user and a token. A token without a user is still a guest.
    bool isGuest() const { return !user || !token; }
    bool isSignedIn() const { return !isGuest(); }

    // Every field, so a new name or picture of the same account is published too.
    friend bool operator==(const AuthState &a, const AuthState &b) {
        const bool sameUser = a.user.has_value() == b.user.has_value() && (!a.user || a.user->sameInEveryField(*b.user));
        return sameUser && a.token == b.token && a.isLoading == b.isLoading && a.error == b.error;
    }
};

struct DeviceCodeResponse {
    QString deviceCode;
    QString userCode;
    QString verificationUri;
    QString verificationUriComplete;  // "verification_uri" when the server sends no complete one
    int interval = 3;                 // seconds between polls

    // From the server's snake-case JSON; ResponseFormatError when "interval" or "expires_in" is not a number.
    static DeviceCodeResponse fromJson(const QJsonObject &json);
    bool operator==(const DeviceCodeResponse &) const = default;
};

// The JSON key names of a device-code grant; the sign-in and the AniList link servers name them apart.
struct DeviceGrantKeys {
    const char *deviceCode, *userCode, *verificationUri, *verificationUriComplete, *interval, *expiresIn;
};
// A grant under those names ("verificationUriComplete" falls back to the plain URI, the interval to 3 s);
// ResponseFormatError when the interval or the expiry is present and not a number.
DeviceCodeResponse readDeviceGrant(const QJsonObject &json, const DeviceGrantKeys &keys);

class AuthService {
public:
    static inline const QString kTokenEntry = QStringLiteral("auth_token");
    static inline const QString kClientId = QStringLiteral("zevozurezuz-tv");
    static inline const QString kDeviceCodeFailed = QStringLiteral("Failed to request TV device code");
    static inline const QString kSignInFailed = QStringLiteral("Failed to sign in. Please check your credentials.");
    static inline const QString kNetworkError = QStringLiteral("Network error: unable to connect to auth server.");

    // The token's secure-store entry goes through the storage service, the application's one way to the
    // OS secure store (with its time limit).
    AuthService(const ApiClientFactory &factory, HiveStorageService &storage, Logger log);
    AuthService(const AuthService &) = delete;
    AuthService &operator=(const AuthService &) = delete;

    // The account server's base URL: the settings value (or the built-in one), cleaned.
    QString authServerUrl() const;

    // A device-code grant for the television sign-in. Fails with kDeviceCodeFailed for an answer that is
    // not a 200 JSON object, and with the transport's or the refusal's error.
    QCoro::Task<DeviceCodeResponse> requestDeviceCode();
    // The account token once the code is approved; nothing while pending and on every failure. A poll
    // started while another is still waiting for its answer sends nothing and gives nothing.
    QCoro::Task<std::optional<QString>> pollDeviceToken(QString deviceCode);
    // Signed in with the user and token, or a state carrying only the error to show.
    QCoro::Task<AuthState> signInWithEmail(QString email, QString password);
    // Who is signed in, by the server's word (200 or 401), else from the last known user.
    QCoro::Task<AuthState> getSession();
    // Best effort on the server; locally the token and the user are always removed.
    QCoro::Task<> signOut();

    // The token: the secure store, else the settings mirror, else the one kept for this run.
    QCoro::Task<std::optional<QString>> getToken();
    // Writes (none: removes) the secure-store entry, ignoring its failure, then the mirror (which only an
    // encrypted settings store keeps). When neither keeps it, the token is held in memory for the run.
    QCoro::Task<> saveToken(std::optional<QString> token);

    // The AniList link service shares the client and the refusal rule.
    ApiClient &client() const { return *m_client; }
    // An absolute request to `path` under the base URL; throws InsecureAccountServerError when the base URL
    // may not receive secrets.
    HttpRequest request(const QByteArray &method, const QString &path) const;

private:
    AuthState cachedSession(const QString &token) const;

    std::shared_ptr<ApiClient> m_client;
    HiveStorageService &m_storage;
    Logger m_log;
    std::shared_ptr<bool> m_pollInFlight = std::make_shared<bool>(false);
    std::shared_ptr<std::optional<QString>> m_runToken = std::make_shared<std::optional<QString>>();
};

} // namespace tavro::app
