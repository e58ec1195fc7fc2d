#pragma once
// The AniList account link. The maker's account server runs AniList's authorisation; the application only
// asks it for a device code and polls (the link screen), or exchanges a ticket that a deep link brought
// ("zevozurezuz://auth/anilist?ticket=…"). Either way the server answers with an AniList access token, its
// expiry and the AniList viewer, which are stored here: the token in the OS secure store under
// "anilist_access_token" (mirrored into the encrypted settings store), the viewer under "anilist_viewer".
// While the user is signed in to the account service, the link is also registered on the server so the
// library sync carries it to the user's other machines.
//
// AnilistAuthService does the requests (every path under /api/anilist/) and the storage;
// AnilistAuthNotifier publishes the AniListAuthState (`anilistAuthProvider`).

#include "core/auth/auth_notifier.h"
#include "core/auth/auth_service.h"
#include "core/auth/deep_links.h"
#include "core/record.h"
#include "core/scheduling.h"
#include "core/state_holder.h"
#include "core/stores/hive_storage_service.h"

#include <QJsonObject>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tavro::app {

struct AniListViewer {
    qint64 id = 0;
    QString name;
    std::optional<QString> avatarUrl;
    std::optional<QString> scoreFormat;  // the user's AniList score format, such as "POINT_100"

    // ModelError when "id" is present and not a number.
    static AniListViewer fromMap(const QVariantMap &map);
    // "id", "name", "avatarUrl" (null when none) and "scoreFormat" only when known.
    QVariantMap toMap() const;
    bool operator==(const AniListViewer &) const = default;
};

struct AniListAuthState {
    std::optional<AniListViewer> viewer;
    std::optional<QString> accessToken;
    std::optional<qint64> expiresAt;  // ms since the epoch
    bool isLoading = false;
    std::optional<QString> error;

    TAVRO_WITH(isLoading, withIsLoading)
    TAVRO_WITH(error, withError)

    bool isLinked() const { return viewer.has_value() && accessToken.has_value(); }
    bool operator==(const AniListAuthState &) const = default;
};

struct AniListDeviceCode {
    QString deviceCode;
    QString userCode;
    QString verificationUri;
    QString verificationUriComplete;  // "verificationUri" when the server sends no complete one
    int interval = 3;

    // From the server's camel-case JSON; ResponseFormatError when "interval" or "expiresIn" is not a number.
    static AniListDeviceCode fromJson(const QJsonObject &json);
    bool operator==(const AniListDeviceCode &) const = default;
};

enum class AniListDevicePollStatus { pending, expired, success };

struct AniListDevicePollResult {
    AniListDevicePollStatus status = AniListDevicePollStatus::pending;
    std::optional<AniListAuthState> state;  // with success only
    bool operator==(const AniListDevicePollResult &) const = default;
};

class AnilistAuthService {
public:
    static inline const QString kDeviceCodeFailed = QStringLiteral("Failed to request AniList device code");

    AnilistAuthService(AuthService &auth, HiveStorageService &storage, const Clock &clock, Logger log);
    AnilistAuthService(const AnilistAuthService &) = delete;
    AnilistAuthService &operator=(const AnilistAuthService &) = delete;

    QCoro::Task<AniListDeviceCode> requestDeviceCode();
    // Never fails: every failure counts as pending; only 410 means expired. A success is already stored.
    QCoro::Task<AniListDevicePollResult> pollDeviceToken(QString deviceCode);
    // The stored link of a valid answer, or nothing (a blank ticket sends nothing).
    QCoro::Task<std::optional<AniListAuthState>> exchangeMobileTicket(QString ticket);
    // Registers the link on the server under the account token; false without one or on any failure.
    QCoro::Task<bool> saveRemoteLink(QString accessToken, std::optional<qint64> expiresAt,
                                     std::optional<AniListViewer> viewer);
    QCoro::Task<bool> clearRemoteLink();
    // The stored link; an expired one is cleared first.
    QCoro::Task<AniListAuthState> loadLocalAuth();
    // Removes the token, the viewer and the scrobble queue and stamps the unlink time.
    QCoro::Task<> clearLocalAuth();

    // The state of a link answer, or nothing when it is not a valid one.
    static std::optional<AniListAuthState> linkFromAnswer(const QJsonObject &answer);

private:
    QCoro::Task<> persistLink(AniListAuthState state);
    QCoro::Task<std::optional<HttpResponse>> post(QString path, std::optional<QJsonObject> body, bool withAccountToken);

    AuthService &m_auth;
    HiveStorageService &m_storage;
    const Clock &m_clock;
    Logger m_log;
};

class AnilistAuthNotifier {
public:
    static inline const QString kDeviceLinkFailed = QStringLiteral("Could not start AniList device linking.");
    static inline const QString kLinkFailed = QStringLiteral("AniList link failed. Please try again.");

    // Starts at once: loads the stored link, then listens for AniList deep links.
    AnilistAuthNotifier(AnilistAuthService &service, StateHolder<AuthState> &account, DeepLinkStream &deepLinks,
                        const Clock &clock, Logger log);
    ~AnilistAuthNotifier();
    AnilistAuthNotifier(const AnilistAuthNotifier &) = delete;
    AnilistAuthNotifier &operator=(const AnilistAuthNotifier &) = delete;

    StateHolder<AniListAuthState> &state() { return m_state; }
    const AniListAuthState &value() const { return m_state.value(); }

    // The device code, or nothing (the state then carries kDeviceLinkFailed).
    QCoro::Task<std::optional<AniListDeviceCode>> startDeviceLink();
    QCoro::Task<AniListDevicePollResult> pollDeviceLink(QString deviceCode);
    // True when a link was made.
    QCoro::Task<bool> exchangeTicket(QString ticket);
    // The sync calls this after it applied a link pulled from the server.
    QCoro::Task<> reloadFromStorage();
    // Unlinks here and, while signed in to the account service, on the server.
    QCoro::Task<> disconnect();

    // Held by the link screen while it is shown: only then is an AniList link acted on.
    PendingLinkFlows::Handle expectAnilistLink() { return m_flows.open(); }
    bool isStarted() const { return m_started; }

private:
    QCoro::Task<> start();
    QCoro::Task<> pushRemoteLinkIfNeeded();
    void onDeepLink(const QUrl &link);

    AnilistAuthService &m_service;
    StateHolder<AuthState> &m_account;
    DeepLinkStream &m_deepLinks;
    Logger m_log;
    PendingLinkFlows m_flows;
    StateHolder<AniListAuthState> m_state;
    Subscription m_linkSubscription;
    bool m_started = false;
    std::shared_ptr<char> m_life = std::make_shared<char>();
};

} // namespace tavro::app
