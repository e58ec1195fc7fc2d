/*
 * Builds a private X desktop out of child processes and asks it questions through command-line
 * tools. Startup threads one environment, m_env, through its steps: the X server adds DISPLAY, the
 * bus adds its address, and whatever starts later inherits both, so the order server, bus, window
 * manager matters. Long-lived processes go into m_processes and end with the session, while
 * queries run short helpers to completion and pick ids or words out of their printed text. A
 * failed startup step leaves an error text and ok() false.
 */
#include "x_session.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>

#include <csignal>

namespace ostrel::testing {

// Each early return leaves m_ok false with the reason in m_error. The object still counts as
// constructed, so the destructor runs and stops what had already started.
XSession::XSession(SessionOptions options) : m_options(options) {
    m_env = QProcessEnvironment::systemEnvironment();
    // Variables inherited from the developer's desktop go first, so that clients cannot find its
    // compositor or its bus. The bus address matters most with leaveBusAddressUnset, where nothing
    // below sets it again.
    m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    m_env.insert(QStringLiteral("HOME"), m_runtime.path());
    m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_runtime.path() + QStringLiteral("/config"));
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The product syncs its catalogue with the edge server in the background: point it at a loopback
    // port with nothing behind it, so no test run reaches out.
    m_env.insert(QStringLiteral("TAVRO_EDGE_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    if (!m_runtime.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return;
    }
    // The XDG rules want a runtime directory that its owner alone can enter (mode 0700).
    QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The server comes before the bus because the bus daemon inherits DISPLAY and passes it on to
    // the services it activates.
    if (!startXvfb()) return;
    if (m_options.sessionBus) {
        if (!startBus()) return;
    } else if (!m_options.leaveBusAddressUnset) {
        // No bus at all: an address that leads nowhere keeps libdbus from launching one on the X server.
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + m_runtime.path() +
                                                                     QStringLiteral("/no-bus"));
    }
    if (m_options.windowManager) {
        auto *wm = start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        // openbox owns the WM selection once it is ready; _NET_SUPPORTING_WM_CHECK appears on the root.
        if (!wm || !waitUntil([this] {
                return !run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                            .out.contains("not found");
            }, 10000)) {
            m_error = QStringLiteral("openbox did not start");
            return;
        }
    }
    // Reached only when every requested part is up, so ok() never reports a half-built session.
    m_ok = true;
}

XSession::~XSession() { stopAll(); }

// Asks each process to quit and kills it if it is still there after 3 seconds, so a stubborn one
// can hold this up for about 6 seconds. Clearing the list destroys the QProcess objects, which
// ends the life of the pointers start() handed out.
void XSession::stopAll() {
    // Newest first: clients before the servers they use.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess &p = **it;
        if (p.state() == QProcess::NotRunning) continue;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }
    m_processes.clear();
}

// Starts the server, learns its display number from its output and then sets the DPI resource. The
// number is chosen by the server, so sessions running side by side do not compete for a fixed one.
bool XSession::startXvfb() {
    auto xvfb = std::make_unique<QProcess>();
    xvfb->setProcessEnvironment(m_env);
    // -displayfd: the server picks a free display and writes its number to our pipe.
    xvfb->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                        QStringLiteral("0"), QStringLiteral("2560x1440x24"), QStringLiteral("-nolisten"),
                                        QStringLiteral("tcp"), QStringLiteral("-noreset"), QStringLiteral("-dpi"),
                                        QString::number(m_options.dpi)});
    // The reference stays good after the move, since only the owning pointer changes hands.
    // Storing the process before waiting for it means stopAll() also ends a server that never
    // reported a display.
    QProcess &p = *xvfb;
    m_processes.push_back(std::move(xvfb));
    QDeadlineTimer deadline(10000);
    QByteArray out;
    // The number may arrive in pieces, so the newline marks its end: "1" followed by "07\n" is
    // display 107, not 1.
    while (!out.contains('\n') && !deadline.hasExpired()) {
        // A false wait can mean 200 quiet milliseconds or a dead server. Only the second ends the
        // loop early.
        if (!p.waitForReadyRead(200) && p.state() == QProcess::NotRunning) break;
        out += p.readAllStandardOutput();
    }
    bool ok = false;
    // Output such as "107\n" gives 107. Empty output fails the conversion, so a server that exits
    // or stays silent ends in the error branch.
    const int display = out.trimmed().toInt(&ok);
    if (!ok) {
        m_error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    m_env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(display));
    // The desktop's scale: Xft.dpi, which Qt reads as the screen's DPI.
    QProcess xrdb;
    // xrdb stores the value on the root window and disconnects. The server runs with -noreset,
    // otherwise losing its last client would reset it and wipe the value before a test client
    // reads it.
    xrdb.setProcessEnvironment(m_env);
    xrdb.start(QStringLiteral("xrdb"), {QStringLiteral("-nocpp"), QStringLiteral("-merge")});
    xrdb.write(QStringLiteral("Xft.dpi:\t%1\n").arg(m_options.dpi).toUtf8());
    // xrdb reads its standard input to the end, so without this it would wait for more until the
    // timeout.
    xrdb.closeWriteChannel();
    if (!xrdb.waitForFinished(5000) || xrdb.exitCode() != 0) {
        m_error = QStringLiteral("xrdb failed");
        return false;
    }
    return true;
}

// Starts the daemon in one of two setups and waits for the address it prints. The environment is
// handed over before that address is known, but it already holds DISPLAY and the private HOME.
bool XSession::startBus() {
    auto bus = std::make_unique<QProcess>();
    bus->setProcessEnvironment(m_env);
    QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")};
    if (m_options.busActivation) {
        // The standard session configuration brings the system's service directories with it,
        // which is what makes starting on demand possible.
        arguments.prepend(QStringLiteral("--session"));
    } else {
        // The session bus's own rules without any service directory: nothing is started on demand.
        const QString config = m_runtime.path() + QStringLiteral("/bus.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write the bus configuration");
            return false;
        }
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                                  "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                       .arg(m_runtime.path())
                       .toUtf8());
        // Closing flushes the text to disk before the daemon, started below, reads it.
        file.close();
        arguments.prepend(QStringLiteral("--config-file=") + config);
    }
    bus->start(QStringLiteral("dbus-daemon"), arguments);
    QProcess &p = *bus;
    m_processes.push_back(std::move(bus));
    const QByteArray address = waitForLine(p, "unix:", 10000).trimmed();
    if (address.isEmpty()) {
        m_error = QStringLiteral("dbus-daemon did not start");
        return false;
    }
    // Only processes started from here on see the address, so the window manager and the test's
    // clients get it and Xvfb does not.
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
    return true;
}

// Uses a local QProcess that is finished or killed before returning, so nothing joins m_processes
// and the method can be const. A timeout or a program that cannot start gives exit code -1 and no
// output. Standard error is not returned.
CommandResult XSession::run(const QString &program, const QStringList &arguments, int timeoutMs) const {
    QProcess p;
    p.setProcessEnvironment(m_env);
    p.start(program, arguments);
    CommandResult result;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return result;
    }
    // A crashed helper has no meaningful exit code, so it is reported as -1 as well.
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.out = p.readAllStandardOutput();
    return result;
}

// The session keeps ownership, and the returned pointer is valid until stopAll(). It is null when
// the program has not started within 5 seconds, and such a process is not kept.
QProcess *XSession::start(const QString &program, const QStringList &arguments, const QProcessEnvironment &extra,
                          const QString &outputFile) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment env = m_env;
    // Entries in `extra` override the session's own for this one child, and m_env stays as it is.
    for (const auto &key : extra.keys()) env.insert(key, extra.value(key));
    process->setProcessEnvironment(env);
    if (!outputFile.isEmpty()) {
        process->setProcessChannelMode(QProcess::MergedChannels);
        // Append mode keeps what an earlier process wrote when a test restarts a program with the
        // same file.
        process->setStandardOutputFile(outputFile, QIODevice::Append);
    }
    process->start(program, arguments);
    if (!process->waitForStarted(5000)) return nullptr;
    m_processes.push_back(std::move(process));
    return m_processes.back().get();
}

// Repeats the search until it prints an id, because a new process needs time to create its window.
// Ids come one per line in decimal, and the first is taken: "4194311\n4194315" gives 4194311.
unsigned long XSession::waitForWindow(qint64 pid, int timeoutMs) const {
    unsigned long found = 0;
    waitUntil([&] {
        const auto r = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                                       QString::number(pid), QStringLiteral("--class"),
                                                       QStringLiteral("TavroTV")});
        const auto lines = r.out.trimmed().split('\n');
        // Splitting empty output still yields one empty entry, hence the second check. Text that
        // is not a number converts to 0, which keeps the polling going.
        if (!lines.isEmpty() && !lines.first().isEmpty()) found = lines.first().toULong();
        return found != 0;
    }, timeoutMs);
    return found;
}

// Returns nothing when xprop prints no quoted value, which keeps a missing property apart from an
// empty string. The match runs to the last quote on the line, so a property holding "a", "b" comes
// back as one piece with the inner quotes and comma.
std::optional<QByteArray> XSession::stringProperty(unsigned long window, const QString &name) const {
    const auto r = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), name});
    // _GTK_THEME_VARIANT(UTF8_STRING) = "dark"
    static const QRegularExpression pattern(QStringLiteral("=\\s*\"(.*)\""));
    const auto match = pattern.match(QString::fromUtf8(r.out));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toUtf8();
}

// Empty when xwininfo prints no such line, for example because the window is gone.
QString XSession::mapState(unsigned long window) const {
    const auto r = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    static const QRegularExpression pattern(QStringLiteral("Map State:\\s*(\\w+)"));
    return pattern.match(QString::fromUtf8(r.out)).captured(1);
}

// Reads the state the window manager records on the window, so it stays empty where no WM_STATE is
// set.
QString XSession::wmState(unsigned long window) const {
    const auto r = run(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), QStringLiteral("WM_STATE")});
    static const QRegularExpression pattern(QStringLiteral("window state:\\s*(\\w+)"));
    return pattern.match(QString::fromUtf8(r.out)).captured(1);
}

namespace {
// Takes the last hexadecimal number in the text, or 0 if there is none. For "# 0x1a00003,
// 0x2200007" that is 0x2200007.
unsigned long lastWindowId(const QByteArray &out) {
    static const QRegularExpression pattern(QStringLiteral("0x[0-9a-fA-F]+"));
    unsigned long id = 0;
    auto it = pattern.globalMatch(QString::fromUtf8(out));
    while (it.hasNext()) id = it.next().captured(0).toULong(nullptr, 16);
    return id;
}
} // namespace

// The window manager maintains this root property, so the answer depends on one running. The value
// 0x0, meaning no active window, becomes 0.
unsigned long XSession::activeWindow() const {
    return lastWindowId(run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}).out);
}

// The stacking list runs from bottom to top, so its last id is the topmost window.
unsigned long XSession::topOfStack() const {
    return lastWindowId(
        run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")}).out);
}

// All four fields come from one xwininfo run, so they describe the same moment. A field that is
// not found reads as 0.
XSession::Geometry XSession::geometry(unsigned long window) const {
    const QString out = QString::fromUtf8(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)}).out);
    auto field = [&](const QString &label) {
        // The optional minus sign matters for a window that reaches past the left or top edge:
        // "Absolute upper-left X:  -8" gives -8.
        const QRegularExpression pattern(QRegularExpression::escape(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(out).captured(1).toInt();
    };
    return Geometry{field(QStringLiteral("Absolute upper-left X")), field(QStringLiteral("Absolute upper-left Y")),
                    field(QStringLiteral("Width")), field(QStringLiteral("Height"))};
}

// True means that xdotool succeeded, not that the window has gone. A program may take time or ask
// first, so a caller that needs it closed has to wait for that.
bool XSession::closeWindow(unsigned long window) const {
    // The window manager's close: activate the window and press its close shortcut.
    return run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                           QString::number(window), QStringLiteral("key"),
                                           QStringLiteral("--clearmodifiers"), QStringLiteral("alt+F4")})
               .exitCode == 0;
}

// Reads and discards lines until one has the prefix, so skipped output is lost to later readers.
// It returns empty once the deadline passes or the process has ended with no full line left.
QByteArray waitForLine(QProcess &process, const QByteArray &prefix, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine();
            if (line.startsWith(prefix)) return line.trimmed();
        }
        // The last check lets lines that arrived just before the process ended still be examined.
        if (!process.waitForReadyRead(100) && process.state() == QProcess::NotRunning && !process.canReadLine()) break;
    }
    return {};
}

} // namespace ostrel::testing
