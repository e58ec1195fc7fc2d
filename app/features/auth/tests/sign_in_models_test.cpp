// The sign-in and AniList link screens' view models on fake time, over scripted account ports: codes,
// poll periods, slow polls, success, expiry, failures, the e-mail form, and what closing stops.

#include "features/auth/device_codes.h"
#include "ui/l10n/localization_state.h"
#include "features/auth/testing/account_world.h"
#include "features/auth/tv_anilist_link_screen_model.h"
#include "features/auth/tv_auth_screen_model.h"

#include "core/net/testing/drive.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::anilistCode;
using testing::signInCode;
using Poll = AniListDevicePollStatus;

// A page pushed on the fake navigator, with its answer once it has closed.
template <typename Model>
struct OpenPage {
    // Shared with the route, so a test can still look at the model after the navigator has let the
    // page go.
    std::shared_ptr<Model> model;
    // Holds true after a success and an invalid QVariant when the page is left by Back or Cancel,
    // which tells "no answer" apart from false.
    std::shared_ptr<testing::Finished<QVariant>> answer = std::make_shared<testing::Finished<QVariant>>();
    QCoro::Task<> waiting;
};

// Both screens are driven the same way: open() pushes the page and starts it, the test answers the
// recorded requests by their index, and fake time moves the polls on. Nothing waits for a real
// clock, so a check straight after advance() or resolve() sees the result. Request lists live as
// long as the fixture, so a test that opens several pages clears them or takes the last item.
class SignInModelsTest : public ::testing::Test {
protected:
    template <typename Model, typename Port>
    OpenPage<Model> open(Port &port, const QString &name) {
        // Works for both screens because the two models take the same constructor arguments and
        // differ only in their account port.
        OpenPage<Model> page;
        page.model = std::make_shared<Model>(app.container, port, l10n);
        PageRoute route;
        route.name = name;
        // The navigator gets the same model the test holds; through the route the model learns
        // that it is covered or closed.
        route.viewModel = page.model;
        page.waiting = testing::captureInto(app.navigator->push(std::move(route)), page.answer);
        // Started after the push, so the page is already on the navigator when it asks for its
        // first code.
        page.model->start();
        return page;
    }
    OpenPage<TvAuthScreenModel> openSignIn() { return open<TvAuthScreenModel>(world.signIn, QStringLiteral("auth")); }
    OpenPage<TvAnilistLinkScreenModel> openLink() {
        return open<TvAnilistLinkScreenModel>(world.anilistLink, QStringLiteral("anilistLink"));
    }
    // Opens a second page over the top one; closing it shows the page below again.
    void coverWithAnotherPage() {
        PageRoute route;
        route.name = QStringLiteral("other");
        // The page's answer is of no interest, but its task is kept in the fixture for as long as
        // the test runs.
        covering = app.navigator->push(std::move(route));
    }

    testing::FakeApp app;
    ui::LocalizationState l10n;
    testing::AccountWorld world{app, l10n};
    QCoro::Task<QVariant> covering;
};

TEST(DeviceCodes, UserCodeFormatAndPollPeriods) {
    // The values show the rule: outer blanks and dashes go, and exactly eight characters are split
    // four and four. "ABC-DEF" has six and is shown joined, and nine characters stay in one piece.
    // Letter case is kept.
    const std::pair<const char *, const char *> codes[] = {
        {"ABCD-EFGH", "ABCD - EFGH"}, {"ABC-DEF", "ABCDEF"}, {" abcd-efgh ", "abcd - efgh"},
        {"ABCDEFGH", "ABCD - EFGH"},  {"ABCDEFGHI", "ABCDEFGHI"}, {"", ""},
    };
    for (const auto &[code, shown] : codes) EXPECT_EQ(formatSignInUserCode(code), QString(shown)) << code;

    // The server gives seconds. Zero and negative values fall back to 3 seconds for sign-in and 2
    // for the link. The link never polls faster than every 2 seconds, so 1 becomes 2000 ms, while
    // sign-in accepts 1000. Both stop at 600,000 ms; three million seconds would be 3,000,000,000
    // ms, more than a 32-bit int holds, so the limit also guards the multiplication.
    const std::tuple<int, int, int> periods[] = {
        // interval, sign-in ms, AniList link ms
        {0, 3000, 2000}, {-4, 3000, 2000}, {1, 1000, 2000}, {2, 2000, 2000},
        {5, 5000, 5000}, {3'000'000, 600'000, 600'000},
    };
    for (const auto &[interval, signIn, link] : periods) {
        EXPECT_EQ(signInPollIntervalMs(interval), signIn) << interval;
        EXPECT_EQ(anilistLinkPollIntervalMs(interval), link) << interval;
    }
}

TEST_F(SignInModelsTest, CodeIsShownAndPolledAtItsInterval) {
    for (int interval : {0, 5}) {
        SCOPED_TRACE(interval);
        // Polls of the previous round would upset the counts below. The code requests are not
        // cleared, which is why the newest is taken with last().
        world.signIn.polls.clear();
        auto page = openSignIn();
        EXPECT_TRUE(page.model->loading());
        world.signIn.codeRequests.last().reply->resolve(signInCode("WXYZ-1234", interval));
        const TvAuthScreenModel &vm = *page.model;
        EXPECT_FALSE(vm.loading());
        EXPECT_TRUE(vm.hasCode());
        EXPECT_EQ(vm.userCode(), "WXYZ - 1234");
        // The QR link carries the code as the server sent it; the spaced form is for reading on
        // screen.
        EXPECT_EQ(vm.qrText(), "https://accounts.tavrotv.app/device?user_code=WXYZ-1234");
        EXPECT_EQ(vm.verificationUri(), "https://accounts.tavrotv.app/device");
        const int period = interval == 0 ? 3000 : 5000;
        EXPECT_EQ(vm.pollPeriodMs(), period);
        // The first poll comes after one full period and not at once: nothing a millisecond early,
        // one request on time.
        app.time->advance(period - 1);
        EXPECT_TRUE(world.signIn.polls.isEmpty());
        app.time->advance(1);
        ASSERT_EQ(world.signIn.polls.size(), 1);
        // Polling uses the device code, which is a different value from the code the user types.
        EXPECT_EQ(world.signIn.polls[0].argument, "device-WXYZ-1234");
        // Pending answers keep the poll going; a tick does not wait for a poll that has not answered.
        world.signIn.polls[0].reply->resolve(std::nullopt);
        app.time->advance(period);
        app.time->advance(period);
        // The second poll is still open when the third goes out, so a slow answer does not hold up
        // sign-in polls.
        EXPECT_EQ(world.signIn.polls.size(), 3);
        // An empty token counts as still pending; taking it for a success would sign in without a
        // token.
        world.signIn.polls[1].reply->resolve(QString());
        EXPECT_TRUE(vm.polling());
        page.model->cancel();
        // Answers the polls still open, so none of them waits into the next round of the loop.
        world.signIn.answerPolls(std::nullopt);
    }
}

TEST_F(SignInModelsTest, ATokenSignsInOnceShowsTheSnackBarAndClosesWithTrue) {
    auto page = openSignIn();
    world.signIn.codeRequests[0].reply->resolve(signInCode("ABCD-EFGH"));
    // The flow counts as pending while the code can still be approved, and must no longer do so
    // once the page closes.
    EXPECT_TRUE(world.signIn.flows.isPending());
    app.time->advance(3000);
    app.time->advance(3000);
    ASSERT_EQ(world.signIn.polls.size(), 2);
    // The later poll answers first, which leaves the earlier one open to bring a second token
    // after the page has closed.
    world.signIn.polls[1].reply->resolve(QStringLiteral("token-1"));
    EXPECT_TRUE(page.model->authorised());
    EXPECT_EQ(world.signIn.tokensSet, QStringList{"token-1"});
    EXPECT_EQ(app.navigator->snackBarText(), "TV device authorized successfully!");
    EXPECT_EQ(app.navigator->snackBarIcon(), "check_circle");
    ASSERT_TRUE(page.answer->done);
    EXPECT_EQ(page.answer->value->toBool(), true);
    EXPECT_TRUE(page.model->closed());
    EXPECT_FALSE(page.model->polling());
    EXPECT_FALSE(world.signIn.flows.isPending());
    // A later answer changes nothing; no timer is left behind.
    world.signIn.polls[0].reply->resolve(QStringLiteral("token-2"));
    EXPECT_EQ(world.signIn.tokensSet, QStringList{"token-1"});
    // Ten more periods pass, so a timer left running would show up as extra polls.
    app.time->advance(30'000);
    EXPECT_EQ(world.signIn.polls.size(), 2);
}

TEST_F(SignInModelsTest, SnackBarGoesAfterThreeSeconds) {
    auto page = openSignIn();
    world.signIn.codeRequests[0].reply->resolve(signInCode("ABCD-EFGH"));
    app.time->advance(3000);
    world.signIn.polls[0].reply->resolve(QStringLiteral("token-1"));
    EXPECT_NE(app.navigator->snackBarText(), "");
    // Time counts from the moment the bar appeared. It is still there a millisecond before three
    // seconds and gone at three.
    app.time->advance(2999);
    EXPECT_NE(app.navigator->snackBarText(), "");
    app.time->advance(1);
    EXPECT_EQ(app.navigator->snackBarText(), "");
}

TEST_F(SignInModelsTest, FailedCodeShowsOneMessageAndRetryGetsANewCode) {
    l10n.setLocaleCode(QStringLiteral("vi"));
    auto page = openSignIn();
    // The text of the failure is not shown to the user; the page puts its own message in the
    // chosen language in its place.
    world.signIn.codeRequests[0].reply->fail(QStringLiteral("Failed to request TV device code"));
    EXPECT_FALSE(page.model->loading());
    EXPECT_FALSE(page.model->hasCode());
    EXPECT_EQ(page.model->error(), "Không thể tạo mã đăng nhập. Vui lòng kiểm tra kết nối máy chủ.");
    EXPECT_FALSE(page.model->polling());
    page.model->retry();
    // Retry goes back to the loading state and clears the message before the new request is
    // answered.
    EXPECT_TRUE(page.model->loading());
    EXPECT_EQ(page.model->error(), "");
    ASSERT_EQ(world.signIn.codeRequests.size(), 2);
    world.signIn.codeRequests[1].reply->resolve(signInCode("ABCD-EFGH"));
    EXPECT_TRUE(page.model->hasCode());
    EXPECT_TRUE(page.model->polling());
}

TEST_F(SignInModelsTest, EmailForm) {
    auto page = openSignIn();
    TvAuthScreenModel &vm = *page.model;
    // Missing fields: no request.
    vm.signInWithEmail(QStringLiteral("   "), QStringLiteral("pw"));
    EXPECT_EQ(vm.emailError(), "Please enter both email and password.");
    vm.signInWithEmail(QStringLiteral("ann@example.com"), QString());
    EXPECT_EQ(vm.emailError(), "Please enter both email and password.");
    EXPECT_TRUE(world.signIn.emailSignIns.isEmpty());

    // The e-mail goes trimmed, the password as typed; the server's message is shown and the form works again.
    world.signIn.error = QStringLiteral("Invalid email or password");
    // Two blanks are a valid password here: it is not trimmed, and it is missing only when it is
    // empty.
    vm.signInWithEmail(QStringLiteral("  ann@example.com "), QStringLiteral("  "));
    ASSERT_EQ(world.signIn.emailSignIns.size(), 1);
    EXPECT_EQ(world.signIn.emailSignIns[0].first, "ann@example.com");
    EXPECT_EQ(world.signIn.emailSignIns[0].second, "  ");
    EXPECT_TRUE(vm.emailBusy());
    // A new attempt clears the earlier message straight away, without waiting for the reply.
    EXPECT_EQ(vm.emailError(), "");
    vm.signInWithEmail(QStringLiteral("ann@example.com"), QStringLiteral("again"));  // busy: nothing
    EXPECT_EQ(world.signIn.emailSignIns.size(), 1);
    world.signIn.emailReplies[0]->resolve(false);
    EXPECT_FALSE(vm.emailBusy());
    EXPECT_EQ(vm.emailError(), "Invalid email or password");

    // Without a message of its own: the fixed text.
    world.signIn.error.reset();
    vm.signInWithEmail(QStringLiteral("ann@example.com"), QStringLiteral("pw"));
    world.signIn.emailReplies[1]->resolve(false);
    EXPECT_EQ(vm.emailError(), "Sign-in failed. Please check credentials.");

    // Success closes with true; the button stays busy meanwhile.
    vm.signInWithEmail(QStringLiteral("ann@example.com"), QStringLiteral("right"));
    world.signIn.emailReplies[2]->resolve(true);
    EXPECT_TRUE(vm.emailBusy());
    ASSERT_TRUE(page.answer->done);
    EXPECT_TRUE(page.answer->value->toBool());
}

TEST_F(SignInModelsTest, CancelBackAndCoverStopThePoll) {
    auto page = openSignIn();
    world.signIn.codeRequests[0].reply->resolve(signInCode("ABCD-EFGH"));
    // Covered: no polls; shown again: polling resumes.
    coverWithAnotherPage();
    EXPECT_TRUE(page.model->covered());
    EXPECT_FALSE(page.model->polling());
    // Longer than three poll periods, so a timer still running under the cover would have sent
    // something.
    app.time->advance(10'000);
    EXPECT_TRUE(world.signIn.polls.isEmpty());
    app.navigator->pop();
    EXPECT_FALSE(page.model->covered());
    // The wait starts anew when the page is shown again, so the next poll comes one full period
    // later.
    app.time->advance(3000);
    EXPECT_EQ(world.signIn.polls.size(), 1);

    // Back: the page goes without an answer, the poll stops and a late token is not adopted.
    EXPECT_TRUE(app.navigator->maybePop());
    ASSERT_TRUE(page.answer->done);
    EXPECT_FALSE(page.answer->value->isValid());
    EXPECT_TRUE(page.model->closed());
    EXPECT_FALSE(page.model->polling());
    // The user has left, so a token from a poll sent earlier must not sign anybody in.
    world.signIn.polls[0].reply->resolve(QStringLiteral("late-token"));
    EXPECT_TRUE(world.signIn.tokensSet.isEmpty());
    app.time->advance(10'000);
    EXPECT_EQ(world.signIn.polls.size(), 1);

    // Cancel does the same; a code that arrives after it changes nothing.
    auto second = openSignIn();
    // Cancelled before its code has come, so the request is still open when the page closes.
    second.model->cancel();
    ASSERT_TRUE(second.answer->done);
    EXPECT_FALSE(second.answer->value->isValid());
    world.signIn.codeRequests.last().reply->resolve(signInCode("LATE-CODE"));
    EXPECT_FALSE(second.model->hasCode());
    EXPECT_FALSE(second.model->polling());
}

TEST_F(SignInModelsTest, PageDestroyedWhileAPollWaits) {
    auto page = openSignIn();
    world.signIn.codeRequests[0].reply->resolve(signInCode("ABCD-EFGH"));
    app.time->advance(3000);
    page.model->cancel();
    // Drops the test's reference as well, so the model is destroyed while its poll is still
    // waiting.
    page.model.reset();  // the navigator had the other reference
    // The answer now arrives for a model that no longer exists. The waiting code has to notice
    // this before it touches any member.
    world.signIn.polls[0].reply->resolve(QStringLiteral("token"));
    EXPECT_TRUE(world.signIn.tokensSet.isEmpty());
    // Closing must have removed the poll timer too, or it would fire later for a destroyed page.
    EXPECT_EQ(app.time->pendingTimers(), 0);
}

TEST_F(SignInModelsTest, LinkCodeIsPolledAtLeastEveryTwoSeconds) {
    // An interval of 1 second is raised to 2, while 3 and 5 are used as given.
    const std::pair<int, int> periods[] = {{1, 2000}, {5, 5000}, {3, 3000}};
    for (const auto &[interval, period] : periods) {
        SCOPED_TRACE(interval);
        world.anilistLink.polls.clear();
        auto page = openLink();
        world.anilistLink.starts.last().reply->resolve(anilistCode("K7P-2QX", interval));
        // Unlike the sign-in code, this one keeps its dash and gets no added spaces.
        EXPECT_EQ(page.model->userCode(), "K7P-2QX");  // shown as it came
        EXPECT_EQ(page.model->pollPeriodMs(), period);
        app.time->advance(period - 1);
        EXPECT_TRUE(world.anilistLink.polls.isEmpty());
        app.time->advance(1);
        ASSERT_EQ(world.anilistLink.polls.size(), 1);
        EXPECT_EQ(world.anilistLink.polls[0].argument, "anilist-device-K7P-2QX");
        page.model->cancel();
        // Closes the open poll of this round before the next page starts.
        world.anilistLink.answerPolls(Poll::pending);
    }
}

TEST_F(SignInModelsTest, LinkSkipsTicksWhileAPollWaitsAndRecoversFromAFailedPoll) {
    auto page = openLink();
    world.anilistLink.starts[0].reply->resolve(anilistCode("K7P-2QX", 2));
    app.time->advance(2000);
    ASSERT_EQ(world.anilistLink.polls.size(), 1);
    // The mark is set from sending a poll until its answer, and ticks that find it set are
    // skipped. Sign-in polls have no such rule.
    EXPECT_TRUE(page.model->pollInFlight());
    // A slow server: the ticks meanwhile send nothing.
    app.time->advance(2000);
    app.time->advance(2000);
    EXPECT_EQ(world.anilistLink.polls.size(), 1);
    // A poll that throws clears the mark, so the next tick asks again.
    world.anilistLink.polls[0].reply->fail();
    EXPECT_FALSE(page.model->pollInFlight());
    // If the failure had left the mark set, this tick would be skipped and the page would never
    // poll again.
    app.time->advance(2000);
    EXPECT_EQ(world.anilistLink.polls.size(), 2);
    // A pending answer clears the mark as well, so the next tick sends the third poll.
    world.anilistLink.polls[1].reply->resolve(AniListDevicePollResult{Poll::pending, std::nullopt});
    app.time->advance(2000);
    EXPECT_EQ(world.anilistLink.polls.size(), 3);
    page.model->cancel();
    world.anilistLink.answerPolls(Poll::pending);
}

TEST_F(SignInModelsTest, AnExpiredCodeIsReplacedAndItsNoticeStaysUntilRetry) {
    auto page = openLink();
    TvAnilistLinkScreenModel &vm = *page.model;
    world.anilistLink.starts[0].reply->resolve(anilistCode("OLD-CODE"));
    app.time->advance(3000);
    world.anilistLink.polls[0].reply->resolve(AniListDevicePollResult{Poll::expired, std::nullopt});
    // The notice and its snack bar; a new code is on its way.
    EXPECT_EQ(vm.expiryNotice(), "Code expired — generating a new one");
    EXPECT_EQ(app.navigator->snackBarText(), "Code expired — generating a new one");
    // The old code is dropped at once and polling rests until the new one is there, so the server
    // is not asked about a dead code.
    EXPECT_TRUE(vm.loading());
    EXPECT_FALSE(vm.polling());
    ASSERT_EQ(world.anilistLink.starts.size(), 2);
    // Retry is refused while a code is being requested.
    vm.retry();
    // Still two requests: a second one now could bring two codes whose answers race each other.
    EXPECT_EQ(world.anilistLink.starts.size(), 2);
    world.anilistLink.starts[1].reply->resolve(anilistCode("NEW-CODE"));
    EXPECT_EQ(vm.userCode(), "NEW-CODE");
    EXPECT_EQ(vm.qrText(), "https://accounts.tavrotv.app/anilist?code=NEW-CODE");
    EXPECT_EQ(vm.expiryNotice(), "Code expired — generating a new one");
    EXPECT_TRUE(vm.polling());
    // The new code starts with no poll marked as waiting, so its first tick is not skipped.
    EXPECT_FALSE(vm.pollInFlight());
    app.time->advance(3000);
    ASSERT_EQ(world.anilistLink.polls.size(), 2);
    // Polls have moved to the new device code; the expired one is not asked about again.
    EXPECT_EQ(world.anilistLink.polls[1].argument, "anilist-device-NEW-CODE");
    // Retry: a new code and the notice goes.
    world.anilistLink.polls[1].reply->resolve(AniListDevicePollResult{Poll::pending, std::nullopt});
    // Retry is allowed here because a code has arrived and nothing is being requested, even though
    // that code still works.
    vm.retry();
    EXPECT_EQ(vm.expiryNotice(), "");
    EXPECT_EQ(world.anilistLink.starts.size(), 3);
    page.model->cancel();
}

TEST_F(SignInModelsTest, LinkSuccessClosesWithTrueAndAFailedStartOffersRetry) {
    l10n.setLocaleCode(QStringLiteral("zh"));
    auto page = openLink();
    // An answer without a code is treated as a failed start, just as a thrown error is for
    // sign-in.
    world.anilistLink.starts[0].reply->resolve(std::nullopt);
    EXPECT_FALSE(page.model->loading());
    EXPECT_FALSE(page.model->hasCode());
    EXPECT_EQ(page.model->error(), "生成登录代码失败，请检查服务器连接。");
    page.model->retry();
    EXPECT_EQ(page.model->error(), "");
    world.anilistLink.starts[1].reply->resolve(anilistCode("K7P-2QX"));
    // The link keeps a pending flag of its own, which rises with the code and has to fall again
    // when the page closes.
    EXPECT_TRUE(world.anilistLink.flows.isPending());
    app.time->advance(3000);
    // A success answer brings the linked account along: the viewer and the access token.
    AniListAuthState linked;
    linked.viewer = AniListViewer{5, QStringLiteral("kuro"), std::nullopt, std::nullopt};
    linked.accessToken = QStringLiteral("ani-token");
    world.anilistLink.polls[0].reply->resolve(AniListDevicePollResult{Poll::success, linked});
    EXPECT_TRUE(page.model->done());
    EXPECT_EQ(app.navigator->snackBarText(), "AniList 已连接");
    ASSERT_TRUE(page.answer->done);
    EXPECT_TRUE(page.answer->value->toBool());
    EXPECT_FALSE(page.model->polling());
    EXPECT_FALSE(world.anilistLink.flows.isPending());
    // Many periods pass, so a poll timer that outlived the success would show here.
    app.time->advance(30'000);
    EXPECT_EQ(world.anilistLink.polls.size(), 1);
}

TEST_F(SignInModelsTest, LinkPollStopsWhileCoveredAndAfterBack) {
    auto page = openLink();
    world.anilistLink.starts[0].reply->resolve(anilistCode("K7P-2QX", 2));
    coverWithAnotherPage();
    // Five periods of 2 seconds under the cover must send nothing.
    app.time->advance(10'000);
    EXPECT_TRUE(world.anilistLink.polls.isEmpty());
    app.navigator->pop();
    // One period after the page is shown again brings the first poll, which is left open for the
    // late answer below.
    app.time->advance(2000);
    EXPECT_EQ(world.anilistLink.polls.size(), 1);
    EXPECT_TRUE(app.navigator->maybePop());
    EXPECT_FALSE(page.answer->value->isValid());
    // On an open page this answer would show the notice and ask for a new code, so it is the
    // answer most likely to wake a closed one.
    world.anilistLink.polls[0].reply->resolve(AniListDevicePollResult{Poll::expired, std::nullopt});
    EXPECT_EQ(world.anilistLink.starts.size(), 1);  // a closed page asks for nothing
    EXPECT_EQ(app.navigator->snackBarText(), "");
    app.time->advance(10'000);
    EXPECT_EQ(world.anilistLink.polls.size(), 1);
}

} // namespace
} // namespace tavro::app
