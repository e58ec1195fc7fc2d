/*
 * Runs AuthService and AuthNotifier against a fake account server, with the real settings store, a
 * fake secure store and a clock the tests move. A test usually seeds the token and the last known
 * user, may script the server's next answers, drives one call to its end, and then compares the
 * returned state with what the two stores and the request log hold. The service and the notifier
 * are built on first use, so whatever they should find at their start has to be put in place
 * before that.
 */
#include "core/accounts/testing/fake_account_server.h"
#include "core/auth/auth_config.h"
#include "core/auth/auth_notifier.h"
#include "core/auth/auth_service.h"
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

// The image is present but null, so the stored user can be compared with all four keys.
const QJsonObject kAnn{{"id", "u1"}, {"name", "Ann"}, {"email", "ann@example.com"}, {"image", QJsonValue()}};

// A body that is not a JSON object reads as an empty object, so it shows up as a mismatch in the
// comparison and not as a crash.
QJsonObject bodyOf(const RecordedRequest &r) { return QJsonDocument::fromJson(r.body).object(); }

class AuthServiceTest : public testing::StoreFixture {
protected:
    // The password ends in two spaces, so a sign-in that trimmed it would not match this account.
    AuthServiceTest() {
        start();
        setServerUrl(server.origin());
        server.addAccount("ann@example.com", "pw  ", "token-ann-0001", kAnn);
    }
    void setServerUrl(const QString &url) { testing::run(settingsBox().put(QStringLiteral("auth_server_url"), url)); }

    // Drives the task on the fixture's clock until it ends, then returns its value or throws its
    // error again; EXPECT_THROW around run() relies on that.
    template <typename T>
    T run(QCoro::Task<T> task) {
        return testing::drive(std::move(task), *app.time, testing::retryingStep()).get();
    }
    // A task without a result is wrapped by ended() so that run() has a value to return; the value
    // is dropped here.
    void runTask(QCoro::Task<> task) { (void)run(testing::ended(std::move(task))); }

    // The copy in the settings store, read past AuthService so that a test sees what was stored
    // and not what getToken() falls back to.
    std::optional<QString> mirror() const { return service->getAuthToken(); }
    // An entry that exists but is empty comes back as an empty string, not as none; the two are
    // different cases for getToken().
    std::optional<QString> secureToken() const {
        return secure->entries.contains("auth_token") ? std::optional<QString>(secure->entries.value("auth_token"))
                                                      : std::nullopt;
    }

    QNetworkAccessManager network;
    ApiClientFactory factory{network, *app.time};
    FakeAccountServer server;
    // Created on first use and then kept. Resetting the pointer stands for the end of a program
    // run: the next call builds a service whose in-memory token is empty. The service keeps a
    // reference to the storage, so reset it before the store is restarted.
    AuthService &auth() {
        if (!authService) authService = std::make_unique<AuthService>(factory, *service, app.container.log());
        return *authService;
    }
    // Declared last so that it is destroyed first, while the factory and the network manager it
    // was built from still exist.
    std::unique_ptr<AuthService> authService;
};

TEST(AuthConfigTest, SanitizeAndRefuse) {
    const std::pair<const char *, const char *> cleaned[] = {
        {"  https://a.example/// ", "https://a.example"}, {"https://a.example//", "https://a.example"},
        {"", ""}, {"/", ""}, {"https://a.example/base/", "https://a.example/base"},
    };
    for (const auto &[in, out] : cleaned) EXPECT_EQ(AuthConfig::sanitizeUrl(in), out) << in;
    const std::pair<const char *, bool> refused[] = {
        {"https://accounts.example", false}, {"http://127.0.0.1:8080", false}, {"http://localhost:1", false},
        {"http://[::1]:9", false}, {"http://accounts.example", true}, {"ftp://accounts.example", true},
        {"accounts.example", true}, {"", true}, {"https://", true},
    };
    for (const auto &[url, refuse] : refused) EXPECT_EQ(AuthConfig::refusal(url).has_value(), refuse) << url;
}

TEST_F(AuthServiceTest, BaseUrlIsCleanedAndReadForEveryRequest) {
    runTask(auth().saveToken("token-ann-0001"));
    // The address changes after the service was built, and the new text needs cleaning. Left as
    // typed, its slashes would end up in front of "/api/auth/get-session" and the target below
    // would not match.
    setServerUrl("  " + server.origin() + "///  ");
    EXPECT_EQ(auth().authServerUrl(), server.origin());
    const AuthState state = run(auth().getSession());
    EXPECT_TRUE(state.isSignedIn());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].target, "/api/auth/get-session");
    EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer token-ann-0001");
}

TEST_F(AuthServiceTest, InsecureAddressesReceiveNothing) {
    runTask(auth().saveToken("token-ann-0001"));
    // The user has to be stored here, since the session can only fall back to someone already
    // known.
    testing::run(service->setAuthUser(AuthUser::fromMap(kAnn.toVariantMap()).toMap()));
    setServerUrl("http://accounts.example");
    // One refusal shows in three ways: the device-code request throws it, the poll swallows it and
    // gives no token, and the e-mail sign-in turns it into the message to show.
    EXPECT_THROW((void)run(auth().requestDeviceCode()), InsecureAccountServerError);
    EXPECT_EQ(run(auth().pollDeviceToken("d")), std::nullopt);
    EXPECT_EQ(run(auth().signInWithEmail("ann@example.com", "pw")).error, AuthConfig::kInsecureServerMessage);
    // The session falls back to the last known user, as for a server that cannot be reached.
    EXPECT_TRUE(run(auth().getSession()).isSignedIn());
    // Sign-out cannot tell the server either, yet the local token has to be gone afterwards.
    runTask(auth().signOut());
    EXPECT_EQ(mirror(), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthServiceTest, DeviceCodeAndPoll) {
    const DeviceCodeResponse code = run(auth().requestDeviceCode());
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(bodyOf(server.requests()[0]), (QJsonObject{{"client_id", "zevozurezuz-tv"}}));
    EXPECT_EQ(code.deviceCode, server.lastDeviceCode());
    EXPECT_EQ(code.userCode, "WDJB-MJHT");
    // The interval comes from the server's answer; the default for a missing one would be 3.
    EXPECT_EQ(code.interval, 1);

    EXPECT_EQ(run(auth().pollDeviceToken(code.deviceCode)), std::nullopt);  // pending (400)
    EXPECT_EQ(bodyOf(server.requests().last()),
              (QJsonObject{{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                           {"device_code", code.deviceCode},
                           {"client_id", "zevozurezuz-tv"}}));
    // The same device code now yields the token, so a pending answer must not make the service
    // give up on the code.
    server.approveDevice("token-ann-0001");
    EXPECT_EQ(run(auth().pollDeviceToken(code.deviceCode)), "token-ann-0001");

    // Failures of the poll are silent.
    for (FakeAction failure : {FakeAction::close(), FakeAction::json(500, "{}"), FakeAction::json(200, "[1]"),
                               FakeAction::json(200, R"({"access_token":null})")}) {
        // The code is approved by now, so a missing token can only come from the scripted answer.
        // The four cases are a dropped connection, an error status, a body that is no object, and
        // a null token.
        server.script = [failure](const RecordedRequest &) { return std::optional<FakeAction>(failure); };
        EXPECT_EQ(run(auth().pollDeviceToken(code.deviceCode)), std::nullopt);
    }
}

TEST_F(AuthServiceTest, DeviceCodeAnswersAreReadStrictly) {
    struct Case {
        FakeAction answer;
        std::optional<DeviceCodeResponse> code;  // none: the request fails
    };
    // The first case lacks the complete URI and the interval, so it gets the plain URI and 3. In
    // the second the number 7 becomes "7", null becomes "", and 5.9 is cut to 5, not rounded to 6.
    // A 201 fails although it is a success status, a quoted "5" is not a number, and a bad
    // "expires_in" fails the request although the result has no field for it.
    const Case cases[] = {
        {FakeAction::json(200, R"({"device_code":"d","user_code":"u","verification_uri":"https://v"})"),
         DeviceCodeResponse{"d", "u", "https://v", "https://v", 3}},
        {FakeAction::json(200, R"({"device_code":7,"user_code":null,"verification_uri":"v","verification_uri_complete":"vc","interval":5.9,"expires_in":600})"),
         DeviceCodeResponse{"7", "", "v", "vc", 5}},
        {FakeAction::json(201, R"({"device_code":"d"})"), std::nullopt},
        {FakeAction::json(200, "[]"), std::nullopt},
        {FakeAction::json(500, "{}"), std::nullopt},
        {FakeAction::json(200, R"({"device_code":"d","interval":"5"})"), std::nullopt},
        {FakeAction::json(200, R"({"device_code":"d","expires_in":"soon"})"), std::nullopt},
    };
    for (const auto &c : cases) {
        server.script = [c](const RecordedRequest &) { return std::optional<FakeAction>(c.answer); };
        // Driven directly and not through run(), so that an error stays in `done` to be looked at;
        // get() is called only where a value is expected.
        auto done = testing::drive(auth().requestDeviceCode(), *app.time, testing::retryingStep());
        if (c.code) {
            EXPECT_EQ(done.get(), *c.code);
        } else {
            EXPECT_TRUE(done.error) << c.answer.body.toStdString();
        }
    }
    server.script = [](const RecordedRequest &) { return std::optional<FakeAction>(FakeAction::json(202, "{}")); };
    try {
        (void)run(auth().requestDeviceCode());
        // Reached only when nothing was thrown; without it a request that wrongly succeeded would
        // pass unnoticed.
        ADD_FAILURE();
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Failed to request TV device code");
    }
}

TEST_F(AuthServiceTest, OverlappingPollsSendOneRequest) {
    const DeviceCodeResponse code = run(auth().requestDeviceCode());
    server.clearRequests();
    // The server takes the request and never answers, which keeps the first poll waiting for as
    // long as the test needs.
    server.script = [](const RecordedRequest &) { return std::optional<FakeAction>(FakeAction::silent()); };
    // Holds the first poll's outcome while a second one runs; run() could not be used, as it would
    // wait for the first to end.
    auto slow = std::make_shared<testing::Finished<std::optional<QString>>>();
    auto slowTask = testing::captureInto(auth().pollDeviceToken(code.deviceCode), slow);
    // A step of 0 leaves the clock where it is, so the first poll cannot time out before its
    // request has been seen.
    ASSERT_TRUE(testing::settle(*app.time, [&] { return server.requests().size() == 1; }, [] { return 0; }));
    // The next tick while the first poll waits: no request, no token.
    EXPECT_EQ(run(auth().pollDeviceToken(code.deviceCode)), std::nullopt);
    EXPECT_EQ(server.requests().size(), 1);
    // The first poll gives up in the end (time-outs, retries); polling then goes on.
    ASSERT_TRUE(testing::settle(*app.time, [&] { return slow->done; }, [] { return 1000; }));
    // Two layers: the outer value says the poll ended without an error, the inner one that it
    // brought no token.
    ASSERT_TRUE(slow->value);
    EXPECT_EQ(*slow->value, std::nullopt);
    server.script = {};
    server.approveDevice("token-ann-0001");
    // A token here also shows that the failed poll cleared its in-flight mark; had it stayed set,
    // this poll would have sent nothing.
    EXPECT_EQ(run(auth().pollDeviceToken(code.deviceCode)), "token-ann-0001");
}

TEST_F(AuthServiceTest, EmailSignIn) {
    const AuthState signedIn = run(auth().signInWithEmail("  ann@example.com ", "pw  "));
    EXPECT_TRUE(signedIn.isSignedIn());
    EXPECT_EQ(signedIn.token, "token-ann-0001");
    EXPECT_EQ(signedIn.user->name, "Ann");
    EXPECT_EQ(bodyOf(server.requests().last()), (QJsonObject{{"email", "ann@example.com"}, {"password", "pw  "}}));
    // Success writes three places, checked in turn: the secure store, the settings mirror and the
    // last known user.
    EXPECT_EQ(secureToken(), "token-ann-0001");
    EXPECT_EQ(mirror(), "token-ann-0001");
    EXPECT_EQ(service->getAuthUser(), (QVariantMap{{"id", "u1"}, {"name", "Ann"}, {"email", "ann@example.com"},
                                                   {"image", QVariant()}}));

    struct Case {
        FakeAction answer;
        QString error;
    };
    // The text shown is "message", else "error", else the general failure; null counts as missing
    // and 42 is shown as "42". A 200 with a null token is a failed sign-in, whereas a 200 with a
    // token and a user that is no object is reported like a lost connection.
    const Case cases[] = {
        {FakeAction::json(403, R"({"message":"Email not verified","error":"x"})"), "Email not verified"},
        {FakeAction::json(401, R"({"message":null,"error":"INVALID_PASSWORD"})"), "INVALID_PASSWORD"},
        {FakeAction::json(400, R"({"message":42})"), "42"},
        {FakeAction::json(500, "<html>oops</html>"), AuthService::kSignInFailed},
        {FakeAction::json(400, R"({"code":"x"})"), AuthService::kSignInFailed},
        {FakeAction::json(200, R"({"token":null,"user":{}})"), AuthService::kSignInFailed},
        {FakeAction::json(200, R"({"token":"t","user":"ann"})"), AuthService::kNetworkError},
        {FakeAction::close(), AuthService::kNetworkError},
    };
    for (const auto &c : cases) {
        server.script = [c](const RecordedRequest &) { return std::optional<FakeAction>(c.answer); };
        const AuthState failed = run(auth().signInWithEmail("ann@example.com", "wrong"));
        EXPECT_EQ(failed.error, c.error);
        EXPECT_FALSE(failed.user);
        EXPECT_FALSE(failed.token);
        EXPECT_EQ(mirror(), "token-ann-0001");  // a failed sign-in leaves the stored token alone
    }
}

TEST_F(AuthServiceTest, SessionAnswers) {
    struct Case {
        const char *name;
        FakeAction answer;
        bool cachedUser;
        enum { SignedIn, Cached, Guest, SignedOut } outcome;
    };
    // Only a 401 signs the user out. A 403, a 500, a dropped connection and a 200 without a usable
    // user say nothing certain about the account, so the last known user stands in.
    const Case cases[] = {
        {"200 with a user", FakeAction::json(200, R"({"user":{"id":5,"name":"Bo","email":"bo@x"}})"), true, Case::SignedIn},
        {"200 without a user", FakeAction::json(200, R"({"session":{}})"), true, Case::Cached},
        {"user not an object", FakeAction::json(200, R"({"user":[1]})"), true, Case::Cached},
        {"403", FakeAction::json(403, "{}"), true, Case::Cached},
        {"500", FakeAction::json(500, "{}"), true, Case::Cached},
        {"unreachable", FakeAction::close(), true, Case::Cached},
        {"unreachable, no user known", FakeAction::close(), false, Case::Guest},
        {"401", FakeAction::json(401, "{}"), true, Case::SignedOut},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Token and user are stored again in each round, because a case can change them: the first
        // one replaces Ann by Bo, and the next expects Ann.
        runTask(auth().saveToken("token-x-123456"));
        testing::run(service->setAuthUser(c.cachedUser ? std::optional<QVariantMap>(kAnn.toVariantMap()) : std::nullopt));
        server.script = [c](const RecordedRequest &) { return std::optional<FakeAction>(c.answer); };
        const AuthState state = run(auth().getSession());
        switch (c.outcome) {
        case Case::SignedIn:
            EXPECT_TRUE(state.isSignedIn());
            // The server sent the number 5; the user holds its text form.
            EXPECT_EQ(state.user->id, "5");
            // The server's user has replaced Ann in the settings store, so a later offline start
            // would show Bo.
            EXPECT_EQ(service->getAuthUser()->value("email"), "bo@x");
            break;
        case Case::Cached:
            EXPECT_TRUE(state.isSignedIn());
            EXPECT_EQ(state.user->name, "Ann");
            break;
        case Case::Guest:
            // A token without a user is a guest, yet the token is kept, so a later check can still
            // use it.
            EXPECT_TRUE(state.isGuest());
            EXPECT_EQ(state.token, "token-x-123456");
            break;
        case Case::SignedOut:
            // AuthState compares every field, so this also rules out a leftover error or loading
            // flag.
            EXPECT_EQ(state, AuthState());
            EXPECT_EQ(secureToken(), std::nullopt);
            EXPECT_EQ(mirror(), std::nullopt);
            EXPECT_EQ(service->getAuthUser(), std::nullopt);
            break;
        }
        EXPECT_FALSE(state.isLoading);
    }
    // Without a token nothing is asked.
    runTask(auth().saveToken(std::nullopt));
    // Drops the requests of the table above, so that the empty list below speaks for the last call
    // alone.
    server.clearRequests();
    EXPECT_EQ(run(auth().getSession()), AuthState());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthServiceTest, SignOutAlwaysForgetsLocally) {
    for (bool serverUp : {true, false}) {
        runTask(auth().saveToken("token-ann-0001"));
        testing::run(service->setAuthUser(kAnn.toVariantMap()));
        server.clearRequests();
        server.script = [serverUp](const RecordedRequest &) {
            // None lets the fake server answer by itself; the other branch drops the connection
            // without an answer.
            return serverUp ? std::nullopt : std::optional<FakeAction>(FakeAction::close());
        };
        runTask(auth().signOut());
        ASSERT_GE(server.requests().size(), 1);  // a refused connection is tried again
        EXPECT_EQ(server.requests()[0].path, "/api/auth/sign-out");
        // The token must still be at hand when the request is built, so it may be removed only
        // after that.
        EXPECT_EQ(server.requests()[0].header("Authorization"), "Bearer token-ann-0001");
        EXPECT_TRUE(server.requests()[0].body.isEmpty());
        EXPECT_EQ(secureToken(), std::nullopt);
        EXPECT_EQ(mirror(), std::nullopt);
        EXPECT_EQ(service->getAuthUser(), std::nullopt);
    }
}

TEST_F(AuthServiceTest, TheSettingsMirrorStandsInForAMissingSecureStore) {
    // Taken away only after the settings store was opened with encryption, so the mirror may still
    // keep the token.
    secure->available = false;
    const AuthState signedIn = run(auth().signInWithEmail("ann@example.com", "pw  "));
    EXPECT_TRUE(signedIn.isSignedIn());
    EXPECT_FALSE(secure->entries.contains("auth_token"));
    EXPECT_EQ(mirror(), "token-ann-0001");
    EXPECT_EQ(run(auth().getToken()), "token-ann-0001");
    // An empty secure entry also falls back to the mirror.
    secure->available = true;
    // An empty text is not taken for a token; otherwise the session check would go out with an
    // empty credential.
    secure->entries.insert("auth_token", "");
    EXPECT_EQ(run(auth().getToken()), "token-ann-0001");
    EXPECT_TRUE(run(auth().getSession()).isSignedIn());
}

TEST_F(AuthServiceTest, WithoutAnyKeyringTheTokenLastsTheRunAndNeverTouchesTheDisk) {
    // No keyring from the start: the settings box opens in plain.
    secure->available = false;
    // The service refers to the storage that restart() is about to close, so it has to go first.
    authService.reset();
    restart();
    // The rest depends on this: an encrypted box would keep the mirror, and the in-memory token
    // would never be needed.
    ASSERT_FALSE(service->isSettingsBoxEncrypted());
    setServerUrl(server.origin());
    EXPECT_TRUE(run(auth().signInWithEmail("ann@example.com", "pw  ")).isSignedIn());
    EXPECT_EQ(run(auth().getToken()), "token-ann-0001");
    EXPECT_TRUE(run(auth().getSession()).isSignedIn());
    EXPECT_FALSE(settingsFileBytes().contains("token-ann-0001"));
    // The notice appears once, although the token was also read twice after the sign-in that saved
    // it.
    EXPECT_EQ(app.log->linesStartingWith("[auth] no secure store").size(), 1);
    // The next run starts signed out; signing out forgets it at once.
    runTask(auth().signOut());
    EXPECT_EQ(run(auth().getToken()), std::nullopt);
    EXPECT_TRUE(run(auth().signInWithEmail("ann@example.com", "pw  ")).isSignedIn());
    // A new service stands for the next run. The secure store is unavailable and the plain
    // settings box keeps no token, so nothing is left to find.
    authService.reset();
    EXPECT_EQ(run(auth().getToken()), std::nullopt);
}

TEST_F(AuthServiceTest, TheTokenNeverReachesADiskInTheClear) {
    (void)run(auth().signInWithEmail("ann@example.com", "pw  "));
    // Makes sure a token was really stored; without that, the searches below would succeed on
    // nothing.
    ASSERT_EQ(secureToken(), "token-ann-0001");
    const QByteArray disk = settingsFileBytes();
    EXPECT_FALSE(disk.isEmpty());
    EXPECT_FALSE(disk.contains("token-ann-0001"));
    // The hex spelling is searched as well, since a token written that way would escape the plain
    // search.
    EXPECT_FALSE(disk.contains(QString("token-ann-0001").toUtf8().toHex()));
    EXPECT_TRUE(app.log->lines().filter("token-ann-0001").isEmpty());
}

// ---- The notifier ----

class AuthNotifierTest : public AuthServiceTest {
protected:
    // Waits until the first session check is over, so a test that needs a stored token or user has
    // to store it before the first call. To see the state during the start, build the notifier
    // directly.
    AuthNotifier &notifier() {
        if (!authNotifier) {
            authNotifier = std::make_unique<AuthNotifier>(auth(), links, *app.time, app.container.log());
            settle([&] { return authNotifier->isStarted(); });
        }
        return *authNotifier;
    }
    void settle(const std::function<bool()> &done) {
        // A fatal assertion leaves only the function it stands in: after a time-out the test is
        // marked failed but runs on past its settle() call.
        ASSERT_TRUE(testing::settle(*app.time, done));
    }
    void deliver(const QString &link) { links.deliver(QUrl(link)); }

    // Declared before the notifier, and so destroyed after it. The service lives in the base class
    // and outlasts both.
    DeepLinkStream links;
    std::unique_ptr<AuthNotifier> authNotifier;
};

TEST_F(AuthNotifierTest, StartsFromTheSessionAndKeepsTheLastUserWhileOffline) {
    runTask(auth().saveToken("token-ann-0001"));
    testing::run(service->setAuthUser(kAnn.toVariantMap()));
    server.script = [](const RecordedRequest &) { return std::optional<FakeAction>(FakeAction::close()); };
    authNotifier = std::make_unique<AuthNotifier>(auth(), links, *app.time, app.container.log());
    // Loading is already published when the constructor returns, before the server has been heard.
    EXPECT_TRUE(authNotifier->value().isLoading);
    settle([&] { return authNotifier->isStarted(); });
    EXPECT_TRUE(notifier().value().isSignedIn());
    EXPECT_FALSE(notifier().value().isLoading);
    // The notifier subscribes to the link stream exactly once.
    EXPECT_EQ(links.listenerCount(), 1);
}

TEST_F(AuthNotifierTest, EmailSignInAndSignOut) {
    EXPECT_TRUE(notifier().value().isGuest());
    std::vector<bool> loading;
    // The subscription ends with `watch`, so it has to stay in scope until the last state has been
    // published.
    auto watch = notifier().state().listen([&](const AuthState &, const AuthState &next) { loading.push_back(next.isLoading); });
    EXPECT_FALSE(run(notifier().signInWithEmail("ann@example.com", "nope")));
    EXPECT_EQ(notifier().value().error, "Invalid email or password");
    EXPECT_TRUE(run(notifier().signInWithEmail("ann@example.com", "pw  ")));
    EXPECT_TRUE(notifier().value().isSignedIn());
    // The error of the failed attempt must not survive the successful one.
    EXPECT_EQ(notifier().value().error, std::nullopt);
    runTask(notifier().signOut());
    EXPECT_EQ(notifier().value(), AuthState());
    // Three pairs, one for each operation: the failed sign-in, the sign-in and the sign-out each
    // publish loading once and then their result.
    EXPECT_EQ(loading, (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(AuthNotifierTest, SignInLinksCountOnlyWhileASignInWaitsForOne) {
    server.addSession("token-from-link-77", kAnn);
    notifier();
    const QString link = "zevozurezuz://auth/callback?token=token-from-link-77";
    // A link that is acted on stores its token and shows loading at once, before any answer.
    const auto ignored = [&] { return !notifier().value().isLoading && !secure->entries.contains("auth_token"); };

    // Nobody is waiting: ignored.
    deliver(link);
    EXPECT_TRUE(ignored());

    {
        auto waiting = notifier().expectSignInLink();
        // Not ours, or not a token: ignored while the flow stays open.
        for (const char *other : {"zevozurezuz://other?token=token-from-link-77", "https://auth?token=token-from-link-77",
                                  "zevozurezuz://auth?token=", "zevozurezuz://auth/anilist?ticket=abcdefgh12",
                                  "zevozurezuz://auth?token=short", "zevozurezuz://auth?token=bad%20token%3Cscript%3E"}) {
            deliver(other);
            EXPECT_TRUE(ignored()) << other;
        }

        // That this link is accepted shows that none of the rejected ones above used up the
        // opening.
        deliver(link);
        settle([&] { return notifier().value().isSignedIn(); });
        EXPECT_EQ(notifier().value().token, "token-from-link-77");
        EXPECT_EQ(secureToken(), "token-from-link-77");

        // One link per opening.
        server.addSession("token-second-link-88", kAnn);
        deliver("zevozurezuz://auth?token=token-second-link-88");
        EXPECT_FALSE(notifier().value().isLoading);
        EXPECT_EQ(secureToken(), "token-from-link-77");
    }
    // A flow left open for too long has lapsed.
    auto stale = notifier().expectSignInLink();
    app.time->advance(PendingLinkFlows::kLifetimeMs + 1);
    deliver("zevozurezuz://auth?token=token-second-link-88");
    EXPECT_FALSE(notifier().value().isLoading);
    EXPECT_EQ(secureToken(), "token-from-link-77");
    // One check for the whole test, from the one accepted link; the start had no token and asked
    // nothing.
    EXPECT_EQ(server.requestsTo("/api/auth/get-session").size(), 1);

    // The log names links without their query.
    const QStringList lines = app.log->lines();
    EXPECT_TRUE(lines.filter("token-from-link-77").isEmpty());
    EXPECT_TRUE(lines.filter("token-second-link-88").isEmpty());
    EXPECT_FALSE(lines.filter("[auth] ignoring sign-in link zevozurezuz://auth/callback: no sign-in is waiting").isEmpty());
}

TEST_F(AuthNotifierTest, ARejectedLinkTokenEndsSignedOut) {
    notifier();
    auto waiting = notifier().expectSignInLink();
    // The token is well formed and a sign-in is waiting, so the link is taken; only the server can
    // tell that the token is unknown.
    deliver("zevozurezuz://auth?token=unknown-token-99");
    // Waits for the request as well as for the end of loading, so that the state is compared only
    // after the server was asked.
    settle([&] { return !server.requestsTo("/api/auth/get-session").isEmpty() && !notifier().value().isLoading; });
    EXPECT_EQ(notifier().value(), AuthState());
    // The link's token was stored before it was checked, so the rejection has to remove it from
    // both places.
    EXPECT_EQ(secureToken(), std::nullopt);
    EXPECT_EQ(mirror(), std::nullopt);
}

} // namespace
} // namespace tavro::app
