// The run's engine and source list: the first listing before the first screen, the background sync
// that replaces it, and the log lines when either fails.

#include "core/testing/fake_app.h"
#include "tavro_engine/engine_runtime.h"
#include "tavro_engine/tavro_engine_exception.h"
#include "tavro_engine/tests/finish_task.h"
#include "tavro_engine/tests/scripted_client.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::FakeApp;
using testing::finish;
using testing::ScriptedClient;
using testing::source;


TEST(TavroEngineRuntime, FirstListThenTheListAfterTheBackgroundSync) {
    FakeApp app;
    auto client = std::make_shared<ScriptedClient>();
    // The first listing answers the initial load and the second the one after the sync. They
    // differ in size, so the sizes alone tell which of them was published.
    client->listings = {QList<SourceDto>{source("a")}, QList<SourceDto>{source("a"), source("b")}};
    TavroEngineRuntime runtime(client, app.container.log());
    std::vector<qsizetype> published;
    // Listening starts before the load so that both changes are recorded. The expected sizes 1 and
    // 2 have no leading 0, so subscribing does not report the list already held.
    auto subscription = runtime.sources().listen([&](const auto &, const auto &next) { published.push_back(next.size()); });

    finish(runtime.loadInitialSources());
    EXPECT_EQ(runtime.sources().value(), QList<SourceDto>{source("a")});
    runtime.startBackgroundSync();
    // The sync moves on only as events are processed. The count of 2 includes the initial listing,
    // and the limit of ten passes turns a sync that never finishes into a failed check instead of
    // a hang.
    for (int i = 0; i < 10 && client->listCalls < 2; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(client->syncCalls, 1);
    EXPECT_EQ(runtime.sources().value().size(), 2);
    EXPECT_EQ(published, (std::vector<qsizetype>{1, 2}));
    EXPECT_TRUE(app.log->lines().isEmpty());
}

TEST(TavroEngineRuntime, FailuresAreLoggedAndLeaveTheListAsItWas) {
    // An empty first or second makes that listing fail with "engine not initialized", while
    // syncFailure holds the text of the sync's own error.
    struct Case {
        std::optional<QList<SourceDto>> first;
        std::optional<QString> syncFailure;
        std::optional<QList<SourceDto>> second;
        qsizetype finalSize;
        const char *logged;
    };
    // The first row shows that a failed discovery doesn't block the sync: the later listing still
    // fills the list. In the third the sync succeeds but the listing after it fails, which is
    // logged under the same background prefix, and the single source stays.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, QList<SourceDto>{source("a")}, 1,
         "[main] Engine source discovery failed: TavroEngineException: engine not initialized"},
        {QList<SourceDto>{source("a")}, QStringLiteral("no OTA domains configured"), std::nullopt, 1,
         "[main] Background engine sync failed: TavroEngineException: no OTA domains configured"},
        {QList<SourceDto>{source("a")}, std::nullopt, std::nullopt, 1,
         "[main] Background engine sync failed: TavroEngineException: engine not initialized"},
    };
    for (const Case &c : cases) {
        FakeApp app;
        auto client = std::make_shared<ScriptedClient>();
        client->listings = {c.first, c.second};
        client->syncFailure = c.syncFailure;
        TavroEngineRuntime runtime(client, app.container.log());
        finish(runtime.loadInitialSources());
        runtime.startBackgroundSync();
        // All ten passes run, since a failing sync need not reach a second listing and so gives no
        // count to wait for.
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
        EXPECT_EQ(runtime.sources().value().size(), c.finalSize) << c.logged;
        // The whole log is compared, so a second line for the same failure would fail the row too.
        EXPECT_EQ(app.log->lines(), QStringList{QString::fromUtf8(c.logged)});
    }
}

TEST(TavroEngineRuntime, WithoutAnEngineTheListStaysEmptyAndNothingSyncs) {
    FakeApp app;
    // A null client is accepted: both calls below return normally, and neither logs a line.
    TavroEngineRuntime runtime(nullptr, app.container.log());
    finish(runtime.loadInitialSources());
    runtime.startBackgroundSync();
    EXPECT_TRUE(runtime.sources().value().isEmpty());
    EXPECT_EQ(runtime.client(), nullptr);
    EXPECT_TRUE(app.log->lines().isEmpty());
}

} // namespace
} // namespace tavro::app

#include "tavro_engine/engine_startup.h"
#include "tavro_engine/tests/stub_engine_control.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

namespace tavro::app {
namespace {

TEST(StartTavroEngineForRun, StartsTheEngineListsItsSourcesAndSyncsInTheBackground) {
    testing::StubEngine stub;
    stub.reply("tavro_engine_list_sources",
               R"({"ok":true,"sources":[{"id":"a","domain":"vod","kind":"video","runtime":"recipe","version":"1",)"
               R"("displayName":"A","description":""}]})");
    stub.reply("tavro_engine_sync_all", R"({"ok":true,"domains":[{"domain":"vod","ok":true,"revision":2}]})");
    // Source b appears only in this reply, so a list of two proves that the listing was read again
    // after start-up.
    const char *afterSync =
        R"({"ok":true,"sources":[{"id":"a","domain":"vod","kind":"video","runtime":"recipe","version":"1",)"
        R"("displayName":"A","description":""},{"id":"b","domain":"vod","kind":"video","runtime":"recipe",)"
        R"("version":"1","displayName":"B","description":""}]})";
    FakeApp app;
    QTemporaryDir support;
    QObject owner;
    // Any asset name yields the same one-byte content, and the manifest is the only key. The
    // sources checked below come from the stub's replies, not from this bundle.
    class OneManifest final : public AssetBundle {
    public:
        std::optional<QByteArray> load(const QString &) const override { return QByteArray("m"); }
        QStringList keys() const override { return {QString::fromLatin1(kBundledManifestAsset)}; }
    };
    EngineStartupSettings settings{support.path(), std::make_shared<OneManifest>()};
    // Pointing the library name at the stub's path makes start-up load the stub in place of the
    // real engine.
    settings.engine.libraryName = stub.path();

    TavroEngineRuntime &runtime = startTavroEngineForRun(owner, app.container.log(), settings);
    ASSERT_NE(runtime.client(), nullptr);
    EXPECT_EQ(runtime.sources().value().size(), 1);  // listed before returning
    // Swapped only now because start-up has already used the first reply. Set any earlier, the
    // check for one source could see two.
    stub.reply("tavro_engine_list_sources", afterSync);
    // The sync runs on an engine worker; its result comes back through this thread's event loop.
    const QDeadlineTimer deadline(10000);
    // Waiting ends at two sources or after ten seconds, and the checks below then run either way.
    // The short sleep gives the worker time between passes instead of spinning on an empty event
    // queue.
    while (runtime.sources().value().size() < 2 && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    EXPECT_EQ(stub.calls("tavro_engine_sync_all"), 1);
    // One listing belongs to start-up and one to the finished sync, so a repeated or skipped
    // listing would change the count.
    EXPECT_EQ(stub.calls("tavro_engine_list_sources"), 2);
    EXPECT_TRUE(app.log->lines().isEmpty());
}

} // namespace
} // namespace tavro::app
