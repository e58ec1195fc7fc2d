/*
 * Decides through a file lock which process is the first instance, and carries requests from later
 * ones to it over a local socket. acquire() comes first and settles the role; the holder of the
 * lock then calls startListening(), and each connection runs through onConnection() to
 * onRequest(), which emits the signals. A second instance calls requestActivation() instead. The
 * lock descriptor is the shared state: while it is negative, nothing is listened on.
 */
#include "platform/single_instance.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::platform {

namespace {

const QByteArray kRaise = QByteArrayLiteral("raise");
// Its five bytes are the 5 in the limit below, which comes to 5 + 8192 + 1 = 8198 with the
// newline; changing the prefix means changing that sum.
const QByteArray kLink = QByteArrayLiteral("link ");
// A request is one line: the longest is a link request.
constexpr qint64 kMaxRequestBytes = 5 + SingleInstance::kMaxLinkBytes + 1;

// A directory that exists, belongs to the user and only the user can enter; created when missing.
bool ensurePrivateDirectory(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is no failure yet, as the checks below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link is refused even when it points to a
    // directory.
    if (::lstat(native.constData(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
    // Mode 0755, for example, leaves 0055 under the mask and is tightened to 0700.
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0) return false;
    return true;
}

bool peerIsSameUser(QLocalSocket &socket) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    const auto fd = static_cast<int>(socket.socketDescriptor());
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::getuid();
}

} // namespace

QString SingleInstance::defaultDirectory() {
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    QString base = runtime.isEmpty() ? QDir::tempPath() : runtime;
    // The temporary directory is shared between users, so the user id goes into the name there.
    const QString dir = base + (runtime.isEmpty() ? QStringLiteral("/ostrel_tv-%1").arg(::getuid())
                                                  : QStringLiteral("/ostrel_tv"));
    return ensurePrivateDirectory(dir) ? dir : QString();
}

SingleInstance::SingleInstance(QString directory, QString name, QObject *parent)
    : QObject(parent), m_directory(std::move(directory)), m_name(std::move(name)) {
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() {
    // The server closes before the lock is released: the next instance can take the lock and
    // create its own socket at the same path only after this one has finished with it.
    m_server.close();
    if (m_lockFd >= 0) ::close(m_lockFd);
}

QString SingleInstance::lockPath() const { return m_directory + QLatin1Char('/') + m_name + QStringLiteral(".lock"); }
QString SingleInstance::socketPath() const {
    return m_directory + QLatin1Char('/') + m_name + QStringLiteral(".socket");
}

SingleInstance::Role SingleInstance::acquire() {
    if (m_directory.isEmpty() || !ensurePrivateDirectory(m_directory)) return Role::Unguarded;
    const QByteArray path = QFile::encodeName(lockPath());
    // O_CLOEXEC keeps the descriptor out of programs started from here, which would otherwise hold
    // the lock after this process has ended.
    m_lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) return Role::Unguarded;
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because close() may change errno, which tells a lock held elsewhere from a real
        // failure.
        const int error = errno;
        ::close(m_lockFd);
        m_lockFd = -1;
        return error == EWOULDBLOCK ? Role::Second : Role::Unguarded;
    }
    return Role::First;
}

void SingleInstance::startListening() {
    // Without the lock the socket may belong to a running instance, so it must not be removed; an
    // Unguarded instance therefore takes no requests.
    if (m_lockFd < 0) return;
    // The lock is ours, so a socket file left over is from an instance that has ended.
    QLocalServer::removeServer(socketPath());
    // Takes effect only when set before listen().
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(socketPath());
}

void SingleInstance::onConnection() {
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsSameUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that connects and says nothing is dropped after a while.
        QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One line, read as it arrives; a peer that sends more than a request holds is cut off.
            if (!socket->canReadLine() && socket->bytesAvailable() < kMaxRequestBytes) return;
            const QByteArray line = socket->readLine(kMaxRequestBytes + 1);
            socket->disconnectFromServer();
            // A request cut off at the limit does not end in a newline and is dropped.
            if (line.endsWith('\n')) onRequest(line.chopped(1));
        });
    }
}

void SingleInstance::onRequest(const QByteArray &line) {
    if (line == kRaise) {
        Q_EMIT activationRequested();
        return;
    }
    if (!line.startsWith(kLink)) return;
    const QByteArray encoded = line.mid(kLink.size());
    const bool ascii = std::all_of(encoded.cbegin(), encoded.cend(), [](char c) { return c > 0x20 && c < 0x7f; });
    const QUrl link = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    // QUrl gives the scheme in lower case, so m_linkScheme must be lower case to match. An empty
    // link passes the ASCII test but is not valid.
    if (!ascii || !link.isValid() || link.scheme() != m_linkScheme) return;
    Q_EMIT activationRequested();
    Q_EMIT linkReceived(link);
}

bool SingleInstance::requestActivation(int timeoutMs, const QUrl &link) {
    QByteArray request = kRaise + '\n';
    // A link that fails these tests is left out, and the plain raise request goes instead.
    if (link.isValid() && link.scheme() == m_linkScheme) {
        const QByteArray encoded = link.toEncoded(QUrl::FullyEncoded);
        if (encoded.size() <= kMaxLinkBytes) request = kLink + encoded + '\n';
    }
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    // The timeout applies to each wait separately, so the call can block for up to three times as
    // long.
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return true;
}

} // namespace ostrel::platform
