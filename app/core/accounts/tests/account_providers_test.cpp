/*
 * Runs the whole account graph against a loopback account server, with the AniList list scripted
 * in memory. Each test first seeds storage and server, then calls build(), which sets the start-up
 * work going, and settles until the awaited state holds. The checks then look at what crosses
 * between objects: the sync's token, the list families, and links arriving on the shared stream.
 */
#include "core/accounts/account_providers.h"
#include "core/accounts/testing/fake_account_server.h"
#include "core/accounts/testing/fake_anilist_list_api.h"
#include "core/accounts/testing/settle.h"
#include "core/stores/testing/store_fixture.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

namespace tavro::app {
namespace {

using testing::FakeAccountServer;

class AccountProvidersTest : public testing::StoreFixture {
protected:
    AccountProvidersTest() {
        start();
        // Stored before build(), because building already starts the session check, which needs
        // the address.
        testing::run(settingsBox().put(QStringLiteral("auth_server_url"), server.origin()));
        server.addAccount("ann@example.com", "pw", "token-ann-0001", {{"id", "u1"}, {"name", "Ann"}, {"email", "ann@example.com"}});
    }
    // Kept out of the constructor so that each test can fill storage and server first. Passing api
    // keeps list calls off the network.
    AccountProviders &build() {
        providers = std::make_unique<AccountProviders>(app.container, factory, *service,
                                                       AccountProvidersConfig{.listApi = &api});
        return *providers;
    }
    void settle(const std::function<bool()> &done) {
        // A fatal assertion returns from this helper only. After a timeout the test is marked
        // failed but carries on with its next line.
        ASSERT_TRUE(testing::settle(*app.time, done));
    }

    QNetworkAccessManager network;
    ApiClientFactory factory{network, *app.time};
    FakeAccountServer server;
    testing::FakeAniListListApi api;
    // Declared last so that it is destroyed first, while the factory, server and api it refers to
    // still exist.
    std::unique_ptr<AccountProviders> providers;
};

TEST_F(AccountProvidersTest, AStoredAccountSignsInSyncsAndLoadsItsList) {
    secure->entries.insert("auth_token", "token-ann-0001");
    secure->entries.insert("anilist_access_token", "ani-token-1");
    testing::run(service->setAnilistViewer(AniListViewer{5, "Ann", {}, {}}.toMap()));
    api.entries = {testing::anilistEntry(21, AniListListStatus::current, 3)};

    AccountProviders &p = build();
    // Nothing has turned the event loop since build(), so the session check cannot have finished
    // yet.
    EXPECT_TRUE(p.auth().value().isLoading);
    // Waits for the ends of all the chains started by build(). The exact count also guards against
    // double loading: if a second fetch gets in before the rest holds, the condition can no longer
    // come true and settling times out.
    settle([&] { return p.auth().value().isSignedIn() && !server.requestsTo("/api/sync/push").isEmpty() &&
                        api.fetches == 1 && !p.anilistList().isRefreshing(); });
    // The sync went out with the account's token.
    EXPECT_EQ(server.requestsTo("/api/sync/push").first().header("Authorization"), "Bearer token-ann-0001");
    // The families see the list.
    auto watching = p.anilistEntriesByStatus().watch(AniListListStatus::current);
    auto one = p.anilistEntryForMedia().watch(21);
    EXPECT_EQ(watching->state().value().entries.size(), 1);
    EXPECT_TRUE(one->state().value().entry);

    // Signing out leaves the link alone; unlinking empties the list.
    (void)testing::drive(testing::ended(p.auth().signOut()), *app.time, testing::retryingStep());
    EXPECT_TRUE(p.auth().value().isGuest());
    EXPECT_EQ(p.anilistList().value().entriesByMediaId.size(), 1);
    (void)testing::drive(testing::ended(p.anilistAuth().disconnect()), *app.time, testing::retryingStep());
    EXPECT_TRUE(p.anilistList().value().entriesByMediaId.isEmpty());
    // The entry watched since before the unlinking follows the change without being asked for
    // again.
    EXPECT_TRUE(watching->state().value().entries.isEmpty());
}

TEST_F(AccountProvidersTest, OneLinkStreamServesBothNotifiers) {
    // This token has a session but no e-mail account, so signing in can succeed only through the
    // link.
    server.addSession("token-link-0002", {{"id", "u2"}, {"name", "Bo"}, {"email", "bo@example.com"}});
    server.addTicket("ticket-abc-123", FakeAccountServer::linkAnswer("ani-token-2", 6, "Bo"));
    AccountProviders &p = build();
    // Both start-up checks finish first, so their results cannot overwrite what the links bring.
    settle([&] { return p.auth().isStarted() && p.anilistAuth().isStarted(); });
    // Both notifiers are expecting before either link is delivered, so each has to pick its own
    // from the shared stream.
    auto signingIn = p.auth().expectSignInLink();
    auto linking = p.anilistAuth().expectAnilistLink();
    p.deepLinks().deliver(QUrl("zevozurezuz://auth?token=token-link-0002"));
    p.deepLinks().deliver(QUrl("zevozurezuz://auth/anilist?ticket=ticket-abc-123"));
    settle([&] { return p.auth().value().isSignedIn() && p.anilistAuth().value().isLinked(); });
    EXPECT_EQ(p.auth().value().user->name, "Bo");
    EXPECT_EQ(p.anilistAuth().value().viewer->id, 6);
    // Exactly one exchange shows that the ticket was neither sent twice nor sent for the sign-in
    // link; a second try would get a 404, as the server drops a used ticket.
    EXPECT_EQ(server.requestsTo("/api/anilist/auth/exchange").size(), 1);
}

} // namespace
} // namespace tavro::app
