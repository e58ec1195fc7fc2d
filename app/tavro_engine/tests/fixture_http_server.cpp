/*
 * Turns socket events into recorded request heads and scripted replies. Each connection has its
 * own buffer, which gathers bytes until the blank line that ends a head; the head then joins
 * m_requests and m_response is written. This happens only while the event loop runs, which
 * waitForRequests() does for its caller.
 */
#include "tavro_engine/tests/fixture_http_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>

namespace tavro::app::testing {

FixtureHttpServer::FixtureHttpServer() {
    // Port 0 lets the system pick a free port, which url() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            m_sockets.append(socket);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0) return;
                // Taking end + 4 bytes keeps the blank line, so the last header still ends in
                // CRLF.
                m_requests.append(buffer->left(end + 4));
                buffer->remove(0, end + 4);
                if (!m_response.isEmpty()) socket->write(m_response);
            });
        }
    });
}

FixtureHttpServer::~FixtureHttpServer() {
    // The sockets are children of m_server, which outlives this body, so the pointers are still
    // valid.
    for (QTcpSocket *socket : m_sockets) socket->abort();
}

QByteArray FixtureHttpServer::response(int status, const QByteArray &contentType, const QByteArray &body) {
    QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " X\r\n";
    if (!contentType.isEmpty()) raw += "Content-Type: " + contentType + "\r\n";
    raw += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return raw;
}

QUrl FixtureHttpServer::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

bool FixtureHttpServer::waitForRequests(int count) {
    const QDeadlineTimer deadline(5000);
    while (m_requests.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return m_requests.size() >= count;
}

} // namespace tavro::app::testing
