// Renders the product's window under Xvfb and saves it as PNG in the build folder, so the look can be
// reviewed without a display (`make screenshots`).

#include "x_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

namespace ostrel::testing {
namespace {

TEST(Screenshots, RootViewShowsTheSplashBackground) {
    XSession session({.dpi = 96, .windowManager = true, .sessionBus = true});
    ASSERT_TRUE(session.ok()) << session.error().toStdString();
    QProcess *product = session.start(QStringLiteral(OSTREL_PRODUCT_EXE), {});
    ASSERT_NE(product, nullptr);
    const unsigned long window = session.waitForWindow(product->processId());
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(session.waitUntil([&] { return session.mapState(window) == QLatin1String("IsViewable"); }));
    QThread::msleep(500);  // a few frames

    const QString dir = QStringLiteral(OSTREL_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/root_view.png");
    QFile::remove(file);
    const auto grabbed = session.run(QStringLiteral(OSTREL_GRAB_WINDOW), {QString::number(window), file});
    ASSERT_EQ(grabbed.exitCode, 0);
    const QImage image(file);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1280, 720));
    EXPECT_EQ(image.pixelColor(640, 360).rgb() & 0xFFFFFF, 0x0C0C0Cu);
    std::printf("screenshot: %s\n", qPrintable(file));
}

} // namespace
} // namespace ostrel::testing
