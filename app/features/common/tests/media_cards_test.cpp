#include "features/common/corner_mask_item.h"
#include "features/common/tests/media_scene.h"

#include <QTest>
#include <QQmlIncubationController>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::MediaScene;

const char *kRowScene = R"(
Item {
    id: root
    width: 1280; height: 720
    property int leftEdges: 0
    property int retries: 0
    property int activated: -1
    property int focusedAt: -1
    property alias row: row
    Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(root, event.key, event.isAutoRepeat, null) }
    Column {
        width: parent.width
        Rectangle { objectName: "above"; width: 10; height: 10 }
        TvMovieRow {
            id: row
            objectName: "row"
            width: parent.width
            title: "Trending Now"
            model: titles
            firstLeftEdge: function() { root.leftEdges += 1 }
            onRetry: root.retries += 1
            onActivated: (index) => root.activated = index
            onFocusedAt: (index) => root.focusedAt = index
        }
        Rectangle { objectName: "below"; width: 10; height: 10 }
    }
})";

QList<MediaItem> fixtureRow(const testing::FixtureImageServer &images, int count) {
    QList<MediaItem> out;
    for (int i = 1; i <= count; ++i) out.push_back(testing::fixtureTitle(images, i, QStringLiteral("Title %1").arg(i)));
    return out;
}

TEST(MovieRow, TakesNoSpaceWhenEmptyAndShowsItsErrorOnlyWithoutTitles) {
    MediaScene s(kRowScene);
    QQuickItem *row = s.item("row");
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->isVisible());
    EXPECT_EQ(row->height(), 0);
    EXPECT_EQ(s.item("below")->y(), 10);  // nothing between the neighbours

    row->setProperty("errorMessage", "Failed to load titles");
    QCoreApplication::processEvents();
    EXPECT_TRUE(row->isVisible());
    EXPECT_GT(row->height(), 60);
    QQuickItem *block = s.item("row-error");
    ASSERT_NE(block, nullptr);
    // OK on the retry button retries.
    QQuickItem *button = s.item("row-retry-host")->childItems().value(0);
    ASSERT_NE(button, nullptr);
    button->forceActiveFocus();
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.scene->root()->property("retries").toInt(), 1);

    // With titles the cards show even though the error is still recorded.
    s.titles.setItems(fixtureRow(s.images, 3));
    QCoreApplication::processEvents();
    EXPECT_EQ(s.item("row-error"), nullptr);
    EXPECT_NE(s.item("card-movie_1"), nullptr);
}

TEST(MovieRow, LeftOnTheFirstCardLeavesTheRowAndCardsReportFocusAndOk) {
    MediaScene s(kRowScene);
    s.titles.setItems(fixtureRow(s.images, 6));
    QCoreApplication::processEvents();
    QQuickItem *first = s.item("card-movie_1");
    ASSERT_NE(first, nullptr);
    first->forceActiveFocus();
    QQuickItem *root = s.scene->root();
    EXPECT_EQ(root->property("focusedAt").toInt(), 0);

    s.press(Qt::Key_Right);
    EXPECT_EQ(s.focusedName(), "card-movie_2");
    EXPECT_EQ(root->property("focusedAt").toInt(), 1);
    s.press(Qt::Key_Left);  // the second card has no edge: focus moves back
    EXPECT_EQ(s.focusedName(), "card-movie_1");
    EXPECT_EQ(root->property("leftEdges").toInt(), 0);
    s.press(Qt::Key_Left);
    EXPECT_EQ(root->property("leftEdges").toInt(), 1);
    EXPECT_EQ(s.focusedName(), "card-movie_1");
    // A held key's repeats never take the edge.
    s.scene->press(Qt::Key_Left, Qt::NoModifier, true);
    s.scene->release(Qt::Key_Left);
    EXPECT_EQ(root->property("leftEdges").toInt(), 1);

    s.press(Qt::Key_Right);
    s.press(Qt::Key_Return);
    EXPECT_EQ(root->property("activated").toInt(), 1);
}

TEST(MovieRow, ARefreshWithTheSameTitlesKeepsTheFocusedCard) {
    MediaScene s(kRowScene);
    s.titles.setItems(fixtureRow(s.images, 8));
    QCoreApplication::processEvents();
    s.item("card-movie_1")->forceActiveFocus();
    s.press(Qt::Key_Right);
    s.press(Qt::Key_Right);
    QQuickItem *focused = s.item("card-movie_3");
    ASSERT_EQ(s.focusedName(), "card-movie_3");

    // The section comes back with one title renamed, one new title in front and one gone.
    QList<MediaItem> next = fixtureRow(s.images, 8);
    next[2] = next[2].withTitle("Renamed");
    next.removeAt(6);
    next.prepend(testing::fixtureTitle(s.images, 40, "New"));
    s.titles.setItems(next);
    QCoreApplication::processEvents();
    EXPECT_EQ(s.item("card-movie_3"), focused);
    EXPECT_EQ(s.focusedName(), "card-movie_3");
    EXPECT_EQ(focused->property("item").toMap()["title"].toString(), "Renamed");
}

TEST(MovieRow, TopTenRowNumbersItsCards) {
    MediaScene s(kRowScene);
    s.scene->root()->property("row").value<QQuickItem *>()->setProperty("isTop10", true);
    s.titles.setItems(fixtureRow(s.images, 10));
    QCoreApplication::processEvents();
    QQuickItem *second = s.item("top10-movie_2");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->property("rank").toInt(), 2);
    EXPECT_EQ(second->width(), 210);
    EXPECT_EQ(s.item("row-cards")->height(), 230);
}


// Drives the engine's incubation one small slice at a time, so a test can change the model between any
// two slices of a view's delegates being built ahead.
class SteppedIncubation : public QQmlIncubationController {
public:
    void step() { incubateFor(0); }
};

// Cards beyond the screen are built between frames; the row's titles changing between any two slices of
// that work (titles gone, moved, new in front or at the end, renamed) leaves every card on screen built.
TEST(MovieRow, TitlesChangingWhileCardsAreBuiltAheadLeaveNoCardMissing) {
    const auto changed = [](const testing::FixtureImageServer &images, int variant) {
        QList<MediaItem> next = fixtureRow(images, 20);
        switch (variant) {
        case 0: next.remove(0, 2); break;
        case 1: std::swap(next[3], next[7]); break;
        case 2: next.prepend(testing::fixtureTitle(images, 40, "New")); break;
        case 3: next.append(testing::fixtureTitle(images, 40, "New")); break;
        default: next[5] = next[5].withTitle("Renamed");
        }
        return next;
    };
    for (int variant = 0; variant < 5; ++variant) {
        for (int at : {4, 30}) {
            SCOPED_TRACE(::testing::Message() << "change " << variant << " after slice " << at);
            MediaScene s(kRowScene);
            SteppedIncubation slices;
            qmlEngine(s.scene->root())->setIncubationController(&slices);
            s.titles.setItems(fixtureRow(s.images, 20));
            for (int i = 0; i < 100000 && (i <= at || slices.incubatingObjectCount() > 0); ++i) {
                if (i == at) s.titles.setItems(changed(s.images, variant));
                slices.step();
                QCoreApplication::processEvents();
            }
            ASSERT_EQ(slices.incubatingObjectCount(), 0);
            qmlEngine(s.scene->root())->setIncubationController(s.scene->window().incubationController());
            QQuickItem *cards = s.item("row-cards");
            // Eight cards fit on the screen.
            for (int index = 0; index < 8; ++index) {
                QQuickItem *card = nullptr;
                QMetaObject::invokeMethod(cards, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, card), Q_ARG(int, index));
                EXPECT_NE(card, nullptr) << "no card at " << index;
            }
        }
    }
}

// The corner mask draws each corner as a small image: the corner's square less the disc of the rounded edge.
TEST(CornerMask, EachCornerImageIsTheSquareOutsideTheRoundedEdge) {
    using Corner = CornerMaskItem::Corner;
    const QColor colour(200, 30, 40);
    const struct {
        Corner corner;
        QPoint outer, inner;  // in units of the image's last pixel: 0 or 1
        bool mirrorX, mirrorY;
    } cases[] = {{Corner::TopLeft, {0, 0}, {1, 1}, false, false},
                 {Corner::TopRight, {1, 0}, {0, 1}, true, false},
                 {Corner::BottomLeft, {0, 1}, {1, 0}, false, true},
                 {Corner::BottomRight, {1, 1}, {0, 0}, true, true}};
    for (const qreal ratio : {1.0, 2.0}) {
        const int pixels = int(6 * ratio);
        const QImage topLeft = CornerMaskItem::cornerImage(Corner::TopLeft, 6, pixels, ratio, colour);
        for (const auto &c : cases) {
            SCOPED_TRACE(::testing::Message() << "corner " << int(c.corner) << " ratio " << ratio);
            const QImage image = CornerMaskItem::cornerImage(c.corner, 6, pixels, ratio, colour);
            ASSERT_EQ(image.size(), QSize(pixels, pixels));
            const int last = pixels - 1;
            // The box's own corner is covered; the pixel nearest the edge's centre is left clear.
            EXPECT_EQ(image.pixelColor(c.outer * last), colour);
            EXPECT_EQ(image.pixelColor(c.inner * last).alpha(), 0);
            // The four corners are mirror images of one another (up to the rounding of antialiased edges).
            const QImage mirrored = topLeft.mirrored(c.mirrorX, c.mirrorY);
            int largest = 0;
            for (int y = 0; y < pixels; ++y)
                for (int x = 0; x < pixels; ++x)
                    largest = std::max(largest, std::abs(qAlpha(image.pixel(x, y)) - qAlpha(mirrored.pixel(x, y))));
            EXPECT_LE(largest, 8);
        }
    }
    // A radius larger than half the box is drawn at half the box.
    EXPECT_EQ(CornerMaskItem::effectiveRadius(36, QSizeF(40, 100)), 20);
    EXPECT_EQ(CornerMaskItem::effectiveRadius(6, QSizeF(150, 225)), 6);
}

} // namespace
} // namespace tavro::app
