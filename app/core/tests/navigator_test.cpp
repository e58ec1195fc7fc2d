// The page stack without a view: results reach the coroutine that pushed, guards decide Back, closing a
// route closes what lies above it, waiters that push again find a consistent stack, view models live as
// long as their pages, and the end of the application cancels every waiter.

#include "core/cancel_token.h"
#include "core/navigation/navigator.h"
#include "core/testing/fake_app.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QSignalSpy>

namespace tavro::app {
namespace {

using testing::FakeApp;

// What one push came back with.
struct Answer {
    bool done = false;
    bool cancelled = false;
    QVariant result;
};

QCoro::Task<> awaitPage(Navigator &nav, PageRoute route, Answer *answer) {
    auto pushing = nav.push(std::move(route));
    try {
        answer->result = co_await std::move(pushing);
    } catch (const CancelledError &) {
        answer->cancelled = true;
    }
    answer->done = true;
}

PageRoute named(const char *name, RouteKind kind = RouteKind::page) {
    PageRoute route;
    route.name = QString::fromLatin1(name);
    route.component = QUrl(QStringLiteral("qrc:/pages/%1.qml").arg(route.name));
    route.kind = kind;
    return route;
}

class NavigatorTest : public ::testing::Test {
protected:
    FakeApp app;
    Navigator &nav = app.container.navigator();
};

TEST_F(NavigatorTest, APushCompletesWithTheResultItsPageClosesWith) {
    QSignalSpy pushed(&nav, &Navigator::routePushed);
    QSignalSpy popped(&nav, &Navigator::routesPopped);
    auto model = std::make_shared<QObject>();
    PageRoute detail = named("detail");
    detail.viewModel = model;
    detail.properties = {{QStringLiteral("autofocus"), true}};
    Answer detailAnswer, dialogAnswer;
    auto a = awaitPage(nav, std::move(detail), &detailAnswer);
    auto b = awaitPage(nav, named("dialog", RouteKind::overlay), &dialogAnswer);

    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(app.navigator->topName(), QStringLiteral("dialog"));
    EXPECT_FALSE(nav.isOnTop(model.get()));
    ASSERT_EQ(pushed.size(), 2);
    const QVariantMap props = pushed[0][3].toMap();
    EXPECT_EQ(props.value(QStringLiteral("viewModel")).value<QObject *>(), model.get());
    EXPECT_EQ(props.value(QStringLiteral("autofocus")), QVariant(true));
    EXPECT_EQ(pushed[0][1].toUrl(), QUrl(QStringLiteral("qrc:/pages/detail.qml")));
    EXPECT_FALSE(pushed[0][4].toBool());
    EXPECT_TRUE(pushed[1][4].toBool());  // the dialog is an overlay

    EXPECT_TRUE(nav.pop(QStringLiteral("picked")));
    EXPECT_TRUE(dialogAnswer.done);
    EXPECT_EQ(dialogAnswer.result, QVariant(QStringLiteral("picked")));
    EXPECT_FALSE(detailAnswer.done);
    EXPECT_TRUE(nav.isOnTop(model.get()));

    EXPECT_TRUE(nav.closePage(model.get(), 7));
    EXPECT_EQ(detailAnswer.result, QVariant(7));
    EXPECT_EQ(nav.depth(), 0);
    EXPECT_FALSE(nav.pop());
    EXPECT_FALSE(nav.maybePop());
    ASSERT_EQ(popped.size(), 2);
    EXPECT_EQ(popped[0][0].toInt(), 1);
    EXPECT_EQ(popped[1][0].toInt(), 0);
    EXPECT_EQ(app.navigator->pushes.size(), 2);  // the fake keeps popped routes for the test
}

TEST_F(NavigatorTest, BackAsksTheTopRoutesGuardAndARefusalRunsItsCallback) {
    struct Case {
        const char *what;
        bool hasGuard;
        bool allows;
        bool popped;
        int refusals;
    };
    const Case cases[] = {
        {"no guard pops", false, false, true, 0},
        {"a guard that allows pops", true, true, true, 0},
        {"a guard that refuses keeps the page", true, false, false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int refusals = 0;
        PageRoute page = named("page");
        if (c.hasGuard) page.popGuard = {[&] { return c.allows; }, [&] { ++refusals; }};
        Answer answer;
        auto task = awaitPage(nav, std::move(page), &answer);
        EXPECT_EQ(nav.maybePop(), c.popped);
        EXPECT_EQ(answer.done, c.popped);
        EXPECT_FALSE(answer.result.isValid());  // backing out answers nothing
        EXPECT_EQ(refusals, c.refusals);
        nav.closeAll();
        EXPECT_TRUE(answer.done);
    }

    // A guard set later replaces the first; one that closes its own page from its refusal is safe.
    Answer answer;
    auto task = awaitPage(nav, named("player"), &answer);
    const RouteId player = *nav.topRoute();
    nav.setPopGuard(player, {[] { return false; }, [&] { nav.close(player, QStringLiteral("stopped")); }});
    EXPECT_FALSE(nav.maybePop());
    EXPECT_EQ(answer.result, QVariant(QStringLiteral("stopped")));
    EXPECT_EQ(nav.depth(), 0);
}

TEST_F(NavigatorTest, ClosingARouteClosesTheRoutesAboveItTopFirst) {
    QStringList order;
    auto note = [&](const char *name, Answer *answer) -> QCoro::Task<> {
        auto task = awaitPage(nav, named(name), answer);
        co_await std::move(task);
        order.append(QString::fromLatin1(name));
    };
    Answer a, b, c;
    auto ta = note("a", &a);
    const RouteId first = *nav.topRoute();
    auto tb = note("b", &b);
    auto tc = note("c", &c);

    EXPECT_FALSE(nav.close(999));
    EXPECT_TRUE(nav.close(first, QStringLiteral("done")));
    EXPECT_EQ(order, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
    EXPECT_EQ(a.result, QVariant(QStringLiteral("done")));
    EXPECT_FALSE(b.result.isValid());
    EXPECT_FALSE(c.result.isValid());
    EXPECT_EQ(nav.depth(), 0);
    EXPECT_EQ(nav.route(first), nullptr);
}

TEST_F(NavigatorTest, AWaiterThatPushesAgainFindsTheStackAsItNowIs) {
    // The detail page opens the player, and when the player closes opens the next one at once.
    Answer detail, firstPlayer, secondPlayer;
    auto d = awaitPage(nav, named("detail"), &detail);
    auto chain = [&]() -> QCoro::Task<> {
        auto first = awaitPage(nav, named("player"), &firstPlayer);
        co_await std::move(first);
        EXPECT_EQ(nav.depth(), 1);
        EXPECT_EQ(app.navigator->topName(), QStringLiteral("detail"));
        auto second = awaitPage(nav, named("player"), &secondPlayer);
        co_await std::move(second);
    };
    auto running = chain();
    EXPECT_TRUE(nav.pop(1));
    EXPECT_EQ(firstPlayer.result, QVariant(1));
    EXPECT_EQ(nav.depth(), 2);
    EXPECT_EQ(app.navigator->topName(), QStringLiteral("player"));
    EXPECT_TRUE(nav.pop(2));
    EXPECT_EQ(secondPlayer.result, QVariant(2));
    EXPECT_EQ(app.navigator->topName(), QStringLiteral("detail"));
    EXPECT_FALSE(detail.done);
}

TEST_F(NavigatorTest, AViewModelLivesUntilItsPageIsGoneWhenAViewDrawsTheStack) {
    std::weak_ptr<QObject> watched;
    auto pushWithModel = [&](Answer *answer) {
        PageRoute page = named("page");
        auto model = std::make_shared<QObject>();
        watched = model;
        page.viewModel = std::move(model);
        return awaitPage(nav, std::move(page), answer);
    };

    Answer without;
    auto t1 = pushWithModel(&without);
    nav.pop();
    EXPECT_TRUE(watched.expired());  // no view: the model goes with its route

    nav.attachView();
    Answer with;
    auto t2 = pushWithModel(&with);
    const RouteId id = *nav.topRoute();
    nav.pop();
    EXPECT_TRUE(with.done);
    EXPECT_FALSE(watched.expired());  // the page may still play its exit
    nav.pageDestroyed(id);
    // The page's items go after their frame told of its end, and their bindings still read the model.
    EXPECT_FALSE(watched.expired());
    QCoreApplication::processEvents();
    EXPECT_TRUE(watched.expired());

    Answer parked;
    auto t3 = pushWithModel(&parked);
    nav.pop();
    nav.detachView();  // the view went: nothing is parked for it any more
    QCoreApplication::processEvents();
    EXPECT_TRUE(watched.expired());
}

TEST_F(NavigatorTest, TheEndOfTheApplicationCancelsEveryWaiterAndLaterPushes) {
    Answer a, b, late;
    auto ta = awaitPage(nav, named("a"), &a);
    auto tb = awaitPage(nav, named("b"), &b);
    nav.shutDown();
    EXPECT_TRUE(a.cancelled);
    EXPECT_TRUE(b.cancelled);
    EXPECT_EQ(nav.depth(), 0);
    auto tl = awaitPage(nav, named("late"), &late);
    EXPECT_TRUE(late.cancelled);
    EXPECT_EQ(nav.depth(), 0);
}

TEST_F(NavigatorTest, PagesThatFailToLoadAreClosedWithALogLine) {
    Answer answer;
    auto task = awaitPage(nav, named("broken"), &answer);
    nav.pageFailed(*nav.topRoute(), QStringLiteral("qrc:/pages/broken.qml: No such file"));
    EXPECT_TRUE(answer.done);
    EXPECT_FALSE(answer.result.isValid());
    EXPECT_EQ(app.log->linesStartingWith(QStringLiteral("[nav] page failed: ")).size(), 1);
}

} // namespace
} // namespace tavro::app
