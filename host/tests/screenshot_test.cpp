// Renders the product's window under Xvfb and saves it as PNG in the build folder, so the look can be
// reviewed without a display (`make screenshots`).

#include "x_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

namespace ostrel::testing {
namespace {

TEST(Screenshots, RootViewShowsTheShellAfterTheSplash) {
    // Without a session bus the keyring is out of reach at once (the settings store then opens
    // unencrypted) instead of a keyring daemon asking for a password on the test's display.
    XSession session({.dpi = 96, .windowManager = true, .sessionBus = false});
    ASSERT_TRUE(session.ok()) << session.error().toStdString();
    QProcess *product = session.start(QStringLiteral(OSTREL_PRODUCT_EXE), {});
    ASSERT_NE(product, nullptr);
    const unsigned long window = session.waitForWindow(product->processId());
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(session.waitUntil([&] { return session.mapState(window) == QLatin1String("IsViewable"); }));

    const QString dir = QStringLiteral(OSTREL_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/root_view.png");
    // A first start shows the theme prompt over the home hub once the splash (2400 ms from the first
    // frame) has ended and the shell is built: the classic dark skin's background (141414) at the far
    // corner, under the prompt's dimmed backdrop. The window is grabbed until it shows that (a slow
    // machine builds the shell later), and the last grab is what is kept and checked.
    QImage image;
    const auto promptShown = [&] {
        QFile::remove(file);
        if (session.run(QStringLiteral(OSTREL_GRAB_WINDOW), {QString::number(window), file}).exitCode != 0) return false;
        image = QImage(file);
        return !image.isNull() && (image.pixelColor(1270, 710).rgb() & 0xFFFFFF) == 0x080808u;
    };
    session.waitUntil(promptShown, 30000);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1280, 720));
    EXPECT_EQ(image.pixelColor(1270, 710).rgb() & 0xFFFFFF, 0x080808u);
    std::printf("screenshot: %s\n", qPrintable(file));
}

} // namespace
} // namespace ostrel::testing
