/*
 * Links AniList accounts against a fake account server, with fake time and test stores, from
 * single answer parsing up to the whole notifier. Tests act through linkService() or notifier(),
 * which share one settings service, and then check what reached storage and which requests the
 * server recorded. Storage that a start should find has to be filled before the first notifier()
 * call, since that call builds the notifier and waits for its load. A deep link's ticket is taken
 * only after expectAnilistLink(), and the server is told of a link only after signIn().
 */
#include "core/accounts/testing/fake_account_server.h"
#include "core/anilist/anilist_auth.h"
#include "core/accounts/testing/settle.h"
#include "core/stores/testing/store_fixture.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QNetworkAccessManager>

namespace tavro::app {
namespace {

using testing::FakeAccountServer;
using testing::FakeAction;
using testing::RecordedRequest;
using Poll = AniListDevicePollStatus;

// The id, name and email match the AuthUser that signIn() publishes, so both sides describe one
// account.
const QJsonObject kAnilistAnn{{"id", "u1"}, {"name", "Ann"}, {"email", "ann@example.com"}};

// Members are destroyed in reverse order, so the notifier goes before the streams and services it
// was built from, and those before the factory and the network.
class AnilistAuthTest : public testing::StoreFixture {
protected:
    AnilistAuthTest() {
        start();
        authServiceOwner = std::make_unique<AuthService>(factory, *service, app.container.log());
        linkServiceOwner = std::make_unique<AnilistAuthService>(*authServiceOwner, *service, *app.time, app.container.log());
        // The services find the fake server through this stored setting, so it has to be in place
        // before a test sends its first request.
        testing::run(settingsBox().put(QStringLiteral("auth_server_url"), server.origin()));
        server.addAccount("ann@example.com", "pw", "token-ann-0001", kAnilistAnn);
    }

    // Fake time moves on by retryingStep() while the task runs. Times written during such a run
    // are therefore checked against a range from before to after, not against one exact value.
    template <typename T>
    T run(QCoro::Task<T> task) {
        return testing::drive(std::move(task), *app.time, testing::retryingStep()).get();
    }
    // A task without a result has nothing for get() to return, so ended() wraps it in one that
    // has, and the cast drops that value.
    void runTask(QCoro::Task<> task) { (void)run(testing::ended(std::move(task))); }
    // A fatal assertion leaves only this helper: when the wait fails the test is marked as failed,
    // but its next line still runs.
    void settle(const std::function<bool()> &done) {
        ASSERT_TRUE(testing::settle(*app.time, done));
    }
    // Sets both halves of a signed-in account, the saved token and the published state. The token
    // is the one the constructor registered with the server.
    void signIn() {
        runTask(authService().saveToken("token-ann-0001"));
        account.set(AuthState{.user = AuthUser{"u1", "Ann", "ann@example.com", {}}, .token = "token-ann-0001"});
    }
    // Built on first use, so a test can fill storage beforehand. It returns only once the notifier
    // has started, so its own load cannot overwrite what the test does next. Later calls give the
    // same object.
    AnilistAuthNotifier &notifier() {
        if (!linkNotifier) {
            linkNotifier = std::make_unique<AnilistAuthNotifier>(linkService(), account, links, *app.time, app.container.log());
            settle([&] { return linkNotifier->isStarted(); });
        }
        return *linkNotifier;
    }
    // Looks in the secure store itself and not through the service, so a token the service holds
    // elsewhere does not count. A missing key gives nullopt, which differs from an empty token.
    std::optional<QString> storedToken() const {
        return secure->entries.contains("anilist_access_token")
                   ? std::optional<QString>(secure->entries.value("anilist_access_token"))
                   : std::nullopt;
    }

    QNetworkAccessManager network;
    ApiClientFactory factory{network, *app.time};
    FakeAccountServer server;
    // Held by pointer so that a test can take the services down, restart the stores and build them
    // again.
    std::unique_ptr<AuthService> authServiceOwner;
    std::unique_ptr<AnilistAuthService> linkServiceOwner;
    AuthService &authService() { return *authServiceOwner; }
    AnilistAuthService &linkService() { return *linkServiceOwner; }
    StateHolder<AuthState> account;
    DeepLinkStream links;
    std::unique_ptr<AnilistAuthNotifier> linkNotifier;
};

TEST(AniListLinkModels, ViewerAndDeviceCode) {
    // A fractional id is cut to its whole part, 42.9 to 42, a numeric name becomes its text, and
    // an invalid avatar reads as none.
    const AniListViewer viewer = AniListViewer::fromMap({{"id", 42.9}, {"name", 7}, {"avatarUrl", QVariant()}});
    EXPECT_EQ(viewer, (AniListViewer{42, "7", std::nullopt, std::nullopt}));
    // The two optional fields are written differently: a missing avatar stays as an explicit null,
    // a missing score format leaves no key.
    EXPECT_EQ(viewer.toMap(), (QVariantMap{{"id", 42}, {"name", "7"}, {"avatarUrl", QVariant::fromValue(nullptr)}}));
    EXPECT_EQ(AniListViewer::fromMap({{"scoreFormat", "POINT_5"}}).toMap().value("scoreFormat"), "POINT_5");
    // A missing id becomes 0, the value a link answer is refused for. An id of the wrong type
    // throws, even when its text is a number.
    EXPECT_EQ(AniListViewer::fromMap({}).id, 0);
    EXPECT_THROW(AniListViewer::fromMap({{"id", "42"}}), ModelError);

    // The single address fills both address fields, the missing user code is empty, and the last
    // field falls back to 3.
    EXPECT_EQ(AniListDeviceCode::fromJson(QJsonObject{{"deviceCode", "d"}, {"verificationUri", "https://v"}}),
              (AniListDeviceCode{"d", "", "https://v", "https://v", 3}));
    EXPECT_THROW(AniListDeviceCode::fromJson(QJsonObject{{"expiresIn", "x"}}), ResponseFormatError);
}

TEST_F(AnilistAuthTest, LinkAnswersAreValidOnlyWithATokenAndAViewer) {
    struct Case {
        QJsonObject answer;
        bool valid;
    };
    // The token is read leniently and the viewer's id strictly: the number 12345 passes as a
    // token, the text "5" fails as an id. A missing expiry is accepted, but one that is not a
    // number refuses the whole answer.
    const Case cases[] = {
        {FakeAccountServer::linkAnswer("ani-token-1", 5, "Ann", 1'800'000'000'000), true},
        {{{"accessToken", ""}, {"viewer", QJsonObject{{"id", 5}}}}, false},
        {{{"accessToken", "t"}, {"viewer", QJsonObject{{"id", 0}}}}, false},
        {{{"accessToken", "t"}, {"viewer", QJsonObject{{"id", "5"}}}}, false},
        {{{"accessToken", "t"}, {"viewer", "Ann"}}, false},
        {{{"accessToken", QJsonValue()}, {"viewer", QJsonObject{{"id", 5}}}}, false},
        {{{"accessToken", 12345}, {"viewer", QJsonObject{{"id", 5}}}}, true},
        {{{"accessToken", "t"}, {"viewer", QJsonObject{{"id", 5}}}, {"expiresAt", "never"}}, false},
    };
    // The cases have no names, so a failure prints the answer itself.
    for (const auto &c : cases) {
        EXPECT_EQ(AnilistAuthService::linkFromAnswer(c.answer).has_value(), c.valid)
            << QJsonDocument(c.answer).toJson().toStdString();
    }
    // An expiry of 99 is taken over as it stands. Stored links are compared with the clock at
    // load, which StoredLinksExpireAtLoad covers.
    const auto state = AnilistAuthService::linkFromAnswer(FakeAccountServer::linkAnswer("a", 5, "Ann", 99, "POINT_100"));
    EXPECT_EQ(state->expiresAt, 99);
    EXPECT_EQ(state->viewer->scoreFormat, "POINT_100");
    EXPECT_FALSE(state->isLoading);
}

TEST_F(AnilistAuthTest, DevicePollStoresTheLink) {
    const AniListDeviceCode code = run(linkService().requestDeviceCode());
    EXPECT_EQ(code.userCode, "ANI-4821");
    EXPECT_TRUE(server.requests().last().body.isEmpty());

    struct Case {
        FakeAction answer;
        Poll status;
    };
    // Incomplete answers, a 404, a 500 and a dropped connection all count as pending, so a caller
    // can go on polling through them. Of these answers only the 410 ends the attempt.
    const Case pending[] = {
        {FakeAction::json(200, R"({"accessToken":"","viewer":{"id":5}})"), Poll::pending},
        {FakeAction::json(200, R"({"accessToken":"x","viewer":{"id":0}})"), Poll::pending},
        {FakeAction::json(404, "{}"), Poll::pending},
        {FakeAction::json(500, "{}"), Poll::pending},
        {FakeAction::close(), Poll::pending},
        {FakeAction::json(410, "{}"), Poll::expired},
    };
    for (const auto &c : pending) {
        // The case is captured by copy because the script stays installed after the loop variable
        // is gone.
        server.script = [c](const RecordedRequest &) { return std::optional<FakeAction>(c.answer); };
        const AniListDevicePollResult result = run(linkService().pollDeviceToken(code.deviceCode));
        EXPECT_EQ(result.status, c.status);
        EXPECT_FALSE(result.state);
    }
    // An answer with a token but no valid viewer must not leave that token behind.
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).object(),
              (QJsonObject{{"deviceCode", code.deviceCode}}));

    // With no script the server answers by itself again, which the approval below relies on.
    server.script = {};
    // Left over from an earlier unlink, so the test can see that a new link clears it.
    testing::run(service->setAnilistUnlinkedAt(5));
    app.time->advance(1234);
    const qint64 before = app.time->nowMs();
    server.approveAnilistDevice(FakeAccountServer::linkAnswer("ani-token-1", 5, "Ann"));
    const AniListDevicePollResult linked = run(linkService().pollDeviceToken(code.deviceCode));
    ASSERT_EQ(linked.status, Poll::success);
    EXPECT_EQ(linked.state->accessToken, "ani-token-1");
    EXPECT_EQ(storedToken(), "ani-token-1");
    const QVariantMap viewer = *service->getAnilistViewer();
    EXPECT_EQ(viewer.value("id"), 5);
    EXPECT_FALSE(viewer.contains("scoreFormat"));  // none sent, none stored
    // Unlike the score format, the expiry keeps its key in the stored viewer even when the answer
    // had none, with a null as its value.
    EXPECT_TRUE(viewer.contains("expiresAt"));
    EXPECT_TRUE(isMissing(viewer.value("expiresAt")));
    EXPECT_EQ(service->getAnilistUnlinkedAt(), std::nullopt);
    EXPECT_GE(service->getAnilistLinkUpdatedAt(), before);
    EXPECT_LE(service->getAnilistLinkUpdatedAt(), app.time->nowMs());
}

TEST_F(AnilistAuthTest, TicketExchange) {
    // A ticket of spaces is empty once trimmed, so it gives no link and sends no request.
    EXPECT_EQ(run(linkService().exchangeMobileTicket("   ")), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
    server.addTicket("ticket-abc-123", FakeAccountServer::linkAnswer("ani-token-2", 6, "Bo"));
    // The spaces around the ticket are cut before sending, as the request body below shows.
    const auto link = run(linkService().exchangeMobileTicket(" ticket-abc-123 "));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->viewer->id, 6);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body).object(), (QJsonObject{{"ticket", "ticket-abc-123"}}));
    EXPECT_EQ(storedToken(), "ani-token-2");
    EXPECT_EQ(run(linkService().exchangeMobileTicket("ticket-abc-123")), std::nullopt);  // used up: 404
}

TEST_F(AnilistAuthTest, StoredLinksExpireAtLoad) {
    struct Case {
        std::optional<qint64> expiresAtOffset;  // from now
        bool linked;
    };
    // A link holds only while its expiry lies after the present: 1 ms ahead is still linked,
    // exactly now is not. No expiry means it does not run out.
    const Case cases[] = {{std::nullopt, true}, {1, true}, {0, false}, {-1000, false}};
    for (const auto &c : cases) {
        // Each round stores everything anew, because an expired case wipes it.
        runTask(service->setAnilistAccessToken("ani-token-3"));
        QVariantMap viewer = AniListViewer{9, "Cy", {}, {}}.toMap();
        // AniListViewer has no expiry of its own, so it is added to the stored map beside the
        // viewer's fields.
        viewer.insert("expiresAt", c.expiresAtOffset ? QVariant(app.time->nowMs() + *c.expiresAtOffset)
                                                     : QVariant::fromValue(nullptr));
        testing::run(service->setAnilistViewer(viewer));
        // A waiting scrobble belongs to the linked account, so it has to survive a good load and
        // go with an expired one.
        testing::run(service->setAnilistScrobbleQueue({{{"mediaId", 1}, {"episodeNumber", 1}}}));
        // No network here: fake time stands still while the load runs.
        const AniListAuthState state =
            testing::drive(linkService().loadLocalAuth(), *app.time, [] { return 0; }).get();
        EXPECT_EQ(state.isLinked(), c.linked);
        if (c.linked) {
            EXPECT_EQ(state.viewer->id, 9);
            EXPECT_EQ(service->getAnilistScrobbleQueue().size(), 1);
        } else {
            // Expiry at load is a full unlink: token, viewer and queue go, and both times are set.
            // They can be compared exactly because the clock did not move.
            EXPECT_EQ(state, AniListAuthState());
            EXPECT_EQ(storedToken(), std::nullopt);
            EXPECT_EQ(service->getAnilistViewer(), std::nullopt);
            EXPECT_TRUE(service->getAnilistScrobbleQueue().isEmpty());
            EXPECT_EQ(service->getAnilistUnlinkedAt(), app.time->nowMs());
            EXPECT_EQ(service->getAnilistLinkUpdatedAt(), app.time->nowMs());
        }
    }
}

TEST_F(AnilistAuthTest, TheServerHearsOfTheLinkOnlyWhileSignedIn) {
    server.addTicket("ticket-abc-123", FakeAccountServer::linkAnswer("ani-token-2", 6, "Bo", 1'800'000'000'000));
    server.addTicket("ticket-def-456", FakeAccountServer::linkAnswer("ani-token-4", 6, "Bo"));
    // The wait has to begin before the deep link arrives, otherwise its ticket is ignored.
    auto waiting = notifier().expectAnilistLink();
    links.deliver(QUrl("zevozurezuz://auth/anilist?ticket=ticket-abc-123"));
    settle([&] { return notifier().value().isLinked(); });
    // Signed out, the link is kept on this device alone, and taking it away again sends nothing
    // either.
    EXPECT_TRUE(server.requestsTo("/api/anilist/link").isEmpty());
    runTask(notifier().disconnect());
    EXPECT_TRUE(server.requestsTo("/api/anilist/link").isEmpty());
    EXPECT_FALSE(notifier().value().isLinked());

    signIn();
    const qint64 before = app.time->nowMs();
    EXPECT_TRUE(run(notifier().exchangeTicket("ticket-def-456")));
    ASSERT_EQ(server.requestsTo("/api/anilist/link").size(), 1);
    const RecordedRequest save = server.requestsTo("/api/anilist/link").first();
    EXPECT_EQ(save.method, "POST");
    EXPECT_EQ(save.header("Authorization"), "Bearer token-ann-0001");
    const QJsonObject body = QJsonDocument::fromJson(save.body).object();
    EXPECT_EQ(body.value("accessToken"), "ani-token-4");
    // isNull() is false for an absent key, so this also proves that the missing expiry is sent as
    // an explicit null.
    EXPECT_TRUE(body.value("expiresAt").isNull());
    EXPECT_EQ(body.value("viewer").toObject().value("id"), 6);
    EXPECT_GE(body.value("updatedAt").toDouble(), double(before));
    EXPECT_LE(body.value("updatedAt").toDouble(), double(app.time->nowMs()));
    EXPECT_EQ(server.remoteLink()->value("accessToken"), "ani-token-4");

    runTask(notifier().disconnect());
    // Saving and deleting use the same path, so the count covers the earlier POST and the DELETE.
    EXPECT_EQ(server.requestsTo("/api/anilist/link").size(), 2);
    EXPECT_EQ(server.requestsTo("/api/anilist/link").last().method, "DELETE");
    EXPECT_FALSE(server.remoteLink());
    EXPECT_EQ(storedToken(), std::nullopt);
}

TEST_F(AnilistAuthTest, NotifierStartsFromStorageAndTakesTicketsOnlyWhenWaiting) {
    runTask(service->setAnilistAccessToken("ani-token-5"));
    testing::run(service->setAnilistViewer(AniListViewer{11, "Di", {}, "POINT_3"}.toMap()));
    // Built after storage is filled, so its start has a link to load.
    linkNotifier = std::make_unique<AnilistAuthNotifier>(linkService(), account, links, *app.time, app.container.log());
    settle([&] { return linkNotifier->isStarted(); });
    EXPECT_TRUE(notifier().value().isLinked());
    EXPECT_EQ(notifier().value().viewer->scoreFormat, "POINT_3");

    server.addTicket("ticket-ghi-789", FakeAccountServer::linkAnswer("ani-token-6", 12, "Ed"));
    for (const char *ignored : {"zevozurezuz://auth/anilist?ticket=ticket-ghi-789",  // nobody waiting
                                "zevozurezuz://auth?token=ticket-ghi-789"}) {
        links.deliver(QUrl(ignored));
        EXPECT_FALSE(notifier().value().isLoading) << ignored;  // an exchange shows loading at once
    }
    // Even while a link is awaited, another path or a ticket of spaces is passed over. Neither
    // ends the wait, since the valid ticket below is still taken.
    auto waiting = notifier().expectAnilistLink();
    links.deliver(QUrl("zevozurezuz://auth/other?ticket=ticket-ghi-789"));
    links.deliver(QUrl("zevozurezuz://auth/anilist?ticket=%20%20"));
    EXPECT_FALSE(notifier().value().isLoading);

    links.deliver(QUrl("zevozurezuz://auth/anilist?ticket=ticket-ghi-789"));
    // Waits for the new viewer's id: the notifier is linked as 11 already, so isLinked() would
    // hold at once and prove nothing.
    settle([&] { return notifier().value().viewer && notifier().value().viewer->id == 12; });
    EXPECT_EQ(storedToken(), "ani-token-6");

    // A failed exchange says so and leaves the state otherwise as it was.
    auto again = notifier().expectAnilistLink();
    links.deliver(QUrl("zevozurezuz://auth/anilist?ticket=ticket-unknown-1"));
    settle([&] { return notifier().value().error.has_value(); });
    EXPECT_EQ(notifier().value().error, AnilistAuthNotifier::kLinkFailed);
    EXPECT_FALSE(notifier().value().isLoading);
    EXPECT_TRUE(app.log->lines().filter("ticket-ghi-789").isEmpty());
}

TEST_F(AnilistAuthTest, DeviceLinkThroughTheNotifier) {
    // Fails only the start request. For other paths nullopt leaves the answer to the server.
    server.script = [](const RecordedRequest &r) {
        return r.path == "/api/anilist/device/start" ? std::optional<FakeAction>(FakeAction::json(503, "{}"))
                                                     : std::nullopt;
    };
    EXPECT_EQ(run(notifier().startDeviceLink()), std::nullopt);
    EXPECT_EQ(notifier().value().error, AnilistAuthNotifier::kDeviceLinkFailed);
    server.script = {};
    const auto code = run(notifier().startDeviceLink());
    ASSERT_TRUE(code);
    // The code is known but not yet approved, so the first poll leaves the link open.
    EXPECT_EQ(run(notifier().pollDeviceLink(code->deviceCode)).status, Poll::pending);
    // Signing in before the approved poll is what makes the new link reach the server, checked at
    // the end.
    signIn();
    server.approveAnilistDevice(FakeAccountServer::linkAnswer("ani-token-7", 13, "Fa"));
    EXPECT_EQ(run(notifier().pollDeviceLink(code->deviceCode)).status, Poll::success);
    EXPECT_TRUE(notifier().value().isLinked());
    EXPECT_EQ(server.remoteLink()->value("accessToken"), "ani-token-7");
}

TEST_F(AnilistAuthTest, TheSecureStoreFailingNeverStopsALink) {
    // The secure store refuses from here on, yet the service still hands out the token and a
    // reload still finds the link.
    secure->available = false;
    server.addTicket("ticket-jkl-012", FakeAccountServer::linkAnswer("ani-token-8", 14, "Gu"));
    EXPECT_TRUE(run(notifier().exchangeTicket("ticket-jkl-012")));
    EXPECT_EQ(run(service->getAnilistAccessToken()), "ani-token-8");
    runTask(notifier().reloadFromStorage());
    EXPECT_TRUE(notifier().value().isLinked());

    // No keyring from the start (a plain settings box): the link holds for the run, and no file has it.
    linkNotifier.reset();
    // Released in reverse order of building, since each was given the one released after it, and
    // all before restart(). They are then built again on the restarted service.
    linkServiceOwner.reset();
    authServiceOwner.reset();
    restart();
    authServiceOwner = std::make_unique<AuthService>(factory, *service, app.container.log());
    linkServiceOwner = std::make_unique<AnilistAuthService>(*authServiceOwner, *service, *app.time, app.container.log());
    // The restarted settings need the server's address again before the first exchange.
    testing::run(settingsBox().put(QStringLiteral("auth_server_url"), server.origin()));
    // Without this guard the last check could pass for the wrong reason, since an encrypted file
    // would not show the token either.
    ASSERT_FALSE(service->isSettingsBoxEncrypted());
    server.addTicket("ticket-mno-345", FakeAccountServer::linkAnswer("ani-token-9", 15, "Hu"));
    EXPECT_TRUE(run(notifier().exchangeTicket("ticket-mno-345")));
    runTask(notifier().reloadFromStorage());
    EXPECT_TRUE(notifier().value().isLinked());
    EXPECT_FALSE(settingsFileBytes().contains("ani-token-9"));
}

} // namespace
} // namespace tavro::app
