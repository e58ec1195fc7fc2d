// ostrel_tv: the desktop host program of TavroTV. One instance per user; the window and the UI engine,
// in which the application module runs; exit code 0 after the window was closed, 1 when the window or the
// application could not be created.

#include "host_window.h"
#include "platform/arguments.h"
#include "platform/font_change_watcher.h"
#include "platform/portal_settings.h"
#include "platform/single_instance.h"
#include "platform/x11_window.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The name of the per-user instance lock and of the socket beside it.
const QString kInstanceName = QStringLiteral("ZevozUrezuzSingleInstance");
constexpr int kActivationTimeoutMs = 1500;

// Qt ends the process with abort() when its platform plug-in cannot start; before the application object
// exists, that is a start failure like any other: a clear line and exit code 1.
bool g_startingQt = false;
QtMessageHandler g_previousHandler = nullptr;

void startupMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (type == QtFatalMsg && g_startingQt) {
        std::fprintf(stderr, "ostrel_tv: cannot start the display: %s\n", qPrintable(message));
        std::fflush(stderr);
        std::_Exit(1);
    }
    if (g_previousHandler) g_previousHandler(type, context, message);
}

// Qt's platform as the environment selects it; the X11 plug-in is the default on this desktop.
bool usesX11Platform() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return platform.isEmpty() || platform.startsWith("xcb");
}

} // namespace

int main(int argc, char **argv) {
#ifdef __GLIBC__
    // Buffers of a megabyte and more (window-sized pictures such as the splash's, decoded images, the
    // software renderer's textures) are mapped apart and go back to the system when freed. By default the
    // C library raises that bound to the size of the first such buffer freed, and every later one of that
    // size then stays in the heap after use: about 10 MB held for the life of the process.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
    // Arguments are taken from the raw bytes, before Qt decodes them with the locale.
    const QStringList arguments = ostrel::platform::commandLineArguments(argc, argv);

    // The instance check comes before anything touches the display: a second start only knocks and ends.
    ostrel::platform::SingleInstance instance(ostrel::platform::SingleInstance::defaultDirectory(), kInstanceName);
    const auto role = instance.acquire();
    if (role == ostrel::platform::SingleInstance::Role::Second) {
        // A deep link (a sign-in callback from the browser) is the one argument the running instance gets.
        const QUrl link = ostrel::DeepLinkPlugin::linkIn(arguments);
        if (instance.requestActivation(kActivationTimeoutMs, link)) {
            std::fprintf(stderr, link.isEmpty() ? "ostrel_tv: already running; its window was asked to come to the front\n"
                                                : "ostrel_tv: already running; the link was handed to it\n");
        } else {
            std::fprintf(stderr, "ostrel_tv: already running, but the running instance did not answer\n");
        }
        return 0;
    }

    QString displayError;
    if (usesX11Platform() && !ostrel::platform::canReachX11Display(&displayError)) {
        std::fprintf(stderr, "ostrel_tv: %s; run it on a virtual display with: xvfb-run -a ostrel_tv\n",
                     qPrintable(displayError));
        return 1;
    }

    // The video layer renders through OpenGL into the scene graph.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    // Qt reads options of its own (-platform, -style, -reverse, ...) from the arguments it is given and
    // removes them. The program's arguments belong to the application, so Qt sees the program name alone.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    g_previousHandler = qInstallMessageHandler(startupMessageHandler);
    g_startingQt = true;
    QGuiApplication app(qtArgc, qtArgv);
    g_startingQt = false;
    QGuiApplication::setApplicationName(QStringLiteral("TavroTV"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("TavroTV"));
    QGuiApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("ostrel_tv"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/ostrel/icons/ostrel_tv.svg")));
    // The window closing ends the event loop only once the window exists (set below), so a window that
    // fails during creation does not end a loop.
    app.setQuitOnLastWindowClosed(false);
    // Later starts reach this one from now on, also while the application below starts up (which can
    // take a while): their requests are taken while start-up waits, and answered once the window shows.
    if (role == ostrel::platform::SingleInstance::Role::First) instance.startListening();

    ostrel::platform::PortalSettings desktopSettings(QDBusConnection::sessionBus());
    ostrel::HostWindow window(ostrel::makeEngineProject(QGuiApplication::applicationDirPath(), arguments),
                              desktopSettings);
    QObject::connect(&instance, &ostrel::platform::SingleInstance::activationRequested, &window,
                     &ostrel::HostWindow::activate);
    QObject::connect(&instance, &ostrel::platform::SingleInstance::linkReceived, &window,
                     &ostrel::HostWindow::deliverDeepLink);
    if (!window.create(QStringLiteral("TavroTV"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "ostrel_tv: %s\n", qPrintable(window.error()));
        return 1;
    }
    // Fonts installed while the program runs reach the application. Watching the font folders starts
    // once the window is up (it walks every folder fontconfig reads, which the first frame need not wait
    // for); the window compares against the fonts it saw when it was made, so a font added meanwhile
    // still counts at the next change.
    ostrel::platform::FontChangeWatcher fontChanges(ostrel::platform::fontconfigFontDirectories());
    QObject::connect(&fontChanges, &ostrel::platform::FontChangeWatcher::fontsChanged, &window,
                     &ostrel::HostWindow::reloadSystemFonts);
    app.setQuitOnLastWindowClosed(true);
    const int code = app.exec();
    // The application closes with its window: its views, then its stores, each written out to the end.
    // Work that may still run in the engine (a resolver waiting on a slow host) is not waited for: the
    // process ends here, without running the libraries' exit handlers while such work still uses them.
    window.shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code == 0 ? 0 : 1);
}
