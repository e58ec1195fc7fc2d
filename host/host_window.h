#pragma once
// The main window: a QQuickWindow on the OpenGL scene graph (the video layer renders into it) with the
// QML engine, in which the application module builds its root view. The window stays hidden until the
// first frame has been drawn.

#include <QLibrary>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>

namespace ostrel {

// What the host hands the application: where the module lies and its arguments.
struct EngineProject {
    QString dataDir;            // "data" beside the executable
    QString appModulePath;      // data/app.so
    QStringList entryArguments; // the program's arguments after its name
};

EngineProject makeEngineProject(const QString &executableDir, QStringList arguments);

class HostWindow {
public:
    explicit HostWindow(EngineProject project);
    ~HostWindow();
    HostWindow(const HostWindow &) = delete;
    HostWindow &operator=(const HostWindow &) = delete;

    // Creates the window (hidden) at `geometry` in device pixels, loads the application module and runs its
    // entry point. False when any of it fails; the window is then gone again.
    bool create(const QString &title, const QRect &geometry);
    QQuickWindow *window() const { return m_window.get(); }
    QString error() const { return m_error; }

private:
    bool startApplication();

    EngineProject m_project;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQmlEngine> m_engine;
    QLibrary m_module;
    QString m_error;
};

} // namespace ostrel
