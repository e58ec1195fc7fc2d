#pragma once
// Asking the state probe (state_probe.cpp) inside a running product: one query on its local socket, the
// answer back, or "error\t<why>" when no probe answers.

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QString>

namespace tavro::world::testing {

inline QString askStateProbe(const QString &socketPath, const QString &query) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000)) return QStringLiteral("error\tno probe: ") + socket.errorString();
    socket.write(query.toUtf8() + '\n');
    socket.waitForBytesWritten(5000);
    QByteArray out;
    QDeadlineTimer deadline(10000);
    while (socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(int(deadline.remainingTime()));
        out += socket.readAll();
    }
    out += socket.readAll();
    return QString::fromUtf8(out);
}

} // namespace tavro::world::testing
