#pragma once
// The HTTP client of the application's JSON service clients. One QNetworkAccessManager carries every
// request; a client adds its base URL, default headers and query parameters, time-outs and interceptors.
//
// Time-outs: Qt's own transfer time-out restarts on every byte, so it cannot tell a server that never
// accepts from one that accepts and then stalls. A client runs two timers of its own on the injected
// Timers: the connect timer runs from the start of a request until the request has gone out, the receive
// timer from then on and restarts whenever data arrives.
//
// Credentials: the Authorization header never follows a redirect to another origin, and a request that
// carries one is refused unless it goes to an https origin or to loopback.

#include "core/cancel_token.h"
#include "core/scheduling.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QNetworkAccessManager;

namespace tavro::app {

using QueryParameters = QList<QPair<QString, QString>>;
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The extra-data key under which a retried request carries its attempt number (absent on the first try).
inline constexpr const char *kRetryAttemptKey = "_tavro_retry_attempt";

// Bodies larger than this end the request with a bad-response error instead of filling memory.
inline constexpr qint64 kMaxResponseBytes = 16 * 1024 * 1024;

struct HttpRequest {
    QByteArray method = "GET";
    // Relative to the client's base URL, or an absolute http(s) URL.
    QString path;
    // Sent after the client's own parameters; a name given here replaces the client's value.
    QueryParameters query;
    // Added over the client's headers (same name, case-insensitive: this one wins).
    HttpHeaders headers;
    QByteArray body;
    std::optional<CancelToken> cancelToken;
    QVariantMap extra;
    // Empty: the client's values.
    std::optional<int> connectTimeoutMs;
    std::optional<int> receiveTimeoutMs;
    // Empty: success is a status from 200 to 299.
    std::function<bool(int)> validateStatus;
    bool followRedirects = true;
    int maxRedirects = 5;
    // Downloads: when set, the body of an accepted (2xx) final response goes to the sink piece by piece
    // instead of into HttpResponse::body. The sink answers an empty text, or why it could not take the
    // piece (the request then fails with that message). `progress` hears (received, total) after every
    // piece; total is -1 when the server sent no length.
    std::function<QString(const QByteArray &)> bodySink;
    std::function<void(qint64, qint64)> progress;
    // The largest body accepted; empty: kMaxResponseBytes.
    std::optional<qint64> maxBodyBytes;

    QByteArray header(const QByteArray &name) const;
};

struct HttpResponse {
    int statusCode = 0;
    QByteArray body;
    HttpHeaders headers;
    QUrl url;  // after redirects
};

enum class HttpErrorKind {
    ConnectionTimeout,
    SendTimeout,
    ReceiveTimeout,
    BadCertificate,
    BadResponse,  // a status the validator refused, or a body over the size limit
    Cancel,
    ConnectionError,
    InsecureTransport,  // credentials addressed to a plain-http origin; nothing was sent
    Unknown,
};

class HttpError final : public std::exception {
public:
    HttpError(HttpErrorKind kind, QString message, HttpRequest request, std::optional<HttpResponse> response = {});
    const char *what() const noexcept override { return m_what.constData(); }

    HttpErrorKind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const HttpRequest &request() const { return m_request; }
    // Present when the server answered (a status outside the accepted range).
    const std::optional<HttpResponse> &response() const { return m_response; }

private:
    HttpErrorKind m_kind;
    QString m_message;
    HttpRequest m_request;
    std::optional<HttpResponse> m_response;
    QByteArray m_what;
};

using HttpOutcome = std::variant<HttpResponse, HttpError>;

class ApiClient;

// One link of a client's chain. onRequest sees every request before it is sent (retries included);
// onError sees every failure and either hands it on (returns an error) or settles the request (returns a
// response). Links run in the order they were added.
class HttpInterceptor {
public:
    virtual ~HttpInterceptor() = default;
    virtual void onRequest(HttpRequest &) {}
    virtual QCoro::Task<HttpOutcome> onError(HttpError error, ApiClient &client);
};

struct ApiClientOptions {
    QString baseUrl;
    HttpHeaders headers;
    QueryParameters queryParameters;
    std::optional<int> connectTimeoutMs;
    std::optional<int> receiveTimeoutMs;
};

class ApiClient {
public:
    ApiClient(QNetworkAccessManager &network, Timers &timers, ApiClientOptions options);
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    // Sends the request through the interceptor chain. Throws HttpError with the last failure, or
    // CancelledError when the request's token was cancelled.
    QCoro::Task<HttpResponse> send(HttpRequest request);
    QCoro::Task<HttpResponse> get(QString path, QueryParameters query = {},
                                  std::optional<CancelToken> cancelToken = {});

    void addInterceptor(std::shared_ptr<HttpInterceptor> interceptor);
    const ApiClientOptions &options() const { return m_options; }
    Timers &timers() const { return m_timers; }

private:
    QCoro::Task<HttpOutcome> sendOnce(HttpRequest request);

    QNetworkAccessManager &m_network;
    Timers &m_timers;
    ApiClientOptions m_options;
    std::vector<std::shared_ptr<HttpInterceptor>> m_interceptors;
};

// Makes the clients of the application's services: the product's User-Agent unless the caller sets one,
// 15-second connect and receive time-outs unless the caller gives others, and the retry interceptor.
class ApiClientFactory {
public:
    static constexpr const char *kUserAgent = "TavroTV/1.0";
    static constexpr int kDefaultTimeoutMs = 15000;

    ApiClientFactory(QNetworkAccessManager &network, Timers &timers) : m_network(network), m_timers(timers) {}

    std::shared_ptr<ApiClient> create(ApiClientOptions options = {}) const;
    // A client of the same network and timers with exactly the caller's options: no User-Agent of the
    // product and no retry, for the services that build clients of their own (catalogues, subtitles)
    // and answer at once with what they have when a request fails. Time-outs default as above.
    std::shared_ptr<ApiClient> createPlain(ApiClientOptions options = {}) const;

private:
    QNetworkAccessManager &m_network;
    Timers &m_timers;
};

// A body that does not have the shape its reader expects (not JSON, a member of the wrong type).
class ResponseFormatError final : public std::exception {
public:
    explicit ResponseFormatError(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const char *what() const noexcept override { return m_what.constData(); }
    const QString &message() const { return m_message; }

private:
    QString m_message;
    QByteArray m_what;
};

// Parses a body as JSON; throws ResponseFormatError when it is not JSON.
QJsonValue parseJsonBody(const QByteArray &body);

QString httpErrorKindName(HttpErrorKind kind);

// Whether a request to `url` may carry an Authorization header: https origins, and loopback for local
// servers. Anything else would put the token on the wire in clear.
bool mayCarryCredentials(const QUrl &url);

} // namespace tavro::app
