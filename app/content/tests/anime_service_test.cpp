/*
 * Drives the anime lookup service against scripted neighbours: engine answers come from hooks,
 * playlists from a local HTTP server with a path table, and time is faked. A test sets the hooks,
 * runs a service coroutine to its end through run(), then compares the result and often the
 * recorded engine calls, since the order of attempts matters as much as the outcome. Sources are
 * tried in turn, and one that throws or yields nothing usable gives way to the next. The last test
 * calls the playlist parser directly, without the fixture.
 */
#include "content/anime_service.h"
#include "content/testing/fake_engine_client.h"
#include "content/tests/printers.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>

#include <map>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeEngineClient;
using testing::FakeHttpServer;
using testing::FakeTime;
using testing::RecordedRequest;
using testing::source;

constexpr const char *kReferer = "https://anime.example/";

class AnimeServiceTest : public ::testing::Test {
protected:
    // Both hooks read the fixture's members at call time, so a test may add routes after
    // construction. A path without a route answers 404, which is how a failed fetch is played.
    AnimeServiceTest() {
        server.setHandler([this](const RecordedRequest &r) {
            const auto found = routes.find(r.path);
            return found == routes.end() ? FakeAction::json(404, "{}") : found->second;
        });
        engine->onListSources = [this](const ListSourcesFilter &filter) {
            return filter.kind == QStringLiteral("html") ? catalogues : videos;
        };
    }

    template <typename T>
    T run(QCoro::Task<T> task) {
        // The step lets fake time move on, so waits between HTTP retries cost no real time. get()
        // returns the value or rethrows what the coroutine threw, which the try blocks below
        // depend on.
        return testing::drive(std::move(task), time, testing::retryingStep()).get();
    }

    QStringList engineCalls(const QString &prefix) const { return engine->calls.filter(QRegularExpression("^" + prefix)); }

    // Members are built in this order: the factory takes the network manager and the clock, and
    // the service takes the factory and the engine, so it has to come after them.
    FakeTime time;
    QNetworkAccessManager network;
    FakeHttpServer server;
    ApiClientFactory factory{network, time};
    std::map<QString, FakeAction> routes;
    std::shared_ptr<FakeEngineClient> engine = std::make_shared<FakeEngineClient>();
    // List order differs from priority order: artemis stands before hestia but has 5 against 1.
    // zeus has no video source to pair with, and off_catalog is disabled although a video source
    // named off exists.
    QList<SourceDto> catalogues{source("zeus_catalog", "html", 0), source("artemis_catalog", "html", 5),
                                source("hestia_catalog", "html", 1), source("off_catalog", "html", 0, false)};
    QList<SourceDto> videos{source("artemis", "video"), source("hestia", "video"), source("off", "video")};
    HiAnimeService service{factory, engine, {.animeDefaultReferer = kReferer}};
};

QStringList pairIds(const QList<HiAnimeService::SourcePair> &pairs) {
    QStringList out;
    for (const auto &[catalogue, video] : pairs) out.append(catalogue.id + "+" + video.id);
    return out;
}

TEST_F(AnimeServiceTest, CataloguesPairWithTheirVideoSourcesRegisteredFirst) {
    // By priority; a catalogue without a video source and a disabled one are left out.
    EXPECT_EQ(pairIds(run(service.pairedSources("a1"))), (QStringList{"hestia_catalog+hestia", "artemis_catalog+artemis"}));
    // Registration outranks priority, so artemis moves ahead of hestia, but for the id a1 alone.
    // hestia stays in the list as the fallback.
    service.registerCatalogMatch("a1", "artemis_catalog", "Frieren");
    EXPECT_EQ(pairIds(run(service.pairedSources("a1"))), (QStringList{"artemis_catalog+artemis", "hestia_catalog+hestia"}));
    EXPECT_EQ(pairIds(run(service.pairedSources("other"))), (QStringList{"hestia_catalog+hestia", "artemis_catalog+artemis"}));

    engine->onListSources = [](const ListSourcesFilter &) -> QList<SourceDto> { throw TavroEngineException("down"); };
    EXPECT_TRUE(run(service.pairedSources("a1")).isEmpty());
}

// Follows one stream request over two pairs. artemis_catalog owns the id a-7, so its video source
// is asked with it directly and fails; hestia_catalog knows the show under another id, which is
// first searched by title and then sent as the text "4242".
TEST_F(AnimeServiceTest, OtherCataloguesFindTheirOwnIdByTheRegisteredTitle) {
    service.registerCatalogMatch("a-7", "artemis_catalog", "Frieren");
    service.registerCatalogMatch("a-7", "artemis_catalog", "");  // keeps the title
    service.registerCatalogMatch("", "hestia_catalog", "Other");  // ignored
    engine->onInvoke = [](const QString &sourceId, const EngineJson &params) -> EngineJson {
        if (sourceId == "hestia_catalog" && params["mode"] == "searchBestMatch") return {{"id", 4242}};
        throw TavroEngineException("unexpected");
    };
    engine->onResolve = [](const QString &sourceId, const EngineJson &) -> PreparedStream {
        if (sourceId == "artemis") throw TavroEngineException("artemis down");
        return {.sourceId = sourceId, .url = "https://cdn.example/h.mp4", .headers = {{"User-Agent", "UA/1"}}, .sessionId = "s1"};
    };
    const HiAnimeStreamResult stream = run(service.getStream("a-7", "3", "dub"));
    EXPECT_EQ(engineCalls("resolve"),
              (QStringList{R"(resolve artemis anime {"animeId":"a-7","episodeNumber":"3","mode":"dub"})",
                           R"(resolve hestia anime {"animeId":"4242","episodeNumber":"3","mode":"dub"})"}));
    EXPECT_EQ(engineCalls("invoke"), (QStringList{R"(invoke hestia_catalog {"mode":"searchBestMatch","title":"Frieren"})"}));
    EXPECT_EQ(stream.url, "https://cdn.example/h.mp4");
    EXPECT_EQ(stream.referer, kReferer);  // the stream named none
    EXPECT_EQ(stream.userAgent, "UA/1");
    EXPECT_EQ(stream.sessionId, "s1");
    EXPECT_EQ(stream.headers(), (TextMap{{"Referer", kReferer}, {"User-Agent", "UA/1"}}));

    // A search that finds nothing skips that catalogue: no pair is left.
    engine->onInvoke = [](const QString &, const EngineJson &) -> EngineJson { return {{"id", nullptr}}; };
    engine->calls.clear();
    try {
        // The 4242 found before does not carry over: hestia's search now gives null, so that pair
        // is left out, while artemis still throws. With both used up, the error names the anime
        // and the episode.
        run(service.getStream("a-7", "4"));
        FAIL() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "No playable stream found for a-7 episode 4");
    }
    EXPECT_EQ(engineCalls("resolve hestia").size(), 0);
}

TEST_F(AnimeServiceTest, EpisodesFromTheFirstCatalogueThatAnswersAreCached) {
    engine->onInvoke = [](const QString &sourceId, const EngineJson &params) -> EngineJson {
        EXPECT_EQ(params["mode"], "fetchEpisodes");
        if (sourceId == "zeus_catalog") throw TavroEngineException("zeus down");
        if (sourceId == "hestia_catalog") return EngineJson::array({EngineJson::object()});  // nothing usable
        return EngineJson::parse(R"([{"id":"e1","number":1},{"episodeSlug":"slug-2","number":"2"},{"number":3},
                                      {"id":"no-number"},{"id":"","number":5},"text",{"id":7.5,"number":6}])");
    };
    // Four of the seven entries remain. The id comes from id, else episodeSlug, else the number
    // itself, as with 3. An entry without a number, or one that is not an object, is dropped
    // without failing the rest.
    const QList<HiAnimeEpisode> expected{{"e1", "1"}, {"slug-2", "2"}, {"3", "3"}, {"7.5", "6"}};
    EXPECT_EQ(run(service.getEpisodes("x")), expected);
    // Unpaired catalogues are asked too, in priority order; the anime id goes out unchanged.
    EXPECT_EQ(engineCalls("invoke"), (QStringList{R"(invoke zeus_catalog {"mode":"fetchEpisodes","animeId":"x"})",
                                                  R"(invoke hestia_catalog {"mode":"fetchEpisodes","animeId":"x"})",
                                                  R"(invoke artemis_catalog {"mode":"fetchEpisodes","animeId":"x"})"}));
    engine->calls.clear();
    EXPECT_EQ(run(service.getEpisodes("x")), expected);
    // Not even the source listing is repeated for a cached anime id.
    EXPECT_TRUE(engine->calls.isEmpty());
}

TEST_F(AnimeServiceTest, EmptyEpisodeListsAreNotCached) {
    engine->onInvoke = [](const QString &, const EngineJson &) -> EngineJson { return EngineJson::array(); };
    EXPECT_TRUE(run(service.getEpisodes("y")).isEmpty());
    engine->onInvoke = [](const QString &, const EngineJson &) -> EngineJson { return EngineJson::parse(R"([{"id":"a","number":1}])"); };
    EXPECT_EQ(run(service.getEpisodes("y")).size(), 1);
}

// Two rounds over the same anime. In the first no pair yields a rendition, so the service resolves
// a plain stream and returns it as a list of one; in the second artemis delivers and nothing is
// resolved.
TEST_F(AnimeServiceTest, VariantsFromTheFirstPairWithPlayableRenditions) {
    engine->onInvoke = [](const QString &sourceId, const EngineJson &params) -> EngineJson {
        EXPECT_EQ(params["mode"], "variants");
        if (sourceId == "hestia") return EngineJson::parse(R"([{"height":720},{"url":""}])");  // no url: next pair
        return EngineJson::parse(R"([{"url":"https://cdn.example/720.m3u8","headers":{"Referer":"r","X":null,"N":5},
            "height":720.9,"declaredBandwidthBps":2000000,"malId":"ignored-not","subtitlesUrl":"s.vtt"}])");
    };
    // "malId" as text fails artemis' reply as a whole: with no pair left, the stream path is taken.
    engine->onResolve = [](const QString &, const EngineJson &) -> PreparedStream { return {.url = "https://cdn.example/direct.mp4"}; };
    QList<StreamVariant> variants = run(service.getStreamVariants("z", "1", "sub"));
    ASSERT_EQ(variants.size(), 1);
    EXPECT_EQ(variants[0].url, "https://cdn.example/direct.mp4");
    EXPECT_EQ(variants[0].sourceId, "");
    EXPECT_EQ(variants[0].headers, (TextMap{{"Referer", kReferer}, {"User-Agent", HiAnimeService::kUserAgent}}));

    engine->onInvoke = [](const QString &sourceId, const EngineJson &) -> EngineJson {
        if (sourceId == "hestia") return EngineJson::parse(R"([{"height":720}])");
        return EngineJson::parse(R"([{"url":"https://cdn.example/720.m3u8","headers":{"Referer":"r","X":null,"N":5},
            "height":720.9,"declaredBandwidthBps":2000000,"malId":31,"subtitlesUrl":"s.vtt","proxyDecoderId":"d",
            "sessionId":"abc"},{"url":"https://cdn.example/1080.m3u8"}])");
    };
    engine->calls.clear();
    variants = run(service.getStreamVariants("z", "1", "dub"));
    ASSERT_EQ(variants.size(), 2);
    EXPECT_EQ(engineCalls("invoke").first(), R"(invoke hestia {"mode":"variants","audioMode":"dub","animeId":"z","episodeNumber":"1"})");
    EXPECT_EQ(variants[0].sourceId, "artemis");
    EXPECT_EQ(variants[0].label, "ARTEMIS");
    // Header values that are not text are converted, so null becomes "null" and 5 becomes "5".
    EXPECT_EQ(variants[0].headers, (TextMap{{"Referer", "r"}, {"X", "null"}, {"N", "5"}}));
    // 720.9 is cut to 720, not rounded to 721.
    EXPECT_EQ(variants[0].height, 720);
    EXPECT_EQ(variants[0].declaredBandwidthBps, 2000000);
    EXPECT_EQ(variants[0].malId, 31);
    EXPECT_EQ(variants[0].subtitlesUrl, "s.vtt");
    EXPECT_EQ(variants[0].proxyDecoderId, "d");
    EXPECT_EQ(variants[0].sessionId, "abc");
    EXPECT_EQ(variants[1].height, std::nullopt);
    EXPECT_TRUE(engineCalls("resolve").isEmpty());
}

TEST_F(AnimeServiceTest, AResolvedMasterPlaylistIsSplitIntoItsRenditions) {
    engine->onInvoke = [](const QString &, const EngineJson &) -> EngineJson { throw TavroEngineException("no variants"); };
    // AVERAGE-BANDWIDTH stands before BANDWIDTH and must not be read in its place, so 800000 is
    // expected and not 1. The first URI is relative to /hls/; the second follows a blank line and
    // has spaces round it.
    routes["/hls/master.m3u8"] = FakeAction::json(
        200, "#EXTM3U\n#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=1,BANDWIDTH=800000,RESOLUTION=640x360\nlow/index.m3u8\n"
             "#EXT-X-STREAM-INF:BANDWIDTH=3000000,RESOLUTION=1920x1080\n\n  https://other.example/hi.m3u8 \n");
    routes["/hls/blocked.M3U8"] = FakeAction::json(200, "<title>Just a moment...</title>");
    routes["/hls/empty.m3u8"] = FakeAction::json(200, "");
    QString url = server.origin() + "/hls/master.m3u8";
    // Captures url by reference, so the loop below switches playlists by assigning to it.
    engine->onResolve = [&](const QString &, const EngineJson &) -> PreparedStream {
        return {.url = url, .headers = {{"Referer", "https://ref.example/"}}, .sessionId = "sess"};
    };
    QList<StreamVariant> variants = run(service.getStreamVariants("m", "2", "sub"));
    ASSERT_EQ(variants.size(), 2);
    // A Referer named by the stream is kept and the missing User-Agent filled in. The playlist
    // request and the renditions both carry these headers.
    const TextMap headers{{"Referer", "https://ref.example/"}, {"User-Agent", HiAnimeService::kUserAgent}};
    EXPECT_EQ(variants[0].url, server.origin() + "/hls/low/index.m3u8");
    EXPECT_EQ(variants[0].height, 360);
    EXPECT_EQ(variants[0].declaredBandwidthBps, 800000);
    EXPECT_EQ(variants[0].headers, headers);
    EXPECT_EQ(variants[1].url, "https://other.example/hi.m3u8");
    EXPECT_EQ(variants[1].height, 1080);
    EXPECT_EQ(server.requests().last().header("Referer"), "https://ref.example/");
    EXPECT_EQ(server.requests().last().header("User-Agent"), HiAnimeService::kUserAgent);

    // A bot-protection page, an empty body or a failed fetch: the resolved stream itself.
    for (const char *path : {"/hls/blocked.M3U8", "/hls/empty.m3u8", "/hls/missing.m3u8"}) {
        url = server.origin() + path;
        variants = run(service.getStreamVariants("m", "2", "sub"));
        ASSERT_EQ(variants.size(), 1) << path;
        EXPECT_EQ(variants[0].url, url);
        EXPECT_EQ(variants[0].sessionId, "sess");
        EXPECT_EQ(variants[0].headers, headers);
    }
    // Nothing resolves: no variants at all.
    engine->onResolve = [](const QString &, const EngineJson &) -> PreparedStream { return {.url = ""}; };
    EXPECT_TRUE(run(service.getStreamVariants("m", "2", "sub")).isEmpty());
}

// A null engine is accepted: the list lookups come back empty, while getStream, which has no empty
// result to give, throws. Its text differs from the one for pairs that were tried and failed.
TEST_F(AnimeServiceTest, WithoutAnEngineLookupsAreEmptyAndStreamsFail) {
    HiAnimeService bare{factory, nullptr, {.animeDefaultReferer = kReferer}};
    EXPECT_TRUE(run(bare.getEpisodes("q")).isEmpty());
    EXPECT_TRUE(run(bare.getStreamVariants("q", "1", "sub")).isEmpty());
    try {
        run(bare.getStream("q", "1"));
        FAIL() << "no error";
    } catch (const std::runtime_error &error) {
        EXPECT_STREQ(error.what(), "No episodes found for q");
    }
}

// Four stream tags go in and two renditions come out: one tag is followed by another tag and one
// ends the text, so neither has a URI. RESOLUTION=bad costs the height only, not the rendition.
TEST(MasterPlaylist, RenditionsInOrderWithTheirAttributes) {
    const QString body = "#EXTM3U\r\n#EXT-X-STREAM-INF:PROGRAM-ID=1, BANDWIDTH=500,RESOLUTION=426x240\r\n240.m3u8\r\n"
                         "#EXT-X-STREAM-INF:BANDWIDTH=900\n#EXT-X-MEDIA:TYPE=AUDIO\n"  // a tag where the URI should be
                         "#EXT-X-STREAM-INF:RESOLUTION=bad\n/abs/480.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=1";
    // URIs resolve against the playlist's own address without its query: 240.m3u8 lands under /a/,
    // and /abs/480.m3u8 replaces the whole path.
    const auto variants = parseMasterVariants("https://h.example/a/master.m3u8?t=1", body, {{"K", "V"}});
    ASSERT_EQ(variants.size(), 2);
    EXPECT_EQ(variants[0].url, "https://h.example/a/240.m3u8");
    EXPECT_EQ(variants[0].height, 240);
    EXPECT_EQ(variants[0].declaredBandwidthBps, 500);
    EXPECT_EQ(variants[0].headers, (TextMap{{"K", "V"}}));
    EXPECT_EQ(variants[1].url, "https://h.example/abs/480.m3u8");
    EXPECT_EQ(variants[1].height, std::nullopt);
    EXPECT_EQ(variants[1].declaredBandwidthBps, std::nullopt);
    // The rank is not the position in the list: the second rendition still has 0.
    EXPECT_EQ(variants[1].priorityRank, 0);
}

} // namespace
} // namespace tavro::app
