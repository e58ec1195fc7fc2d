/*
 * Checks the IPTV path from playlist text to a playable source. Tests of the parser feed it text
 * directly; the service tests serve a playlist from a local HTTP server, run the fetch coroutine
 * against a fake clock and compare the channel list that comes back. The handler reads the
 * fixture's reply at request time, so a test changes what the next download sees by assigning it.
 * Because the service caches its list, a test must force a fetch or let the lifetime pass before a
 * new reply matters.
 */
#include "content/iptv_service.h"
#include "content/m3u_parser.h"
#include "content/testing/fake_engine_client.h"
#include "content/tests/printers.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"
#include "core/testing/fake_app.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeEngineClient;
using testing::FakeHttpServer;
using testing::RecordedRequest;

// Flattens each channel to one line so a whole list is compared at once, order included. An unset
// logo or channel number prints as "-", which keeps it apart from one set to empty text.
QStringList summary(const QList<IptvChannel> &channels) {
    QStringList out;
    for (const IptvChannel &c : channels) {
        QStringList headers;
        for (auto it = c.headers.begin(); it != c.headers.end(); ++it) headers.append(it.key() + "=" + it.value());
        out.append(c.id + " | " + c.name + " | " + c.streamUrl + " | " + c.group + " | " + c.logoUrl.value_or("-") +
                   " | " + c.channelNumber.value_or("-") + " | " + headers.join(","));
    }
    return out;
}

TEST(M3uParser, EntriesTakeTheirAttributesTitleAndOptions) {
    // Each entry stays pending from its #EXTINF line until an accepted stream address completes
    // it. The last address follows an already completed entry, so it yields no channel.
    const QString playlist =
        "\uFEFF#EXTM3U x-tvg-url=\"http://epg\"\r\n"
        "#EXTVLCOPT:http-user-agent=Before/1.0\n"  // nothing pending: ignored
        "#EXTINF:-1 tvg-id=\"chan-a\" tvg-logo=\" https://l/a.png \" group-title=\"News\" tvg-chno=\"7\",Channel One\r\n"
        "#EXTVLCOPT:http-user-agent= Agent/2.0 \n"
        "#EXTVLCOPT:HTTP-REFERRER=https://ref/\n"
        "#EXTVLCOPT:=nokey\n"
        "#EXTVLCOPT:network-caching=1000\n"
        "https://stream/a.m3u8\n"
        "\n"
        "#EXTINF:-1 tvg-name=\"Named\" group-title=\"\",\n"
        "rtmp://elsewhere/b\n"          // another scheme: skipped, the entry stays pending
        "#EXTGRP:ignored\n"
        "HTTP://upper/case\n"           // the scheme is matched as written
        "http://stream/b\n"
        "#EXTINF:-1 channel-id=\"cid\",First\n"
        "#EXTINF:-1 tvg-id=\"  \" a=\"1\" a=\"2\",Second, with comma\n"  // only the second entry counts
        "https://stream/c\n"
        "#EXTINF:-1,\n"
        "https://stream/d\n"
        "https://stream/orphan\n";
    EXPECT_EQ(summary(parseM3uPlaylist(playlist)),
              (QStringList{"chan-a | Channel One | https://stream/a.m3u8 | News | https://l/a.png | 7 | Referer=https://ref/,User-Agent=Agent/2.0",
                           "Named|http://stream/b | Named | http://stream/b | Uncategorized | - | - | ",
                           "with comma|https://stream/c | with comma | https://stream/c | Uncategorized | - | - | ",
                           "|https://stream/d |  | https://stream/d | Uncategorized | - | - | "}));
}

TEST(M3uParser, HostileInputIsReadWithoutFailing) {
    // Invalid UTF-8 turned into U+FFFD, unterminated quotes, a long run of key characters without "=", and
    // lines that are nothing but tags.
    const QString junk = QString::fromUtf8("#EXTINF:-1 tvg-id=\"\xff\xfe\" group-title=\"open,\xc3\n");
    QString playlist = junk + "https://ok/1\n#EXTINF:" + QString(200000, 'k') + "=\"x\",T\nhttps://ok/2\n";
    // A thousand entries without an address must add no channels, which is why the count below
    // stays at two.
    playlist += QString("#EXTINF:\n").repeated(1000);
    const auto channels = parseM3uPlaylist(playlist);
    ASSERT_EQ(channels.size(), 2);
    // The two invalid bytes became one replacement character each, and that text is used as the id
    // like any other.
    EXPECT_EQ(channels[0].id, QString(2, QChar(0xFFFD)));
    // The group's quote never closes, so the attribute does not count and the default group
    // applies.
    EXPECT_EQ(channels[0].group, "Uncategorized");
    EXPECT_EQ(channels[1].name, "T");
    EXPECT_TRUE(parseM3uPlaylist("").isEmpty());
    EXPECT_TRUE(parseM3uPlaylist("\n\r\n#EXTM3U\n").isEmpty());
}

class IptvServiceTest : public ::testing::Test {
protected:
    IptvServiceTest() {
        server.setHandler([this](const RecordedRequest &r) {
            // Any other path gets a 404, so a service that joined its base address wrongly would
            // fail in every test that downloads.
            return r.path == "/edge/iptv/playlist.m3u8" ? reply : FakeAction::json(404, "");
        });
    }

    std::unique_ptr<IptvService> make(std::shared_ptr<TavroEngineClient> engine) {
        return std::make_unique<IptvService>(factory, std::move(engine), *app.time, app.container.workers(),
                                             IptvServiceConfig{server.origin() + "/edge"}, app.container.log());
    }
    template <typename T>
    testing::Finished<T> run(QCoro::Task<T> task) {
        return testing::drive(std::move(task), *app.time, testing::retryingStep());
    }

    testing::FakeApp app;
    QNetworkAccessManager network;
    FakeHttpServer server;
    // Holds on to the network manager and the clock, so it is declared after both and destroyed
    // before them.
    ApiClientFactory factory{network, *app.time};
    FakeAction reply = FakeAction::json(200, "#EXTM3U\n#EXTINF:-1 tvg-id=\"one\",One\nhttps://s/1\n");
};

TEST_F(IptvServiceTest, TheListIsKeptForFifteenMinutesUnlessForced) {
    auto service = make(nullptr);
    EXPECT_EQ(summary(run(service->fetchChannels()).get()), (QStringList{"one | One | https://s/1 | Uncategorized | - | - | "}));
    const qint64 start = app.time->nowMs();
    // From here a download would give an empty list, so a size of 1 can come only from the cache.
    reply = FakeAction::json(200, "");
    // One millisecond short of the lifetime is still fresh. Reads do not need a request here,
    // however often they are repeated.
    app.time->setNowMs(start + IptvService::kCacheLifetimeMs - 1);
    for (int read = 0; read < 3; ++read) EXPECT_EQ(run(service->fetchChannels()).get().size(), 1) << "read " << read;
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(run(service->fetchChannels(true)).get().size(), 0);  // forced; an empty list is cached like any other
    EXPECT_EQ(server.requests().size(), 2);
    // The lifetime counts from the forced fetch, not the first one: the first list would have run
    // out by now.
    app.time->setNowMs(app.time->nowMs() + IptvService::kCacheLifetimeMs - 1);
    EXPECT_EQ(run(service->fetchChannels()).get().size(), 0);
    EXPECT_EQ(server.requests().size(), 2);
    // At an age of exactly the lifetime the list is stale, so this fetch makes the third request.
    app.time->setNowMs(app.time->nowMs() + 1);
    reply = FakeAction::json(200, "#EXTINF:-1,X\nhttps://s/x\n");
    EXPECT_EQ(run(service->fetchChannels()).get().size(), 1);
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(IptvServiceTest, DownloadFailuresReachTheCallerAndKeepTheCache) {
    auto service = make(nullptr);
    ASSERT_EQ(run(service->fetchChannels()).get().size(), 1);
    // A body over the client's 16 MiB limit ends the download instead of filling memory.
    const FakeAction huge = FakeAction::json(200, QByteArray(kMaxResponseBytes + 1024, '#'));
    // A bad status, a dropped connection, a body cut short and an oversized one must all surface
    // as the same exception type. The fetches are forced because a fresh cache would answer
    // without touching the server.
    for (const FakeAction &failure : {FakeAction::json(503, "busy"), FakeAction::close(), FakeAction::truncated(QByteArray(4096, '#')), huge}) {
        reply = failure;
        EXPECT_THROW(run(service->fetchChannels(true)).get(), HttpError);
    }
    // A download would now succeed with no channels, so the single channel below proves that the
    // failures did not clear the list.
    reply = FakeAction::json(200, "");
    EXPECT_EQ(run(service->fetchChannels()).get().size(), 1);  // still the first list
}

TEST_F(IptvServiceTest, TheEngineParsesWhenItCanAndTheOwnParserOtherwise) {
    auto engine = std::make_shared<FakeEngineClient>();
    QString seen;
    // The values differ from those in the served playlist, so the summary shows which parser
    // produced the channel.
    engine->onParseM3u = [&](const QString &text) {
        seen = text;
        IptvChannelDto dto;
        dto.id = "engine";
        dto.name = "E";
        dto.streamUrl = "https://e/1";
        dto.group = "Sport";
        dto.logoUrl = "https://e/logo";
        dto.headers = {{"Referer", "r"}};
        return QList<IptvChannelDto>{dto};
    };
    auto service = make(engine);
    EXPECT_EQ(summary(run(service->fetchChannels()).get()), (QStringList{"engine | E | https://e/1 | Sport | https://e/logo | - | Referer=r"}));
    EXPECT_TRUE(seen.contains("tvg-id=\"one\""));
    // The fallback writes a log line, so silence here means the engine's result was used directly.
    EXPECT_TRUE(app.log->linesStartingWith("[iptv] ").isEmpty());

    // The failing engine must not fail the fetch: the same downloaded text goes to the local
    // parser. Forcing is needed, since the engine's channel is still cached.
    engine->onParseM3u = [](const QString &) -> QList<IptvChannelDto> { throw TavroEngineException("bad playlist"); };
    EXPECT_EQ(summary(run(service->fetchChannels(true)).get()), (QStringList{"one | One | https://s/1 | Uncategorized | - | - | "}));
    EXPECT_EQ(app.log->linesStartingWith("[iptv] "),
              (QStringList{"[iptv] Engine M3U parse failed, falling back to local parser: TavroEngineException: bad playlist"}));
}

TEST_F(IptvServiceTest, AChannelPlaysFromOneSourceNamedAfterItsGroup) {
    IptvChannel channel;
    channel.id = "c";
    channel.streamUrl = "https://s/live.m3u8";
    channel.group = "Kids";
    channel.headers = {{"User-Agent", "VLC"}};
    const QList<PlaybackSource> sources = IptvService::buildPlaybackSources(channel);
    ASSERT_EQ(sources.size(), 1);
    EXPECT_EQ(sources[0].id, "Kids");
    EXPECT_EQ(sources[0].label, "Kids");
    EXPECT_EQ(sources[0].memoryKey(), "Kids");
    EXPECT_FALSE(sources[0].variants);
    // The argument leaves no trace in the result. Fields missing from the expected value keep
    // their defaults, so the comparison also shows that nothing beyond address and headers is set.
    const PlaybackResolveResult resolved = run(sources[0].resolve(42)).get();
    EXPECT_EQ(resolved, (PlaybackResolveResult{.url = "https://s/live.m3u8", .headers = {{"User-Agent", "VLC"}}}));
}

} // namespace
} // namespace tavro::app
