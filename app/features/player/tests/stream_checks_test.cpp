// Stream variants and the playlist checks: reading a master playlist, the probing order, runtime
// plausibility, and the playlist duration against a loopback server (two fetches at most, 6 s each on
// fake time).

#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"
#include "core/testing/fake_app.h"
#include "features/player/playback/stream_checks.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTest>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeHttpServer;

TEST(MasterVariants, TagsResolutionAndBandwidthAsTheRulesSay) {
    const QString body =
        "#EXTM3U\r\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"audio.m3u8\"\r\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=9,URI=\"iframe.m3u8\"\r\n"
        "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=500000,BANDWIDTH=800000,RESOLUTION=1920x1080\r\n"
        "\r\n"
        "hd/index.m3u8\r\n"
        "#ext-x-stream-inf:BANDWIDTH=1\r\n"  // the tag is case-sensitive
        "lower.m3u8\r\n"
        "#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=300000\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=200000\r\n"  // the entry above is skipped, this one is read
        "https://cdn.example/abs.m3u8\r\n"
        "#EXT-X-STREAM-INF:RESOLUTION=1x99999999999999999999\r\n"
        "big.m3u8\r\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=5\r\n"
        "\n\n";  // no URI before the end
    const TextMap headers{{"Referer", "https://site.example/"}};
    const QList<StreamVariant> variants = parseMasterVariants("https://h.example/v/master.m3u8?t=1", body, headers);
    ASSERT_EQ(variants.size(), 3);
    EXPECT_EQ(variants[0].url, "https://h.example/v/hd/index.m3u8");
    EXPECT_EQ(variants[0].height, 1080);
    EXPECT_EQ(variants[0].declaredBandwidthBps, 800000);  // never the average
    EXPECT_EQ(variants[0].headers, headers);
    EXPECT_EQ(variants[0].sourceId, "");
    EXPECT_EQ(variants[0].priorityRank, 0);
    EXPECT_EQ(variants[1].url, "https://cdn.example/abs.m3u8");
    EXPECT_EQ(variants[1].declaredBandwidthBps, 200000);
    EXPECT_FALSE(variants[1].height);
    EXPECT_EQ(variants[2].url, "https://h.example/v/big.m3u8");
    EXPECT_FALSE(variants[2].height);  // does not fit 64 bits
    EXPECT_FALSE(variants[2].declaredBandwidthBps);

    // LF and CRLF read alike.
    QString lf = body;
    lf.replace("\r\n", "\n");
    EXPECT_EQ(parseMasterVariants("https://h.example/v/master.m3u8?t=1", lf, headers), variants);
}

TEST(MasterVariants, ARaceWinRewritesUrlAndSessionAndTheTextFormNamesTheHeight) {
    StreamVariant v;
    v.sourceId = "dezo";
    v.url = "https://a.example/1.m3u8";
    v.height = 720;
    v.sessionId = "s1";
    const StreamVariant kept = v.copyWith("http://127.0.0.1:9/s/x/master.m3u8");
    EXPECT_EQ(kept.url, "http://127.0.0.1:9/s/x/master.m3u8");
    EXPECT_EQ(kept.sessionId, "s1");
    EXPECT_EQ(v.copyWith("u", QStringLiteral("s2")).sessionId, "s2");
    EXPECT_EQ(v.toString(), "StreamVariant(dezo, 720p, https://a.example/1.m3u8)");
    v.height.reset();
    EXPECT_EQ(v.toString(), "StreamVariant(dezo, ?p, https://a.example/1.m3u8)");
}

StreamVariant variant(const QString &url, std::optional<qint64> height, qint64 rank) {
    StreamVariant v;
    v.url = url;
    v.height = height;
    v.priorityRank = rank;
    return v;
}

TEST(ProbingOrder, PreferredHeightThenNearestAboveThenNearestBelowThenUnknown) {
    const QList<StreamVariant> input = {
        variant("a480", 480, 0),  variant("b2160", 2160, 0), variant("c720", 720, 1), variant("d?", std::nullopt, 0),
        variant("e1080", 1080, 2), variant("f1440", 1440, 0), variant("g1080", 1080, 1),
        variant("a480", 1080, 0),  // the same URL again: dropped, whatever its height
    };
    QStringList order;
    for (const auto &v : prioritizeVariantsForProbing(input, 1080)) order.append(v.url);
    EXPECT_EQ(order, (QStringList{"g1080", "e1080", "f1440", "b2160", "c720", "a480", "d?"}));
    EXPECT_EQ(input.size(), 8);  // the input is left as it was

    QStringList low;
    for (const auto &v : prioritizeVariantsForProbing(input, 480)) low.append(v.url);
    EXPECT_EQ(low, (QStringList{"a480", "c720", "g1080", "e1080", "f1440", "b2160", "d?"}));
}

TEST(RuntimeCheck, EightMinutesUpTo53MinutesAndFifteenPercentBeyond) {
    const std::tuple<int, double, bool> cases[] = {
        {0, 99999, true},          {-5, 1, true},
        {45, 52 * 60, true},       {45, 54 * 60, false},   {45, 37 * 60, true}, {45, 36.9 * 60, false},
        {100, 115 * 60, true},     {100, 116 * 60, false}, {100, 85 * 60, true},
        {120, 102 * 60, true},     {120, 138 * 60, true},  {120, 138 * 60 + 1, false},
    };
    for (const auto &[minutes, seconds, match] : cases) EXPECT_EQ(runtimeMatchesStream(minutes, seconds), match) << minutes << " " << seconds;
}

class PlaylistDurationTest : public ::testing::Test {
protected:
    std::optional<double> durationOf(const QString &path) {
        auto finished = testing::drive(hlsPlaylistDurationSeconds(server.origin() + path, {{"Referer", "https://r.example/"}}, client),
                                       *app.time, [] { return 0; });
        EXPECT_TRUE(finished.done);
        return finished.done && !finished.error ? finished.value.value_or(std::nullopt) : std::optional<double>(-1);
    }

    testing::FakeApp app;
    QNetworkAccessManager network;
    std::shared_ptr<ApiClient> client = makeStreamProbeClient(network, *app.time);
    FakeHttpServer server;
};

TEST_F(PlaylistDurationTest, MediaPlaylistsAddUpAndMasterPlaylistsAreFollowedOnce) {
    server.setHandler([](const testing::RecordedRequest &request) {
        const QString p = request.path;
        if (p == "/media.m3u8") return FakeAction::json(200, "#EXTM3U\n#EXTINF:10,\na.ts\n#EXTINF:10.0,\nb.ts\n#EXTINF:4.5,\nc.ts\n");
        if (p == "/empty.m3u8") return FakeAction::json(200, "#EXTM3U\n#EXT-X-ENDLIST\n");
        if (p == "/bad.m3u8") return FakeAction::json(200, "#EXTINF:1.2.3,\na.ts\n");
        if (p == "/master.m3u8")
            return FakeAction::json(200, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n# comment\n\nsub/media.m3u8\n"
                                         "#EXT-X-STREAM-INF:BANDWIDTH=2\nother.m3u8\n");
        if (p == "/sub/media.m3u8") return FakeAction::json(200, "#EXTINF:60,\nx.ts\n#EXTINF:30,\ny.ts\n");
        if (p == "/nested.m3u8") return FakeAction::json(200, "#EXT-X-STREAM-INF:BANDWIDTH=1\nmaster.m3u8\n");
        if (p == "/nouri.m3u8") return FakeAction::json(200, "#EXT-X-STREAM-INF:BANDWIDTH=1\n#EXT-X-ENDLIST\n");
        return FakeAction::json(404, "");
    });
    EXPECT_EQ(durationOf("/media.m3u8"), 24.5);
    EXPECT_EQ(server.requests().back().header("Referer"), "https://r.example/");
    EXPECT_EQ(durationOf("/empty.m3u8"), std::nullopt);
    EXPECT_EQ(durationOf("/bad.m3u8"), std::nullopt);
    EXPECT_EQ(durationOf("/missing.m3u8"), std::nullopt);  // a 404
    EXPECT_EQ(durationOf("/nouri.m3u8"), std::nullopt);

    server.clearRequests();
    EXPECT_EQ(durationOf("/master.m3u8"), 90.0);
    ASSERT_EQ(server.requests().size(), 2);  // the first variant only
    EXPECT_EQ(server.requests()[1].path, "/sub/media.m3u8");

    server.clearRequests();
    EXPECT_EQ(durationOf("/nested.m3u8"), std::nullopt);  // a master behind a master
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(PlaylistDurationTest, ASilentServerGetsSixSecondsOfFakeTime) {
    server.setHandler([](const testing::RecordedRequest &) { return FakeAction::silent(); });
    auto out = std::make_shared<testing::Finished<std::optional<double>>>();
    auto running = testing::captureInto(hlsPlaylistDurationSeconds(server.origin() + "/slow.m3u8", {}, client), out);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests().isEmpty(); }, 10000));
    QCoreApplication::processEvents();
    app.time->advance(kPlaylistFetchTimeoutMs - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(out->done);
    app.time->advance(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return out->done; }, 10000));
    EXPECT_EQ(out->get(), std::nullopt);
    EXPECT_EQ(server.requests().size(), 1);  // no retry
}

} // namespace
} // namespace tavro::app
