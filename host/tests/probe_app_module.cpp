// Test build of the application module: reports what the host hands it on standard output, one line
// each, so the host's system tests can check it from outside.
//   args <n> x<hex of each argument's UTF-8 bytes>, space-separated
//   frame                  once the window has drawn its first frame
//   plugins <names>        the engine's registered plug-ins, after the first frame
//   font <width> <family>  the family a text item asking for PROBE_FONT_FAMILY is drawn in, and the
//                          text's width, at the first frame and whenever a later frame shows them changed
// PROBE_ENTRY_DELAY_MS delays the entry point (a slow start); PROBE_FAIL makes it fail.

#include "entry/entry_abi.h"

#include <QByteArray>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QVariantMap>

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
    component.setData("import QtQuick\n"
                      "Rectangle {\n"
                      "  property alias probeFamily: fontProbe.font.family\n"
                      "  property alias probeText: fontProbe\n"
                      "  anchors.fill: parent; color: '#0C0C0C'\n"
                      "  Text { id: fontProbe; text: 'Hello WWW'; font.pixelSize: 20; color: 'white' }\n"
                      "}",
                      QUrl());
    QObject *object = component.beginCreate(host->engine->rootContext());
    auto *root = qobject_cast<QQuickItem *>(object);
    if (!root) return 1;
    root->setProperty("probeFamily", qEnvironmentVariable("PROBE_FONT_FAMILY"));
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
    if (!qEnvironmentVariableIsEmpty("PROBE_FONT_FAMILY")) {
        auto *text = root->property("probeText").value<QObject *>();
        QObject::connect(host->window, &QQuickWindow::frameSwapped, text, [text, last = QByteArray()]() mutable {
            const QByteArray line = "font " + QByteArray::number(text->property("contentWidth").toDouble(), 'f', 1) +
                                    ' ' + text->property("fontInfo").toMap().value(QStringLiteral("family")).toString().toUtf8();
            if (line == last) return;
            last = line;
            std::printf("%s\n", line.constData());
            std::fflush(stdout);
        });
    }
    return 0;
}
