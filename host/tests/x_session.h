#pragma once
// A private desktop for the host's system tests: a virtual X server (Xvfb) at a chosen DPI, optionally
// the openbox window manager, a private D-Bus session bus and a private runtime directory, so tests run
// side by side and never touch the user's own session or a running TavroTV.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

namespace ostrel::testing {

struct SessionOptions {
    int dpi = 96;
    bool windowManager = true;
    bool sessionBus = true;
    // The bus starts services on demand (the keyring, its prompter) as a desktop's does; off: only what
    // the test starts itself answers.
    bool busActivation = true;
    // Without a session bus: leave the bus address unset (a client may then launch a bus of its own on
    // the display, as on a desktop without one) instead of pointing it nowhere.
    bool leaveBusAddressUnset = false;
};

// The output a finished helper command left.
struct CommandResult {
    int exitCode = -1;
    QByteArray out;
};

class XSession {
public:
    explicit XSession(SessionOptions options = {});
    ~XSession();
    XSession(const XSession &) = delete;
    XSession &operator=(const XSession &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QProcessEnvironment environment() const { return m_env; }

    // Runs a command in the session and waits for it (at most `timeoutMs`).
    CommandResult run(const QString &program, const QStringList &arguments, int timeoutMs = 10000) const;
    // Starts a process in the session; it is killed when the session ends. With `outputFile` its standard
    // output and error go to that file (so a chatty process never blocks on a full pipe).
    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &extra = {},
                    const QString &outputFile = {});

    // The top-level client window of `pid` that the window manager (or nobody) maps; 0 when none appears.
    unsigned long waitForWindow(qint64 pid, int timeoutMs = 15000) const;
    // Polls `condition` every 50 ms until it holds or `timeoutMs` passes.
    template <typename F>
    bool waitUntil(F condition, int timeoutMs = 5000) const;

    // X11 queries through the standard tools.
    std::optional<QByteArray> stringProperty(unsigned long window, const QString &name) const;
    QString mapState(unsigned long window) const;         // "IsViewable", "IsUnMapped", ...
    QString wmState(unsigned long window) const;          // "Normal", "Iconic", or empty
    unsigned long activeWindow() const;
    unsigned long topOfStack() const;
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry geometry(unsigned long window) const;        // client area, absolute
    // Asks the window to close as the window manager's close button does.
    bool closeWindow(unsigned long window) const;

private:
    bool startXvfb();
    bool startBus();
    void stopAll();

    SessionOptions m_options;
    QTemporaryDir m_runtime;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    bool m_ok = false;
    QString m_error;
};

// Waits for a line starting with `prefix` on the process's standard output; returns it (or empty).
QByteArray waitForLine(QProcess &process, const QByteArray &prefix, int timeoutMs = 15000);

template <typename F>
bool XSession::waitUntil(F condition, int timeoutMs) const {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        if (condition()) return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace ostrel::testing
