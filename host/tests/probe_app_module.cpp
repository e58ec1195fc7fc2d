// Test build of the application module: reports what the host hands it on standard output, one line
// each, so the host's system tests can check it from outside.
//   args <n> x<hex of each argument's UTF-8 bytes>, space-separated
//   frame                  once the window has drawn its first frame
//   plugins <names>        the engine's registered plug-ins, after the first frame
// PROBE_ENTRY_DELAY_MS delays the entry point (a slow start); PROBE_FAIL makes it fail.

#include "entry/entry_abi.h"

#include <QByteArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <cstdio>

extern "C" __attribute__((visibility("default"))) int tavro_app_entry(const TavroAppHost *host) {
    if (!qEnvironmentVariableIsEmpty("PROBE_FAIL")) return 1;
    QByteArray line = "args " + QByteArray::number(host->argc);
    for (int i = 0; i < host->argc; ++i) line += " x" + QByteArray(host->argv[i]).toHex();
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
    const int delay = qEnvironmentVariableIntValue("PROBE_ENTRY_DELAY_MS");
    if (delay > 0) QThread::msleep(static_cast<unsigned long>(delay));

    QQmlComponent component(host->engine);
    component.setData("import QtQuick\nRectangle { anchors.fill: parent; color: '#0C0C0C' }", QUrl());
    QObject *object = component.beginCreate(host->engine->rootContext());
    auto *root = qobject_cast<QQuickItem *>(object);
    if (!root) return 1;
    root->setParentItem(host->window->contentItem());
    component.completeCreate();

    QQmlEngine *engine = host->engine;
    QObject::connect(
        host->window, &QQuickWindow::frameSwapped, engine,
        [engine] {
            std::printf("frame\n");
            std::printf("plugins %s\n",
                        engine->property("ostrel.plugins").toStringList().join(QLatin1Char(',')).toUtf8().constData());
            std::fflush(stdout);
        },
        Qt::SingleShotConnection);
    return 0;
}
