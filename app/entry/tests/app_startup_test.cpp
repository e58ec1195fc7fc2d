// Start-up in its order: stores open and compacted before the engine starts, the first source list before
// the state exists, the background sync after; with a scripted engine, a real one, and none.

#include "core/net/testing/fake_http_server.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "core/testing/fake_app.h"
#include "entry/app_state.h"
#include "tavro_engine/tests/finish_task.h"
#include "tavro_engine/tests/scripted_client.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

namespace tavro::app {
namespace {

using testing::FakeApp;
using testing::finish;
using testing::ScriptedClient;
using testing::source;


class AppStartupTest : public ::testing::Test {
protected:
    AppStartupConfig config(std::shared_ptr<TavroEngineClient> client) {
        AppStartupConfig c;
        c.storage.directory = dir.path();
        c.secureStore = secure;
        c.startEngine = [this, client](const Logger &, const EngineStartupSettings &) {
            // The stores are open by now: their files exist.
            storesOpenAtEngineStart = !testing::boxFileBytes(dir.path(), HiveStorageService::settingsBoxName).isEmpty();
            steps.push_back("engine");
            return client;
        };
        return c;
    }
    std::shared_ptr<ScriptedClient> scripted() {
        auto client = std::make_shared<ScriptedClient>();
        client->trace = [this](const char *step) { steps.push_back(step); };
        return client;
    }
    QStringList mainLog() const { return app.log->linesStartingWith(QStringLiteral("[main] ")); }

    FakeApp app;
    QTemporaryDir dir;
    std::shared_ptr<testing::FakeSecureStore> secure = std::make_shared<testing::FakeSecureStore>();
    std::vector<std::string> steps;
    bool storesOpenAtEngineStart = false;
};

TEST_F(AppStartupTest, StoresThenEngineThenFirstListThenTheBackgroundSyncReplacesIt) {
    auto client = scripted();
    client->listings = {QList<SourceDto>{source("a")}, QList<SourceDto>{source("a"), source("b")}};
    auto state = finish(startAppState(app.container, config(client)));
    ASSERT_TRUE(state);
    EXPECT_TRUE(storesOpenAtEngineStart);
    EXPECT_TRUE(state->storage().isSettingsBoxOpen());
    EXPECT_EQ(state->engine().client(), client);
    // The scripted engine answers at once, so the sync has already replaced the first list.
    EXPECT_EQ(steps, (std::vector<std::string>{"engine", "list", "sync", "list"}));
    EXPECT_EQ(state->engine().sources().value().size(), 2);
    EXPECT_EQ(state->shellFocusRequests().value(), 0);
    EXPECT_TRUE(mainLog().isEmpty());
}

TEST_F(AppStartupTest, FailedDiscoveryStartsEmptyAndTheSyncFillsTheList) {
    auto client = scripted();
    client->listings = {std::nullopt, QList<SourceDto>{source("b")}};
    auto state = finish(startAppState(app.container, config(client)));
    ASSERT_TRUE(state);
    EXPECT_EQ(mainLog(), QStringList{QStringLiteral("[main] Engine source discovery failed: TavroEngineException: engine not initialized")});
    EXPECT_EQ(state->engine().sources().value(), QList<SourceDto>{source("b")});
}

TEST_F(AppStartupTest, FailedSyncKeepsTheFirstListWithOneLogLine) {
    auto client = scripted();
    client->listings = {QList<SourceDto>{source("a")}};
    client->syncFailure = QStringLiteral("every catalogue domain failed");
    auto state = finish(startAppState(app.container, config(client)));
    ASSERT_TRUE(state);
    EXPECT_EQ(mainLog(), QStringList{QStringLiteral("[main] Background engine sync failed: TavroEngineException: every catalogue domain failed")});
    EXPECT_EQ(state->engine().sources().value(), QList<SourceDto>{source("a")});
    EXPECT_EQ(steps, (std::vector<std::string>{"engine", "list", "sync"}));
}

TEST_F(AppStartupTest, WithoutAnEngineLibraryTheRunGoesOnEngineLessAndNeverSyncs) {
    AppStartupConfig c;
    c.storage.directory = dir.path();
    c.secureStore = secure;
    c.engine.supportDir = dir.path() + QStringLiteral("/support");
    c.engine.engine.libraryName = "libtavro_ffi_missing_for_this_test.so";
    *app.config = app.config->withEdgeBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    auto state = finish(startAppState(app.container, c));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->engine().client(), nullptr);
    EXPECT_TRUE(state->engine().sources().value().isEmpty());
    const auto lines = app.log->linesStartingWith(QStringLiteral("[tavro_engine] init failed, engine-backed paths unavailable: "));
    EXPECT_EQ(lines.size(), 1);
    EXPECT_TRUE(mainLog().isEmpty());
}

// The content services are built from the run's engine client, fetch from the edge server the engine was
// given (here a loopback server), and are built afresh when the client changes.
TEST_F(AppStartupTest, ContentServicesUseTheRunsEngineClientAndEdgeServer) {
    testing::FakeHttpServer edge;
    edge.setHandler([](const testing::RecordedRequest &) {
        return testing::FakeAction::json(200, "#EXTM3U\n#EXTINF:-1,One\nhttps://tv.example/1\n");
    });
    auto client = scripted();
    client->listings = {QList<SourceDto>{}, QList<SourceDto>{}};
    AppStartupConfig c = config(client);
    *app.config = app.config->withEdgeBaseUrl(edge.origin());
    auto state = finish(startAppState(app.container, c));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->tavroEngine().value(), client);
    EXPECT_TRUE(edge.requests().isEmpty()) << "no content service is built before it is read";

    const auto iptv = state->content().iptvService().read();
    const auto channels = finish(iptv->fetchChannels());
    ASSERT_EQ(channels.size(), 1);
    EXPECT_EQ(channels[0].name, QStringLiteral("One"));
    ASSERT_EQ(edge.requests().size(), 1);
    EXPECT_EQ(edge.requests()[0].path, QStringLiteral("/iptv/playlist.m3u8"));
    // The scripted client has no playlist parser: the service asked it, then read the list itself.
    EXPECT_EQ(app.log->linesStartingWith(QStringLiteral("[iptv] Engine M3U parse failed")).size(), 1);

    state->tavroEngine().set(nullptr);
    EXPECT_NE(state->content().iptvService().read(), iptv);
}

// The run's configuration gives the engine its edge server and the stores the account server's default.
TEST_F(AppStartupTest, AddressesComeFromTheContainersConfiguration) {
    *app.config = app.config->withEdgeBaseUrl(QStringLiteral("https://edge.example"))
                      .withAccountBaseUrl(QStringLiteral("https://accounts.example"));
    AppStartupConfig c = config(scripted());
    QString engineEdge;
    c.startEngine = [&engineEdge](const Logger &, const EngineStartupSettings &settings) {
        engineEdge = settings.engine.edgeBaseUrl;
        return std::shared_ptr<TavroEngineClient>();
    };
    auto state = finish(startAppState(app.container, c));
    ASSERT_TRUE(state);
    EXPECT_EQ(engineEdge, QStringLiteral("https://edge.example"));
    EXPECT_EQ(state->storage().getAuthServerUrl(), QStringLiteral("https://accounts.example"));
}

TEST_F(AppStartupTest, UnreadableSettingsStoreStillStartsWithDefaults) {
    secure->available = false;  // the keyring holds the settings store's key
    auto state = finish(startAppState(app.container, config(nullptr)));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->settings().state(), AppSettings{});
}

// The real engine library with its built-in catalogue. The edge server is a loopback address, which the
// engine's own address screening refuses: the sync fails for every domain and the first list stays.
TEST_F(AppStartupTest, RealEngineListsTheBuiltInCatalogueAndKeepsItWhenTheSyncFails) {
    AppStartupConfig c;
    c.storage.directory = dir.path();
    c.secureStore = secure;
    c.engine.supportDir = dir.path() + QStringLiteral("/support");
    c.engine.engine.libraryName = TAVRO_REAL_ENGINE;
    *app.config = app.config->withEdgeBaseUrl(QStringLiteral("http://127.0.0.1:9"));
    auto state = finish(startAppState(app.container, c));
    ASSERT_TRUE(state);
    ASSERT_NE(state->engine().client(), nullptr) << app.log->lines().join(QLatin1Char('\n')).toStdString();
    const auto first = state->engine().sources().value();
    EXPECT_FALSE(first.isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !mainLog().isEmpty(); }, 30000));
    ASSERT_EQ(mainLog().size(), 1);
    EXPECT_TRUE(mainLog().first().startsWith(QStringLiteral("[main] Background engine sync failed: ")));
    EXPECT_EQ(state->engine().sources().value(), first);
}

} // namespace
} // namespace tavro::app
