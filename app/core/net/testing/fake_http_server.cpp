/*
 * Answers HTTP requests from inside the test's own event loop. Each new connection feeds its bytes
 * to onData(), which does nothing until one request is complete, then records it and only
 * afterwards asks the handler what to do. The record therefore exists even when the handler stays
 * silent or drops the connection. Nothing is answered unless the test keeps processing Qt events.
 */
#include "core/net/testing/fake_http_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QUrlQuery>

namespace tavro::app::testing {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

} // namespace

QByteArray RecordedRequest::header(const QByteArray &name) const {
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

QString RecordedRequest::queryValue(const QString &name) const {
    for (const auto &[key, value] : query) {
        if (key == name) return value;
    }
    return {};
}

FakeHttpServer::FakeHttpServer() {
    m_handler = [](const RecordedRequest &) { return FakeAction{}; };
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onConnection);
    // No port is given, so the system picks a free one, which origin() reads back.
    m_server.listen(QHostAddress::LocalHost);
}

FakeHttpServer::~FakeHttpServer() = default;

QString FakeHttpServer::origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

void FakeHttpServer::onConnection() {
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The sockets start as children of m_server; the new parent keeps them until they
        // disconnect or this object is destroyed.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void FakeHttpServer::onData(QTcpSocket *socket) {
    // The socket keeps its unread bytes: peek until the whole request is there.
    const QByteArray pending = socket->peek(socket->bytesAvailable());
    const qsizetype headEnd = pending.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    RecordedRequest request;
    const QList<QByteArray> lines = pending.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        if (line.left(colon).trimmed().compare("content-length", Qt::CaseInsensitive) == 0) {
            contentLength = line.mid(colon + 1).trimmed().toLongLong();
        }
    }
    // Nothing has been consumed yet, so an early return costs only a new parse on the next
    // readyRead. With headEnd 40 and a length of 7, 51 bytes must be there; without a
    // Content-Length the request ends at the blank line.
    if (pending.size() < headEnd + 4 + contentLength) return;
    socket->read(headEnd + 4 + contentLength);
    request.body = pending.mid(headEnd + 4, contentLength);
    // The target is only a path and query; a made-up scheme and host let QUrl split it.
    const QUrl url = QUrl::fromEncoded(QByteArray("http://x") + request.target);
    request.path = url.path();
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) request.query.append({key, value});
    m_requests.append(request);

    const FakeAction action = m_handler(request);
    switch (action.kind) {
    case FakeAction::Kind::Silent:
        return;
    case FakeAction::Kind::Close:
        socket->abort();
        return;
    case FakeAction::Kind::Respond:
    case FakeAction::Kind::Truncate: {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(action.status) + ' ' + reasonPhrase(action.status) +
                          "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(action.body.size()) + "\r\n";
        for (const auto &[name, value] : action.headers) head += name + ": " + value + "\r\n";
        head += "\r\n";
        const bool truncate = action.kind == FakeAction::Kind::Truncate;
        // Content-Length above names the full size, so a 19-byte body cut to 9 leaves the client
        // short when the connection closes.
        socket->write(head + (truncate ? action.body.left(action.body.size() / 2) : action.body));
        socket->flush();
        // Unlike abort(), this lets written bytes go out before closing.
        socket->disconnectFromHost();
        return;
    }
    }
}

} // namespace tavro::app::testing
