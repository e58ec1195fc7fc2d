// ostrel_tv: the desktop host program of TavroTV.

#include "host_window.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>

int main(int argc, char **argv) {
    // The video layer renders through OpenGL into the scene graph.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("TavroTV"));
    QGuiApplication::setApplicationVersion(QStringLiteral(OSTREL_VERSION));

    QStringList arguments = QGuiApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    ostrel::HostWindow window(ostrel::makeEngineProject(QGuiApplication::applicationDirPath(), arguments));
    if (!window.create(QStringLiteral("TavroTV"), QRect(10, 10, 1280, 720))) {
        std::fprintf(stderr, "ostrel_tv: %s\n", qPrintable(window.error()));
        return 1;
    }
    QObject::connect(window.window(), &QQuickWindow::frameSwapped, window.window(),
                     [w = window.window()] { w->show(); }, Qt::SingleShotConnection);
    window.window()->show();
    return app.exec();
}
