// The race dialog on screen: Cancel takes the focus, an OK held since before the dialog opened does not
// press it, a fresh OK and Back close it with nothing (once), the counter, stage and cards follow the race,
// the header's layout by title and target, and the fixed look with reduced motion.

#include "features/player/race/tests/race_scene.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::RaceScene;
using testing::raceProgress;

// Sends real key events through the scene, so it also covers the path from the focused button to
// the model's key handling, which the model's own test calls directly.
TEST(FastestStreamDialogView, HeldOkDoesNotCancelAFreshOneDoes) {
    RaceScene s;
    s.open({.title = "Heat", .targetHeight = 1080});
    // The application's log is printed on failure, since a dialog that did not load leaves no item
    // to inspect.
    ASSERT_NE(s.item("fastest-stream-dialog"), nullptr) << s.app().log->lines().join("\n").toStdString();
    // Focus is what makes the held key matter: its repeats land on Cancel.
    EXPECT_EQ(s.focusedName(), "fastest-stream-cancel");
    // The long press of OK that started the race is still down.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(s.scene->press(Qt::Key_Return, Qt::NoModifier, true));
    // Ends the long press. The next press is then a new one, and it closes the dialog on the way
    // down, without waiting for its release.
    s.scene->release(Qt::Key_Return);
    s.frame();
    EXPECT_FALSE(s.result->done);
    EXPECT_EQ(s.selector->runningRaces(), 1);
    s.scene->press(Qt::Key_Return);
    s.frame();
    ASSERT_TRUE(s.result->done);
    EXPECT_FALSE(s.result->get());
    EXPECT_TRUE(s.selector->raceCancelled);
    EXPECT_EQ(s.app().navigator->depth(), 0);
}

TEST(FastestStreamDialogView, BackClosesWithNothingAndPopsOnce) {
    RaceScene s;
    s.open({.title = "Heat", .targetHeight = 1080});
    int closes = 0;
    // Counts pop signals and ignores how many routes each one reports. The connection is made
    // after opening, so only what happens from here on is counted.
    QObject::connect(s.app().navigator.get(), &Navigator::routesPopped, [&](int) { ++closes; });
    s.scene->press(Qt::Key_Escape);
    s.frame();
    ASSERT_TRUE(s.result->done);
    EXPECT_FALSE(s.result->get());
    // The selector keeps the token it was last given, so the cancellation can be checked after the
    // dialog has closed.
    EXPECT_TRUE(s.selector->lastToken->isCancelled());
    // The race's own end afterwards changes nothing.
    s.selector->raceOutcome = StreamSelectionOutcome{};
    s.selector->finishRace();
    s.frame();
    EXPECT_EQ(closes, 1);
    // Objects released with `deleteLater` stay until their deferred delete event is handled, so
    // those events are sent explicitly. The wait after it allows up to 2000 ms for the item to
    // leave the scene.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    testing::waitUntil([&] { return s.item("fastest-stream-dialog") == nullptr; }, 2000);
    EXPECT_EQ(s.item("fastest-stream-dialog"), nullptr);
}

TEST(FastestStreamDialogView, CounterStageAndCardsFollowTheRace) {
    RaceScene s;
    s.open({.title = "Heat", .targetHeight = 1080});
    EXPECT_EQ(s.text("fastest-stream-counter"), "Trying 0 of 3 sources");
    EXPECT_EQ(s.text("fastest-stream-stage"), "DISCOVERING SERVERS...");
    ASSERT_NE(s.item("fastest-stream-card-Rerezo"), nullptr);
    // Two cards a row.
    const double cardsWidth = s.item("fastest-stream-cards")->width();
    // The row is shared by two cards with a gap of 8 between them: a width of 408 would give (408
    // - 8) / 2 = 200 each.
    EXPECT_DOUBLE_EQ(s.item("fastest-stream-card-Dezo")->width(), (cardsWidth - 8) / 2);

    // The total comes from the report, not from the number of cards: it goes from 3 to 7 while
    // three sources are still listed.
    s.selector->reportProgress(raceProgress(StreamSelectionStage::probing, 0, 7,
                                            {{"Rerezo", SourceProbeStatus::ready}, {"Dezo", SourceProbeStatus::ready},
                                             {"Vevara", SourceProbeStatus::failed}}));
    s.frame();
    EXPECT_EQ(s.text("fastest-stream-counter"), "Trying 0 of 7 sources");
    EXPECT_EQ(s.text("fastest-stream-stage"), "TESTING STREAM SPEEDS...");
    EXPECT_DOUBLE_EQ(s.item("fastest-stream-card-Vevara")->opacity(), 0.56);
    // A report replaces the statuses instead of merging them, so naming only Rerezo removes the
    // cards of the other two.
    s.selector->reportProgress(raceProgress(StreamSelectionStage::verifying, 7, 7, {{"Rerezo", SourceProbeStatus::ready}}));
    s.frame();
    EXPECT_EQ(s.text("fastest-stream-counter"), "Trying 7 of 7 sources");
    EXPECT_EQ(s.text("fastest-stream-stage"), "SELECTING BEST QUALITY...");
    EXPECT_EQ(s.item("fastest-stream-card-Dezo"), nullptr) << "one card per entry of the statuses";
    // The bar's fill stands at its target (motion is reduced, so at once).
    QQuickItem *bar = s.item("fastest-stream-bar");
    // Verifying has a target of 1.0, so the fill is as wide as the bar. With moving transitions it
    // would still be on its way after a single frame.
    EXPECT_DOUBLE_EQ(s.item("fastest-stream-fill")->width(), bar->width());
}

TEST(FastestStreamDialogView, HeaderByTitleAndTarget) {
    struct Case {
        const char *name;
        QString title;
        int target;
        double height;
        bool chip, smallLockup, largeLockup;
    };
    // The title decides the height, 128 with one and 104 without, and a title of spaces counts as
    // none. The chip needs a target above 0. The large lockup appears whenever there is no title,
    // the small one only when there is a title but no chip.
    for (const Case &c : {Case{"title and target", "Heat", 1080, 128, true, false, false},
                          Case{"title, no target", "Heat", 0, 128, false, true, false},
                          Case{"blank title, target", "   ", 720, 104, true, false, true},
                          Case{"nothing", "", 0, 104, false, false, true}}) {
        SCOPED_TRACE(c.name);
        RaceScene s;
        s.open({.title = c.title, .targetHeight = c.target});
        EXPECT_DOUBLE_EQ(s.item("fastest-stream-header")->height(), c.height);
        EXPECT_EQ(s.item("fastest-stream-target")->isVisible(), c.chip);
        EXPECT_EQ(s.item("fastest-stream-small-lockup")->isVisible(), c.smallLockup);
        EXPECT_EQ(s.item("fastest-stream-large-lockup")->isVisible(), c.largeLockup);
    }
}

TEST(FastestStreamDialogView, ReducedMotionShowsTheFixedState) {
    for (bool reduced : {true, false}) {
        SCOPED_TRACE(reduced ? "reduced" : "moving");
        RaceScene s({.reduceMotion = reduced});
        s.open({.title = "Heat", .targetHeight = 1080});
        s.selector->reportProgress(raceProgress(StreamSelectionStage::discovering, 0, 3, {{"Rerezo", SourceProbeStatus::probing}}));
        // 900 ms is 0.375 of the 2400 ms cycle, clearly apart from the fixed 0.25, so the two
        // modes cannot be mistaken for each other.
        s.app().time->advance(900);
        s.frame();
        EXPECT_EQ(s.item("fastest-stream-streak")->isVisible(), !reduced);
        // The named item is a wrapper; `phase` and `reduceMotion` are read from its first child,
        // so the order of its children matters here.
        QQuickItem *radar = s.item("fastest-stream-radar")->childItems().first();
        EXPECT_EQ(radar->property("reduceMotion").toBool(), reduced);
        EXPECT_DOUBLE_EQ(radar->property("phase").toDouble(), reduced ? 0.25 : 900.0 / 2400);
        QQuickItem *equalizer = s.item("fastest-stream-equalizer");
        // Unlike the streak, the equaliser is present in both modes; reduced motion only reaches
        // it as a property.
        ASSERT_NE(equalizer, nullptr);
        EXPECT_EQ(equalizer->property("reduceMotion").toBool(), reduced);
    }
}

} // namespace
} // namespace tavro::app
