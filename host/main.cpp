// ostrel_tv: the desktop host program of TavroTV. One instance per user; the window and the UI engine,
// in which the application module runs; exit code 0 after the window was closed, 1 when the window or the
// application could not be created.

#include "host_window.h"
#include "platform/arguments.h"
#include "platform/font_change_watcher.h"
#include "platform/portal_settings.h"
#include "platform/single_instance.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QIcon>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>

namespace {

// The name of the per-user instance lock and of the socket beside it.
const QString kInstanceName = QStringLiteral("ZevozUrezuzSingleInstance");
constexpr int kActivationTimeoutMs = 1500;

} // namespace

int main(int argc, char **argv) {
    // Arguments are taken from the raw bytes, before Qt decodes them with the locale.
    const QStringList arguments = ostrel::platform::commandLineArguments(argc, argv);

    // The instance check comes before anything touches the display: a second start only knocks and ends.
    ostrel::platform::SingleInstance instance(ostrel::platform::SingleInstance::defaultDirectory(), kInstanceName);
    const auto role = instance.acquire();
    if (role == ostrel::platform::SingleInstance::Role::Second) {
        instance.requestActivation(kActivationTimeoutMs);
        return 0;
    }

    // The video layer renders through OpenGL into the scene graph.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("TavroTV"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("TavroTV"));
    QGuiApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("ostrel_tv"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/ostrel/icons/ostrel_tv.svg")));
    // The window closing ends the event loop only once the window exists (set below), so a window that
    // fails during creation does not end a loop.
    app.setQuitOnLastWindowClosed(false);

    ostrel::platform::PortalSettings desktopSettings(QDBusConnection::sessionBus());
    ostrel::HostWindow window(ostrel::makeEngineProject(QGuiApplication::applicationDirPath(), arguments),
                              desktopSettings);
    // Fonts installed while the program runs reach the application; the window ignores the news until
    // the application runs in it.
    ostrel::platform::FontChangeWatcher fontChanges(ostrel::platform::fontconfigFontDirectories());
    QObject::connect(&fontChanges, &ostrel::platform::FontChangeWatcher::fontsChanged, &window,
                     &ostrel::HostWindow::reloadSystemFonts);
    if (!window.create(QStringLiteral("TavroTV"), QPoint(10, 10), QSize(1280, 720))) {
        std::fprintf(stderr, "ostrel_tv: %s\n", qPrintable(window.error()));
        return 1;
    }
    QObject::connect(&instance, &ostrel::platform::SingleInstance::activationRequested, &window,
                     &ostrel::HostWindow::activate);
    if (role == ostrel::platform::SingleInstance::Role::First) instance.startListening();
    app.setQuitOnLastWindowClosed(true);
    const int code = app.exec();
    return code == 0 ? 0 : 1;
}
