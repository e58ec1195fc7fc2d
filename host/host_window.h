#pragma once
// The main window: a QQuickWindow on the OpenGL scene graph (the video layer renders into it) with the
// QML engine, in which the application module builds its root view. Creation places the window by the
// screen's DPI, keeps its title bar with the desktop's colour scheme, starts the application, registers
// the native plug-ins, and shows the window once the application's root view is ready.

#include "platform/portal_settings.h"
#include "plugins/host_plugins.h"
#include "platform/system_fonts.h"
#include "platform/title_bar_theme.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct TavroAppHost;

namespace ostrel {

// What the host hands the application: where the module lies and its arguments.
struct EngineProject {
    QString dataDir;             // "data" beside the executable
    QString appModulePath;       // data/app.so
    QStringList entryArguments;  // the program's arguments after its name
};

EngineProject makeEngineProject(const QString &executableDir, QStringList arguments);

class HostWindow final : public QObject {
    Q_OBJECT
public:
    HostWindow(EngineProject project, platform::PortalSettings &desktopSettings);
    ~HostWindow() override;

    // Creates the window hidden at `origin`/`size` (logical units, scaled by the screen's DPI), starts the
    // application in it and registers the plug-ins. False when the window or the application cannot be
    // created; nothing is left behind then.
    bool create(const QString &title, QPoint origin, QSize size);
    // Ends the application and the window (as the destructor does); the program's last step.
    void shutdown() { destroy(); }
    // Brings the window to the front, restoring it first when minimised.
    void activate();
    // A deep link a later start handed over: to the application through the deep-link plug-in (links
    // that come before the plug-in exists wait for it).
    void deliverDeepLink(const QUrl &link);
    // A font folder changed: the application sees the fonts installed since, and is drawn anew with
    // them. Nothing happens while the application does not run (before creation, after a failed one).
    void reloadSystemFonts();
    QQuickWindow *window() const { return m_window.get(); }
    QQmlEngine *engine() const { return m_engine.get(); }
    QString error() const { return m_error; }

Q_SIGNALS:
    // The window has been shown after the application's first frame was ready.
    void shown();

private:
    bool loadApplication();
    bool prepareApplication();
    bool startApplication();
    int callModule(const std::function<int(const TavroAppHost &)> &call, QQuickWindow *window);
    void destroy();

    EngineProject m_project;
    platform::PortalSettings &m_desktopSettings;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<platform::TitleBarTheme> m_titleBar;
    std::unique_ptr<platform::SystemFonts> m_systemFonts;
    QLibrary m_module;
    QString m_error;
    bool m_shown = false;
    QPointer<DeepLinkPlugin> m_deepLinks;
    QList<QUrl> m_waitingLinks;
};

} // namespace ostrel
