// The page stack on screen: a pushed route's page gets its view model and properties and the focus, the
// page below is hidden (or stays visible under an overlay, which gets it as its backdrop), Back pops
// through the guard and hands focus back, a page closes itself with a result, arrows stay inside the
// page, and a page that cannot be built is closed with a log line.

#include "core/cancel_token.h"
#include "ui/tests/quick_scene.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTemporaryDir>

namespace tavro::app::ui {
namespace {

using testing::QuickScene;

// The base of the stack: two focusable tiles, as a hub would have.
constexpr const char *kScene = R"(
PageStack {
    id: stack
    anchors.fill: parent
    focus: true
    backHandler: (key) => {
        if (key !== Qt.Key_Escape && key !== Qt.Key_Back) return false
        Navigator.maybePop()
        return true
    }
    Row {
        id: base
        objectName: "base"
        property bool tvFocusGroup: true
        focus: true
        Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(base, event.key, event.isAutoRepeat, null) }
        TvFocusable { objectName: "base-tile-0"; width: 100; height: 60 }
        TvFocusable { objectName: "base-tile-1"; width: 100; height: 60 }
    }
}
)";

constexpr const char *kPage = R"(
import QtQuick
import Tavro.Ui
FocusScope {
    id: page
    objectName: "test-page"
    property QtObject viewModel: null
    property string heading: ""
    property Item backdrop: null
    signal closeRequested(var result)
    function takeFocus() { second.forceActiveFocus() }
    Row {
        TvFocusable { objectName: "page-tile-0"; width: 100; height: 60 }
        TvFocusable { id: second; objectName: "page-tile-1"; width: 100; height: 60 }
        TvFocusable { objectName: "page-tile-2"; width: 100; height: 60; onPressed: page.closeRequested("chosen") }
    }
}
)";

struct Answer {
    bool done = false;
    QVariant result;
};

QCoro::Task<> awaitRoute(Navigator &nav, PageRoute route, Answer *answer) {
    auto pushing = nav.push(std::move(route));
    try {
        answer->result = co_await std::move(pushing);
    } catch (const CancelledError &) {
    }
    answer->done = true;
}

class PageStackTest : public ::testing::Test {
protected:
    PageStackTest() {
        QFile file(dir.filePath(QStringLiteral("TestPage.qml")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPage);
    }
    PageRoute route(RouteKind kind = RouteKind::page) {
        PageRoute r;
        r.name = QStringLiteral("test");
        r.component = QUrl::fromLocalFile(dir.filePath(QStringLiteral("TestPage.qml")));
        r.kind = kind;
        return r;
    }
    std::string focusedName() const {
        QQuickItem *item = scene.focused();
        while (item && item->objectName().isEmpty()) item = item->parentItem();
        return item ? item->objectName().toStdString() : std::string();
    }
    Navigator &nav() { return scene.app().container.navigator(); }
    // A frame is drawn; pages popped while a key event was delivered are deleted.
    void settle() {
        QCoreApplication::processEvents();
        scene.app().frames->pumpFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dir;
    QuickScene scene{QString::fromLatin1(kScene)};
};

TEST_F(PageStackTest, APageGetsItsModelPropertiesAndFocusAndBackReturnsFocusBelow) {
    scene.root()->setSize({800, 600});
    scene.item(QStringLiteral("base-tile-0"))->forceActiveFocus();
    scene.press(Qt::Key_Right);
    ASSERT_EQ(focusedName(), "base-tile-1");
    QQuickItem *base = scene.item(QStringLiteral("base"));

    auto model = std::make_shared<QObject>();
    model->setObjectName(QStringLiteral("the-model"));
    PageRoute page = route();
    page.viewModel = model;
    page.properties = {{QStringLiteral("heading"), QStringLiteral("Dune")}};
    Answer answer;
    auto task = awaitRoute(nav(), std::move(page), &answer);
    QCoreApplication::processEvents();
    EXPECT_EQ(focusedName(), "base-tile-1");  // until the page has been drawn
    settle();

    QQuickItem *pageItem = scene.item(QStringLiteral("test-page"));
    ASSERT_NE(pageItem, nullptr);
    EXPECT_EQ(pageItem->property("viewModel").value<QObject *>(), model.get());
    EXPECT_EQ(pageItem->property("heading").toString(), QStringLiteral("Dune"));
    EXPECT_EQ(pageItem->property("backdrop").value<QQuickItem *>(), nullptr);  // only overlays get one
    EXPECT_EQ(pageItem->width(), 800);
    EXPECT_EQ(focusedName(), "page-tile-1");  // the page placed its own first focus
    EXPECT_FALSE(base->isVisible());

    // Arrows move within the page and never fall through to the base.
    scene.press(Qt::Key_Left);
    EXPECT_EQ(focusedName(), "page-tile-0");
    scene.press(Qt::Key_Left);
    EXPECT_EQ(focusedName(), "page-tile-0");

    EXPECT_TRUE(scene.press(Qt::Key_Escape));
    // Popped while its key was delivered: deleted later, but off the screen at once.
    QQuickItem *leaving = scene.item(QStringLiteral("test-page"));
    EXPECT_TRUE(!leaving || !leaving->isVisible());
    settle();
    EXPECT_TRUE(answer.done);
    EXPECT_FALSE(answer.result.isValid());
    EXPECT_EQ(scene.item(QStringLiteral("test-page")), nullptr);
    EXPECT_TRUE(base->isVisible());
    EXPECT_EQ(focusedName(), "base-tile-1");  // where it was before the page came
}

TEST_F(PageStackTest, AnOverlayKeepsThePageBelowVisibleAndGetsItAsBackdrop) {
    Answer page, dialog;
    auto a = awaitRoute(nav(), route(), &page);
    auto b = awaitRoute(nav(), route(RouteKind::overlay), &dialog);
    settle();
    QQuickItem *base = scene.item(QStringLiteral("base"));
    QQuickItem *frame1 = scene.item(QStringLiteral("route-frame-1"));
    QQuickItem *frame2 = scene.item(QStringLiteral("route-frame-2"));
    ASSERT_NE(frame1, nullptr);
    ASSERT_NE(frame2, nullptr);
    EXPECT_FALSE(base->isVisible());  // under a full page
    EXPECT_TRUE(frame1->isVisible());  // under the overlay
    EXPECT_EQ(frame2->property("page").value<QQuickItem *>()->property("backdrop").value<QQuickItem *>(), frame1);

    nav().pop(QStringLiteral("ok"));
    settle();
    EXPECT_EQ(dialog.result, QVariant(QStringLiteral("ok")));
    EXPECT_EQ(scene.item(QStringLiteral("route-frame-2")), nullptr);
    EXPECT_TRUE(frame1->isVisible());
    EXPECT_FALSE(base->isVisible());
    nav().pop();
    settle();
    EXPECT_TRUE(base->isVisible());
}

TEST_F(PageStackTest, AnOverlayPushedBeforeThePageBelowTookTheFocusLeavesItToThatPage) {
    // A player page starts its race dialog at once: the dialog comes while the focus is still on the
    // base. When the dialog goes, the focus belongs to the player page, not to what lies under it.
    scene.item(QStringLiteral("base-tile-1"))->forceActiveFocus();
    Answer page, dialog;
    auto a = awaitRoute(nav(), route(), &page);
    auto b = awaitRoute(nav(), route(RouteKind::overlay), &dialog);
    QCoreApplication::processEvents();
    EXPECT_EQ(focusedName(), "base-tile-1");
    settle();
    nav().pop(QStringLiteral("won"));
    settle();
    QQuickItem *frame1 = scene.item(QStringLiteral("route-frame-1"));
    ASSERT_NE(frame1, nullptr);
    ASSERT_NE(scene.focused(), nullptr);
    EXPECT_TRUE(frame1->isAncestorOf(scene.focused())) << focusedName();
    EXPECT_EQ(focusedName(), "page-tile-1");  // the page's own first focus

    // Back from the page hands the focus back to where it was before both came.
    nav().pop();
    settle();
    EXPECT_EQ(focusedName(), "base-tile-1");
}

TEST_F(PageStackTest, APageClosesItselfWithAResultAndAGuardCanKeepBack) {
    int refusals = 0;
    PageRoute page = route();
    page.popGuard = {[] { return false; }, [&] { ++refusals; }};
    Answer answer;
    auto task = awaitRoute(nav(), std::move(page), &answer);
    settle();
    scene.press(Qt::Key_Escape);
    EXPECT_EQ(refusals, 1);
    EXPECT_NE(scene.item(QStringLiteral("test-page")), nullptr);

    scene.press(Qt::Key_Right);
    ASSERT_EQ(focusedName(), "page-tile-2");
    scene.press(Qt::Key_Return);  // the page emits closeRequested("chosen")
    settle();
    EXPECT_TRUE(answer.done);
    EXPECT_EQ(answer.result, QVariant(QStringLiteral("chosen")));
    EXPECT_EQ(scene.item(QStringLiteral("test-page")), nullptr);
}

// A page's bindings read its view model until its items are gone: the model outlives them, and is let go
// on the next turn of the event loop.
TEST_F(PageStackTest, AClosedPagesViewModelOutlivesItsItems) {
    scene.root()->setSize({800, 600});
    auto model = std::make_shared<QObject>();
    std::weak_ptr<QObject> weak = model;
    PageRoute page = route();
    page.viewModel = std::move(model);
    Answer answer;
    auto task = awaitRoute(nav(), std::move(page), &answer);
    settle();
    QPointer<QQuickItem> pageItem = scene.item(QStringLiteral("test-page"));
    ASSERT_TRUE(pageItem);
    bool modelAliveWhenItemsWent = false;
    QObject::connect(pageItem, &QObject::destroyed, [&] { modelAliveWhenItemsWent = !weak.expired(); });
    EXPECT_TRUE(nav().maybePop());
    settle();
    EXPECT_TRUE(pageItem.isNull());
    EXPECT_TRUE(modelAliveWhenItemsWent);
    QCoreApplication::processEvents();
    EXPECT_TRUE(weak.expired());
}

TEST_F(PageStackTest, APageThatCannotBeBuiltIsClosedWithALogLine) {
    PageRoute page = route();
    page.component = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Missing.qml")));
    Answer answer;
    auto task = awaitRoute(nav(), std::move(page), &answer);
    settle();
    EXPECT_TRUE(answer.done);
    EXPECT_EQ(nav().depth(), 0);
    EXPECT_EQ(scene.app().log->linesStartingWith(QStringLiteral("[nav] page failed: ")).size(), 1);
    EXPECT_TRUE(scene.item(QStringLiteral("base"))->isVisible());
}

TEST(PageStackMotion, PagesFadeInAndOutAndTheBaseHidesOnlyOnceThePageHasArrived) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("TestPage.qml")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kPage);
    file.close();
    QuickScene scene(QString::fromLatin1(kScene), /*reduceMotion=*/false);
    Navigator &nav = scene.app().container.navigator();
    EXPECT_EQ(nav.transitionMs(), Navigator::kTransitionMs);
    QQuickItem *base = scene.item(QStringLiteral("base"));

    PageRoute page;
    page.component = QUrl::fromLocalFile(dir.filePath(QStringLiteral("TestPage.qml")));
    auto opening = nav.push(std::move(page));
    QQuickItem *frame = scene.item(QStringLiteral("route-frame-1"));
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(base->isVisible());  // the page fades in over it
    EXPECT_LT(frame->opacity(), 1.0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !base->isVisible(); }, 5000));
    EXPECT_EQ(frame->opacity(), 1.0);

    nav.pop();
    EXPECT_TRUE(base->isVisible());  // back at once, under the page that fades out
    EXPECT_TRUE(QTest::qWaitFor([&] { return scene.item(QStringLiteral("route-frame-1")) == nullptr; }, 5000));

    scene.app().motion->setReduceMotion(true);
    EXPECT_EQ(nav.transitionMs(), 0);
}

} // namespace
} // namespace tavro::app::ui
