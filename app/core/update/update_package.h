#pragma once
// Where a downloaded update lives until it is started, and how it is started.
//
// The run keeps one private download folder (created exclusively, mode 0700, under the temporary folder).
// A package file is created there without following links, and stays open from then on: it is hashed
// through that same descriptor and started from it, so what runs is exactly what was verified, whatever
// happens to the path meanwhile. Only a package whose digest matched may be handed to the launcher.

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tavro::app {

class UpdateInstallError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DownloadedPackage {
public:
    ~DownloadedPackage();
    DownloadedPackage(const DownloadedPackage &) = delete;
    DownloadedPackage &operator=(const DownloadedPackage &) = delete;

    const QString &path() const { return m_path; }
    QString fileName() const;
    // The open file: writable while the download runs, read-only once it is complete.
    int descriptor() const { return m_fd; }
    qint64 size() const { return m_size; }
    bool isComplete() const { return m_complete; }
    // Set only by a digest check that matched; the launcher refuses anything else.
    bool isVerified() const { return m_verified; }
    const QString &verifiedDigest() const { return m_digest; }

    // Creates `name` inside `folder`: an entry already there under that name is removed first (a link is
    // removed, never followed), then the file is created exclusively, without following links, mode 0600.
    static std::unique_ptr<DownloadedPackage> create(const QString &folder, const QString &name);

    // Appends a piece; an empty text, or why it could not (disk full …).
    QString append(const QByteArray &piece);
    // The download is over: the file is reopened read-only through its descriptor (not its path) and the
    // writable descriptor closed, so the file can be started.
    void complete();
    // SHA-256 of the file's bytes read through the descriptor, as lower-case hex. Blocking: run it on a
    // worker.
    QString sha256Hex() const;
    void markVerified(const QString &digest);

private:
    DownloadedPackage(QString path, int fd) : m_path(std::move(path)), m_fd(fd) {}

    QString m_path;
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_complete = false;
    bool m_verified = false;
    QString m_digest;
};

// The run's private download folder, made on first use. `root` gives the temporary folder (empty: none).
class UpdateDownloadFolder {
public:
    explicit UpdateDownloadFolder(std::function<QString()> root);
    // The folder's path; a new one is made when there is none yet or the one made before is no longer a
    // directory of this user with mode 0700. Throws std::runtime_error when no folder can be had.
    QString path();

private:
    std::function<QString()> m_root;
    QString m_path;
};

// Starts a verified package and lets the application quit.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Throws UpdateInstallError when the package cannot be started; an unverified one never is.
    virtual void start(const DownloadedPackage &package) = 0;
};

// The desktop's way: an executable package (an ELF file, such as an AppImage) is made executable and
// started directly from its open descriptor, as a process of its own session, with no shell and no
// arguments; any other package is handed to the desktop's handler for its type.
class DesktopInstallerLauncher final : public InstallerLauncher {
public:
    using OpenWithDesktop = std::function<bool(const QString &path)>;
    // Empty: QDesktopServices.
    explicit DesktopInstallerLauncher(OpenWithDesktop open = {});
    void start(const DownloadedPackage &package) override;

    static bool isExecutablePackage(int fd);

private:
    OpenWithDesktop m_open;
};

} // namespace tavro::app
