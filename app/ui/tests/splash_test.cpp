/*
 * Checks the splash animation at three levels: the curves and geometry functions that turn a
 * progress value from 0 to 1 into shapes and opacities, the controller that produces this
 * progress, and the QML host that covers the content meanwhile. The controller and host tests run
 * on a fake clock: a test advances the time and then pumps a frame, and the run moves on with that
 * frame. A full run lasts 2400 ms and a skip 220 ms, so the millisecond steps map straight to
 * progress, 1200 ms being 0.5. The completion signal follows two frames after the run has
 * finished.
 */
#include "ui/motion/curves.h"
#include "ui/splash/splash_controller.h"
#include "ui/splash/splash_geometry.h"
#include "ui/tests/quick_scene.h"

#include "core/testing/fake_app.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace tavro::app::ui {
namespace {

using namespace splash;

TEST(Curves, EndpointsSymmetryAndOvershoot) {
    // Both ends have to be met, overshooting curve included, or an animated value would start with
    // a jump or stop short of its target.
    for (const Cubic &c : {curves::easeOut, curves::easeOutCubic, curves::easeInCubic, curves::easeInOutCubic,
                           curves::easeOutBack}) {
        EXPECT_DOUBLE_EQ(c.transform(0), 0);
        EXPECT_DOUBLE_EQ(c.transform(1), 1);
    }
    EXPECT_NEAR(curves::easeInOutCubic.transform(0.5), 0.5, 0.05);
    EXPECT_NEAR(curves::linear.transform(0.3), 0.3, 1e-6);
    EXPECT_GT(curves::easeOutBack.transform(0.7), 1.0);  // overshoots
    EXPECT_GT(curves::easeOutCubic.transform(0.2), 0.2);
    EXPECT_LT(curves::easeInCubic.transform(0.5), 0.5);
    // Each of the 100 samples is compared with the one before it. Equal neighbours pass, so the
    // curve may flatten out near its end but never turn back.
    double last = 0;
    for (int i = 1; i <= 100; ++i) {  // monotonic where it should be
        const double y = curves::easeOutCubic.transform(i / 100.0);
        EXPECT_GE(y, last);
        last = y;
    }
}

TEST(Curves, IntervalIsZeroBeforeOneAfter) {
    // Both bounds belong to the flat parts: at the begin the result is exactly 0 and at the end
    // exactly 1, whatever the curve.
    EXPECT_EQ(interval(curves::easeOut, 0.2, 0.2, 0.4), 0);
    EXPECT_EQ(interval(curves::easeOut, 0.4, 0.2, 0.4), 1);
    EXPECT_EQ(interval(curves::easeOut, 0.9, 0.2, 0.4), 1);
    // Progress is rescaled to the interval before the curve applies: (0.3 - 0.2) / (0.4 - 0.2) =
    // 0.5.
    EXPECT_NEAR(interval(curves::linear, 0.3, 0.2, 0.4), 0.5, 1e-6);
    // The result is not clamped inside the interval: (0.38 - 0.22) / 0.22 is about 0.73, where
    // this curve is already above 1.
    EXPECT_GT(interval(curves::easeOutBack, 0.38, 0.22, 0.44), 1.0);
}

TEST(SplashGeometry, SizeClassesSwitchAtTheirWidths) {
    struct Case {
        double width;
        SizeClass sizeClass;
        bool wideBackdrop;
    };
    // Each pair of rows straddles one threshold, and the threshold itself belongs to the larger
    // side. The backdrop switches at 700, in the middle of the regular class, so it cannot be
    // derived from the size class.
    const Case cases[] = {{359, SizeClass::compact, false}, {360, SizeClass::regular, false},
                          {699, SizeClass::regular, false}, {700, SizeClass::regular, true},
                          {899, SizeClass::regular, true},  {900, SizeClass::wide, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(sizeClassFor(c.width), c.sizeClass) << c.width;
        EXPECT_EQ(wideBackdrop(c.width), c.wideBackdrop) << c.width;
    }
    EXPECT_EQ(metricsFor(SizeClass::wide).markSize, 102);
    EXPECT_EQ(metricsFor(SizeClass::regular).flareShift, -10);
    EXPECT_EQ(metricsFor(SizeClass::compact).wingLength, 22);
}

TEST(SplashGeometry, ParticleFieldIsSeededAndWithinItsRanges) {
    const auto a = generateParticles();
    const auto b = generateParticles();
    const auto other = generateParticles(kParticleSeed + 1);
    int differing = 0;
    // Particles cycle through three scales by index modulo 3. The scale is the brightness itself
    // and also stretches the radius and rise speed ranges.
    static constexpr double kScale[] = {0.42, 0.72, 1.0};
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].x, b[i].x);
        EXPECT_EQ(a[i].phase, b[i].phase);
        // Counts the particles whose x changes with the seed; the bool adds 0 or 1.
        differing += a[i].x != other[i].x;
        const double s = kScale[i % 3];
        EXPECT_EQ(a[i].isAccent, i % 3 == 0);
        EXPECT_EQ(a[i].brightness, s);
        EXPECT_GE(a[i].x, 0.06);
        EXPECT_LT(a[i].x, 0.94);
        EXPECT_GE(a[i].radius, i % 3 == 0 ? 1.4 : 1.0);
        // The lower bound depends on the accent and the span on the scale: an accent particle
        // (scale 0.42) has a radius from 1.4 up to but excluding 2.03, one of scale 1.0 from 1.0
        // up to but excluding 2.5.
        EXPECT_LT(a[i].radius, (i % 3 == 0 ? 1.4 : 1.0) + 1.5 * s);
        EXPECT_GE(a[i].riseSpeed, 0.06 * s);
        EXPECT_LT(a[i].riseSpeed, 0.20 * s);
        EXPECT_GE(a[i].driftFrequency, 0.8);
        EXPECT_LT(a[i].phase, 2 * M_PI);
    }
    EXPECT_GT(differing, 28);
    // The same address twice shows that the shared field is one object and not generated anew for
    // each call.
    EXPECT_EQ(&stageParticles(), &stageParticles());
    // The generator's stream is fixed: a change of it would change every start's field.
    SplitMix64 rng(kParticleSeed);
    const std::uint64_t first = rng.nextBits();
    EXPECT_EQ(first, SplitMix64(kParticleSeed).nextBits());
    // Particles rise and re-enter at the bottom; x stays inside the margins.
    StageParticle p = a[0];
    // After one unit of time y is 0.05 - 0.1 * 1.0 = -0.05, above the top edge, and wraps to 0.95,
    // which is 190 at height 200.
    p.y = 0.05;
    p.riseSpeed = 0.1;
    const QPointF pos = particlePosition(p, 1.0, 100, 200);
    EXPECT_NEAR(pos.y(), 0.95 * 200, 1e-9);
    // An x beyond the margin is held at 0.98 of the width, so at width 100 the drift cannot carry
    // the particle past 98.
    p.x = 0.99;
    EXPECT_LE(particlePosition(p, 0.3, 100, 200).x(), 98 + 1e-9);
}

TEST(SplashGeometry, LayerFadesAndZoomsOnlyAfterPointEightTwo) {
    // The bound itself still shows the untouched layer. A skip ends in this same fade, so the two
    // have to stay in step.
    const Frame at82 = frameAt(0.82);
    EXPECT_EQ(at82.layerOpacity, 1);
    EXPECT_EQ(at82.layerScale, 1);
    const Frame end = frameAt(1.0);
    EXPECT_EQ(end.layerOpacity, 0);
    EXPECT_NEAR(end.layerScale, 1.12, 1e-12);
    EXPECT_EQ(frameAt(0.3).flare, 0);  // the flare only lives between 0.36 and 0.7
    EXPECT_GT(frameAt(0.5).flare, 0);
    EXPECT_EQ(frameAt(0.05).traceVisible, 0);
    // The swing starts at 20 degrees and has settled to exactly 0 by 0.3.
    EXPECT_EQ(frameAt(0).coneSwingDeg, 20);
    EXPECT_EQ(frameAt(0.3).coneSwingDeg, 0);
    // The letter spacing runs from 7 down to slightly below zero, which it has reached by 0.74.
    EXPECT_NEAR(frameAt(0.74).letterSpacing, -0.6, 1e-9);
    EXPECT_EQ(frameAt(0).letterSpacing, 7);
    // The letters come in one after another: the first is still hidden at 0.2, the one at index 6
    // fully shown at 0.8.
    EXPECT_EQ(frameAt(0.2).letters[0], 0);
    EXPECT_EQ(frameAt(0.8).letters[6], 1);
    EXPECT_LE(frameAt(0.3).markTilt, 1);
    EXPECT_GE(frameAt(0.38).markTilt, -0.25);
}

TEST(SplashGeometry, LetterboxAndPerforations) {
    // The bars are a share of the height, 5.5 % with the flag set (39.6 of 720) and 3.5 % without
    // (25.2), and are gone before the run ends.
    EXPECT_NEAR(letterboxHeight(0, 720, true), 0.055 * 720, 1e-9);
    EXPECT_NEAR(letterboxHeight(0.5, 720, false), 0.035 * 720, 1e-9);
    EXPECT_EQ(letterboxHeight(0.98, 720, true), 0);
    const auto xs = perforationPositions(0.5, 200, true);  // 130 · 0.5 = 65 ≡ 21 (mod 44)
    ASSERT_FALSE(xs.empty());
    // The row starts one whole period left of the offset, at -23, so that no gap opens at the left
    // edge while the row moves.
    EXPECT_NEAR(xs.front(), -44 + 21, 1e-9);
    EXPECT_LT(xs.back(), 200 + 44);
    EXPECT_NEAR(xs[1] - xs[0], 44, 1e-9);
}

TEST(SplashGeometry, PlayTriangleIsTracedUpItsFlatSideFirst) {
    const QPainterPath path = buildRoundedPlayTriangle(QPointF(0, 0), 100);
    const QPointF start = path.pointAtPercent(0);
    // The coordinates scale with the size of 100: the flat side lies at x = -60, and the path
    // starts 22 above the corner at y = 78 to leave room for the rounding.
    EXPECT_NEAR(start.x(), -60, 1e-9);  // on the flat left side, just above corner C
    EXPECT_NEAR(start.y(), 78 - 22, 1e-9);
    EXPECT_LT(path.pointAtPercent(0.05).y(), start.y());  // going up
    const QRectF bounds = path.boundingRect();
    EXPECT_GE(bounds.left(), -60 - 1e-9);
    EXPECT_LE(bounds.right(), 84 + 1e-9);
    EXPECT_LT(bounds.right(), 84);  // the tip is rounded off
    const QPainterPath half = trimPath(path, 0.5);
    // Trimming goes by arc length; 1 % is allowed because lengths along curved segments are
    // approximated.
    EXPECT_NEAR(half.length(), path.length() / 2, path.length() * 0.01);
    // A trim to zero gives a path without elements, not a lone start point.
    EXPECT_TRUE(trimPath(path, 0).isEmpty());
}

TEST(SplashGeometry, ShockwaveRings) {
    // There is no ring at either end of its life, so callers get an empty optional and must test
    // it before use.
    EXPECT_FALSE(shockwaveRing(0, 10, 100, 0.68, 3.2));
    EXPECT_FALSE(shockwaveRing(1, 10, 100, 0.68, 3.2));
    EXPECT_FALSE(shockwaveRing(0.95, 10, 100, 0.68, 3.2));  // alpha 0.0017: below the threshold
    const auto ring = shockwaveRing(0.5, 10, 100, 0.68, 3.2);
    ASSERT_TRUE(ring);
    // The alpha falls with the square of the remaining time: 0.68 * 0.5 * 0.5 = 0.17. The same
    // rule gives 0.0017 at 0.95.
    EXPECT_NEAR(ring->alpha, 0.17, 1e-12);
    EXPECT_NEAR(ring->radius, 55, 1e-12);
    EXPECT_NEAR(ring->width, 0.61 * 3.2, 1e-12);
    const auto stops = sweepStops(0.1, 0.08, 0.24);
    // The stops lie around the centre 0.1: 0.08 to each side gives 0.02 and 0.18, 0.24 gives 0.34
    // and -0.14, and the negative one is clamped to 0.
    const double expected[] = {0, 0.02, 0.1, 0.18, 0.34};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(stops[i], expected[i], 1e-12);
    // The upper side is clamped too: 1.2 + 0.24 becomes 1.
    EXPECT_EQ(sweepStops(1.2, 0.08, 0.24)[4], 1);
}

// Fixture with one controller on a fake app. The app is declared before the controller, which is
// built from its container, and is therefore destroyed after it.
struct SplashRun : ::testing::Test {
    tavro::app::testing::FakeApp app;
    SplashController splash{app.container};
    int completions = 0;
    SplashRun() { QObject::connect(&splash, &SplashController::completed, [this] { ++completions; }); }
    // The clock has to move before the frame is pumped, since the frame takes its progress from
    // the time it finds.
    void frame(int ms) {
        app.time->advance(ms);
        app.frames->pumpFrame();
    }
    // Starts the run and draws its first frame, with which its clock starts.
    void startAndShow() {
        splash.start();
        app.frames->pumpFrame();
    }
};

TEST_F(SplashRun, TheClockStartsWithTheFirstFrameDrawn) {
    splash.start();
    // Had the clock started with start(), these 1500 ms would already show as 0.625.
    app.time->advance(1500);  // the window is not up yet: nothing is drawn
    app.frames->pumpFrame();  // the first frame
    EXPECT_DOUBLE_EQ(splash.progress(), 0);
    frame(1200);
    EXPECT_DOUBLE_EQ(splash.progress(), 0.5);
    frame(1200);
    EXPECT_TRUE(splash.finished());
}

// Work done when the first frame is shown (the content built under it) holds the first picture and
// costs the run none of its time; a skip from there still skips.
TEST_F(SplashRun, WorkOnTheFirstFrameCostsTheRunNoTime) {
    int shown = 0;
    QObject::connect(&splash, &SplashController::firstFrameShown, [&] {
        ++shown;
        // Stands for slow work inside the signal. If the run were timed from before the signal,
        // the next check would read 0.375 and not 0.
        app.time->advance(900);
    });
    startAndShow();
    EXPECT_EQ(shown, 1);
    EXPECT_DOUBLE_EQ(splash.progress(), 0);
    frame(1200);
    EXPECT_DOUBLE_EQ(splash.progress(), 0.5);
    frame(1200);
    EXPECT_TRUE(splash.finished());
    EXPECT_EQ(shown, 1);

    SplashController skipped{app.container};
    // The skip comes from inside the controller's own signal, so emitting it must leave the
    // controller in a state that accepts the call.
    QObject::connect(&skipped, &SplashController::firstFrameShown, [&] { skipped.skip(); });
    skipped.start();
    app.frames->pumpFrame();
    EXPECT_TRUE(skipped.skipping());
    frame(220);
    EXPECT_TRUE(skipped.finished());
}

TEST_F(SplashRun, PlaysForItsDurationThenCompletesTwoFramesAfterTheLayerIsGone) {
    startAndShow();
    EXPECT_EQ(splash.state(), SplashController::State::playing);
    frame(1200);
    EXPECT_DOUBLE_EQ(splash.progress(), 0.5);
    frame(1200);
    EXPECT_TRUE(splash.finished());
    // Finished and completed are separate steps: the layer goes first, and the signal waits for
    // two more frames.
    EXPECT_EQ(completions, 0);
    app.frames->pumpFrame();  // the first frame without the layer
    EXPECT_EQ(completions, 0);
    app.frames->pumpFrame();
    EXPECT_EQ(completions, 1);
    splash.skip();  // a skip after the end does nothing
    splash.start();
    // Four frames are twice what a completion needs, so a second one would show up here.
    for (int i = 0; i < 4; ++i) app.frames->pumpFrame();
    EXPECT_EQ(completions, 1);
}

TEST_F(SplashRun, SkipJumpsToTheFadeAndFinishesIn220Ms) {
    startAndShow();
    frame(720);  // 0.3
    EXPECT_TRUE(splash.handleKey(LogicalKey::ArrowRight, KeyPhase::Down));
    // The jump happens within the key call itself, before another frame is drawn.
    EXPECT_DOUBLE_EQ(splash.progress(), kSkipTo);
    EXPECT_TRUE(splash.skipping());
    EXPECT_TRUE(splash.handleKey(LogicalKey::Select, KeyPhase::Down));  // consumed, nothing restarts
    frame(110);
    EXPECT_GT(splash.progress(), kSkipTo);
    EXPECT_LT(splash.progress(), 1);
    // 110 + 109 = 219 ms is one short of the fade's length, and the single millisecond after it
    // ends the run exactly at 220.
    frame(109);
    EXPECT_FALSE(splash.finished());
    frame(1);
    EXPECT_TRUE(splash.finished());
    app.frames->pumpFrame();
    app.frames->pumpFrame();
    EXPECT_EQ(completions, 1);
}

TEST_F(SplashRun, SkipLateInTheRunKeepsTheProgress) {
    startAndShow();
    frame(2160);  // 0.9
    // Progress is already past the skip target, so the skip must not set it back. The fade then
    // runs from 0.9 to the end in 220 ms, where 240 ms of the normal run were left.
    splash.skip();
    EXPECT_DOUBLE_EQ(splash.progress(), 0.9);
    frame(220);
    EXPECT_TRUE(splash.finished());
}

TEST_F(SplashRun, OnlySkipKeysOnKeyDownAreConsumed) {
    // No frame has been pumped yet, so keys are judged from start() on, not from the first
    // picture.
    splash.start();
    for (LogicalKey key : {LogicalKey::Digit5, LogicalKey::Other, LogicalKey::MediaPlayPause})
        EXPECT_FALSE(splash.handleKey(key, KeyPhase::Down));
    EXPECT_FALSE(splash.handleKey(LogicalKey::ArrowUp, KeyPhase::Repeat));
    EXPECT_FALSE(splash.handleKey(LogicalKey::Enter, KeyPhase::Up));
    EXPECT_FALSE(splash.skipping());
    // This overload takes Qt key codes and applies the same choice of keys.
    EXPECT_FALSE(splash.handleKey(Qt::Key_A, 0, false));
    for (int key : {Qt::Key_Escape, Qt::Key_Back, Qt::Key_Space}) {
        // Each key gets its own controller, because the first accepted key would leave a shared
        // one skipping and hide whether the next key works.
        SplashController other(app.container);
        other.start();
        EXPECT_TRUE(other.handleKey(key, 0, false)) << key;
        EXPECT_TRUE(other.skipping());
    }
}

TEST_F(SplashRun, ReducedMotionFinishesBeforeAnyFrameAndStillCompletesOnce) {
    // The setting has to be in place before start(), which reads it to end the run at once.
    app.motion->setReduceMotion(true);
    splash.start();
    EXPECT_TRUE(splash.finished());
    EXPECT_DOUBLE_EQ(splash.progress(), 0);
    app.frames->pumpFrame();
    app.frames->pumpFrame();
    // One frame more than the completion needs, to catch a second signal.
    app.frames->pumpFrame();
    EXPECT_EQ(completions, 1);
}

// Drives the host through real focus and key events. The QML handler moves the focus to the button
// on completion, so the last check covers both the signal and the content being focusable again.
TEST(SplashOverlayHost, BlocksTheContentUntilFinishedAndSkipsOnKeysAndTaps) {
    testing::QuickScene scene(QStringLiteral(R"(
        Item {
            id: scene
            width: 800; height: 450
            property int completions: 0
            property int keysSeen: 0
            Keys.onPressed: (event) => { scene.keysSeen++ }
            SplashOverlayHost {
                objectName: "host"
                anchors.fill: parent
                onCompleted: { scene.completions++; shellButton.forceActiveFocus() }
                TvFocusable { id: shellButton; objectName: "shellButton"; width: 100; height: 50 }
            }
        })"),
                              /*reduceMotion=*/false);
    auto &app = scene.app();
    QQuickItem *host = scene.item(QStringLiteral("host"));
    QQuickItem *button = scene.item(QStringLiteral("shellButton"));
    ASSERT_TRUE(host && button);
    EXPECT_FALSE(host->property("finished").toBool());
    button->forceActiveFocus();
    QCoreApplication::processEvents();
    EXPECT_FALSE(button->hasActiveFocus());  // the content cannot take focus under the splash
    EXPECT_EQ(scene.focused(), scene.item(QStringLiteral("splash-overlay-layer")));
    EXPECT_NE(scene.item(QStringLiteral("splash-overlay-layer")), nullptr);

    // 720 ms is 0.3 of the run, well before the fade, so the jump made by the key below is
    // visible.
    app.time->advance(720);
    app.frames->pumpFrame();
    EXPECT_FALSE(scene.press(Qt::Key_A));  // not a skip key: passed on
    // The root item counted the key, so an unconsumed key travels up through the host to its
    // ancestors.
    EXPECT_EQ(scene.root()->property("keysSeen").toInt(), 1);
    EXPECT_TRUE(scene.press(Qt::Key_Down));
    EXPECT_DOUBLE_EQ(host->property("progress").toDouble(), kSkipTo);
    app.time->advance(220);
    app.frames->pumpFrame();
    EXPECT_TRUE(host->property("finished").toBool());
    // The event loop runs once before the layer is inspected; the layer item itself stays, only
    // its children are gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(scene.item(QStringLiteral("splash-overlay-layer"))->childItems().size(), 0);
    app.frames->pumpFrame();
    app.frames->pumpFrame();
    EXPECT_EQ(scene.root()->property("completions").toInt(), 1);
    EXPECT_TRUE(button->hasActiveFocus());
}

TEST(SplashOverlayHost, ATapSkipsAndNeverReachesTheContent) {
    testing::QuickScene scene(QStringLiteral(R"(
        Item {
            id: scene
            width: 800; height: 450
            property int presses: 0
            SplashOverlayHost {
                objectName: "host"
                anchors.fill: parent
                TvFocusable { x: 300; y: 150; width: 200; height: 100; onPressed: scene.presses++ }
            }
        })"),
                              /*reduceMotion=*/false);
    QQuickItem *host = scene.item(QStringLiteral("host"));
    scene.app().time->advance(240);
    scene.app().frames->pumpFrame();
    // The point (400, 200) lies inside the button, which spans 300 to 500 by 150 to 250. The same
    // click is repeated after the splash, so the overlay alone makes the difference.
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(400, 200));
    EXPECT_TRUE(host->property("progress").toDouble() >= kSkipTo);
    EXPECT_EQ(scene.root()->property("presses").toInt(), 0);
    scene.app().time->advance(220);
    scene.app().frames->pumpFrame();
    EXPECT_TRUE(host->property("finished").toBool());
    QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(400, 200));
    EXPECT_EQ(scene.root()->property("presses").toInt(), 1);  // the content is live once the splash is gone
}

// The scene is created without the reduceMotion argument here, and its default has to be reduced
// motion for this test to hold. The host is finished before the test pumps a frame, yet completion
// still waits for two.
TEST(SplashOverlayHost, ReducedMotionShowsTheContentAtOnce) {
    testing::QuickScene scene(QStringLiteral(R"(
        Item {
            id: scene
            width: 400; height: 300
            property int completions: 0
            SplashOverlayHost {
                objectName: "host"
                anchors.fill: parent
                onCompleted: scene.completions++
                Item { width: 10; height: 10 }
            }
        })"));
    QQuickItem *host = scene.item(QStringLiteral("host"));
    EXPECT_TRUE(host->property("finished").toBool());
    scene.app().frames->pumpFrame();
    scene.app().frames->pumpFrame();
    EXPECT_EQ(scene.root()->property("completions").toInt(), 1);
}

} // namespace
} // namespace tavro::app::ui
