/*
 * Links the application to an AniList account and keeps that link in local storage, in a published
 * state and, for a signed-in user, on the account server. A link arrives through device polling or
 * through a deep-link ticket; both paths check the answer with linkFromAnswer and store it with
 * persistLink before the notifier shows it and pushes it to the server. The service reports most
 * failures as empty or pending results, and the notifier turns them into state. Notifier
 * coroutines take a weak reference to m_life before their first wait and test it before they touch
 * members again, because the notifier may be destroyed meanwhile.
 */
#include "core/anilist/anilist_auth.h"

#include "core/async.h"
#include "core/auth/json_answers.h"
#include "core/models/field_reader.h"

#include <QJsonDocument>
#include <QUrlQuery>

#include <cmath>

namespace tavro::app {

namespace {

using json_answers::objectBody;

// A missing value gives nothing, while a present one goes through QVariant's text conversion, so a
// number stored under the key comes back as its digits rather than as an error.
std::optional<QString> mapText(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    if (isMissing(value)) return std::nullopt;
    return value.toString();
}

// A stored or received whole number: integers as they are, other numbers truncated.
std::optional<qint64> mapWhole(const QVariantMap &map, const QString &key) {
    const QVariant value = map.value(key);
    if (isMissing(value)) return std::nullopt;
    if (isIntegerValue(value)) return value.toLongLong();
    // The bound lies below 2^53, where a double still holds every whole number exactly, and far
    // inside the qint64 range, so the cast is defined. For example 12.7 gives 12 and -3.9 gives
    // -3, while NaN, infinity and 1e16 fall through to the ModelError below, as text does.
    if (isNumberValue(value) && std::isfinite(value.toDouble()) && std::fabs(value.toDouble()) < 9.0e15) {
        return qint64(std::trunc(value.toDouble()));
    }
    throw ModelError(QStringLiteral("\"%1\" is not a number").arg(key).toStdString());
}

// The default state has no viewer and no token and is not loading, which is what both an absent
// and a removed link look like to listeners.
AniListAuthState notLinked() { return AniListAuthState(); }

AniListDevicePollResult pollResult(AniListDevicePollStatus status, std::optional<AniListAuthState> state = {}) {
    AniListDevicePollResult result;
    result.status = status;
    result.state = std::move(state);
    return result;
}

} // namespace

// A missing id becomes 0 instead of an error. linkFromAnswer refuses such a viewer, so 0 works as
// the mark for "no usable id"; an id that is present but not a number still throws from mapWhole.
AniListViewer AniListViewer::fromMap(const QVariantMap &map) {
    AniListViewer viewer;
    viewer.id = mapWhole(map, QStringLiteral("id")).value_or(0);
    viewer.name = mapText(map, QStringLiteral("name")).value_or(QString());
    viewer.avatarUrl = mapText(map, QStringLiteral("avatarUrl"));
    viewer.scoreFormat = mapText(map, QStringLiteral("scoreFormat"));
    return viewer;
}

// This map is both what persistLink stores, with the expiry added to it, and what saveRemoteLink
// sends. A missing avatar is written as an explicit null, while an unknown score format leaves its
// key out.
QVariantMap AniListViewer::toMap() const {
    QVariantMap map{{QStringLiteral("id"), id},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("avatarUrl"), avatarUrl ? QVariant(*avatarUrl) : QVariant::fromValue(nullptr)}};
    if (scoreFormat) map.insert(QStringLiteral("scoreFormat"), *scoreFormat);
    return map;
}

// The shared device-grant reader is given the camel-case key names of this server. The expiry is
// named for the reader too, but the result does not carry it: the end of a code shows up as the
// 410 that pollDeviceToken handles.
AniListDeviceCode AniListDeviceCode::fromJson(const QJsonObject &json) {
    const DeviceCodeResponse grant = readDeviceGrant(
        json, {"deviceCode", "userCode", "verificationUri", "verificationUriComplete", "interval", "expiresIn"});
    return {grant.deviceCode, grant.userCode, grant.verificationUri, grant.verificationUriComplete, grant.interval};
}

// ---- Service ----

AnilistAuthService::AnilistAuthService(AuthService &auth, HiveStorageService &storage, const Clock &clock, Logger log)
    : m_auth(auth), m_storage(storage), m_clock(clock), m_log(std::move(log)) {}

// The one gate for both link paths: it needs a non-empty token and a viewer object with a positive
// id. The expiry may be missing, but one that is not a number voids the whole answer, because the
// ModelError is caught here and becomes an empty result.
std::optional<AniListAuthState> AnilistAuthService::linkFromAnswer(const QJsonObject &answer) {
    const auto token = json_answers::text(answer.value(QStringLiteral("accessToken")));
    const QJsonValue viewerValue = answer.value(QStringLiteral("viewer"));
    if (!token || token->isEmpty() || !viewerValue.isObject()) return std::nullopt;
    try {
        const AniListViewer viewer = AniListViewer::fromMap(viewerValue.toObject().toVariantMap());
        if (viewer.id <= 0) return std::nullopt;
        AniListAuthState state;
        state.viewer = viewer;
        state.accessToken = token;
        // The expiry sits beside the viewer in the answer, not inside it; persistLink later moves
        // it into the stored viewer map.
        state.expiresAt = mapWhole(answer.toVariantMap(), QStringLiteral("expiresAt"));
        return state;
    } catch (const ModelError &) {
        return std::nullopt;
    }
}

// An empty result means that an account token was wanted and there is none, so nothing was sent;
// transport errors leave as exceptions, which the callers catch. The parameters are taken by value
// so that they live in the coroutine frame across the waits.
QCoro::Task<std::optional<HttpResponse>> AnilistAuthService::post(QString path, std::optional<QJsonObject> body,
                                                                  bool withAccountToken) {
    HttpRequest request = m_auth.request("POST", path);
    if (withAccountToken) {
        const std::optional<QString> token = co_await m_auth.getToken();
        if (!token || token->isEmpty()) co_return std::nullopt;
        request.headers.append(QPair<QByteArray, QByteArray>("Authorization", "Bearer " + token->toUtf8()));
    }
    if (body) {
        request.body = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    } else {
        // Without a body there is nothing for a Content-Type header to describe, so the one that
        // the prepared request may carry is taken out.
        request.headers.removeIf([](const auto &h) { return h.first == "Content-Type"; });
    }
    // Statuses up to 499 count as answers, so that callers can read the code themselves;
    // pollDeviceToken depends on this to tell 410 from other refusals.
    request.validateStatus = [](int status) { return status < 500; };
    HttpResponse response = co_await m_auth.client().send(std::move(request));
    co_return response;
}

// Unlike the polling and exchange calls, this one reports failure by throwing: a status other than
// 200 or a body that is not an object raises kDeviceCodeFailed. startDeviceLink catches it and
// sets the error in the state.
QCoro::Task<AniListDeviceCode> AnilistAuthService::requestDeviceCode() {
    HttpRequest request = m_auth.request("POST", QStringLiteral("/api/anilist/device/start"));
    request.headers.removeIf([](const auto &h) { return h.first == "Content-Type"; });
    const HttpResponse response = co_await m_auth.client().send(std::move(request));
    const auto body = objectBody(response.body);
    if (response.statusCode != 200 || !body) throw std::runtime_error(kDeviceCodeFailed.toStdString());
    co_return AniListDeviceCode::fromJson(*body);
}

// The caller is expected to ask again on pending, so a lost connection or an unexpected status
// does not end the linking. Just two answers are final: 410 gives expired, and 200 with a valid
// link gives success.
QCoro::Task<AniListDevicePollResult> AnilistAuthService::pollDeviceToken(QString deviceCode) {
    std::optional<HttpResponse> response;
    try {
        QJsonObject body;
        body.insert(QStringLiteral("deviceCode"), deviceCode);
        response = co_await post(QStringLiteral("/api/anilist/device/poll"), body, false);
    } catch (const std::exception &) {
        co_return pollResult(AniListDevicePollStatus::pending);
    }
    if (!response) co_return pollResult(AniListDevicePollStatus::pending);
    if (response->statusCode == 410) co_return pollResult(AniListDevicePollStatus::expired);
    if (response->statusCode != 200) co_return pollResult(AniListDevicePollStatus::pending);
    const auto body = objectBody(response->body);
    const auto link = body ? linkFromAnswer(*body) : std::nullopt;
    // A 200 whose body holds no valid link, for example one without a token, is treated like "not
    // confirmed yet" rather than as a success with no state.
    if (!link) co_return pollResult(AniListDevicePollStatus::pending);
    // Storing comes before reporting, so a caller that sees success can rely on loadLocalAuth
    // finding the same link.
    co_await persistLink(*link);
    co_return pollResult(AniListDevicePollStatus::success, link);
}

// The ticket is trimmed before it is tested and sent, so a ticket of blanks costs no request.
// Transport errors, other statuses and invalid answers all end in the same empty result, and the
// stored link is left as it was.
QCoro::Task<std::optional<AniListAuthState>> AnilistAuthService::exchangeMobileTicket(QString ticket) {
    const QString trimmed = ticket.trimmed();
    if (trimmed.isEmpty()) co_return std::nullopt;
    std::optional<HttpResponse> response;
    try {
        QJsonObject body;
        body.insert(QStringLiteral("ticket"), trimmed);
        response = co_await post(QStringLiteral("/api/anilist/auth/exchange"), body, false);
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[anilist] ticket exchange failed: ") + QString::fromUtf8(error.what()));
        co_return std::nullopt;
    }
    if (!response || response->statusCode != 200) co_return std::nullopt;
    const auto body = objectBody(response->body);
    const auto link = body ? linkFromAnswer(*body) : std::nullopt;
    if (!link) co_return std::nullopt;
    co_await persistLink(*link);
    co_return link;
}

// Sends the whole link under the account token. The local stamps change only after a 200, so a
// failed push leaves the stored unlink mark and update time untouched.
QCoro::Task<bool> AnilistAuthService::saveRemoteLink(QString accessToken, std::optional<qint64> expiresAt,
                                                     std::optional<AniListViewer> viewer) {
    std::optional<HttpResponse> response;
    try {
        QJsonObject body;
        body.insert(QStringLiteral("accessToken"), accessToken);
        // A missing expiry or viewer is sent as an explicit JSON null, so the keys are present in
        // the body either way.
        body.insert(QStringLiteral("expiresAt"), expiresAt ? QJsonValue(*expiresAt) : QJsonValue());
        body.insert(QStringLiteral("viewer"),
                    viewer ? QJsonValue(QJsonObject::fromVariantMap(viewer->toMap())) : QJsonValue());
        body.insert(QStringLiteral("updatedAt"), m_clock.nowMs());
        response = co_await post(QStringLiteral("/api/anilist/link"), body, true);
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[anilist] saving the link on the server failed: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
    if (!response || response->statusCode != 200) co_return false;
    co_await m_storage.setAnilistUnlinkedAt(std::nullopt);
    co_await m_storage.setAnilistLinkUpdatedAt(m_clock.nowMs());
    co_return true;
}

// Builds its own request because post() is fixed to the POST method. Without an account token it
// returns false and sends nothing; true stands for exactly one answer, status 200.
QCoro::Task<bool> AnilistAuthService::clearRemoteLink() {
    try {
        const std::optional<QString> token = co_await m_auth.getToken();
        if (!token || token->isEmpty()) co_return false;
        HttpRequest request = m_auth.request("DELETE", QStringLiteral("/api/anilist/link"));
        request.headers.append(QPair<QByteArray, QByteArray>("Authorization", "Bearer " + token->toUtf8()));
        request.validateStatus = [](int status) { return status < 500; };
        const HttpResponse response = co_await m_auth.client().send(std::move(request));
        co_return response.statusCode == 200;
    } catch (const std::exception &error) {
        m_log.debug(QStringLiteral("[anilist] removing the link on the server failed: ") + QString::fromUtf8(error.what()));
        co_return false;
    }
}

// The time is read once, before the first write, so the stamp marks when the link arrived and not
// when storage finished. Clearing the unlink time belongs to the same step: a stored link and an
// unlink mark exclude each other.
QCoro::Task<> AnilistAuthService::persistLink(AniListAuthState state) {
    const qint64 now = m_clock.nowMs();
    co_await m_storage.setAnilistAccessToken(state.accessToken);
    QVariantMap viewer = state.viewer ? state.viewer->toMap() : QVariantMap();
    // The expiry has no storage key of its own; it travels inside the viewer map, where
    // loadLocalAuth looks for it. Null stands for a link without a known end.
    viewer.insert(QStringLiteral("expiresAt"), state.expiresAt ? QVariant(*state.expiresAt) : QVariant::fromValue(nullptr));
    co_await m_storage.setAnilistViewer(viewer);
    co_await m_storage.setAnilistUnlinkedAt(std::nullopt);
    co_await m_storage.setAnilistLinkUpdatedAt(now);
}

// Token and viewer must both be there, otherwise the link counts as absent. An expiry that is not
// a number throws ModelError, which reloadFromStorage turns into the unlinked state.
QCoro::Task<AniListAuthState> AnilistAuthService::loadLocalAuth() {
    const std::optional<QString> token = co_await m_storage.getAnilistAccessToken();
    const std::optional<QVariantMap> viewer = m_storage.getAnilistViewer();
    if (!token || token->isEmpty() || !viewer) co_return notLinked();
    const std::optional<qint64> expiresAt = mapWhole(*viewer, QStringLiteral("expiresAt"));
    // The end itself already counts as expired: with an expiry of 5000, a clock at 4999 keeps the
    // link and one at 5000 removes it. A link without an expiry is kept. Removal goes through
    // clearLocalAuth, so it also empties the scrobble queue and stamps an unlink time.
    if (expiresAt && m_clock.nowMs() >= *expiresAt) {
        m_log.debug(QStringLiteral("[anilist] the stored AniList link has expired; removing it"));
        co_await clearLocalAuth();
        co_return notLinked();
    }
    AniListAuthState state;
    state.viewer = AniListViewer::fromMap(*viewer);
    state.accessToken = token;
    state.expiresAt = expiresAt;
    co_return state;
}

QCoro::Task<> AnilistAuthService::clearLocalAuth() {
    const qint64 now = m_clock.nowMs();
    co_await m_storage.setAnilistAccessToken(std::nullopt);
    co_await m_storage.setAnilistViewer(std::nullopt);
    // Queued scrobbles do not record whose they are, so any left here would later be sent under
    // the next account that is linked.
    co_await m_storage.setAnilistScrobbleQueue({});
    // Both stamps take the same instant, so the unlink is recorded as the latest change of the
    // link.
    co_await m_storage.setAnilistUnlinkedAt(now);
    co_await m_storage.setAnilistLinkUpdatedAt(now);
}

// ---- Notifier ----

AnilistAuthNotifier::AnilistAuthNotifier(AnilistAuthService &service, StateHolder<AuthState> &account,
                                         DeepLinkStream &deepLinks, const Clock &clock, Logger log)
    : m_service(service), m_account(account), m_deepLinks(deepLinks), m_log(std::move(log)), m_flows(clock),
      m_state(AniListAuthState{.isLoading = true}) {
    // The start belongs in the constructor body, where the members exist already: start() takes
    // m_life at once. Until the stored link is read, the state shows isLoading.
    fireAndForget(start(), m_log, QStringLiteral("[anilist] start-up"));
}

// m_life is declared last and therefore destroyed first, so the weak references held by waiting
// coroutines expire before the other members go. Keep it last when adding members.
AnilistAuthNotifier::~AnilistAuthNotifier() = default;

// Listening begins after the stored link is loaded; the other way round, the load could overwrite
// a link that a ticket had just made.
QCoro::Task<> AnilistAuthNotifier::start() {
    std::weak_ptr<char> life = m_life;
    co_await reloadFromStorage();
    if (life.expired()) co_return;
    m_started = true;
    m_linkSubscription = m_deepLinks.listen([this](const QUrl &link) { onDeepLink(link); });
}

// The checks run from cheap to binding. m_flows is asked last, so a foreign link, an empty ticket
// or a malformed one does not reach it and cannot use up the flow the link screen has open.
void AnilistAuthNotifier::onDeepLink(const QUrl &link) {
    if (link.scheme() != QLatin1String(kDeepLinkScheme) || link.host() != QLatin1String("auth") ||
        link.path() != QLatin1String("/anilist")) {
        return;
    }
    const QString ticket = QUrlQuery(link).queryItemValue(QStringLiteral("ticket"), QUrl::FullyDecoded);
    if (ticket.isEmpty()) return;
    const QString described = describeDeepLink(link);
    // The check sees the trimmed ticket because that is the form exchangeMobileTicket sends; the
    // untrimmed one is handed on and trimmed there.
    if (!isPlausibleLinkCredential(ticket.trimmed(), 1024)) {
        m_log.warning(QStringLiteral("[anilist] ignoring link %1: the ticket is malformed").arg(described));
        return;
    }
    if (!m_flows.take()) {
        m_log.warning(QStringLiteral("[anilist] ignoring link %1: no AniList link is waiting for one").arg(described));
        return;
    }
    m_log.debug(QStringLiteral("[anilist] exchanging the ticket of link %1").arg(described));
    fireAndForget(exchangeTicket(ticket), m_log, QStringLiteral("[anilist] ticket exchange"));
}

// A stored link that cannot be read is shown as not linked, without an error text. Both outcomes
// clear isLoading, which ends the loading state set by the constructor.
QCoro::Task<> AnilistAuthNotifier::reloadFromStorage() {
    std::weak_ptr<char> life = m_life;
    AniListAuthState loaded;
    try {
        loaded = co_await m_service.loadLocalAuth();
    } catch (const std::exception &error) {
        if (life.expired()) co_return;
        m_log.debug(QStringLiteral("[anilist] the stored link cannot be read: ") + QString::fromUtf8(error.what()));
        loaded = notLinked();
    }
    if (!life.expired()) m_state.set(loaded.withIsLoading(false));
}

QCoro::Task<std::optional<AniListDeviceCode>> AnilistAuthNotifier::startDeviceLink() {
    std::weak_ptr<char> life = m_life;
    try {
        AniListDeviceCode code = co_await m_service.requestDeviceCode();
        co_return code;
    } catch (const std::exception &error) {
        // The object may be gone when the request fails, so this test has to come before the
        // logger and the state are used.
        if (life.expired()) co_return std::nullopt;
        m_log.debug(QStringLiteral("[anilist] device code request failed: ") + QString::fromUtf8(error.what()));
    }
    m_state.update([](AniListAuthState s) { return s.withError(kDeviceLinkFailed); });
    co_return std::nullopt;
}

// The service has already stored a successful link, so the result goes back to the caller even
// when the notifier is gone; just the state and the server push are skipped then.
QCoro::Task<AniListDevicePollResult> AnilistAuthNotifier::pollDeviceLink(QString deviceCode) {
    std::weak_ptr<char> life = m_life;
    const AniListDevicePollResult result = co_await m_service.pollDeviceToken(std::move(deviceCode));
    if (result.status == AniListDevicePollStatus::success && result.state && !life.expired()) {
        m_state.set(result.state->withIsLoading(false));
        co_await pushRemoteLinkIfNeeded();
    }
    co_return result;
}

QCoro::Task<bool> AnilistAuthNotifier::exchangeTicket(QString ticket) {
    std::weak_ptr<char> life = m_life;
    // Clears the error of an earlier attempt while the new one runs. Viewer and token stay in the
    // state, so an existing link remains visible during the exchange and after a failed one.
    m_state.update([](AniListAuthState s) { return s.withIsLoading(true).withError(std::nullopt); });
    const std::optional<AniListAuthState> link = co_await m_service.exchangeMobileTicket(std::move(ticket));
    if (life.expired()) co_return false;
    if (link) {
        m_state.set(link->withIsLoading(false));
        co_await pushRemoteLinkIfNeeded();
        co_return true;
    }
    m_state.update([](AniListAuthState s) { return s.withIsLoading(false).withError(kLinkFailed); });
    co_return false;
}

// Works on a copy of the state, since the state may change while the request waits. Without a
// token or a signed-in account there is nothing to register.
QCoro::Task<> AnilistAuthNotifier::pushRemoteLinkIfNeeded() {
    const AniListAuthState current = m_state.value();
    if (!current.accessToken || current.accessToken->isEmpty() || !m_account.value().isSignedIn()) co_return;
    // Its answer changes nothing here: the next sync carries the link when this push did not.
    (void)co_await m_service.saveRemoteLink(*current.accessToken, current.expiresAt, current.viewer);
}

QCoro::Task<> AnilistAuthNotifier::disconnect() {
    std::weak_ptr<char> life = m_life;
    // The service is held by its own reference, and the sign-in is read beforehand, so that the
    // steps after the first wait need no member of a notifier that may be gone.
    AnilistAuthService &service = m_service;
    const bool signedIn = m_account.value().isSignedIn();
    // The local link goes first, so the user is unlinked on this machine even when the server
    // cannot be reached; the server's result does not alter the outcome here.
    co_await service.clearLocalAuth();
    if (signedIn) (void)co_await service.clearRemoteLink();
    if (!life.expired()) m_state.set(notLinked());
}

} // namespace tavro::app
