// The reference of the start-up benchmark: the least Qt Quick program started the way ostrel_tv starts
// (OpenGL scene graph, a QQuickWindow with a QML engine, one root item, shown once built).

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

int main(int argc, char **argv) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.setTitle(QStringLiteral("Reference"));
    window.setGeometry(10, 10, 1280, 720);
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nRectangle { anchors.fill: parent; color: '#0C0C0C' }", QUrl());
    auto *root = qobject_cast<QQuickItem *>(component.create());
    if (!root) return 1;
    root->setParentItem(window.contentItem());
    window.show();
    return app.exec();
}
