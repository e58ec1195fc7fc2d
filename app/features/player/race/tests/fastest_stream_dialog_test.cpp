// The race dialog's model on a FakeNavigator: it opens as an overlay route, runs the race at once, follows
// its progress, pops exactly once (with the outcome, or with nothing on Cancel, Back or a failed race),
// cancels the race's token when it closes or goes, and drives its ambient animation on frames unless
// motion is reduced.

#include "core/net/testing/drive.h"
#include "core/testing/fake_app.h"
#include "features/player/race/fastest_stream_dialog.h"
#include "features/player/race/race_painting.h"
#include "features/player/race/testing/fake_stream_selector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavro::app {
namespace {

using testing::FakeApp;
using testing::FakeStreamSelector;
using testing::Finished;

PlaybackSource source(const QString &id, const QString &label) {
    PlaybackSource s;
    s.id = id;
    s.label = label;
    return s;
}

// Each call builds an equal value, so a test can hand one to the selector and compare the dialog's
// result with another.
StreamSelectionOutcome winner() {
    StreamSelectionOutcome o;
    o.variant.sourceId = "dezo";
    o.variant.url = "http://127.0.0.1:7000/s/a/master.m3u8";
    o.sessionId = "s-1";
    o.bytesPerSec = 1048576;
    return o;
}

// Owns one application, one scripted selector and one result slot for each test. The selector's
// options are what the dialog shows before the first report, so the three sources set here give
// the 0 of 3 that the tests expect.
class DialogTest : public ::testing::Test {
protected:
    FakeApp app;
    std::shared_ptr<FakeStreamSelector> selector;
    // Filled when the dialog's coroutine finishes: `done` says that it ended, `get()` gives the
    // outcome, or nothing for a dialog closed without one.
    std::shared_ptr<Finished<std::optional<StreamSelectionOutcome>>> result =
        std::make_shared<Finished<std::optional<StreamSelectionOutcome>>>();
    // Holds the task that waits for the dialog, so `open()` can return while the race is still
    // running.
    QCoro::Task<> runner;

    void SetUp() override {
        StreamSelectorOptions options;
        options.sources = {source("rerezo", "Rerezo"), source("dezo", "Dezo"), source("vevara", "")};
        options.preferredHeight = 1080;
        selector = std::make_shared<FakeStreamSelector>(app.container, options);
        // Keeps the race pending until `finishRace()`. Opening the dialog starts the race at once,
        // so this has to be set before `open()`, or there would be no running race for the tests
        // to report on or cancel.
        selector->holdRace = true;
        *app.config = app.config->withPlaceholderImageBaseUrl("https://placeholder.example");
    }

    // Returns the model on top of the navigator while the caller's result is still pending. A
    // dialog passed without a selector gets the fixture's, so the tests can steer the race through
    // `selector`.
    FastestStreamDialogModel *open(FastestStreamDialog dialog = {}) {
        if (!dialog.selector) dialog.selector = selector;
        runner = testing::captureInto(openFastestStreamDialog(app.container, std::move(dialog)), result);
        return app.navigator->topViewModel<FastestStreamDialogModel>();
    }
};

TEST_F(DialogTest, OpensAsAnOverlayRunsTheRaceAndPopsWithItsOutcome) {
    // The spaces around the title are deliberate: the model trims them, and the title is expected
    // back as "Heat".
    FastestStreamDialogModel *model = open({.title = "  Heat  ", .subtitle = "S1 · E2", .targetHeight = 1080});
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(app.navigator->pushes.size(), 1);
    EXPECT_EQ(app.navigator->pushes[0].name, "fastestStream");
    EXPECT_EQ(app.navigator->pushes[0].kind, RouteKind::overlay);
    EXPECT_EQ(app.navigator->pushes[0].component, QUrl("qrc:/tavro/race/FastestStreamDialog.qml"));
    EXPECT_EQ(selector->calls, QStringList{"select"});
    EXPECT_EQ(model->title(), "Heat");
    EXPECT_EQ(model->subtitle(), "S1 · E2");

    // Before the race reports anything: 0 of 3 sources, every source queued under its display key.
    EXPECT_EQ(model->stageIndex(), 0);
    EXPECT_EQ(model->completed(), 0);
    EXPECT_EQ(model->total(), 3);
    EXPECT_DOUBLE_EQ(model->progressTarget(), 0.06);
    QStringList keys;
    // Flattens each card to "key=status", so that one comparison covers the order, the keys and
    // the states. Status 0 is a queued source, and the third key shows the source's id standing in
    // where there is no label.
    for (const QVariant &card : model->cards()) keys.append(card.toMap().value("key").toString() + "=" + card.toMap().value("status").toString());
    EXPECT_EQ(keys, (QStringList{"Rerezo=0", "Dezo=0", "vevara=0"}));

    // The race's reports go straight to the view.
    int changes = 0;
    QObject::connect(model, &FastestStreamDialogModel::progressChanged, [&] { ++changes; });
    // The report arrives within this call, so the counter and the getters can be checked right
    // after it, with no event loop in between.
    selector->reportProgress({StreamSelectionStage::probing, 0, 7, SourceStatusMap({{"Rerezo", SourceProbeStatus::ready}}, {}), {}});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(model->stageIndex(), 1);
    EXPECT_EQ(model->total(), 7);
    // Probing starts where discovery ends, so 0 of 7 is already 0.36 of the bar, not 0.
    EXPECT_DOUBLE_EQ(model->progressTarget(), 0.36);

    selector->raceOutcome = winner();
    selector->finishRace();
    ASSERT_TRUE(result->done);
    EXPECT_EQ(result->get(), winner());
    EXPECT_EQ(app.navigator->depth(), 0);
    // The race ended by itself before the dialog popped, so closing after a win must not show up
    // as a cancelled race.
    EXPECT_FALSE(selector->raceCancelled);
}

TEST_F(DialogTest, CancelBackAndFailuresPopOnceWithNothing) {
    struct Case {
        const char *name;
        std::function<void(FastestStreamDialogModel &, FakeStreamSelector &)> act;
    };
    const std::vector<Case> cases{
        {"cancel", [](FastestStreamDialogModel &m, FakeStreamSelector &) { m.cancel(); }},
        {"back through the route's guard", [this](FastestStreamDialogModel &, FakeStreamSelector &) {
             // The guard refuses the pop, hence false, but asks the model to close. The dialog is
             // gone all the same, as the shared checks below confirm.
             EXPECT_FALSE(app.navigator->maybePop()) << "Back never pops the route by itself";
         }},
        {"failed race", [](FastestStreamDialogModel &, FakeStreamSelector &s) {
             s.raceError = std::make_exception_ptr(std::runtime_error("boom"));
             s.finishRace();
         }},
        {"race without outcome", [](FastestStreamDialogModel &, FakeStreamSelector &s) { s.finishRace(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Run again by hand for a new selector in every case; otherwise the error or outcome
        // scripted for one case would carry over into the next. The application and its navigator
        // stay the same throughout.
        SetUp();
        // A used slot is already `done`, which would let the next case pass without its dialog
        // ever closing.
        result = std::make_shared<Finished<std::optional<StreamSelectionOutcome>>>();
        app.navigator->pushes.clear();
        FastestStreamDialogModel *model = open();
        ASSERT_NE(model, nullptr);
        // Taken before the action, because the model may be gone once the route has popped, while
        // the token can still be read.
        const CancelToken token = model->cancelToken();
        int pops = 0;
        // Adds 1 for each depth change that leaves the navigator empty. It is connected after
        // `open()`, so the push is not part of the count.
        const auto counting =
            QObject::connect(app.navigator.get(), &Navigator::depthChanged, [&] { pops += app.navigator->depth() == 0; });
        c.act(*model, *selector);
        ASSERT_TRUE(result->done);
        EXPECT_FALSE(result->get());
        EXPECT_EQ(pops, 1);
        EXPECT_TRUE(token.isCancelled());
        // A race that ends after the dialog closed does not pop a second time.
        selector->raceOutcome = winner();
        selector->finishRace();
        EXPECT_EQ(pops, 1);
        EXPECT_EQ(app.navigator->depth(), 0);
        // The lambda refers to this iteration's `pops`, while the navigator lives on into the next
        // case and would call it with a dangling reference.
        QObject::disconnect(counting);
    }
}

TEST_F(DialogTest, ClosingCancelsTheRaceWithItsReason) {
    FastestStreamDialogModel *model = open();
    const CancelToken token = model->cancelToken();
    model->cancel();
    // The reason tells the two ways out apart: a close through the model says "closed", a route
    // removed from outside says "disposed".
    EXPECT_EQ(token.reason(), "Fastest-stream dialog closed");
    EXPECT_TRUE(selector->raceCancelled) << "the race saw its token and ended";

    // Popped from outside (the application closes every route): the model goes and cancels the race.
    result = std::make_shared<Finished<std::optional<StreamSelectionOutcome>>>();
    selector->holdRace = true;
    FastestStreamDialogModel *second = open();
    ASSERT_NE(second, nullptr);
    const CancelToken other = second->cancelToken();
    app.navigator->closeAll();
    EXPECT_EQ(other.reason(), "Fastest-stream dialog disposed");
    ASSERT_TRUE(result->done);
    EXPECT_FALSE(result->get());
}

TEST_F(DialogTest, OkHeldSinceBeforeTheDialogDoesNotCancel) {
    // The last two arguments of `handleCancelKey` are pressed and auto-repeat. A true result means
    // that the key was consumed, not that it cancelled anything, so the tests look at
    // `result->done` as well.
    FastestStreamDialogModel *model = open();
    // The OK that started the race is still down: its repeats reach Cancel and do nothing.
    EXPECT_TRUE(model->handleCancelKey(Qt::Key_Return, 0, true, true));
    EXPECT_TRUE(model->handleCancelKey(Qt::Key_Return, 0, true, true));
    EXPECT_TRUE(model->handleCancelKey(Qt::Key_Return, 0, false, false));  // its release
    EXPECT_FALSE(result->done);
    EXPECT_FALSE(model->handleCancelKey(Qt::Key_Down, 0, true, false)) << "other keys go on";
    // A fresh press of any OK key cancels.
    for (int key : {Qt::Key_Select, Qt::Key_Enter, Qt::Key_Space}) EXPECT_TRUE(isActivationKey(logicalKeyFor(key, false)));
    // Pressed and not a repeat, after the earlier release: this is what counts as a fresh press.
    EXPECT_TRUE(model->handleCancelKey(Qt::Key_Space, 0, true, false));
    ASSERT_TRUE(result->done);
    EXPECT_FALSE(result->get());
}

TEST_F(DialogTest, AmbientPhaseFollowsFramesUnlessMotionIsReduced) {
    FastestStreamDialogModel *model = open();
    EXPECT_FALSE(model->reduceMotion());
    // A quarter of the 2400 ms cycle: 600 / 2400 = 0.25. Time moves first and the frame is pumped
    // after it, so the model reads the new time on that frame.
    app.time->advance(600);
    app.frames->pumpFrame();
    EXPECT_DOUBLE_EQ(model->phase(), 0.25);
    EXPECT_NEAR(model->pulse(), 0.5, 1e-9);
    app.time->advance(600);
    app.frames->pumpFrame();
    EXPECT_DOUBLE_EQ(model->phase(), 0.5);
    EXPECT_NEAR(model->pulse(), 1.0, 1e-9);
    app.time->advance(1200);
    app.frames->pumpFrame();
    EXPECT_DOUBLE_EQ(model->phase(), 0.0);  // one cycle per 2400 ms

    // Takes effect without a frame: phase and pulse jump to the values they have at a quarter
    // turn, 0.25 and 0.5, and stay there.
    app.motion->setReduceMotion(true);
    EXPECT_DOUBLE_EQ(model->phase(), 0.25);
    EXPECT_DOUBLE_EQ(model->pulse(), 0.5);
    const int requested = app.frames->framesRequested();
    app.time->advance(700);
    app.frames->pumpFrame();
    EXPECT_EQ(app.frames->framesRequested(), requested) << "a still dialog asks for no frames";
    EXPECT_DOUBLE_EQ(model->phase(), 0.25);

    app.motion->setReduceMotion(false);  // the animation repeats again
    app.time->advance(100);
    app.frames->pumpFrame();
    // The 700 ms spent with reduced motion still count: 3200 / 2400 - 1 = 0.333. Had the cycle
    // paused or restarted, the phase would be 100 / 2400 = 0.042.
    EXPECT_NEAR(model->phase(), double(600 + 600 + 1200 + 700 + 100) / 2400 - 1, 1e-9);
}

TEST(FastestStreamProgressTest, BarTargets) {
    struct Row {
        StreamSelectionStage stage;
        int completed, total;
        double target;
    };
    // Discovery fills 0.06 to 0.36, probing 0.36 to 0.86, and verifying is full. A total of 0
    // gives 0.12 whatever the stage, which avoids dividing by it. Completed is capped at the
    // total: 9 of 7 stays at 0.86, where 0.36 + 0.5 * 9 / 7 would pass 1.
    for (const Row &row : {Row{StreamSelectionStage::discovering, 0, 0, 0.12}, Row{StreamSelectionStage::verifying, 5, 0, 0.12},
                           Row{StreamSelectionStage::discovering, 0, 3, 0.06}, Row{StreamSelectionStage::discovering, 3, 3, 0.36},
                           Row{StreamSelectionStage::probing, 0, 7, 0.36}, Row{StreamSelectionStage::probing, 7, 7, 0.86},
                           Row{StreamSelectionStage::verifying, 7, 7, 1.0}, Row{StreamSelectionStage::probing, 9, 7, 0.86}}) {
        StreamSelectionProgress p{row.stage, row.completed, row.total, {}, {}};
        EXPECT_NEAR(fastestStreamProgressTarget(p), row.target, 1e-12) << p.toString().toStdString();
    }
}

// The host is matched without regard to case, and a missing or blank URL is unusable too. With no
// placeholder base configured, a real image must still count, though a plain prefix test against
// an empty base would match every URL.
TEST(FastestStreamBackdropTest, PlaceholderImagesCountAsNone) {
    const QString placeholder = "https://placeholder.example";
    EXPECT_TRUE(isUsableBackdrop(QString("https://images.example/b.png"), placeholder));
    EXPECT_FALSE(isUsableBackdrop(QString("https://PLACEHOLDER.example/500x281?text=Heat"), placeholder));
    EXPECT_FALSE(isUsableBackdrop(QString("  "), placeholder));
    EXPECT_FALSE(isUsableBackdrop(std::nullopt, placeholder));
    EXPECT_TRUE(isUsableBackdrop(QString("https://images.example/b.png"), QString()));
}

TEST(RacePaintingTest, RadarAndEqualiserGeometry) {
    // For a 54 by 54 box the centre is 27, with the rings at 25 and 17. The wedge starts at phase
    // * 2π, so 0.25 gives π/2.
    const RadarGeometry g = radarGeometry(54, 54, 0.25);
    EXPECT_DOUBLE_EQ(g.outerRadius, 25);
    EXPECT_DOUBLE_EQ(g.innerRadius, 17);
    EXPECT_DOUBLE_EQ(g.wedgeStart, M_PI / 2);
    EXPECT_DOUBLE_EQ(g.wedgeSpan, 0.85 * M_PI);
    // The dot rides the outer ring at the wedge's leading edge.
    EXPECT_NEAR(std::hypot(g.dot.x() - 27, g.dot.y() - 27), 25, 1e-9);
    // The leading edge is at 1.35π, but `atan2` answers within -π to π, so a full turn is taken
    // off: -0.65π.
    EXPECT_NEAR(std::atan2(g.dot.y() - 27, g.dot.x() - 27), M_PI / 2 + 0.85 * M_PI - 2 * M_PI, 1e-9);

    // With reduced motion the phase is ignored and all three bars are 8 high.
    const auto still = equalizerBarHeights(0.7, true);
    EXPECT_EQ(still, (std::array<double, 3>{8, 8, 8}));
    const auto moving = equalizerBarHeights(0, false);
    EXPECT_DOUBLE_EQ(moving[0], 8.5);
    // A bar swings between 4 and 13 as 4 + 9 * (0.5 + 0.5 * sin(angle)). At phase 0 the first has
    // angle 0 and stands at 8.5; the second is 1.8 radians ahead and stands at about 12.88.
    EXPECT_NEAR(moving[1], 4 + 9 * (0.5 + 0.5 * std::sin(1.8)), 1e-12);
    // Two beats per cycle: half a cycle later the bars stand where they started.
    const auto half = equalizerBarHeights(0.5, false);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(half[i], moving[i], 1e-9);
    // Samples a whole cycle in steps of 0.05 to check that no bar leaves the 4 to 13 range.
    for (double phase = 0; phase < 1; phase += 0.05) {
        for (double h : equalizerBarHeights(phase, false)) {
            EXPECT_GE(h, 4);
            EXPECT_LE(h, 13);
        }
    }
}

} // namespace
} // namespace tavro::app
