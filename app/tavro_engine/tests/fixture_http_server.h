#pragma once
// A loopback HTTP server for tests: answers every request with a scripted raw response, or with part of
// one, or not at all; keeps the request heads it got. Runs on the test thread's event loop.

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace tavro::app::testing {

class FixtureHttpServer {
public:
    FixtureHttpServer();
    ~FixtureHttpServer();

    // What to write once a request head has arrived; empty writes nothing (the client waits).
    void respondWith(QByteArray raw) { m_response = std::move(raw); }
    // A complete response with Content-Length.
    static QByteArray response(int status, const QByteArray &contentType, const QByteArray &body);

    QUrl url(const QString &path) const;
    QList<QByteArray> requests() const { return m_requests; }
    // Runs the event loop until `count` request heads have arrived (or a few seconds passed).
    bool waitForRequests(int count);

private:
    QTcpServer m_server;
    QByteArray m_response;
    QList<QByteArray> m_requests;
    QList<QTcpSocket *> m_sockets;
};

} // namespace tavro::app::testing
