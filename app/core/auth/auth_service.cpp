/*
 * Talks to the account server over HTTP and keeps the resulting token and user in local storage.
 * Requests are built by request(), which throws before anything is sent if the address may not
 * carry credentials; callers turn that into an error state, an empty answer, a cached session or
 * an exception. Sign-in and session checks store the user they receive, so cachedSession can still
 * answer while the server is unreachable. getToken looks for the token in the secure store, then
 * the settings mirror, then memory, and saveToken keeps those three places in step.
 */
#include "core/auth/auth_service.h"

#include "core/auth/auth_config.h"
#include "core/auth/json_answers.h"
#include "core/models/field_reader.h"

#include <QJsonDocument>

#include <algorithm>

#include <cmath>

namespace tavro::app {

namespace {

QString textOf(const QVariant &value) { return isMissing(value) ? QString() : value.toString(); }

QByteArray jsonBody(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

using json_answers::objectBody;
using json_answers::present;
const auto jsonText = json_answers::text;

AuthState errorState(QString message) {
    AuthState state;
    state.error = std::move(message);
    return state;
}

AuthState signedInState(AuthUser user, QString token) {
    AuthState state;
    state.user = std::move(user);
    state.token = std::move(token);
    return state;
}

// Guards the one device-token poll that may be waiting for its answer.
class InFlight {
public:
    explicit InFlight(std::shared_ptr<bool> flag) : m_flag(std::move(flag)) { *m_flag = true; }
    ~InFlight() { *m_flag = false; }
    InFlight(const InFlight &) = delete;
    InFlight &operator=(const InFlight &) = delete;

private:
    // Shared with the service rather than referenced, so the destructor can still clear the flag
    // if a suspended poll outlives the service.
    std::shared_ptr<bool> m_flag;
};

} // namespace

// Missing text fields become empty strings, while a missing image leaves the optional unset, which
// toMap writes as an explicit null.
AuthUser AuthUser::fromMap(const QVariantMap &map) {
    AuthUser user;
    user.id = textOf(map.value(QStringLiteral("id")));
    user.name = textOf(map.value(QStringLiteral("name")));
    user.email = textOf(map.value(QStringLiteral("email")));
    const QVariant image = map.value(QStringLiteral("image"));
    if (!isMissing(image)) user.image = image.toString();
    return user;
}

QVariantMap AuthUser::toMap() const {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("email"), email},
            {QStringLiteral("image"), image ? QVariant(*image) : QVariant::fromValue(nullptr)}};
}

// Name and image take no part, so users that differ only there collide, which a hash permits.
size_t qHash(const AuthUser &user, size_t seed) noexcept {
    return qHash(user.id, seed) ^ qHash(user.email, seed);
}

// Reads a device grant under key names chosen by the caller, so one parser can serve answers that
// spell their fields differently. Texts that cannot be read become empty strings, whereas a
// malformed number throws.
DeviceCodeResponse readDeviceGrant(const QJsonObject &json, const DeviceGrantKeys &keys) {
    // Returns nothing for an absent value but throws for one of the wrong type. The expiry goes
    // through it for that check alone, and its result is discarded.
    const auto number = [&](const char *key) -> std::optional<double> {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!present(value)) return std::nullopt;
        if (!value.isDouble() || !std::isfinite(value.toDouble())) {
            throw ResponseFormatError(QStringLiteral("device code \"%1\" is not a number").arg(QLatin1String(key)));
        }
        return value.toDouble();
    };
    const auto textOr = [&](const char *key, const QString &fallback) {
        return jsonText(json.value(QLatin1String(key))).value_or(fallback);
    };
    DeviceCodeResponse code;
    code.deviceCode = textOr(keys.deviceCode, QString());
    code.userCode = textOr(keys.userCode, QString());
    code.verificationUri = textOr(keys.verificationUri, QString());
    // Falls back to the plain URI, which must therefore be read first.
    code.verificationUriComplete = textOr(keys.verificationUriComplete, code.verificationUri);
    (void)number(keys.expiresIn);
    // An absent interval leaves the value the struct started with. Otherwise the fraction is cut,
    // so 5.9 gives 5, and clamping comes before the cast because converting an out-of-range double
    // to int is undefined: 1e12 becomes 86400.
    if (const auto interval = number(keys.interval)) {
        // Whole seconds; a value beyond a day is no interval a server means.
        code.interval = int(std::clamp(std::trunc(*interval), -86400.0, 86400.0));
    }
    return code;
}

DeviceCodeResponse DeviceCodeResponse::fromJson(const QJsonObject &json) {
    return readDeviceGrant(json, {"device_code", "user_code", "verification_uri", "verification_uri_complete",
                                  "interval", "expires_in"});
}

AuthService::AuthService(const ApiClientFactory &factory, HiveStorageService &storage, Logger log)
    : m_client(factory.create()), m_storage(storage), m_log(std::move(log)) {}

// Read from storage on each call, so a changed server setting applies from the next request on.
QString AuthService::authServerUrl() const { return AuthConfig::sanitizeUrl(m_storage.getAuthServerUrl()); }

HttpRequest AuthService::request(const QByteArray &method, const QString &path) const {
    const QString base = authServerUrl();
    if (AuthConfig::refusal(base)) {
        m_log.warning(QStringLiteral("[auth] refusing to contact the account server: its address is not https"));
        throw InsecureAccountServerError();
    }
    HttpRequest request;
    request.method = method;
    request.path = base + path;
    // A redirect target has not passed the refusal check above, and following it could carry a
    // password or token there.
    request.followRedirects = false;
    if (method != "GET" && method != "DELETE") request.headers.append(QPair<QByteArray, QByteArray>("Content-Type", "application/json"));
    return request;
}

QCoro::Task<DeviceCodeResponse> AuthService::requestDeviceCode() {
    HttpRequest post = request("POST", QStringLiteral("/api/auth/device/code"));
    post.body = jsonBody({{QStringLiteral("client_id"), kClientId}});
    const HttpResponse response = co_await m_client->send(std::move(post));
    const auto body = objectBody(response.body);
    // Any status but 200, or a body that is no JSON object, ends in the same error. Unlike the
    // poll below, this method lets its failures reach the caller as exceptions.
    if (response.statusCode != 200 || !body) throw std::runtime_error(kDeviceCodeFailed.toStdString());
    co_return DeviceCodeResponse::fromJson(*body);
}

QCoro::Task<std::optional<QString>> AuthService::pollDeviceToken(QString deviceCode) {
    // The screen's timer does not wait for an answer; a slow server must not collect a pile of polls.
    if (*m_pollInFlight) co_return std::nullopt;
    // Set before the first wait and cleared on every way out, including an exception or the
    // destruction of the suspended coroutine.
    InFlight guard(m_pollInFlight);
    try {
        HttpRequest post = request("POST", QStringLiteral("/api/auth/device/token"));
        post.body = jsonBody({{QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:device_code")},
                              {QStringLiteral("device_code"), deviceCode},
                              {QStringLiteral("client_id"), kClientId}});
        // In the device flow a grant still awaiting approval is answered with an error status, so
        // every status is accepted here and judged below, where anything but 200 means no token
        // yet.
        post.validateStatus = [](int) { return true; };
        const HttpResponse response = co_await m_client->send(std::move(post));
        const auto body = objectBody(response.body);
        if (response.statusCode != 200 || !body) co_return std::nullopt;
        co_return jsonText(body->value(QStringLiteral("access_token")));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<AuthState> AuthService::signInWithEmail(QString email, QString password) {
    std::optional<HttpResponse> answer;
    try {
        HttpRequest post = request("POST", QStringLiteral("/api/auth/sign-in/email"));
        post.body = jsonBody({{QStringLiteral("email"), email.trimmed()}, {QStringLiteral("password"), password}});
        // Rejections have to come back as answers, since the server's own message is read from
        // their body further down.
        post.validateStatus = [](int) { return true; };
        answer = co_await m_client->send(std::move(post));
    } catch (const InsecureAccountServerError &) {
        // Has to be caught ahead of std::exception, its base, or the user would read about a
        // network error instead of the address.
        co_return errorState(AuthConfig::kInsecureServerMessage);
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &) {
        co_return errorState(kNetworkError);
    }
    const auto body = objectBody(answer->body);
    if (answer->statusCode == 200 && body && present(body->value(QStringLiteral("token")))) {
        const QJsonValue user = body->value(QStringLiteral("user"));
        if (user.isObject()) {
            const AuthUser signedIn = AuthUser::fromMap(user.toObject().toVariantMap());
            const QString token = *jsonText(body->value(QStringLiteral("token")));
            co_await saveToken(token);
            co_await m_storage.setAuthUser(signedIn.toMap());
            co_return signedInState(signedIn, token);
        }
        // A user that is present but not an object makes the whole answer count as broken, despite
        // the good status and token. A missing user falls through to the message lookup.
        if (present(user)) co_return errorState(kNetworkError);
    }
    // The server's "message" wins over its "error", and a fixed text stands in when neither can be
    // read.
    std::optional<QString> message;
    if (body) {
        message = jsonText(body->value(QStringLiteral("message")));
        if (!message) message = jsonText(body->value(QStringLiteral("error")));
    }
    co_return errorState(message.value_or(kSignInFailed));
}

// Pairs the token with the user stored last. With none stored, the state has a token but no user,
// which AuthNotifier logs as a guest with a token.
AuthState AuthService::cachedSession(const QString &token) const {
    AuthState state{.token = token};
    if (const auto stored = m_storage.getAuthUser()) state.user = AuthUser::fromMap(*stored);
    return state;
}

// Without a token this answers at once and contacts nobody. Otherwise a 200 with a user object
// refreshes the stored user, a 401 clears the account, and other outcomes keep the last known
// user: a 404, for example, ends in cachedSession.
QCoro::Task<AuthState> AuthService::getSession() {
    const std::optional<QString> token = co_await getToken();
    if (!token || token->isEmpty()) co_return AuthState();
    std::optional<HttpResponse> answer;
    try {
        HttpRequest get = request("GET", QStringLiteral("/api/auth/get-session"));
        get.headers.append(QPair<QByteArray, QByteArray>("Authorization", "Bearer " + token->toUtf8()));
        // Lets 4xx answers through, because the 401 check below needs to see them; server errors
        // from 500 up are treated as failures and end in the cached session.
        get.validateStatus = [](int status) { return status < 500; };
        answer = co_await m_client->send(std::move(get));
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &error) {
        // Unreachable, refused or failing: the last known user stays signed in.
        m_log.debug(QStringLiteral("[auth] session check failed, using the last known user: ") +
                    QString::fromUtf8(error.what()));
        co_return cachedSession(*token);
    }
    if (answer->statusCode == 401) {
        // Only here does a session check wipe the account: a 401 means the server rejects the
        // token itself, so keeping it would only repeat the refusal.
        co_await saveToken(std::nullopt);
        co_await m_storage.setAuthUser(std::nullopt);
        co_return AuthState();
    }
    const auto body = objectBody(answer->body);
    if (answer->statusCode == 200 && body && body->value(QStringLiteral("user")).isObject()) {
        const AuthUser user = AuthUser::fromMap(body->value(QStringLiteral("user")).toObject().toVariantMap());
        co_await m_storage.setAuthUser(user.toMap());
        co_return signedInState(user, *token);
    }
    co_return cachedSession(*token);
}

QCoro::Task<> AuthService::signOut() {
    // Read before the local wipe, as the server needs the token to know which session to end.
    const std::optional<QString> token = co_await getToken();
    if (token && !token->isEmpty()) {
        try {
            HttpRequest post = request("POST", QStringLiteral("/api/auth/sign-out"));
            // request() gives every POST a JSON content type, but this one sends no body.
            post.headers.removeIf([](const auto &h) { return h.first == "Content-Type"; });
            post.headers.append(QPair<QByteArray, QByteArray>("Authorization", "Bearer " + token->toUtf8()));
            post.validateStatus = [](int) { return true; };
            (void)co_await m_client->send(std::move(post));
        } catch (const std::exception &) {
            // The server's part is best effort; the local sign-out below always happens.
        }
    }
    co_await saveToken(std::nullopt);
    co_await m_storage.setAuthUser(std::nullopt);
}

QCoro::Task<std::optional<QString>> AuthService::getToken() {
    try {
        auto reading = m_storage.readSecure(kTokenEntry);
        const std::optional<QString> stored = co_await std::move(reading);
        // An empty entry counts as no token, so the search goes on to the mirror.
        if (stored && !stored->isEmpty()) co_return stored;
    } catch (const std::exception &) {
        // The settings mirror stands in for a secure store that cannot be reached.
    }
    // A mirrored value is returned even when it is empty, which is why getSession and signOut test
    // for that themselves.
    if (std::optional<QString> mirrored = m_storage.getAuthToken()) co_return mirrored;
    const std::optional<QString> kept = *m_runToken;
    co_return kept;
}

QCoro::Task<> AuthService::saveToken(std::optional<QString> token) {
    const std::shared_ptr<std::optional<QString>> runToken = m_runToken;
    // A failing secure store is swallowed so that the mirror and the in-memory copy are still
    // updated; this flag carries the outcome to the decision at the end.
    bool secured = false;
    try {
        if (token) {
            auto writing = m_storage.writeSecure(kTokenEntry, *token);
            co_await std::move(writing);
        } else {
            auto removing = m_storage.removeSecure(kTokenEntry);
            co_await std::move(removing);
        }
        secured = true;
    } catch (const std::exception &) {
    }
    co_await m_storage.setAuthToken(token);
    // Without the keyring, only an encrypted settings store may keep the token; failing both, the token
    // lives in memory for this run rather than anywhere on disk in the clear.
    if (!token || secured || m_storage.isSettingsBoxEncrypted()) {
        // Drops any earlier in-memory copy once the token is stored elsewhere or removed, so
        // getToken cannot fall back to an outdated one.
        runToken->reset();
    } else {
        *runToken = token;
        m_log.warning(QStringLiteral("[auth] no secure store: the account token is kept for this run only"));
    }
}

} // namespace tavro::app
