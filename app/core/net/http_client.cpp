/*
 * Sends HTTP requests as coroutines over a shared QNetworkAccessManager, with its own time-outs,
 * body limit, redirect handling and cancellation. A request first passes the interceptors'
 * onRequest hooks, then sendOnce issues one network reply per redirect hop and returns a response
 * or an error as a value. An error travels along the chain until a link supplies a response, and
 * send throws whatever failure is left. Within a hop, the timers, the reply's signals and the
 * cancel token share one Watch, which records the first cause for aborting so that it can be
 * turned into an error once the reply has finished.
 */
#include "core/net/http_client.h"

#include "core/app_config.h"
#include "core/net/retry_interceptor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroNetworkReply>

namespace tavro::app {

namespace {

bool sameHeaderName(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Replaces the value in place when the name exists in any letter case, keeping the entry's
// position and original spelling; otherwise appends. Merging defaults and overrides relies on
// this: "user-agent" set over "User-Agent" leaves one entry, not two.
void setHeader(HttpHeaders &headers, const QByteArray &name, const QByteArray &value) {
    for (auto &header : headers) {
        if (sameHeaderName(header.first, name)) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

// Drops every entry of that name, so a duplicate cannot survive the stripping done on a redirect.
void removeHeader(HttpHeaders &headers, const QByteArray &name) {
    headers.removeIf([&](const auto &header) { return sameHeaderName(header.first, name); });
}

bool sameOrigin(const QUrl &a, const QUrl &b) {
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(a.scheme() == QLatin1String("https") ? 443 : 80) ==
               b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Origins only: a full URL may carry secrets in its query.
QString originText(const QUrl &url) { return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery |
                                                          QUrl::RemoveFragment | QUrl::RemoveUserInfo)
                                          .toString(); }

// Names and values are encoded separately before the separators go in, so a value "a b&c" becomes
// "a%20b%26c" and cannot split into a second parameter. Order and repeated names are kept.
QString encodeQuery(const QueryParameters &query) {
    QStringList parts;
    parts.reserve(query.size());
    for (const auto &[name, value] : query) {
        parts.append(QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                     QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    return parts.join(QLatin1Char('&'));
}

// Consulted only for replies that were not aborted through Watch; the client's own time-outs and
// cancellations get their kind from there. Failures of a proxy are reported like failures of the
// server itself.
HttpErrorKind kindOfNetworkError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::UnknownNetworkError:
        return HttpErrorKind::ConnectionError;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpErrorKind::ReceiveTimeout;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpErrorKind::BadCertificate;
    case QNetworkReply::OperationCanceledError:
        return HttpErrorKind::Cancel;
    default:
        return HttpErrorKind::Unknown;
    }
}

// Other 3xx statuses, such as 304, are not followed and go to the status check like any final
// answer.
constexpr int kRedirectStatuses[] = {301, 302, 303, 307, 308};

// What the timers and the size guard decided while the reply ran.
struct Watch {
    // Empty while nothing has aborted the reply. Once set it is never overwritten, so the first
    // cause wins even if a timer and a cancellation come close together.
    std::optional<HttpErrorKind> abortedAs;
    QString sinkError;
    QByteArray body;
    // Counts streamed bytes too, which never reach body, so the size limit holds for downloads as
    // well.
    qint64 received = 0;
    TimerHandle connectTimer;
    TimerHandle receiveTimer;
};

} // namespace

// The first match wins. An absent header and one with an empty value both come back as an empty
// array.
QByteArray HttpRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (sameHeaderName(key, name)) return value;
    }
    return {};
}

// The UTF-8 copy is kept as a member because what() hands out a pointer into it. It is built from
// m_message, which is declared earlier and therefore already initialised; the message parameter
// has been moved from by then.
HttpError::HttpError(HttpErrorKind kind, QString message, HttpRequest request, std::optional<HttpResponse> response)
    : m_kind(kind), m_message(std::move(message)), m_request(std::move(request)), m_response(std::move(response)),
      m_what(m_message.toUtf8()) {}

// The switch has no default label, so a compiler can warn when a new kind is added without a name.
QString httpErrorKindName(HttpErrorKind kind) {
    switch (kind) {
    case HttpErrorKind::ConnectionTimeout: return QStringLiteral("connection timeout");
    case HttpErrorKind::SendTimeout: return QStringLiteral("send timeout");
    case HttpErrorKind::ReceiveTimeout: return QStringLiteral("receive timeout");
    case HttpErrorKind::BadCertificate: return QStringLiteral("bad certificate");
    case HttpErrorKind::BadResponse: return QStringLiteral("bad response");
    case HttpErrorKind::Cancel: return QStringLiteral("cancelled");
    case HttpErrorKind::ConnectionError: return QStringLiteral("connection error");
    case HttpErrorKind::InsecureTransport: return QStringLiteral("insecure transport");
    case HttpErrorKind::Unknown: break;
    }
    return QStringLiteral("unknown");
}

bool mayCarryCredentials(const QUrl &url) {
    return url.scheme() == QLatin1String("https") || (url.scheme() == QLatin1String("http") && isLoopbackHost(url.host()));
}

// QJsonDocument reports a parse failure through the error argument instead of throwing, so that
// argument has to be checked before the document is used. A document that is neither object nor
// array gives a null value.
QJsonValue parseJsonBody(const QByteArray &body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        throw ResponseFormatError(QStringLiteral("response is not JSON: %1 at offset %2")
                                      .arg(error.errorString())
                                      .arg(error.offset));
    }
    if (document.isObject()) return document.object();
    if (document.isArray()) return document.array();
    return {};
}

// Hands the failure on unchanged, so a link that only cares about onRequest need not override
// this.
QCoro::Task<HttpOutcome> HttpInterceptor::onError(HttpError error, ApiClient &) { co_return error; }

ApiClient::ApiClient(QNetworkAccessManager &network, Timers &timers, ApiClientOptions options)
    : m_network(network), m_timers(timers), m_options(std::move(options)) {}

ApiClient::~ApiClient() = default;

void ApiClient::addInterceptor(std::shared_ptr<HttpInterceptor> interceptor) {
    m_interceptors.push_back(std::move(interceptor));
}

QCoro::Task<HttpResponse> ApiClient::get(QString path, QueryParameters query, std::optional<CancelToken> cancelToken) {
    HttpRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    request.cancelToken = std::move(cancelToken);
    co_return co_await send(std::move(request));
}

// The hooks edit this coroutine's own copy of the request, and the same edited copy goes to
// sendOnce and from there into any HttpError, where the onError links can read it.
QCoro::Task<HttpResponse> ApiClient::send(HttpRequest request) {
    for (const auto &interceptor : m_interceptors) interceptor->onRequest(request);
    HttpOutcome outcome = co_await sendOnce(request);
    // Copy the chain: an interceptor may add links while it runs (it never removes them).
    const auto chain = m_interceptors;
    for (const auto &interceptor : chain) {
        // The first link that produces a response ends the walk; later links do not see the
        // failure.
        if (std::holds_alternative<HttpResponse>(outcome)) break;
        // The error is moved into the link's parameter before outcome is assigned again, so the
        // old value is not read after the move. Cancellations pass through the links too.
        outcome = co_await interceptor->onError(std::get<HttpError>(std::move(outcome)), *this);
    }
    if (auto *response = std::get_if<HttpResponse>(&outcome)) co_return std::move(*response);
    auto &error = std::get<HttpError>(outcome);
    // Cancellation leaves as its own exception type, so callers can tell it from a real failure
    // without looking at the kind.
    if (error.kind() == HttpErrorKind::Cancel) throw CancelledError();
    throw std::move(error);
}

// Performs one attempt, including its redirects, without consulting the interceptors. The failures
// it detects are returned as values, which lets send pass them along the chain.
QCoro::Task<HttpOutcome> ApiClient::sendOnce(HttpRequest request) {
    // Each error takes a copy of the request as the caller gave it, without the merged client
    // headers and parameters or the changes made by redirects.
    const auto fail = [&](HttpErrorKind kind, QString message, std::optional<HttpResponse> response = {}) {
        return HttpOutcome(HttpError(kind, std::move(message), request, std::move(response)));
    };

    // Client headers first, the request's over them.
    HttpHeaders headers = m_options.headers;
    for (const auto &[name, value] : request.headers) setHeader(headers, name, value);
    QueryParameters query;
    // A client parameter is dropped when the request names it too. With lang=en and key=1 on the
    // client and lang=de on the request, the result is key=1, lang=de. Unlike header names,
    // parameter names are compared case-sensitively.
    for (const auto &[name, value] : m_options.queryParameters) {
        bool overridden = false;
        for (const auto &own : request.query) overridden = overridden || own.first == name;
        if (!overridden) query.append({name, value});
    }
    query.append(request.query);

    const bool absolute = request.path.startsWith(QLatin1String("http://")) ||
                          request.path.startsWith(QLatin1String("https://"));
    // The base URL and path are joined as plain text with no slash added, so one of the two has to
    // supply it.
    QUrl url(absolute ? request.path : m_options.baseUrl + request.path);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        co_return fail(HttpErrorKind::Unknown, QStringLiteral("not an http(s) URL"));
    }
    // Added to a query the path already carries, never in its place.
    if (!query.isEmpty()) {
        // For a path "/a?x=1" and a parameter y=2 the query becomes x=1&y=2. Both halves are
        // already percent-encoded, and strict mode has them taken as they are.
        const QString own = url.query(QUrl::FullyEncoded);
        url.setQuery(own.isEmpty() ? encodeQuery(query) : own + QLatin1Char('&') + encodeQuery(query), QUrl::StrictMode);
    }

    // The request's value goes first, then the client's, then the default. The limits apply to
    // each redirect hop separately, not to the whole call.
    const int connectMs = request.connectTimeoutMs.value_or(
        m_options.connectTimeoutMs.value_or(ApiClientFactory::kDefaultTimeoutMs));
    const int receiveMs = request.receiveTimeoutMs.value_or(
        m_options.receiveTimeoutMs.value_or(ApiClientFactory::kDefaultTimeoutMs));
    // Upper case, because the comparisons with "GET" and "POST" below are exact.
    QByteArray method = request.method.toUpper();
    QByteArray body = request.body;

    for (int redirects = 0;; ++redirects) {
        // Checked on every hop, since url may have changed and a redirect can lead from https to
        // plain http. It runs before any network call, so a refused request sends nothing on that
        // hop.
        const bool carriesCredentials = !headers.isEmpty() &&
                                        std::any_of(headers.cbegin(), headers.cend(), [](const auto &h) {
                                            return sameHeaderName(h.first, "Authorization");
                                        });
        if (carriesCredentials && !mayCarryCredentials(url)) {
            co_return fail(HttpErrorKind::InsecureTransport,
                           QStringLiteral("refusing to send credentials over plain http to %1").arg(originText(url)));
        }
        // Catches a token cancelled before the first hop or between two hops, when there is no
        // reply to abort.
        if (request.cancelToken && request.cancelToken->isCancelled()) {
            co_return fail(HttpErrorKind::Cancel, QStringLiteral("request cancelled"));
        }

        QNetworkRequest networkRequest(url);
        // Redirects are followed by this loop and not by Qt, so that the checks on credentials and
        // bodies run before each new request.
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // The cookie jar of the shared network manager is neither filled nor read; a Cookie header
        // goes out only if it is among the headers set below.
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        for (const auto &[name, value] : headers) networkRequest.setRawHeader(name, value);

        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
            method == "GET" && body.isEmpty() ? m_network.get(networkRequest)
                                              : m_network.sendCustomRequest(networkRequest, method, body),
            [](QNetworkReply *r) { r->deleteLater(); });
        QPointer<QNetworkReply> guard(reply.get());
        // The coroutine holds the only lasting strong reference and the callbacks hold weak ones.
        // A callback that fires after this hop has ended finds no Watch and does nothing.
        auto watch = std::make_shared<Watch>();
        std::weak_ptr<Watch> weakWatch = watch;

        const auto abortAs = [guard, weakWatch](HttpErrorKind kind) {
            auto watch = weakWatch.lock();
            if (!watch || watch->abortedAs || !guard) return;
            // Recorded before abort(), because abort() can emit finished at once and the code that
            // resumes must already see the cause.
            watch->abortedAs = kind;
            guard->abort();
        };
        const auto restartReceiveTimer = [this, weakWatch, abortAs, receiveMs] {
            auto watch = weakWatch.lock();
            if (!watch || watch->abortedAs) return;
            // Sending the request ends the connect phase. The cancel is repeated on later signals,
            // so the connect timer also stops if headers or data are the first sign of progress.
            watch->connectTimer.cancel();
            watch->receiveTimer = m_timers.singleShot(receiveMs, [abortAs] { abortAs(HttpErrorKind::ReceiveTimeout); });
        };
        watch->connectTimer = m_timers.singleShot(connectMs, [abortAs] { abortAs(HttpErrorKind::ConnectionTimeout); });
        // The reply is also the context object of these connections, so they end when it is
        // destroyed.
        QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(), restartReceiveTimer);
        QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(), restartReceiveTimer);
        const qint64 maxBody = request.maxBodyBytes.value_or(kMaxResponseBytes);
        // Takes what has arrived: into the sink for an accepted body when the request streams, else into
        // the response. False when the request was aborted for it.
        const auto takeBody = [guard, weakWatch, abortAs, maxBody, &request]() {
            auto watch = weakWatch.lock();
            if (!watch || !guard || watch->abortedAs) return false;
            // readAll empties the reply's buffer, so each call sees only new bytes and nothing is
            // counted twice.
            const QByteArray piece = guard->readAll();
            const int status = guard->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Bodies of redirects and error statuses stay in memory even for a streaming request,
            // so the sink receives only 2xx content and an error can still carry its body.
            const bool streamed = request.bodySink && status >= 200 && status <= 299;
            watch->received += piece.size();
            if (!streamed) watch->body.append(piece);
            // A body of exactly maxBody bytes passes. With a limit of 10, pieces of 6 and 4 bytes
            // are accepted and one more byte aborts. The check comes before the sink, which
            // therefore never gets the piece that crosses the limit.
            if (watch->received > maxBody) {
                abortAs(HttpErrorKind::BadResponse);
                return false;
            }
            if (streamed && !piece.isEmpty()) {
                QString problem = request.bodySink(piece);
                if (!problem.isEmpty()) {
                    watch->sinkError = std::move(problem);
                    abortAs(HttpErrorKind::Unknown);
                    return false;
                }
                if (request.progress) {
                    // toLongLong clears this flag when the header is missing or not a number, and
                    // the total is then reported as -1.
                    bool known = false;
                    const qint64 total = guard->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                    request.progress(watch->received, known ? total : -1);
                }
            }
            return true;
        };
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [takeBody, restartReceiveTimer] {
            // The receive timer restarts only if the piece was accepted; after an abort there is
            // nothing left to wait for.
            if (takeBody()) restartReceiveTimer();
        });

        Subscription cancelSubscription;
        if (request.cancelToken) {
            cancelSubscription = request.cancelToken->onCancel([abortAs] { abortAs(HttpErrorKind::Cancel); });
        }

        co_await qCoro(reply.get()).waitForFinished();
        // The timers and the subscription are released before the result is examined, so a late
        // time-out or cancellation cannot turn a finished reply into a failure.
        watch->connectTimer.cancel();
        watch->receiveTimer.cancel();
        cancelSubscription.reset();
        // Collects bytes still buffered when the reply finished. This call can itself hit the size
        // limit or a sink error, which is why abortedAs is tested again right after it.
        if (!watch->abortedAs) takeBody();

        if (watch->abortedAs) {
            switch (*watch->abortedAs) {
            // Within a Watch only a failing sink sets this kind, so sinkError holds the text to
            // report.
            case HttpErrorKind::Unknown:
                co_return fail(HttpErrorKind::Unknown, watch->sinkError);
            case HttpErrorKind::ConnectionTimeout:
                co_return fail(*watch->abortedAs,
                               QStringLiteral("no connection to %1 within %2 ms").arg(originText(url)).arg(connectMs));
            case HttpErrorKind::ReceiveTimeout:
                co_return fail(*watch->abortedAs,
                               QStringLiteral("%1 sent nothing for %2 ms").arg(originText(url)).arg(receiveMs));
            case HttpErrorKind::BadResponse:
                co_return fail(*watch->abortedAs, QStringLiteral("response larger than %1 bytes").arg(maxBody));
            // Of the kinds passed to abortAs, only Cancel is left here.
            default:
                co_return fail(HttpErrorKind::Cancel, QStringLiteral("request cancelled"));
            }
        }

        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // Without a status no response head arrived, so the failure is described by Qt's network
        // error alone and carries no response.
        if (!statusAttribute.isValid()) {
            co_return fail(kindOfNetworkError(reply->error()),
                           QStringLiteral("%1: %2").arg(originText(url), reply->errorString()));
        }
        HttpResponse response;
        response.statusCode = statusAttribute.toInt();
        response.url = url;
        for (const auto &[name, value] : reply->rawHeaderPairs()) response.headers.append({name, value});
        // Empty for a streamed 2xx body, whose bytes have already gone to the sink.
        response.body = std::move(watch->body);
        // A body cut short after the head: the connection broke mid-response.
        if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied) {
            co_return fail(kindOfNetworkError(reply->error()),
                           QStringLiteral("%1: %2").arg(originText(url), reply->errorString()), std::move(response));
        }

        const QByteArray location = reply->rawHeader("Location");
        const bool isRedirect = std::find(std::begin(kRedirectStatuses), std::end(kRedirectStatuses),
                                          response.statusCode) != std::end(kRedirectStatuses);
        // A redirect that is not followed, or that names no Location, falls through to the status
        // check, where the default rule refuses it as outside 200 to 299.
        if (isRedirect && request.followRedirects && !location.isEmpty()) {
            // With a limit of 5, the replies seen at counts 0 to 4 may redirect and a redirect at
            // count 5 fails, so at most six requests go out. A limit of 0 fails on the first
            // redirect.
            if (redirects >= request.maxRedirects) {
                co_return fail(HttpErrorKind::BadResponse,
                               QStringLiteral("more than %1 redirects").arg(request.maxRedirects), std::move(response));
            }
            const QUrl next = url.resolved(QUrl::fromEncoded(location));
            if (next.scheme() != QLatin1String("http") && next.scheme() != QLatin1String("https")) {
                co_return fail(HttpErrorKind::BadResponse, QStringLiteral("redirect to a non-http URL"),
                               std::move(response));
            }
            // A body stays with the origin it was written for: what a push carries (tokens, the library)
            // never goes to another origin, whatever the status asks.
            const bool keepsBody = !(response.statusCode == 303 || ((response.statusCode == 301 || response.statusCode == 302) &&
                                                                     method == "POST"));
            // A PUT answered with 302, or any method answered with 307 or 308, keeps its body and
            // fails here if the target is another origin. A POST answered with 302 passes, because
            // its body is dropped below.
            if (keepsBody && !body.isEmpty() && !sameOrigin(url, next)) {
                co_return fail(HttpErrorKind::BadResponse,
                               QStringLiteral("refusing to send a request body on to another origin (%1)").arg(originText(next)),
                               std::move(response));
            }
            // Credentials stay with the origin they were given for.
            if (!sameOrigin(url, next)) {
                removeHeader(headers, "Authorization");
                removeHeader(headers, "Cookie");
            }
            if (response.statusCode == 303 || ((response.statusCode == 301 || response.statusCode == 302) &&
                                               method == "POST")) {
                // The next hop becomes a bodyless GET, and Content-Type goes too because it
                // described the dropped body.
                method = "GET";
                body.clear();
                removeHeader(headers, "Content-Type");
            }
            url = next;
            continue;
        }

        // A validator replaces the 2xx rule entirely: it can accept a 404 or refuse a 200. It does
        // not affect streaming, which is decided by the 2xx range alone.
        const bool accepted = request.validateStatus ? request.validateStatus(response.statusCode)
                                                     : response.statusCode >= 200 && response.statusCode <= 299;
        if (!accepted) {
            co_return fail(HttpErrorKind::BadResponse,
                           QStringLiteral("%1 answered with status %2").arg(originText(url)).arg(response.statusCode),
                           std::move(response));
        }
        co_return response;
    }
}

// The caller's headers are laid over the default User-Agent, so one given in any letter case
// replaces it. The retry link is added before the client is returned, which puts it ahead of links
// the caller adds later.
std::shared_ptr<ApiClient> ApiClientFactory::create(ApiClientOptions options) const {
    HttpHeaders headers{{"User-Agent", kUserAgent}};
    for (const auto &[name, value] : options.headers) setHeader(headers, name, value);
    options.headers = std::move(headers);
    if (!options.connectTimeoutMs) options.connectTimeoutMs = kDefaultTimeoutMs;
    if (!options.receiveTimeoutMs) options.receiveTimeoutMs = kDefaultTimeoutMs;
    auto client = std::make_shared<ApiClient>(m_network, m_timers, std::move(options));
    client->addInterceptor(std::make_shared<RetryInterceptor>());
    return client;
}

std::shared_ptr<ApiClient> ApiClientFactory::createPlain(ApiClientOptions options) const {
    // Filled in here although sendOnce has the same fallback, so that options() on the new client
    // shows the values in effect.
    if (!options.connectTimeoutMs) options.connectTimeoutMs = kDefaultTimeoutMs;
    if (!options.receiveTimeoutMs) options.receiveTimeoutMs = kDefaultTimeoutMs;
    return std::make_shared<ApiClient>(m_network, m_timers, std::move(options));
}

} // namespace tavro::app
