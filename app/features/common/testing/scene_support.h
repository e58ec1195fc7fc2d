#pragma once
// Helpers of the Qt Quick tests and screenshot programs of the screens that show titles.

#include "core/logger.h"
#include "ui/fonts/app_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickWindow>

#include <cstdio>
#include <functional>

namespace tavro::app::testing {

// Spins the event loop (deleting what was let go, which a plain processEvents never does) until `done`
// holds or `ms` of real time passed; gives `done()`.
inline bool waitUntil(const std::function<bool()> &done, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}

// Before the first window of a screenshot program: the software renderer, the application's fonts and
// the output folder.
inline void prepareScreenshots(const QString &fontsDir, const QString &outputDir) {
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ui::registerAppFonts(fontsDir, Logger());
    QDir().mkpath(outputDir);
}

// Grabs `window` into `<outputDir>/<name>.png`; false when nothing could be grabbed or written.
inline bool saveScreenshot(QQuickWindow &window, const QString &outputDir, const QString &name) {
    const QImage image = window.grabWindow();
    if (image.isNull()) return false;
    const QString file = outputDir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!image.save(file)) return false;
    std::printf("screenshot: %s\n", qPrintable(file));
    return true;
}

} // namespace tavro::app::testing
