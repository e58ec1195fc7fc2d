#pragma once
// Stream preparation for the player. For an HLS stream with the engine present, the master playlist is
// fetched here, rewritten by the player's transform (audio rendition, absolute URIs) and handed to the
// engine's local proxy, and the player opens the proxy's local URL instead. Every engine proxy session
// handed out is recorded so it is closed exactly once: when the player disposes the stream, or when the
// service is disposed. detectStreamContainer asks a server for the first kilobyte of a URL whose name
// does not tell what it serves.

#include "core/async.h"
#include "core/logger.h"
#include "core/scheduling.h"
#include "tavro_engine/tavro_engine_client.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

// What the player opens. Copies share one disposal: the first dispose() of any copy closes the session.
class PreparedPlayableStream {
public:
    using CloseCallback = std::function<QCoro::Task<>()>;

    PreparedPlayableStream() : PreparedPlayableStream(QString(), TextMap()) {}
    PreparedPlayableStream(QString url, TextMap headers, std::optional<QString> sessionId = {},
                           CloseCallback close = {});

    QString url;
    TextMap headers;
    std::optional<QString> sessionId;

    bool disposed() const { return m_state->disposed; }
    bool hasCloseCallback() const { return bool(m_state->close); }
    QCoro::Task<> dispose();

private:
    struct State {
        CloseCallback close;
        bool disposed = false;
    };
    std::shared_ptr<State> m_state;
};

enum class StreamContainerFormat { hls, dash, mp4, unknown };
// "StreamContainerFormat.<member>"
QString toString(StreamContainerFormat format);

// Each phase of detection (connecting and sending, the response head, the first body chunk) gets this long.
inline constexpr int kDetectionPhaseTimeoutMs = 6000;

// Asks for bytes 0-1024 of `url` (http or https) and tells the container from the content type or the
// first chunk of the body. Never fails: every problem reads as unknown.
QCoro::Task<StreamContainerFormat> detectStreamContainer(QString url, TextMap headers, Timers &timers);

class StreamProxyService {
public:
    // A master playlist is read up to this size (the application's body cap) and within this time.
    static constexpr qint64 kMaxPlaylistBytes = 16 * 1024 * 1024;
    static constexpr int kPlaylistTimeoutMs = 30000;

    // `engine` may be null: streams then go to the player unchanged, without a proxy session. `timers`
    // time the playlist fetch (the application's; null: the thread's own Qt timers).
    StreamProxyService(std::shared_ptr<TavroEngineClient> engine, Logger log, Timers *timers = nullptr);
    // Closes every session still recorded, as dispose() does.
    ~StreamProxyService();
    StreamProxyService(const StreamProxyService &) = delete;
    StreamProxyService &operator=(const StreamProxyService &) = delete;

    using Transform = std::function<QString(const QString &)>;
    // Fails with the fetch's or the engine's error; nothing is recorded for a failed preparation.
    QCoro::Task<PreparedPlayableStream> prepareHlsStream(QString url, TextMap headers, Transform transform,
                                                         std::optional<QString> sessionId = {});
    PreparedPlayableStream adoptEngineSession(QString url, TextMap headers, QString sessionId);
    QCoro::Task<PreparedPlayableStream> prepareMp4Stream(QString url, TextMap headers);
    QCoro::Task<> updatePlaylistBody(QString playlistBody, QString sessionId);
    QCoro::Task<> closeSessionQuietly(QString sessionId);
    QCoro::Task<> dispose();

    // The sessions handed out and not yet closed, in the order they were handed out.
    QStringList openSessions() const;

public:
    struct Core;  // shared with the close callbacks of the streams handed out

private:
    static PreparedPlayableStream prepared(const std::shared_ptr<Core> &core, QString url, TextMap headers,
                                           QString sessionId);
    QCoro::Task<QString> fetchPlaylist(const QString &url, const TextMap &headers);

    std::shared_ptr<Core> m_core;
    QNetworkAccessManager m_http;
    std::unique_ptr<Timers> m_ownTimers;
    Timers *m_timers;
};

} // namespace tavro::app
