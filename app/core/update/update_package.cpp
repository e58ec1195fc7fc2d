/*
 * Keeps a downloaded package tied to one open file from creation to launch.
 * UpdateDownloadFolder::path gives the folder, DownloadedPackage::create opens the file in it,
 * append fills it and complete swaps the descriptor for a read-only one. The caller then compares
 * sha256Hex with the expected digest and calls markVerified. DesktopInstallerLauncher::start
 * refuses a package unless both complete and markVerified have been called on it.
 */
#include "core/update/update_package.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char **environ;

namespace tavro::app {

namespace {

// Reads errno when called, so call it straight after the failed call, before close or anything
// else can overwrite errno.
QString systemError(const QString &what) { return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)); }

bool isPrivateFolder(const QString &path) {
    struct stat info {};
    // lstat rather than stat: a symbolic link put in the folder's place is judged as a link and
    // fails the directory test.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

} // namespace

// The object owns the descriptor. Only that is released here; the file stays in the folder.
DownloadedPackage::~DownloadedPackage() {
    if (m_fd >= 0) ::close(m_fd);
}

QString DownloadedPackage::fileName() const { return QFileInfo(m_path).fileName(); }

// The name is used as given, so it has to be a single file name, such as one isValidUpdateFilename
// accepts.
std::unique_ptr<DownloadedPackage> DownloadedPackage::create(const QString &folder, const QString &name) {
    const QByteArray folderPath = QFile::encodeName(folder);
    // With the directory held open, the removal and the creation below act on the same directory
    // even if its path is renamed in between.
    const int dir = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) throw std::runtime_error(systemError(QStringLiteral("Cannot open the download folder")).toStdString());
    const QByteArray file = QFile::encodeName(name);
    // unlinkat removes a link itself; it never touches what the link points at.
    if (::unlinkat(dir, file.constData(), 0) != 0 && errno != ENOENT) {
        // The text is built before close, which may change errno. A missing earlier file (ENOENT)
        // is the ordinary case and does not come here.
        const QString problem = systemError(QStringLiteral("Cannot replace the earlier download"));
        ::close(dir);
        throw std::runtime_error(problem.toStdString());
    }
    // O_EXCL makes this fail if an entry of that name has appeared again since the removal.
    const int fd = ::openat(dir, file.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const QString problem = fd < 0 ? systemError(QStringLiteral("Cannot create the download file")) : QString();
    ::close(dir);
    if (fd < 0) throw std::runtime_error(problem.toStdString());
    return std::unique_ptr<DownloadedPackage>(new DownloadedPackage(folder + QLatin1Char('/') + name, fd));
}

// On failure the bytes written so far stay in the file and in m_size, so a retry with the same
// piece would repeat them.
QString DownloadedPackage::append(const QByteArray &piece) {
    if (m_complete) return QStringLiteral("The download file is already complete");
    const char *data = piece.constData();
    qsizetype left = piece.size();
    while (left > 0) {
        // write may take less than it was offered: if it takes 6 of 10 bytes, the next round
        // offers the remaining 4.
        const ssize_t written = ::write(m_fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return systemError(QStringLiteral("Cannot write the download file"));
        }
        data += written;
        left -= written;
        m_size += written;
    }
    return {};
}

void DownloadedPackage::complete() {
    if (m_complete) return;
    // Through the descriptor's own link: the same file, whatever its name now points at.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    // Reopen first, close afterwards: the link exists only while m_fd is open, and a failure
    // leaves the package as it was. Linux refuses to execute a file that is still open for
    // writing, hence the swap.
    const int readOnly = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
    if (readOnly < 0) throw std::runtime_error(systemError(QStringLiteral("Cannot reopen the download file")).toStdString());
    ::close(m_fd);
    m_fd = readOnly;
    m_complete = true;
}

QString DownloadedPackage::sha256Hex() const {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 16);
    off_t offset = 0;
    for (;;) {
        // pread uses its own offset and leaves the descriptor's position alone, so hashing does
        // not disturb where append writes.
        const ssize_t got = ::pread(m_fd, buffer.data(), buffer.size(), offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(systemError(QStringLiteral("Cannot read the download file")).toStdString());
        }
        if (got == 0) break;
        hash.addData(QByteArrayView(buffer.data(), got));
        offset += got;
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Compares nothing itself; the caller must have matched the digest against sha256Hex before.
void DownloadedPackage::markVerified(const QString &digest) {
    m_verified = true;
    m_digest = digest;
}

UpdateDownloadFolder::UpdateDownloadFolder(std::function<QString()> root) : m_root(std::move(root)) {}

QString UpdateDownloadFolder::path() {
    if (!m_path.isEmpty() && isPrivateFolder(m_path)) return m_path;
    // Forget the old path first, so that a failure below leaves none behind and the next call
    // tries afresh.
    m_path.clear();
    const QString root = m_root ? m_root() : QString();
    if (root.isEmpty() || !QFileInfo(root).isDir()) throw std::runtime_error("No temporary folder is available");
    // mkdtemp makes a new directory with mode 0700 and fails rather than reuse an existing name.
    QByteArray pattern = QFile::encodeName(QDir(root).filePath(QStringLiteral("tavrotv-update-XXXXXX")));
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error(systemError(QStringLiteral("Cannot create the download folder")).toStdString());
    // mkdtemp has replaced the X characters in the buffer itself, so the pattern now holds the
    // real name.
    m_path = QFile::decodeName(pattern);
    return m_path;
}

DesktopInstallerLauncher::DesktopInstallerLauncher(OpenWithDesktop open) : m_open(std::move(open)) {
    if (!m_open) m_open = [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
}

bool DesktopInstallerLauncher::isExecutablePackage(int fd) {
    char magic[4] = {};
    // A file shorter than four bytes gives a short read and counts as not executable. The literal
    // is split because "E" is a hexadecimal digit and would be read as part of the \x7f escape.
    return ::pread(fd, magic, sizeof magic, 0) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
}

void DesktopInstallerLauncher::start(const DownloadedPackage &package) {
    if (!package.isVerified() || !package.isComplete())
        throw UpdateInstallError("Refusing to start an update package whose checksum was not verified.");
    const int fd = package.descriptor();
    if (!isExecutablePackage(fd)) {
        if (!m_open(package.path())) throw UpdateInstallError("No application is available to open the update package.");
        return;
    }
    // The file was created with mode 0600 and needs the execute bit. fchmod works on a read-only
    // descriptor, since it depends on ownership.
    if (::fchmod(fd, 0700) != 0)
        throw UpdateInstallError(systemError(QStringLiteral("Cannot make the update package executable")).toStdString());
    // This process's link to the open file, so the started program is the verified one. The child starts
    // while the parent still holds the descriptor (posix_spawn returns once the program is running).
    const QByteArray program = "/proc/" + QByteArray::number(::getpid()) + "/fd/" + QByteArray::number(fd);
    QByteArray name = QFile::encodeName(package.fileName());
    char *argv[] = {name.data(), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int status = ::posix_spawn(&child, program.constData(), nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) {
        // posix_spawn returns its error number instead of setting errno, which is where
        // systemError looks.
        errno = status;
        throw UpdateInstallError(systemError(QStringLiteral("Cannot start the update package")).toStdString());
    }
}

} // namespace tavro::app
