#include "ui/focus/back_event_gate.h"
#include "ui/focus/focus_geometry.h"
#include "ui/focus/focus_navigator.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include "core/testing/fake_time.h"

#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace tavro::app::ui {
namespace {

using D = FocusDirection;

// A 3 × 3 grid of 100 × 60 cells with 20 px gaps, numbered row by row.
std::vector<QRectF> grid() {
    std::vector<QRectF> out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.emplace_back(c * 120, r * 80, 100, 60);
    return out;
}

TEST(FocusGeometry, PicksNeighbourInGridAndFailsAtEdges) {
    const auto cells = grid();
    struct Case {
        int from;
        D direction;
        std::optional<std::size_t> to;
    };
    const Case cases[] = {
        {4, D::right, 5}, {4, D::left, 3}, {4, D::up, 1},  {4, D::down, 7},
        {0, D::left, {}}, {0, D::up, {}},  {8, D::right, {}}, {8, D::down, {}},
        {2, D::down, 5},  {6, D::right, 7},
    };
    for (const auto &c : cases) {
        // The focused item is not a candidate of its own move.
        std::vector<QRectF> others = cells;
        const QRectF from = others[std::size_t(c.from)];
        others.erase(others.begin() + c.from);
        auto picked = pickInDirection(from, others, c.direction);
        if (picked && *picked >= std::size_t(c.from)) ++*picked;
        SCOPED_TRACE(c.from);
        EXPECT_EQ(picked, c.to);
    }
}

TEST(FocusGeometry, MixedLayoutsPreferTheSameRowOrColumn) {
    // A wide hero above a row of four cards: down goes to the card under the hero's centre, and up from
    // any card comes back to the hero.
    const QRectF hero(0, 0, 800, 300);
    const std::vector<QRectF> row{{0, 340, 180, 100}, {200, 340, 180, 100}, {420, 340, 180, 100}, {620, 340, 180, 100}};
    EXPECT_EQ(pickInDirection(hero, row, D::down), 1u);  // centre 400: card 1 ends at 380, card 2 starts at 420
    const std::vector<QRectF> heroOnly{hero};
    EXPECT_EQ(pickInDirection(row[3], heroOnly, D::up), 0u);

    // Right from a card: a close card slightly lower in the same row beats a closer one in the row above.
    const QRectF from(0, 100, 100, 100);
    const std::vector<QRectF> candidates{{110, 0, 100, 60}, {140, 120, 100, 100}};
    EXPECT_EQ(pickInDirection(from, candidates, D::right), 1u);
    // Nothing in the row: the nearest one off the row is taken rather than failing.
    const std::vector<QRectF> offRow{{300, 400, 50, 50}, {150, 260, 50, 50}};
    EXPECT_EQ(pickInDirection(from, offRow, D::right), 1u);
    // The focused control drawn scaled up overlaps its neighbour a little; the neighbour still counts.
    const QRectF scaled(-4, 96, 108, 108);
    const std::vector<QRectF> neighbour{{102, 100, 100, 100}};
    EXPECT_EQ(pickInDirection(scaled, neighbour, D::right), 0u);
}

TEST(FocusGeometry, RevealCentresAndClampsToTheContent) {
    struct Case {
        double viewport, content, start, size, offset;
    };
    const Case cases[] = {
        {300, 1000, 500, 100, 400},  // centred
        {300, 1000, 20, 100, 0},     // near the top: no scrolling above the start
        {300, 1000, 950, 50, 700},   // near the end: no scrolling past it
        {300, 200, 150, 50, 0},      // content shorter than the view
    };
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(revealOffset(c.viewport, c.content, c.start, c.size), c.offset);
}

TEST(BackEventGate, DropsBackEventsWithinFourHundredMillisecondsOfTheLastAccepted) {
    tavro::app::testing::FakeTime time;
    BackEventGate gate(time);
    EXPECT_TRUE(gate.tryHandle());
    time.advance(399);
    EXPECT_FALSE(gate.tryHandle());
    time.advance(1);  // 400 ms after the accepted one; the dropped one did not restart the window
    EXPECT_TRUE(gate.tryHandle());
    // Setting the wall clock back does not stretch the window.
    time.setNowMs(0);
    time.advance(400);
    EXPECT_TRUE(gate.tryHandle());
}

TEST(DeviceFormFactor, AlwaysDesktop) {
    EXPECT_EQ(DeviceFormFactor::deviceTier(), DeviceTier::desktop);
    EXPECT_FALSE(DeviceFormFactor::isTelevision());
    EXPECT_EQ(DeviceFormFactor::deviceTier(), DeviceTier::desktop);
    EXPECT_STREQ(DeviceFormFactor::textForm(DeviceTier::television), "DeviceTier.television");
}

// A 3 × 3 grid of focusables inside a focus group, the shell's arrow fallback around it, and counters
// for what reaches the shell.
const char *kGridScene = R"(
Item {
    id: shell
    width: 400; height: 300
    property int escapes: 0
    property int keysSeen: 0
    property int presses: 0
    property int lefts: 0
    property var focusLog: []
    Keys.onPressed: (event) => {
        shell.keysSeen++
        event.accepted = TvFocus.handleDpadArrow(shell, event.key, event.isAutoRepeat, function() { shell.escapes++ })
    }
    Item {
        property bool tvFocusGroup: true
        x: 10; y: 10; width: 380; height: 280
        Repeater {
            model: 9
            TvFocusable {
                objectName: "cell" + index
                x: (index % 3) * 120; y: Math.floor(index / 3) * 80
                width: 100; height: 60
                autofocus: index === 0
                onFocusChange: (now) => shell.focusLog = shell.focusLog.concat([objectName + ":" + now])
            }
        }
    }
    TvFocusable {
        objectName: "pressable"
        x: 0; y: 280; width: 10; height: 10
        onPressed: shell.presses++
        onArrowLeft: shell.lefts++
    }
})";

TEST(TvFocusScene, ArrowsMoveByGeometryAndEscapeAtTheEdge) {
    testing::QuickScene scene(QString::fromLatin1(kGridScene));
    ASSERT_EQ(scene.focused(), scene.item(QStringLiteral("cell0")));
    EXPECT_TRUE(scene.press(Qt::Key_Right));
    EXPECT_EQ(scene.focused(), scene.item(QStringLiteral("cell1")));
    EXPECT_TRUE(scene.press(Qt::Key_Down));
    EXPECT_EQ(scene.focused(), scene.item(QStringLiteral("cell4")));
    EXPECT_TRUE(scene.press(Qt::Key_Right));
    EXPECT_TRUE(scene.press(Qt::Key_Right));  // the right edge: focus stays, the escape runs once
    EXPECT_EQ(scene.focused(), scene.item(QStringLiteral("cell5")));
    EXPECT_EQ(scene.root()->property("escapes").toInt(), 1);
    // A held arrow's repeats still move focus but never escape at the edge.
    EXPECT_TRUE(scene.press(Qt::Key_Up, Qt::NoModifier, true));
    EXPECT_EQ(scene.focused(), scene.item(QStringLiteral("cell2")));
    EXPECT_TRUE(scene.press(Qt::Key_Up, Qt::NoModifier, true));
    EXPECT_EQ(scene.root()->property("escapes").toInt(), 1);
    EXPECT_TRUE(scene.press(Qt::Key_Up));
    EXPECT_EQ(scene.root()->property("escapes").toInt(), 2);
    // Other keys are not the fallback's.
    EXPECT_FALSE(scene.press(Qt::Key_A));
    const QStringList log = scene.root()->property("focusLog").toStringList();
    EXPECT_EQ(log.mid(0, 3), (QStringList{QStringLiteral("cell0:true"), QStringLiteral("cell0:false"),
                                          QStringLiteral("cell1:true")}))
        << log.join(u' ').toStdString();
}

// A window of `height` whose arrows go to the focus search, holding a list (objectName "list") with
// `listBody` inside it.
QString arrowListScene(int height, const char *listBody) {
    return QStringLiteral(R"(
Item {
    id: shell
    width: 400; height: %1
    Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(shell, event.key, event.isAutoRepeat, null) }
    ListView {
        objectName: "list"
        anchors.fill: parent
        keyNavigationEnabled: false
%2
    }
})").arg(height).arg(QString::fromLatin1(listBody));
}

// A list of rows under a header (a control, then a row that appears when it gets titles). Views and
// positioners make and place their items when the window next polishes them.
const char *kRowAppearsList = R"(
        model: 4
        header: Column {
            width: 400
            TvFocusable { objectName: "play"; width: 100; height: 50 }
            ListView {
                objectName: "newRow"
                visible: count > 0
                width: 400; height: visible ? 90 : 0
                orientation: ListView.Horizontal
                keyNavigationEnabled: false
                model: 0
                delegate: TvFocusable { objectName: "new" + index; width: 100; height: 90 }
            }
        }
        delegate: TvFocusable { objectName: "row" + index; width: 100; height: 90 })";

TEST(TvFocusScene, ArrowsMeasureTheLayoutAsItWillBeDrawn) {
    testing::QuickScene scene(arrowListScene(900, kRowAppearsList));
    ASSERT_TRUE(scene.waitForFrame());
    QQuickItem *play = scene.item(QStringLiteral("play"));
    ASSERT_NE(play, nullptr);
    play->forceActiveFocus();
    // The row between the control and the list gets its titles, and the key comes before any frame: the
    // row's cards are not made yet, and Down must not pass over them to the list below.
    scene.item(QStringLiteral("newRow"))->setProperty("model", 3);
    EXPECT_TRUE(scene.press(Qt::Key_Down));
    EXPECT_EQ(scene.focused(), scene.item(QStringLiteral("new0")));
    EXPECT_TRUE(scene.press(Qt::Key_Up));
    EXPECT_EQ(scene.focused(), play);
}

// A list whose rows beyond the screen are built ahead between frames; each row's control sits at its top
// except the first row's, lower down, so a row still unplaced at the list's origin lies nearer the
// header's control than the first row's does.
const char *kRowsBuiltAheadList = R"(
        cacheBuffer: 400
        model: 0
        header: TvFocusable { objectName: "top"; width: 100; height: 50 }
        delegate: Item {
            width: 400; height: 100
            TvFocusable { objectName: "cell" + index; y: index === 0 ? 40 : 0; width: 100; height: 50 }
            Repeater { model: 20; Item {} }
        })";

// Drives the engine's incubation one small slice at a time.
class SteppedIncubation : public QQmlIncubationController {
public:
    void step() { incubateFor(0); }
};

TEST(TvFocusScene, RowsStillBeingBuiltAheadTakeNoFocus) {
    testing::QuickScene scene(arrowListScene(300, kRowsBuiltAheadList));
    ASSERT_TRUE(scene.waitForFrame());
    QQmlEngine *engine = qmlEngine(scene.root());
    SteppedIncubation slices;
    engine->setIncubationController(&slices);
    scene.item(QStringLiteral("list"))->setProperty("model", 8);
    QQuickItem *top = scene.item(QStringLiteral("top"));
    ASSERT_NE(top, nullptr);
    int steps = 0;
    // At every point of the rows' building, Down from the header reaches the first row.
    for (; steps < 100000 && (steps == 0 || slices.incubatingObjectCount() > 0); ++steps) {
        top->forceActiveFocus();
        ASSERT_TRUE(scene.press(Qt::Key_Down));
        ASSERT_NE(scene.focused(), nullptr);
        ASSERT_EQ(scene.focused()->objectName(), QStringLiteral("cell0")) << "after " << steps << " slices";
        slices.step();
    }
    EXPECT_GT(steps, 1);  // rows were built ahead in slices
    EXPECT_EQ(slices.incubatingObjectCount(), 0);
    engine->setIncubationController(scene.window().incubationController());
    // Built and placed, the rows take focus in their order.
    top->forceActiveFocus();
    for (const char *cell : {"cell0", "cell1", "cell2", "cell3"}) {
        ASSERT_TRUE(scene.press(Qt::Key_Down));
        EXPECT_EQ(scene.focused()->objectName(), QLatin1String(cell));
    }
}

TEST(TvFocusScene, ActivationKeysAreConsumedOnKeyDownOnly) {
    testing::QuickScene scene(QString::fromLatin1(kGridScene));
    // No press handler: OK does nothing and the shell never sees it.
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Select}) EXPECT_TRUE(scene.press(key));
    EXPECT_EQ(scene.root()->property("keysSeen").toInt(), 0);

    QQuickItem *pressable = scene.item(QStringLiteral("pressable"));
    pressable->forceActiveFocus();
    for (int key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Select}) EXPECT_TRUE(scene.press(key));
    EXPECT_TRUE(scene.press(Qt::Key_Return, Qt::KeypadModifier));
    EXPECT_EQ(scene.root()->property("presses").toInt(), 4);
    // A held OK's repeats and every release pass on without pressing again.
    EXPECT_FALSE(scene.press(Qt::Key_Return, Qt::NoModifier, true));
    EXPECT_FALSE(scene.release(Qt::Key_Return));
    EXPECT_EQ(scene.root()->property("presses").toInt(), 4);
    EXPECT_TRUE(pressable->property("clickable").toBool());
    EXPECT_FALSE(scene.item(QStringLiteral("cell0"))->property("clickable").toBool());
}

TEST(TvFocusScene, ArrowHandlersTakeTheirEdgeOthersPassOn) {
    testing::QuickScene scene(QString::fromLatin1(kGridScene));
    QQuickItem *pressable = scene.item(QStringLiteral("pressable"));
    pressable->forceActiveFocus();
    EXPECT_TRUE(scene.press(Qt::Key_Left));
    EXPECT_EQ(scene.root()->property("lefts").toInt(), 1);
    EXPECT_EQ(scene.focused(), pressable);  // the handler ran, focus stayed
    EXPECT_EQ(scene.root()->property("keysSeen").toInt(), 0);
    EXPECT_TRUE(scene.press(Qt::Key_Up));  // no handler: the fallback moves focus into the grid's group
    EXPECT_EQ(scene.root()->property("keysSeen").toInt(), 1);
    EXPECT_NE(scene.focused(), pressable);
}

TEST(TvFocusScene, ScaleFollowsTheSkinUnlessGiven) {
    testing::QuickScene scene(QStringLiteral(R"(
        Item {
            width: 400; height: 200
            TvFocusable { objectName: "plain"; x: 150; y: 100; width: 100; height: 60; autofocus: true }
            TvFocusable { objectName: "own"; x: 280; y: 100; width: 100; height: 60; focusScale: 1.05 }
        })"));
    QQuickItem *plain = scene.item(QStringLiteral("plain"));
    QQuickItem *own = scene.item(QStringLiteral("own"));
    EXPECT_DOUBLE_EQ(plain->scale(), 1.08);
    EXPECT_DOUBLE_EQ(own->scale(), 1.0);
    scene.runtime().theme().setTheme(AppThemePreset::broadcastDeck, Brightness::dark);
    EXPECT_DOUBLE_EQ(plain->scale(), 1.02);
    own->forceActiveFocus();
    EXPECT_DOUBLE_EQ(plain->scale(), 1.0);  // losing focus drops the scale at once
    EXPECT_DOUBLE_EQ(own->scale(), 1.05);
}

TEST(TvFocusScene, RegainingFocusContinuesTheGrowthFromWhereItWas) {
    testing::QuickScene scene(QStringLiteral(R"(
        Item {
            width: 400; height: 200
            TvFocusable { objectName: "a"; x: 150; y: 100; width: 100; height: 60; autofocus: true }
            TvFocusable { objectName: "b"; x: 280; y: 100; width: 100; height: 60 }
        })"),
                              /*reduceMotion=*/false);
    QQuickItem *a = scene.item(QStringLiteral("a"));
    QQuickItem *b = scene.item(QStringLiteral("b"));
    QTRY_VERIFY_WITH_TIMEOUT(a->scale() > 1.03, 2000);
    b->forceActiveFocus();
    EXPECT_DOUBLE_EQ(a->scale(), 1.0);  // losing focus drops the scale at once
    a->forceActiveFocus();
    EXPECT_GT(a->scale(), 1.02);  // not restarted from 1.0
    QTRY_COMPARE_WITH_TIMEOUT(a->scale(), 1.08, 2000);
}

TEST(TvFocusScene, FocusRevealsTheControlInItsScrollable) {
    testing::QuickScene scene(QStringLiteral(R"(
        Item {
            width: 300; height: 300
            Flickable {
                objectName: "list"
                width: 300; height: 300
                contentHeight: 20 * 100
                Repeater {
                    model: 20
                    TvFocusable { objectName: "row" + index; y: index * 100; width: 300; height: 80 }
                }
            }
        })"));
    QQuickItem *list = scene.item(QStringLiteral("list"));
    scene.item(QStringLiteral("row10"))->forceActiveFocus();
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 1000 + 40 - 150);
    scene.item(QStringLiteral("row19"))->forceActiveFocus();
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 2000 - 300);  // clamped at the end
    scene.item(QStringLiteral("row0"))->forceActiveFocus();
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 0);
}

TEST(TvFocusScene, RevealAnimatesWithoutReducedMotion) {
    testing::QuickScene scene(QStringLiteral(R"(
        Flickable {
            objectName: "list"
            width: 300; height: 300
            contentHeight: 2000
            TvFocusable { objectName: "far"; y: 1500; width: 300; height: 80 }
        })"),
                              /*reduceMotion=*/false);
    QQuickItem *list = scene.item(QStringLiteral("list"));
    scene.item(QStringLiteral("far"))->forceActiveFocus();
    EXPECT_LT(list->property("contentY").toDouble(), 1390);  // still on its way
    QTRY_COMPARE_WITH_TIMEOUT(list->property("contentY").toDouble(), 1390.0, 2000);
}

// A dialog's row of cards takes focus before the dialog has its size: nothing is scrolled toward that
// size-less view, so the row stands at its start once the row has its width and fits in it.
TEST(TvFocusScene, FocusBeforeTheScrollableHasItsSizeLeavesItAtItsStart) {
    testing::QuickScene scene(QStringLiteral(R"(
        Item {
            property real rowWidth: 0
            Flickable {
                objectName: "row"
                width: parent.rowWidth; height: 100
                contentWidth: 858
                TvFocusable { objectName: "first"; x: 4; width: 162; height: 100 }
            }
        })"),
                              /*reduceMotion=*/false);
    QQuickItem *row = scene.item(QStringLiteral("row"));
    scene.item(QStringLiteral("first"))->forceActiveFocus();
    scene.root()->setProperty("rowWidth", 872);
    ASSERT_TRUE(scene.waitForFrame());
    // Any reveal started is over by the time its animation is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!row->findChild<QObject *>(QStringLiteral("tvReveal_contentX")), 5000);
    EXPECT_EQ(row->property("contentX").toDouble(), 0.0);
}

} // namespace
} // namespace tavro::app::ui
