// The sign-in and AniList link screens over the run's own account providers (the ports the application
// uses), against the fake account server on a loopback port: an approved device code signs in and closes
// the sign-in screen with true; an AniList code the server answers with 410 is replaced by a new one with
// the expiry notice kept, and the approved link closes the link screen with true.

#include "core/accounts/account_providers.h"
#include "core/accounts/testing/fake_account_server.h"
#include "core/accounts/testing/fake_anilist_list_api.h"
#include "core/accounts/testing/settle.h"
#include "core/stores/testing/store_fixture.h"
#include "features/auth/account_screens_runtime.h"
#include "features/auth/tv_anilist_link_screen_model.h"
#include "features/auth/tv_auth_screen_model.h"
#include "ui/l10n/localization_state.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

namespace tavro::app {
namespace {

using testing::FakeAccountServer;

class AccountPagesServerTest : public testing::StoreFixture {
protected:
    AccountPagesServerTest() {
        start();
        testing::run(settingsBox().put(QStringLiteral("auth_server_url"), server.origin()));
        server.addSession("token-device-0001", {{"id", "u1"}, {"name", "Ann"}, {"email", "ann@example.com"}});
        providers = std::make_unique<AccountProviders>(app.container, factory, *service,
                                                       AccountProvidersConfig{.listApi = &api});
        runtime = std::make_unique<AccountScreensRuntime>(app.container, *providers, l10n);
        settle([&] { return providers->auth().isStarted() && providers->anilistAuth().isStarted(); });
    }
    void settle(const std::function<bool()> &done) { ASSERT_TRUE(testing::settle(*app.time, done)); }
    template <typename Model>
    Model *topModel() {
        return app.navigator->template topViewModel<Model>();
    }

    QNetworkAccessManager network;
    ApiClientFactory factory{network, *app.time};
    FakeAccountServer server;
    testing::FakeAniListListApi api;
    ui::LocalizationState l10n;
    std::unique_ptr<AccountProviders> providers;
    std::unique_ptr<AccountScreensRuntime> runtime;
};

TEST_F(AccountPagesServerTest, AnApprovedDeviceCodeSignsInAndClosesTheScreenWithTrue) {
    auto answer = std::make_shared<testing::Finished<bool>>();
    auto waiting = testing::captureInto(runtime->screens().signIn(), answer);
    settle([&] {
        auto *vm = topModel<TvAuthScreenModel>();
        return vm && vm->hasCode();
    });
    auto *vm = topModel<TvAuthScreenModel>();
    EXPECT_EQ(vm->userCode(), "WDJB - MJHT");
    EXPECT_EQ(vm->qrText(), server.origin() + "/device?user_code=WDJB-MJHT");
    // Pending answers keep it polling; the approval signs in.
    settle([&] { return server.requestsTo("/api/auth/device/token").size() >= 2; });
    EXPECT_FALSE(answer->done);
    server.approveDevice("token-device-0001");
    settle([&] { return answer->done; });
    EXPECT_TRUE(*answer->value);
    EXPECT_EQ(providers->auth().value().user->name, "Ann");
    EXPECT_EQ(secure->entries.value("auth_token"), "token-device-0001");
    EXPECT_EQ(app.navigator->snackBarText(), "TV device authorized successfully!");
    EXPECT_EQ(app.navigator->depth(), 0);
}

TEST_F(AccountPagesServerTest, AnExpiredAnilistCodeIsReplacedAndTheApprovedLinkClosesTheScreen) {
    auto answer = std::make_shared<testing::Finished<bool>>();
    auto waiting = testing::captureInto(runtime->screens().linkAnilist(), answer);
    settle([&] {
        auto *vm = topModel<TvAnilistLinkScreenModel>();
        return vm && vm->polling();
    });
    auto *vm = topModel<TvAnilistLinkScreenModel>();
    EXPECT_EQ(vm->userCode(), "ANI-4821");
    ASSERT_EQ(server.requestsTo("/api/anilist/device/start").size(), 1);
    // 410: a new code is requested at once and the notice stays under it.
    server.expireAnilistDevice();
    settle([&] { return server.requestsTo("/api/anilist/device/start").size() == 2 && vm->polling(); });
    EXPECT_EQ(vm->expiryNotice(), "Code expired — generating a new one");
    EXPECT_EQ(app.navigator->snackBarText(), "Code expired — generating a new one");
    EXPECT_FALSE(answer->done);
    server.approveAnilistDevice(FakeAccountServer::linkAnswer("ani-token-9", 9, "kuro"));
    settle([&] { return answer->done; });
    EXPECT_TRUE(*answer->value);
    EXPECT_TRUE(providers->anilistAuth().value().isLinked());
    EXPECT_EQ(providers->anilistAuth().value().viewer->name, "kuro");
    EXPECT_EQ(app.navigator->snackBarText(), "AniList connected");
    EXPECT_EQ(app.navigator->depth(), 0);
}

} // namespace
} // namespace tavro::app
