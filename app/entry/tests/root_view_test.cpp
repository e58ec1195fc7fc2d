#include "entry/quick_frame_scheduler.h"
#include "entry/root_view.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

namespace tavro::app {
namespace {

// The software scene graph renders on the offscreen platform, so these run without a display.
class RootViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
};

bool waitFor(const std::function<bool()> &done, int timeoutMs = 3000) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done()) loop.exec();
    return done();
}

TEST_F(RootViewTest, RootViewFillsTheWindowWithTheSplashBackground) {
    QQuickWindow window;
    window.resize(640, 360);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.contentItem()->width() == 640; }));
    QQmlEngine engine;
    ASSERT_TRUE(startApplication(engine, window, {QStringLiteral("a")}));
    const auto children = window.contentItem()->childItems();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children.first()->size(), QSizeF(640, 360));
    window.resize(800, 450);
    EXPECT_TRUE(waitFor([&] { return children.first()->size() == QSizeF(800, 450); }));
    const QImage frame = window.grabWindow();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.pixelColor(frame.width() / 2, frame.height() / 2).rgb() & 0xFFFFFF, 0x0C0C0Cu);
}

TEST_F(RootViewTest, FrameSchedulerRunsCallbacksAfterADrawnFrame) {
    QQuickWindow window;
    window.resize(200, 100);
    QuickFrameScheduler frames(&window);
    window.show();
    int ran = 0;
    auto first = frames.afterNextFrame([&] { ++ran; });
    auto cancelled = frames.afterNextFrame([&] { ran += 100; });
    cancelled.cancel();
    EXPECT_EQ(ran, 0);  // never synchronously
    EXPECT_TRUE(waitFor([&] { return ran == 1; }));
    auto second = frames.afterNextFrame([&] { ++ran; });  // asks for another frame itself
    EXPECT_TRUE(waitFor([&] { return ran == 2; }));
    EXPECT_EQ(ran, 2);
}

} // namespace
} // namespace tavro::app
