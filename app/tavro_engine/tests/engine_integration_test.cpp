// The binding against the real engine library, found by its bare name through this program's RUNPATH
// as the application module finds it: start-up with the built-in catalogue, the source listing, session
// bookkeeping and a playlist served through the engine's local proxy.

#include "core/testing/fake_app.h"
#include "tavro_engine/engine_startup.h"
#include "tavro_engine/stream_proxy_service.h"
#include "tavro_engine/tavro_engine_exception.h"
#include "tavro_engine/tests/finish_task.h"
#include "tavro_engine/tests/fixture_http_server.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

namespace tavro::app {
namespace {

using testing::FakeApp;
using testing::finish;
using testing::FixtureHttpServer;

class RealEngine : public ::testing::Test {
protected:
    FakeApp app;
    QTemporaryDir support;
    std::shared_ptr<TavroEngineClient> client;

    void SetUp() override {
        EngineStartupSettings settings;
        settings.supportDir = support.path();
        client = initTavroEngine(app.container.log(), settings);
        ASSERT_NE(client, nullptr) << app.log->lines().join(u'\n').toStdString();
    }

    struct Fetched {
        int status = 0;
        QByteArray body;
    };
    static Fetched get(const QString &url) {
        QNetworkAccessManager http;
        std::unique_ptr<QNetworkReply> reply(http.get(QNetworkRequest(QUrl(url))));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    }
};

TEST_F(RealEngine, StartsWithTheBuiltInCatalogueAndListsItsSources) {
    const QList<SourceDto> sources = finish(client->listSources());
    QStringList ids;
    for (const SourceDto &source : sources) {
        ids.append(source.id);
        EXPECT_EQ(source.domain, QStringLiteral("vod"));
        EXPECT_EQ(source.runtime, QStringLiteral("recipe"));
        EXPECT_TRUE(source.enabled);
    }
    EXPECT_TRUE(ids.contains(QStringLiteral("demo-bipbop"))) << ids.join(u' ').toStdString();
    EXPECT_TRUE(ids.contains(QStringLiteral("demo-big-buck-bunny"))) << ids.join(u' ').toStdString();
    EXPECT_EQ(finish(client->listSources({std::nullopt, QStringLiteral("tv")})).size(), 1);

    // The copy on disk is the one the engine read; a second start copies nothing.
    const QString manifest = support.path() + QStringLiteral("/tavro_engine/bundled/vod/manifest.json");
    ASSERT_TRUE(QFile::exists(manifest));
    const QDateTime written = QFileInfo(manifest).lastModified();
    EngineStartupSettings again;
    again.supportDir = support.path();
    ASSERT_NE(initTavroEngine(app.container.log(), again), nullptr);
    EXPECT_EQ(QFileInfo(manifest).lastModified(), written);
}

TEST_F(RealEngine, ClosingAnUnknownSessionIsAnErrorWithTheEnginesStatus) {
    try {
        finish(client->closeSession(QStringLiteral("0000000000000000")));
        FAIL() << "closed a session that never existed";
    } catch (const TavroEngineException &error) {
        EXPECT_EQ(error.code(), -1);
        EXPECT_EQ(error.message(), QStringLiteral("failed to close session 0000000000000000"));
    }
}

TEST_F(RealEngine, PreparedHlsStreamIsServedByTheLocalProxyUntilDisposed) {
    FixtureHttpServer upstream;
    const QByteArray master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nhttps://cdn.example/v/720.m3u8\n";
    upstream.respondWith(FixtureHttpServer::response(200, "application/vnd.apple.mpegurl", master));
    StreamProxyService service(client, app.container.log());

    PreparedPlayableStream stream;
    try {
        stream = finish(service.prepareHlsStream(upstream.url(QStringLiteral("/master.m3u8")).toString(), {},
                                                 [](const QString &text) { return text + QStringLiteral("#rewritten\n"); }));
    } catch (const TavroEngineException &error) {
        // Registering playlists with the proxy arrives with a later engine build; this test runs as
        // soon as the engine stops answering so.
        if (error.message().endsWith(QStringLiteral(" is not available in this engine build"))) {
            GTEST_SKIP() << "the engine built here cannot register playlists yet: " << error.what();
        }
        throw;
    }
    ASSERT_TRUE(stream.sessionId.has_value());
    EXPECT_TRUE(stream.url.startsWith(QStringLiteral("http://127.0.0.1:"))) << stream.url.toStdString();
    EXPECT_TRUE(stream.url.endsWith(QStringLiteral("/s/") + *stream.sessionId + QStringLiteral("/rewritten.m3u8")));

    const Fetched served = get(stream.url);
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, master + "#rewritten\n");

    // A new body for the same session replaces what the proxy serves.
    finish(service.updatePlaylistBody(QStringLiteral("#EXTM3U\n#EXT-X-ENDLIST\n"), *stream.sessionId));
    EXPECT_EQ(get(stream.url).body, "#EXTM3U\n#EXT-X-ENDLIST\n");

    finish(stream.dispose());
    finish(stream.dispose());
    finish(service.dispose());
    EXPECT_TRUE(app.log->linesStartingWith(QStringLiteral("[stream_proxy] ")).isEmpty());  // closed once, cleanly
    const Fetched gone = get(stream.url);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.body, "unknown session");
}

} // namespace
} // namespace tavro::app
