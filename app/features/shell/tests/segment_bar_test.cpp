// The grouped hubs' tab bar: its edges (up and left out, right held on the last segment), down into the
// section or, with nothing below, to the section's first control; its shape and focus scale per skin.

#include "features/shell/shell_module.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using ui::testing::QuickScene;

// `sectionY`: where the section's one control lies; level with the bar, nothing is below the segments.
QString sceneWith(int sectionY) {
    return QStringLiteral(R"(import Tavro.Shell
Item {
    width: 900; height: 400
    property int ups: 0
    property int lefts: 0
    property int selected: -1
    Item {
        property bool tvFocusGroup: true
        anchors.fill: parent
        TvHubSegmentBar {
            id: bar
            objectName: "bar"
            y: 10
            width: implicitWidth; height: 48
            segments: [{ title: "Movies", icon: "movie" }, { title: "TV Shows", icon: "tv" }, { title: "Anime" }]
            selectedIndex: 1
            onUp: parent.parent.ups++
            onLeftEdge: parent.parent.lefts++
            onSelect: (i) => parent.parent.selected = i
            onFocusContent: TvFocus.focusTvHubContent(bar.segmentAt(bar.selectedIndex), section)
        }
        Item {
            id: section
            x: 600; y: %1; width: 200; height: 100
            TvFocusable { objectName: "first"; width: 100; height: 60 }
            TvFocusable { objectName: "second"; x: 110; width: 80; height: 60 }
        }
    }
})").arg(sectionY);
}

std::string focusedName(QuickScene &scene) {
    QQuickItem *item = scene.focused();
    while (item && item->objectName().isEmpty()) item = item->parentItem();
    return item ? item->objectName().toStdString() : std::string();
}

class SegmentBarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerShellModule(); }
};

TEST_F(SegmentBarTest, EdgesLeaveOrHoldAndOkSelects) {
    QuickScene scene(sceneWith(200));
    EXPECT_EQ(focusedName(scene), "hub-segment-1");  // the selected segment takes focus
    scene.press(Qt::Key_Up);
    EXPECT_EQ(scene.root()->property("ups").toInt(), 1);
    scene.press(Qt::Key_Left);
    EXPECT_EQ(focusedName(scene), "hub-segment-0");
    EXPECT_EQ(scene.root()->property("lefts").toInt(), 0);
    scene.press(Qt::Key_Left);  // first segment: out to the navigation
    EXPECT_EQ(scene.root()->property("lefts").toInt(), 1);
    scene.press(Qt::Key_Right);
    scene.press(Qt::Key_Right);
    EXPECT_EQ(focusedName(scene), "hub-segment-2");
    EXPECT_TRUE(scene.press(Qt::Key_Right));  // last segment: taken, focus stays
    EXPECT_EQ(focusedName(scene), "hub-segment-2");
    scene.press(Qt::Key_Return);
    EXPECT_EQ(scene.root()->property("selected").toInt(), 2);
}

TEST_F(SegmentBarTest, DownMovesIntoTheSectionOrToItsFirstControl) {
    {
        QuickScene below(sceneWith(200));
        below.press(Qt::Key_Down);
        EXPECT_EQ(focusedName(below), "first");
    }
    {
        QuickScene level(sceneWith(0));  // nothing lies below the bar: the first control in tree order
        level.press(Qt::Key_Down);
        EXPECT_EQ(focusedName(level), "first");
    }
}

TEST_F(SegmentBarTest, ShapeAndFocusScaleFollowTheSkinWithinLimits) {
    QuickScene scene(sceneWith(200));
    QQuickItem *bar = scene.item(QStringLiteral("bar"));
    ASSERT_NE(bar, nullptr);
    scene.runtime().theme().setTheme(ui::AppThemePreset::classic, ui::Brightness::dark);
    EXPECT_DOUBLE_EQ(bar->property("radius").toDouble(), 10.0);  // card radius 6 plus 4
    EXPECT_NEAR(scene.item(QStringLiteral("hub-segment-1"))->property("targetScale").toDouble(), 1.04, 1e-9);
    scene.runtime().theme().setTheme(ui::AppThemePreset::ambientStage, ui::Brightness::dark);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(bar->property("radius").toDouble(), 24.0);  // a full pill
}

} // namespace
} // namespace tavro::app
