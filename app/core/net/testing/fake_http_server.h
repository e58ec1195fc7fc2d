#pragma once
// A scriptable HTTP/1.1 server on 127.0.0.1 for the network tests. Each request is recorded and answered
// by the test's handler: a response, a closed connection, silence, or a head whose body breaks off.
// One request per connection ("Connection: close"), which keeps the parser small.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QTcpSocket;

namespace tavro::app::testing {

struct RecordedRequest {
    QByteArray method;
    QByteArray target;  // path and query as sent
    QString path;       // decoded
    QList<QPair<QString, QString>> query;  // decoded, in order
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    QString queryValue(const QString &name) const;
};

struct FakeAction {
    enum class Kind { Respond, Close, Silent, Truncate };
    Kind kind = Kind::Respond;
    int status = 200;
    QByteArray body = "{}";
    QList<QPair<QByteArray, QByteArray>> headers;

    static FakeAction json(int status, QByteArray body) { return {Kind::Respond, status, std::move(body), {}}; }
    static FakeAction close() { return {Kind::Close, 0, {}, {}}; }
    static FakeAction silent() { return {Kind::Silent, 0, {}, {}}; }
    // Announces the whole body, sends its first half and closes.
    static FakeAction truncated(QByteArray body) { return {Kind::Truncate, 200, std::move(body), {}}; }
    static FakeAction redirect(int status, const QByteArray &location) {
        return {Kind::Respond, status, {}, {{"Location", location}}};
    }
};

class FakeHttpServer final : public QObject {
public:
    using Handler = std::function<FakeAction(const RecordedRequest &)>;

    FakeHttpServer();
    ~FakeHttpServer() override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // "http://127.0.0.1:<port>"
    QString origin() const;
    const QList<RecordedRequest> &requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

private:
    void onConnection();
    void onData(QTcpSocket *socket);

    QTcpServer m_server;
    Handler m_handler;
    QList<RecordedRequest> m_requests;
};

} // namespace tavro::app::testing
