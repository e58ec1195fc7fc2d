/*
 * Prepares streams for the player and tells which container format a URL delivers. For HLS the
 * service downloads the playlist under a size and time limit, lets the caller transform it, and
 * registers the text with the engine, which answers with a local URL and a session id. The
 * returned stream carries a callback that closes that session. The engine, the log and the list of
 * open sessions sit in a shared Core, so streams and closing tasks can outlive the service. Format
 * detection is separate: ContainerProbe drives one request through signals and resumes the waiting
 * coroutine with the result.
 */
#include "tavro_engine/stream_proxy_service.h"

#include "tavro_engine/tavro_engine_exception.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

#include <coroutine>
#include <stdexcept>

namespace tavro::app {

namespace {

// Only web addresses are fetched: a stream URL comes from outside and must not read local files.
bool isWebUrl(const QUrl &url) {
    // QUrl lower-cases the scheme while parsing, so "HTTPS" passes too, while "file" and an
    // address without a scheme do not.
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// A reply can lose its last owner while one of its own signals is still being delivered; deleting
// it on the spot would pull it away from under that call.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

QNetworkRequest requestFor(const QUrl &url, const TextMap &headers) {
    QNetworkRequest request(url);
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    return request;
}

} // namespace

// ---- PreparedPlayableStream ----

PreparedPlayableStream::PreparedPlayableStream(QString url, TextMap headers, std::optional<QString> sessionId,
                                               CloseCallback close)
    : url(std::move(url)), headers(std::move(headers)), sessionId(std::move(sessionId)),
      m_state(std::make_shared<State>(State{std::move(close), false})) {}

// The local copy of the state keeps the callback alive if the stream object goes away while the
// close is running. The flag is set before the wait, so a second call returns at once, even when
// the first close has not finished.
QCoro::Task<> PreparedPlayableStream::dispose() {
    auto state = m_state;
    if (state->disposed) co_return;
    state->disposed = true;
    // Streams that play directly, such as those from prepareMp4Stream, hold no session and have no
    // callback.
    if (!state->close) co_return;
    auto closing = state->close();  // awaited by name: see closeQuietly
    co_await std::move(closing);
}

QString toString(StreamContainerFormat format) {
    // Indexed by the enum's value, so the names must stand in the order of the enum, and a new
    // format needs an entry here.
    static const char *const names[] = {"hls", "dash", "mp4", "unknown"};
    return QStringLiteral("StreamContainerFormat.") + QLatin1String(names[int(format)]);
}

// ---- container detection ----

namespace {

// Expects a lower-case type, which onHead provides. "application/vnd.apple.mpegurl" gives hls and
// "application/dash+xml" gives dash; a type like "video/mp4" stays unknown here and is left to the
// first bytes of the body.
StreamContainerFormat formatFromContentType(const QString &contentType) {
    if (contentType.contains(QLatin1String("mpegurl")) || contentType.contains(QLatin1String("m3u8"))) {
        return StreamContainerFormat::hls;
    }
    if (contentType.contains(QLatin1String("dash"))) return StreamContainerFormat::dash;
    return StreamContainerFormat::unknown;
}

// The markers are plain ASCII, so they survive the decoding of binary data. An MP4 file normally
// has "ftyp" after a four-byte box size, hence a search instead of a test at the start.
StreamContainerFormat formatFromFirstChunk(const QByteArray &chunk) {
    const QString text = QString::fromUtf8(chunk);  // malformed sequences become U+FFFD
    if (text.contains(QLatin1String("#EXTM3U"))) return StreamContainerFormat::hls;
    if (text.contains(QLatin1String("<MPD"))) return StreamContainerFormat::dash;
    if (text.contains(QLatin1String("ftyp"))) return StreamContainerFormat::mp4;
    return StreamContainerFormat::unknown;
}

// One detection request. Each phase waits on an injected timer; the first of a decision, an error or a
// time-out settles the result and resumes the awaiting coroutine.
class ContainerProbe : public std::enable_shared_from_this<ContainerProbe> {
public:
    explicit ContainerProbe(Timers &timers) : m_timers(timers) {}
    // Covers a probe dropped before it settled, whose transfer would otherwise go on.
    ~ContainerProbe() { release(); }

    // The probe must already be owned by a shared_ptr, because the handlers and the timer get weak
    // references to it. The request and its client are made for this one detection.
    void start(const QUrl &url, const TextMap &headers) {
        m_http = new QNetworkAccessManager();
        QNetworkRequest request(url);
        // Both ends of the range are included, so this asks for 1025 bytes. The caller's headers
        // are set afterwards, so a Range among them replaces this one.
        request.setRawHeader("Range", "bytes=0-1024");
        for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
            request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
        }
        m_reply = m_http->get(request);
        std::weak_ptr<ContainerProbe> weak = weak_from_this();
        auto on = [weak](void (ContainerProbe::*step)()) {
            return [weak, step] {
                // The locked pointer keeps the probe alive for the whole step: settle() resumes
                // the coroutine, which may drop its own reference before the step returns.
                if (auto self = weak.lock()) ((*self).*step)();
            };
        };
        QObject::connect(m_reply, &QNetworkReply::requestSent, m_reply, on(&ContainerProbe::onRequestSent));
        QObject::connect(m_reply, &QNetworkReply::metaDataChanged, m_reply, on(&ContainerProbe::onHead));
        QObject::connect(m_reply, &QNetworkReply::readyRead, m_reply, on(&ContainerProbe::onChunk));
        QObject::connect(m_reply, &QNetworkReply::finished, m_reply, on(&ContainerProbe::onFinished));
        armPhase();
    }

    bool settled() const { return m_result.has_value(); }
    StreamContainerFormat result() const { return m_result.value_or(StreamContainerFormat::unknown); }
    void setWaiter(std::coroutine_handle<> waiter) { m_waiter = waiter; }

private:
    // Phases move forward only. Headers or data that arrive early take the probe from Sending
    // straight to Body.
    enum class Phase { Sending, Head, Body };

    void armPhase() {
        m_timer = m_timers.singleShot(kDetectionPhaseTimeoutMs, [weak = weak_from_this()] {
            // A time-out counts as an undecided format, not as an error, so the awaiting code
            // needs no handler for it.
            if (auto self = weak.lock()) self->settle(StreamContainerFormat::unknown);
        });
    }
    void onRequestSent() {
        // A notice that comes after the headers must not take the phase back from Body to Head.
        if (m_phase != Phase::Sending || settled()) return;
        m_phase = Phase::Head;
        armPhase();
    }
    void onHead() {
        if (settled() || m_phase == Phase::Body) return;
        const QString contentType = m_reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
        // A content type that names the format decides without waiting for the body; otherwise the
        // probe goes on to the first bytes.
        if (const auto format = formatFromContentType(contentType); format != StreamContainerFormat::unknown) {
            settle(format);
            return;
        }
        m_phase = Phase::Body;
        armPhase();
        // Bytes may have arrived together with the headers, and no further readyRead is certain to
        // announce them.
        if (m_reply->bytesAvailable() > 0) onChunk();
    }
    void onChunk() {
        if (settled()) return;
        // Data seen before the headers were handled goes through onHead first, so that the content
        // type keeps its priority over the body. That call may settle the probe or read the bytes
        // itself, hence the second check below.
        if (m_phase != Phase::Body) onHead();
        if (settled() || m_reply->bytesAvailable() <= 0) return;
        settle(formatFromFirstChunk(m_reply->read(64 * 1024)));
    }
    void onFinished() {
        if (settled()) return;
        // A reply that ended well may still hold unread bytes. If it was empty or failed, the next
        // line settles for unknown; after a decision that line has no effect.
        if (m_reply->error() == QNetworkReply::NoError) onChunk();
        settle(StreamContainerFormat::unknown);
    }
    void settle(StreamContainerFormat format) {
        if (settled()) return;
        // The result is stored and the transfer released before the coroutine resumes, since it
        // runs inside resume() and reads the result right away. The waiter is taken out of its
        // field first, so it cannot be resumed twice.
        m_result = format;
        m_timer.cancel();
        release();
        if (auto waiter = std::exchange(m_waiter, nullptr)) waiter.resume();
    }
    // Stops the transfer (a server that ignores the range must not stream a whole film) and lets the
    // reply and its client go once the event loop is back in control.
    void release() {
        if (m_reply) {
            // abort() emits finished, so the handlers are cut off first; otherwise it would lead
            // back into onFinished. Both pointers turn null once their objects are gone, which
            // lets the destructor call this again after settle().
            m_reply->disconnect();
            m_reply->abort();
            m_reply->deleteLater();
        }
        if (m_http) m_http->deleteLater();
    }

    // Held by reference: the timers must outlive the probe.
    Timers &m_timers;
    QPointer<QNetworkAccessManager> m_http;
    QPointer<QNetworkReply> m_reply;
    TimerHandle m_timer;
    Phase m_phase = Phase::Sending;
    std::optional<StreamContainerFormat> m_result;
    std::coroutine_handle<> m_waiter;
};

struct ProbeAwaiter {
    std::shared_ptr<ContainerProbe> probe;
    // A probe that settled before the wait began will not resume anyone, so the coroutine must not
    // suspend in that case.
    bool await_ready() const { return probe->settled(); }
    void await_suspend(std::coroutine_handle<> waiter) { probe->setWaiter(waiter); }
    StreamContainerFormat await_resume() const { return probe->result(); }
};

} // namespace

QCoro::Task<StreamContainerFormat> detectStreamContainer(QString url, TextMap headers, Timers &timers) {
    const QUrl parsed(url);
    // An address that may not be fetched gives unknown without a request, whereas fetchPlaylist
    // throws for it.
    if (!isWebUrl(parsed)) co_return StreamContainerFormat::unknown;
    auto probe = std::make_shared<ContainerProbe>(timers);
    probe->start(parsed, headers);
    ProbeAwaiter settled{probe};
    co_return co_await settled;
}

// ---- StreamProxyService ----

struct StreamProxyService::Core {
    std::shared_ptr<TavroEngineClient> engine;
    Logger log;
    // Ids handed out and not yet closed. Closing takes an id out, which is how a stream and the
    // service avoid closing the same session twice.
    QStringList open;
};

namespace {

QCoro::Task<> closeQuietly(std::shared_ptr<StreamProxyService::Core> core, QString sessionId);

// Closes a session this service handed out, once: a second close of the same id finds it gone.
QCoro::Task<> closeOnce(std::shared_ptr<StreamProxyService::Core> core, QString sessionId) {
    if (!core->open.contains(sessionId)) co_return;
    auto closing = closeQuietly(core, sessionId);
    co_await std::move(closing);
}

QCoro::Task<> closeQuietly(std::shared_ptr<StreamProxyService::Core> core, QString sessionId) {
    // The id leaves the list before the wait, so a closeOnce started meanwhile finds nothing to
    // do; a failed close is logged and not tried again. removeAll matters when a reused session
    // was listed more than once.
    core->open.removeAll(sessionId);
    if (!core->engine) co_return;
    try {
        // Awaited by name: GCC 12 destroys a temporary of an awaited expression twice when the awaited
        // task ends with an exception.
        auto closing = core->engine->closeSession(sessionId);
        co_await std::move(closing);
    } catch (const std::exception &error) {
        core->log.debug(QStringLiteral("[stream_proxy] close session ") + sessionId + QStringLiteral(" failed: ") +
                        QString::fromUtf8(error.what()));
    }
}

} // namespace

// Timers passed in are borrowed and must outlive the service; without them it makes its own.
// m_timers reads m_ownTimers, so m_ownTimers has to be declared first in the class.
StreamProxyService::StreamProxyService(std::shared_ptr<TavroEngineClient> engine, Logger log, Timers *timers)
    : m_core(std::make_shared<Core>(Core{std::move(engine), std::move(log), {}})),
      m_ownTimers(timers ? nullptr : std::make_unique<QtTimers>()), m_timers(timers ? timers : m_ownTimers.get()) {}

namespace {
QCoro::Task<> closeAll(std::shared_ptr<StreamProxyService::Core> core) {
    // A copy, because each close removes its id from the list being walked. An id closed by its
    // stream in the meantime is skipped by closeOnce.
    const QStringList ids = core->open;
    for (const QString &id : ids) {
        auto closing = closeOnce(core, id);
        co_await std::move(closing);
    }
}
} // namespace

// A destructor cannot wait, so the closes run as a detached task that holds the core, and with it
// the engine, until it is done.
StreamProxyService::~StreamProxyService() {
    // A service let go with sessions still open would leave them to the engine for the rest of the run.
    if (!m_core->open.isEmpty()) fireAndForget(closeAll(m_core), m_core->log, QStringLiteral("[stream_proxy] close sessions"));
}

QStringList StreamProxyService::openSessions() const { return m_core->open; }

// Lists the session and ties its close to the stream. The callback holds the core and not the
// service, so a stream may be disposed after the service is gone.
PreparedPlayableStream StreamProxyService::prepared(const std::shared_ptr<Core> &core, QString url, TextMap headers,
                                                    QString sessionId) {
    core->open.append(sessionId);
    return PreparedPlayableStream(std::move(url), std::move(headers), sessionId,
                                  [core, sessionId] { return closeOnce(core, sessionId); });
}

namespace {

// One playlist download under the body cap; the reply is aborted as soon as the cap is passed.
QCoro::Task<QByteArray> readCapped(std::shared_ptr<QNetworkReply> reply) {
    // The buffer and the flag are shared with the handler because the reply, and so the
    // connection, can outlive this coroutine's frame.
    auto body = std::make_shared<QByteArray>();
    auto oversized = std::make_shared<bool>(false);
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, body, oversized] {
        if (*oversized) return;
        body->append(raw->readAll());
        if (body->size() > StreamProxyService::kMaxPlaylistBytes) {
            *oversized = true;
            body->clear();
            body->squeeze();
            // Ends the wait below with a cancelled reply. The flag is already set by then and is
            // tested before the network error, so the caller hears about the size and not about a
            // cancelled request.
            raw->abort();
        }
    });
    auto finished = qCoro(raw).waitForFinished();
    co_await std::move(finished);
    if (*oversized) {
        throw std::runtime_error("playlist larger than " + std::to_string(StreamProxyService::kMaxPlaylistBytes) + " bytes");
    }
    if (reply->error() != QNetworkReply::NoError) {
        throw std::runtime_error("playlist fetch failed: " + reply->errorString().toStdString());
    }
    // Picks up bytes the handler has not taken, which is why the cap is checked once more.
    body->append(reply->readAll());
    if (body->size() > StreamProxyService::kMaxPlaylistBytes) {
        throw std::runtime_error("playlist larger than " + std::to_string(StreamProxyService::kMaxPlaylistBytes) + " bytes");
    }
    QByteArray out = std::move(*body);
    co_return out;
}

} // namespace

QCoro::Task<QString> StreamProxyService::fetchPlaylist(const QString &url, const TextMap &headers) {
    const QUrl parsed(url);
    if (!isWebUrl(parsed)) throw std::runtime_error("playlist URL is not an http or https address");
    // The reply is shared with the reading task, so the pointer is still valid for the abort after
    // a time-out.
    std::shared_ptr<QNetworkReply> reply(m_http.get(requestFor(parsed, headers)), LaterDeleter());
    auto reading = withTimeLimit(readCapped(reply), *m_timers, kPlaylistTimeoutMs,
                                 QStringLiteral("playlist fetch timed out after %1 ms").arg(kPlaylistTimeoutMs));
    QByteArray body;
    try {
        body = co_await std::move(reading);
    } catch (const TimeLimitError &) {
        reply->abort();  // the reading task then ends on its own
        throw;
    }
    co_return QString::fromUtf8(body);
}

QCoro::Task<PreparedPlayableStream> StreamProxyService::prepareHlsStream(QString url, TextMap headers,
                                                                         Transform transform,
                                                                         std::optional<QString> sessionId) {
    // The later steps use this copy, so registering and tracking the session do not reach through
    // the service after a wait.
    auto core = m_core;
    // Without an engine the player gets the original address and headers: nothing is fetched and
    // the transform does not run.
    if (!core->engine) co_return PreparedPlayableStream(std::move(url), std::move(headers));
    auto fetching = fetchPlaylist(url, headers);
    const QString fetched = co_await std::move(fetching);
    const QString body = transform ? transform(fetched) : fetched;
    // An empty id counts as none, so it is passed to the engine as nullopt.
    const bool existing = sessionId && !sessionId->isEmpty();
    auto registering = core->engine->preparePlaylistRewrite(body, existing ? sessionId : std::nullopt);
    const ProxySessionHandle handle = co_await std::move(registering);
    // The id comes from the engine's answer, not from the parameter. This is the last step, so a
    // failed download or registration throws to the caller with nothing added to the open list.
    co_return prepared(core, handle.localUrl, std::move(headers), handle.sessionId);
}

// For a session that is already open in the engine: from here on it is listed and closed like one
// made by prepareHlsStream.
PreparedPlayableStream StreamProxyService::adoptEngineSession(QString url, TextMap headers, QString sessionId) {
    return prepared(m_core, std::move(url), std::move(headers), std::move(sessionId));
}

QCoro::Task<PreparedPlayableStream> StreamProxyService::prepareMp4Stream(QString url, TextMap headers) {
    co_return PreparedPlayableStream(std::move(url), std::move(headers));
}

QCoro::Task<> StreamProxyService::updatePlaylistBody(QString playlistBody, QString sessionId) {
    auto core = m_core;
    // What the platform's own clients raise for an operation that is not there: not an engine failure.
    if (!core->engine) throw UnsupportedOperationError("tavro_engine is not initialized on this platform");
    // Replaces the text behind a session while its id stays in use; the open list is left as it
    // is, and an engine error reaches the caller.
    auto registering = core->engine->preparePlaylistRewrite(playlistBody, sessionId);
    co_await std::move(registering);
}

// Goes past the check in closeOnce, so the engine is asked to close the id even if this service
// never listed it.
QCoro::Task<> StreamProxyService::closeSessionQuietly(QString sessionId) {
    return closeQuietly(m_core, std::move(sessionId));
}

// Streams disposed after this find their ids gone from the list and close nothing.
QCoro::Task<> StreamProxyService::dispose() { return closeAll(m_core); }

} // namespace tavro::app
