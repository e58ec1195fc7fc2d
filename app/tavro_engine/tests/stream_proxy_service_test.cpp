// Stream preparation through the engine's proxy (sessions recorded and closed exactly once) and
// container detection against loopback fixture servers with an injected timer.

#include "core/testing/fake_app.h"
#include "tavro_engine/stream_proxy_service.h"
#include "tavro_engine/tavro_engine_exception.h"
#include "tavro_engine/tests/fixture_http_server.h"

#include "tavro_engine/tests/finish_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCoroTask>

namespace tavro::app {
namespace {

using testing::FakeApp;
using testing::FixtureHttpServer;

// An engine client that serves playlists from memory and records every close.
class FakeEngineClient final : public TavroEngineClient {
public:
    // One call as the engine saw it. A nullopt sessionId asks for a new session, a set one
    // replaces the playlist of that session.
    struct Rewrite {
        QString body;
        std::optional<QString> sessionId;
    };
    QList<Rewrite> rewrites;
    QStringList closed;
    QStringList unknownToEngine;  // closing these fails as the engine does for an unknown session
    int nextSession = 1;

    // A given id is handed back without using up a number, so the sessions opened here run s1, s2
    // and so on, whatever named sessions come between.
    QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString body, std::optional<QString> sessionId) override {
        rewrites.append({body, sessionId});
        const QString id = sessionId ? *sessionId : QStringLiteral("s%1").arg(nextSession++);
        // The tests only compare this address as text.
        co_return ProxySessionHandle{id, QStringLiteral("http://127.0.0.1:9/s/") + id + QStringLiteral("/rewritten.m3u8")};
    }
    QCoro::Task<> closeSession(QString sessionId) override {
        // Recorded before the refusal below, so a close that fails still counts as an attempt.
        closed.append(sessionId);
        if (unknownToEngine.contains(sessionId)) {
            throw TavroEngineException(QStringLiteral("failed to close session ") + sessionId, -1);
        }
        co_return;
    }
    // The methods below contain no co_await or co_return and so are not coroutines: an unexpected
    // call throws straight away, not when its task is awaited.
    QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter) override { throw std::logic_error("unused"); }
    QCoro::Task<PreparedStream> resolveSource(QString, QString, EngineJson) override { throw std::logic_error("unused"); }
    QCoro::Task<EngineJson> invokeSource(QString, EngineJson) override { throw std::logic_error("unused"); }
    QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest) override { throw std::logic_error("unused"); }
    QCoro::Task<QString> convertSubtitle(QByteArray) override { throw std::logic_error("unused"); }
    QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString) override { throw std::logic_error("unused"); }
    QCoro::Task<SyncAllResult> syncAll() override { throw std::logic_error("unused"); }
};

const QByteArray kMaster = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n";

// Members are built in this order and destroyed in reverse, so the engine and the app's log exist
// for as long as the service that uses them.
class StreamProxy : public ::testing::Test {
protected:
    FakeApp app;
    FixtureHttpServer server;
    std::shared_ptr<FakeEngineClient> engine = std::make_shared<FakeEngineClient>();
    StreamProxyService service{engine, app.container.log()};
    const TextMap headers{{QStringLiteral("Referer"), QStringLiteral("https://site.example/")}};

    // Runs a whole preparation to its end. The transform adds a mark, which shows whether the
    // engine got the changed text or the fetched one. A response has to be scripted first, because
    // the server writes nothing without one.
    PreparedPlayableStream prepare(std::optional<QString> sessionId = {}) {
        return testing::finish(service.prepareHlsStream(
            server.url(QStringLiteral("/master.m3u8")).toString(), headers,
            [](const QString &text) { return text + QStringLiteral("#transformed\n"); }, sessionId));
    }
};

TEST_F(StreamProxy, WithoutAnEngineTheStreamGoesToThePlayerUnchanged) {
    StreamProxyService plain(nullptr, app.container.log());
    bool transformed = false;
    // The transform only raises a flag, to show that it is not called when no engine can serve its
    // result.
    PreparedPlayableStream stream = testing::finish(plain.prepareHlsStream(
        QStringLiteral("https://cdn.example/m.m3u8"), headers, [&](const QString &t) { transformed = true; return t; }));
    EXPECT_EQ(stream.url, QStringLiteral("https://cdn.example/m.m3u8"));
    EXPECT_EQ(stream.headers, headers);
    EXPECT_EQ(stream.sessionId, std::nullopt);
    EXPECT_FALSE(stream.hasCloseCallback());
    EXPECT_FALSE(transformed);
    // With no session there is nothing to close, yet the stream still counts as disposed
    // afterwards.
    testing::finish(stream.dispose());
    EXPECT_TRUE(stream.disposed());
    EXPECT_TRUE(server.requests().isEmpty());
    // Asking for a playlist change without an engine is an unsupported operation, not an engine failure.
    try {
        // The expected error leaves the try block before ADD_FAILURE is reached. An error of
        // another type passes the catch and fails the test by itself.
        testing::finish(plain.updatePlaylistBody(QStringLiteral("#EXTM3U"), QStringLiteral("s")));
        ADD_FAILURE() << "no error";
    } catch (const UnsupportedOperationError &error) {
        EXPECT_STREQ(error.what(), "tavro_engine is not initialized on this platform");
    }
}

TEST_F(StreamProxy, FetchesTransformsAndServesThePlaylistThroughTheEngine) {
    server.respondWith(FixtureHttpServer::response(200, "application/vnd.apple.mpegurl", kMaster));
    const PreparedPlayableStream stream = prepare();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].startsWith("GET /master.m3u8 HTTP/1.1\r\n"));
    // The caller's headers go out with the playlist request too, not just to the player.
    EXPECT_TRUE(server.requests()[0].contains("\r\nReferer: https://site.example/\r\n"));
    ASSERT_EQ(engine->rewrites.size(), 1);
    // The engine gets the transformed text, while the request itself was for the original
    // playlist.
    EXPECT_EQ(engine->rewrites[0].body, QString::fromUtf8(kMaster) + QStringLiteral("#transformed\n"));
    EXPECT_EQ(engine->rewrites[0].sessionId, std::nullopt);
    EXPECT_EQ(stream.url, QStringLiteral("http://127.0.0.1:9/s/s1/rewritten.m3u8"));
    EXPECT_EQ(stream.headers, headers);
    // The id comes from the handle the engine returned, and the service records the same one as
    // open.
    EXPECT_EQ(stream.sessionId, QStringLiteral("s1"));
    EXPECT_EQ(service.openSessions(), QStringList{QStringLiteral("s1")});

    // An existing session keeps serving the stream; an empty id opens a new one.
    EXPECT_EQ(prepare(QStringLiteral("dec0")).sessionId, QStringLiteral("dec0"));
    EXPECT_EQ(engine->rewrites[1].sessionId, QStringLiteral("dec0"));
    // QString() is a set optional that holds an empty string. The service turns it into nullopt
    // before the engine sees it, as the next check shows. The number is s2 because dec0 used none.
    EXPECT_EQ(prepare(QString()).sessionId, QStringLiteral("s2"));
    EXPECT_EQ(engine->rewrites[2].sessionId, std::nullopt);
    // Sessions are listed in the order they were recorded, including the one named by the caller.
    EXPECT_EQ(service.openSessions(), (QStringList{QStringLiteral("s1"), QStringLiteral("dec0"), QStringLiteral("s2")}));
}

TEST_F(StreamProxy, AFailedFetchPropagatesAndRecordsNothing) {
    server.respondWith(FixtureHttpServer::response(404, "text/plain", "not found"));
    EXPECT_THROW(prepare(), std::runtime_error);
    // The fetch fails before the engine is asked, so no session exists that would need closing.
    EXPECT_TRUE(engine->rewrites.isEmpty());
    EXPECT_TRUE(service.openSessions().isEmpty());
    // A URL that is not HTTP is refused as an error here, while container detection answers such
    // URLs with unknown.
    EXPECT_THROW(testing::finish(service.prepareHlsStream(QStringLiteral("file:///etc/passwd"), {}, {})),
                 std::runtime_error);
}

TEST_F(StreamProxy, EverySessionIsClosedExactlyOnce) {
    server.respondWith(FixtureHttpServer::response(200, "application/vnd.apple.mpegurl", kMaster));
    PreparedPlayableStream first = prepare();
    // Copied before the first disposal, so the check below can tell shared state from a flag
    // copied at that moment.
    PreparedPlayableStream copy = first;
    const PreparedPlayableStream second = prepare();
    // The session behind this stream was not opened through the service. Adopting it records the
    // id, so that the service closes it along with its own.
    const PreparedPlayableStream adopted = service.adoptEngineSession(
        QStringLiteral("http://127.0.0.1:9/s/d/master.m3u8"), headers, QStringLiteral("d"));
    EXPECT_EQ(adopted.url, QStringLiteral("http://127.0.0.1:9/s/d/master.m3u8"));

    testing::finish(first.dispose());
    testing::finish(copy.dispose());  // a copy shares the disposal
    testing::finish(first.dispose());
    // Three disposals over two objects lead to one close.
    EXPECT_EQ(engine->closed, QStringList{QStringLiteral("s1")});
    EXPECT_TRUE(copy.disposed());

    // Closes what is still recorded, in the order it was recorded: s2, then d. s1 left the record
    // when its stream was disposed.
    testing::finish(service.dispose());
    EXPECT_EQ(engine->closed, (QStringList{QStringLiteral("s1"), QStringLiteral("s2"), QStringLiteral("d")}));
    testing::finish(PreparedPlayableStream(second).dispose());  // closed by the service already
    // A second disposal finds the record empty and does nothing, so the count stays at three.
    testing::finish(service.dispose());
    EXPECT_EQ(engine->closed.size(), 3);
    EXPECT_TRUE(service.openSessions().isEmpty());
}

TEST_F(StreamProxy, ACloseTheEngineRefusesIsLoggedOnceAndForgotten) {
    engine->unknownToEngine = {QStringLiteral("gone")};
    PreparedPlayableStream stream = service.adoptEngineSession(QStringLiteral("u"), {}, QStringLiteral("gone"));
    // finish() would rethrow an error, so this line also shows that a refused close does not reach
    // the caller.
    testing::finish(stream.dispose());
    // The explicit close goes to the engine even though the session is no longer recorded, which
    // gives the second log line and the second attempt.
    testing::finish(service.closeSessionQuietly(QStringLiteral("gone")));
    EXPECT_EQ(app.log->linesStartingWith(QStringLiteral("[stream_proxy] close session ")),
              (QStringList{QStringLiteral("[stream_proxy] close session gone failed: "
                                          "TavroEngineException(-1): failed to close session gone"),
                           QStringLiteral("[stream_proxy] close session gone failed: "
                                          "TavroEngineException(-1): failed to close session gone")}));
    // A refused close is dropped from the record as well, so disposing the service does not try it
    // again.
    EXPECT_TRUE(service.openSessions().isEmpty());
    testing::finish(service.dispose());
    EXPECT_EQ(engine->closed.size(), 2);  // once by the stream, once by the explicit quiet close
}

TEST_F(StreamProxy, UpdatePlaylistBodyReplacesTheSessionsPlaylist) {
    // Takes the same engine call as a preparation, but with the text given directly: nothing is
    // fetched, and no new session is opened because the id is set.
    testing::finish(service.updatePlaylistBody(QStringLiteral("#EXTM3U\n"), QStringLiteral("s9")));
    ASSERT_EQ(engine->rewrites.size(), 1);
    EXPECT_EQ(engine->rewrites[0].sessionId, QStringLiteral("s9"));
    // An MP4 has no playlist to rewrite, so its URL comes back unchanged and without a session,
    // even with an engine present.
    const auto mp4 = testing::finish(service.prepareMp4Stream(QStringLiteral("https://x/v.mp4"), headers));
    EXPECT_EQ(mp4.url, QStringLiteral("https://x/v.mp4"));
    EXPECT_EQ(mp4.sessionId, std::nullopt);
}

TEST_F(StreamProxy, AMasterPlaylistIsReadUpToTheBodyCapAndWithinItsTimeLimit) {
    // Over the cap: the download stops and nothing goes to the engine.
    server.respondWith(FixtureHttpServer::response(200, "application/vnd.apple.mpegurl",
                                                   QByteArray(StreamProxyService::kMaxPlaylistBytes + 1, '#')));
    // The body is one byte over the cap, so this also fixes the boundary from above. The message
    // has to quote the cap itself.
    try {
        prepare();
        ADD_FAILURE() << "an oversized playlist was accepted";
    } catch (const std::runtime_error &error) {
        EXPECT_TRUE(QByteArray(error.what()).contains("larger than 16777216 bytes")) << error.what();
    }
    EXPECT_TRUE(engine->rewrites.isEmpty());

    // A host that answers the head and then falls silent: the fetch ends at the limit.
    FixtureHttpServer silent;
    // Content-Length promises 100 bytes but only the 8 of the first line follow, and the
    // connection stays open. The client therefore keeps waiting for the other 92.
    silent.respondWith("HTTP/1.1 200 OK\r\nContent-Type: application/vnd.apple.mpegurl\r\nContent-Length: 100\r\n\r\n#EXTM3U\n");
    // This service gets the app's timers, which move only through app.time, so the test does not
    // wait in real time.
    StreamProxyService timed(engine, app.container.log(), &app.container.timers());
    // The task starts running at once and is kept, not finished, so that the clock can be moved
    // while the fetch is under way.
    auto preparing = timed.prepareHlsStream(silent.url(QStringLiteral("/m.m3u8")).toString(), headers, {});
    ASSERT_TRUE(silent.waitForRequests(1));
    // Gives the head and the first bytes time to reach the client before the clock moves. No
    // signal marks that moment, so a fixed number of short rounds is used.
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // One millisecond short of the limit the task must still be open; the next step reaches the
    // limit exactly.
    app.time->advance(StreamProxyService::kPlaylistTimeoutMs - 1);
    EXPECT_FALSE(preparing.isReady());
    app.time->advance(1);
    // finish() runs the event loop until the task has ended, then rethrows its error. The type is
    // checked because a time limit is reported differently from other failures.
    EXPECT_THROW(testing::finish(std::move(preparing)), TimeLimitError);
    EXPECT_TRUE(engine->rewrites.isEmpty());
}

TEST_F(StreamProxy, AServiceLetGoClosesTheSessionsItStillHolds) {
    server.respondWith(FixtureHttpServer::response(200, "application/vnd.apple.mpegurl", kMaster));
    // Held by pointer so that the test can destroy the service while the engine client lives on.
    auto owned = std::make_unique<StreamProxyService>(engine, app.container.log());
    PreparedPlayableStream disposed = owned->adoptEngineSession(QStringLiteral("u"), {}, QStringLiteral("a"));
    // The returned stream is dropped at once. That must not close b: if it did, b would come
    // before a in the list below.
    owned->adoptEngineSession(QStringLiteral("u"), {}, QStringLiteral("b"));
    testing::finish(disposed.dispose());
    owned.reset();
    // A destructor cannot await, so closes it has started get a pass of the event loop before the
    // result is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(engine->closed, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST(DetectStreamContainer, ContentTypeThenFirstChunk) {
    struct Case {
        QByteArray contentType;
        QByteArray body;
        StreamContainerFormat expected;
    };
    // The literal is split because a hex escape takes in every hex digit that follows, and the f
    // of ftyp is one. The length of 16 is given because the data contains zero bytes, at which a
    // plain C string would end.
    const QByteArray ftyp("\x00\x00\x00\x18" "ftypisom\x00\x00\x02\x00", 16);
    // A known playlist type decides without the body, as the first case shows, with letter case
    // and parameters ignored. Otherwise the first bytes decide: the octet-stream case is found by
    // its ftyp mark, and #EXTM3U is found behind two stray bytes. video/mp4 with an empty body
    // stays unknown, so that type alone is not enough.
    const std::vector<Case> cases = {
        {"application/vnd.apple.mpegurl", "not a playlist", StreamContainerFormat::hls},
        {"Audio/X-MPEGURL; charset=utf-8", "", StreamContainerFormat::hls},
        {"application/dash+xml", "", StreamContainerFormat::dash},
        {"application/octet-stream", ftyp, StreamContainerFormat::mp4},
        {"text/plain", "\xff\xfe#EXTM3U\n", StreamContainerFormat::hls},
        {"", "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\">", StreamContainerFormat::dash},
        {"text/html", "<html><body>502 Bad Gateway</body></html>", StreamContainerFormat::unknown},
        {"video/mp4", "", StreamContainerFormat::unknown},
    };
    for (const Case &c : cases) {
        // A new server for each case keeps the request count and the response apart from those of
        // other cases.
        FakeApp app;
        FixtureHttpServer server;
        server.respondWith(FixtureHttpServer::response(206, c.contentType, c.body));
        const auto format = testing::finish(detectStreamContainer(
            server.url(QStringLiteral("/v")).toString(), {{QStringLiteral("User-Agent"), QStringLiteral("T")}},
            app.container.timers()));
        // Compared as text so that a failure prints the names of the formats.
        EXPECT_EQ(toString(format), toString(c.expected)) << c.contentType.constData();
        ASSERT_EQ(server.requests().size(), 1);
        // Both ends of a byte range are included, so this asks for 1025 bytes.
        EXPECT_TRUE(server.requests()[0].contains("\r\nRange: bytes=0-1024\r\n"));
        EXPECT_TRUE(server.requests()[0].contains("\r\nUser-Agent: T\r\n"));
    }
}

TEST(DetectStreamContainer, AGivenRangeReplacesTheDefaultAndBadUrlsAreUnknown) {
    FakeApp app;
    FixtureHttpServer server;
    server.respondWith(FixtureHttpServer::response(200, "application/x-mpegurl", ""));
    // The detected format does not matter here, only the request that was sent.
    testing::finish(detectStreamContainer(server.url(QStringLiteral("/v")).toString(),
                                         {{QStringLiteral("Range"), QStringLiteral("bytes=5-9")}}, app.container.timers()));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(server.requests()[0].contains("\r\nRange: bytes=5-9\r\n"));
    // The given range replaces the default one; sending both would leave it to the server which
    // one counts.
    EXPECT_FALSE(server.requests()[0].contains("bytes=0-1024"));

    // An unsupported scheme, a text that is no URL and a port with no expected listener all end as
    // unknown. The caller gets an answer and no exception.
    for (const char *url : {"file:///etc/hosts", "not a url", "http://127.0.0.1:1/closed"}) {
        EXPECT_EQ(testing::finish(detectStreamContainer(QString::fromLatin1(url), {}, app.container.timers())),
                  StreamContainerFormat::unknown)
            << url;
    }
}

TEST(DetectStreamContainer, EachSilentPhaseEndsAfterSixSeconds) {
    struct Case {
        QByteArray response;  // what the server writes before falling silent
        const char *phase;
    };
    // The first case never answers, so the wait for the head runs out. The second sends a full
    // head that promises 100 bytes and then no body, so the wait for the first chunk runs out. Its
    // type names no playlist format, so the body is needed.
    const std::vector<Case> cases = {
        {QByteArray(), "response head"},
        {"HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nContent-Length: 100\r\n\r\n", "first chunk"},
    };
    for (const Case &c : cases) {
        FakeApp app;
        FixtureHttpServer server;
        server.respondWith(c.response);
        auto task = detectStreamContainer(server.url(QStringLiteral("/live")).toString(), {}, app.container.timers());
        ASSERT_TRUE(server.waitForRequests(1)) << c.phase;
        // Lets the client read the head in the second case, so that the clock moves during the
        // wait for the chunk and not during the wait for the head.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The clock has stood still since the start, so the phase under test has its full time
        // left. It must be open one millisecond before the limit and end at it.
        app.time->advance(kDetectionPhaseTimeoutMs - 1);
        EXPECT_FALSE(task.isReady()) << c.phase;
        app.time->advance(1);
        // Running out of time is an answer, not an error: finish() returns unknown here, where a
        // playlist fetch throws TimeLimitError.
        EXPECT_EQ(testing::finish(std::move(task)), StreamContainerFormat::unknown) << c.phase;
    }
}

TEST(StreamContainerFormatText, NamesItsMember) {
    // The text includes the type's name as well as the member's, so hls alone would not match.
    EXPECT_EQ(toString(StreamContainerFormat::hls), QStringLiteral("StreamContainerFormat.hls"));
    EXPECT_EQ(toString(StreamContainerFormat::unknown), QStringLiteral("StreamContainerFormat.unknown"));
}

} // namespace
} // namespace tavro::app
