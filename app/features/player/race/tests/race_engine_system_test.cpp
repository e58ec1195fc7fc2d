// The race end to end with the real engine library, inside the test network namespace: a signed
// catalogue of three WebAssembly sources (the world's resolver module, the world's vault decoder),
// built into playback sources by the real source builders, raced by StreamSelector on a real clock.
// The sources' API answers each with one vault stream; the streams stand on three hosts: one that
// serves at once, one that trickles, and one that takes the connection and never answers. The race
// must hand back the fast source's stream within the speed's budget, and only that stream's proxy
// session may outlive it.
#include "core/app_container.h"
#include "features/player/playback/playback_context.h"
#include "features/player/playback/source_builders.h"
#include "features/player/race/stream_selector.h"
#include "fixture.hpp"
#include "signer.hpp"
#include "tavro/test_net/fixture_server.hpp"
#include "tavro_engine/tavro_engine.h"
#include "tavro_engine/tests/finish_task.h"
#include "tavro_ffi.h"
#include "world_vault.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tavro::app {
namespace {

namespace fs = std::filesystem;
namespace testkit = ota::testkit;
namespace test_net = tavro::test_net;
using Json = base::Json;

std::string readBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The vault's playlists and key go out masked, as only the vault decoder reads them.
std::string masked(std::string bytes) {
    static constexpr std::string_view kMask = WORLD_VAULT_MASK;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ kMask[i % kMask.size()]);
    return bytes;
}

// A vault stream host: the world's vault clip under /vault/, paced when `bytesPer100Ms` is set.
test_net::Handler vaultFiles(std::size_t bytesPer100Ms = 0) {
    return [bytesPer100Ms](const test_net::FixtureRequest &request) {
        const std::string name = request.path.substr(request.path.rfind('/') + 1);
        const fs::path file = fs::path(TAVRO_WORLD_MEDIA_DIR) / "vault" / name;
        if (name.empty() || !fs::is_regular_file(file)) return test_net::FixtureResponse{.status = 404};
        std::string body = readBytes(file);
        const bool secret = name.ends_with(".m3u8") || name == "key.bin";
        test_net::FixtureResponse response{.status = 200,
                                           .headers = {{"Content-Type", "application/octet-stream"}},
                                           .body = secret ? masked(std::move(body)) : std::move(body)};
        if (bytesPer100Ms != 0) {
            response.pace_bytes = bytesPer100Ms;
            response.pace_every = std::chrono::milliseconds(100);
        }
        return response;
    };
}

struct CatalogueSource {
    const char *id;
    const char *displayName;
    int priority;
    const char *streamHost;
};

// Listed hole first and fast last: the probe order favours the hole, so only a real measurement lets
// the fast source win.
constexpr CatalogueSource kSources[] = {
    {"void", "Void", 10, "hole.race.test"},
    {"sluggish", "Sluggish", 20, "slow.race.test"},
    {"swift", "Swift", 30, "fast.race.test"},
};

// Writes the signed "vod" catalogue into <bundled>/vod/, signed with the key this build's engine pins.
void writeCatalogue(const fs::path &bundled) {
    const fs::path plugins = TAVRO_WORLD_PLUGIN_DIR;
    Json manifest = {{"schemaVersion", 2},
                     {"domain", "vod"},
                     {"manifestRevision", 7},
                     {"publishedAt", "2026-01-20T00:00:00Z"},
                     {"keyId", TAVRO_CATALOGUE_KEY_ID},
                     {"decoders", Json::object()},
                     {"resolvers", Json::object()}};
    auto add = [&](const char *folder, const std::string &bytes) {
        const std::string sha = testkit::sha256_hex(bytes);
        const std::string file = std::string(folder) + "/" + sha + ".wasm";
        testkit::write_file(bundled / "vod" / file, bytes);
        return std::pair(file, sha);
    };
    const auto [decoder, decoderSha] = add("decoders", readBytes(plugins / "world_decoder.wasm"));
    manifest["decoders"]["world-vault"] = {{"version", "1.0.0"}, {"file", decoder}, {"sha256", decoderSha}};
    const auto [resolver, resolverSha] = add("modules", readBytes(plugins / "world_resolver.wasm"));
    for (const CatalogueSource &s : kSources) {
        manifest["resolvers"][s.id] = {{"kind", "video"},
                                       {"runtime", "wasm"},
                                       {"version", "1.0.0"},
                                       {"displayName", s.displayName},
                                       {"description", "A race test source"},
                                       {"mediaTypes", {"movie"}},
                                       {"priority", s.priority},
                                       {"enabled", true},
                                       {"file", resolver},
                                       {"sha256", resolverSha},
                                       {"config", {{"api", std::string("https://api.race.test/api/") + s.id}}},
                                       {"requiredDecoder", "world-vault"}};
    }
    const auto key = testkit::TestKey::from_pem_file(TAVRO_CATALOGUE_KEY_FILE);
    testkit::write_file(bundled / "vod" / "manifest.json",
                        testkit::sign_manifest(key, TAVRO_CATALOGUE_KEY_ID, base::write_json(manifest)));
}

Json engineStats() {
    char *reply = tavro_engine_stats();
    Json stats = base::parse_json(reply ? reply : "{}").value_or(Json::object());
    tavro_engine_free_string(reply);
    return stats;
}

class RaceWithTheRealEngine : public ::testing::Test {
protected:
    void SetUp() override {
        const char *pki = std::getenv("TAVRO_TEST_PKI_DIR");
        ASSERT_NE(pki, nullptr) << "run inside the test network namespace";
        const auto leaf = test_net::TestPki::load(pki).leaf();
        api = std::make_unique<test_net::FixtureServer>(leaf, std::vector<test_net::ListenAddress>{{"2001:2::70", 443}}, 2);
        fast = std::make_unique<test_net::FixtureServer>(leaf, std::vector<test_net::ListenAddress>{{"2001:2::71", 443}}, 4);
        slow = std::make_unique<test_net::FixtureServer>(leaf, std::vector<test_net::ListenAddress>{{"2001:2::72", 443}}, 4);
        hole = std::make_unique<test_net::FixtureServer>(leaf, std::vector<test_net::ListenAddress>{{"2001:2::73", 443}}, 4);
        for (const CatalogueSource &s : kSources) {
            // The world's resolver posts the call's parameters here and returns the answer as is.
            const Json variants = Json::array({{{"url", std::string("https://") + s.streamHost + "/vault/master.m3u8"},
                                                {"height", 240},
                                                {"proxyDecoderId", "world-vault"}}});
            const Json resolved = {{"url", std::string("https://") + s.streamHost + "/vault/master.m3u8"}};
            const bool slowHost = std::string_view(s.id) == "sluggish";
            api->route(std::string("/api/") + s.id, [=, only = slowResolvesOnly](const test_net::FixtureRequest &request) {
                const bool asksVariants = request.body.find(R"("mode":"variants")") != std::string::npos;
                if (asksVariants && slowHost && only->load()) return test_net::FixtureResponse{.status = 500};
                return test_net::FixtureResponse{.status = 200,
                                                 .headers = {{"Content-Type", "application/json"}},
                                                 .body = (asksVariants ? variants : resolved).dump()};
            });
        }
        fast->route("/vault/*", vaultFiles());
        slow->route("/vault/*", vaultFiles(2048));  // about 20 KB/s
        hole->route("/*", [gate = gate](const test_net::FixtureRequest &) {
            return test_net::FixtureResponse{.status = 200, .body = "late", .hold = gate};
        });

        ASSERT_TRUE(folder.isValid());
        const fs::path base = folder.path().toStdString();
        writeCatalogue(base / "bundled");
        fs::create_directories(base / "cache");
        engine = TavroEngine::init(QString::fromStdString((base / "bundled").string()),
                                   QString::fromStdString((base / "cache").string()));
        client = std::make_shared<TavroEngineClientAdapter>(engine);
        const QList<SourceDto> listed = testing::finish(client->listSources());
        auto context = std::make_shared<PlaybackContext>();
        context->log = container.log();
        context->engineClient = [c = client] { return c; };
        context->engineSources = [listed] { return listed; };
        sources = buildMovieSources(context, {}, 1001);
    }

    void TearDown() override {
        gate->open();  // lets the hole's held answers go so its server can stop
        client.reset();
        engine.reset();
        tavro_engine_shutdown();
    }

    std::shared_ptr<StreamSelector> selector() {
        StreamSelectorOptions options;
        options.engine = client;
        options.preferredHeight = 1080;
        options.sources = sources;
        options.streamSelectionSpeed = StreamSelectionSpeed::fast;
        options.telemetryLabel = QStringLiteral("movie:The Lantern Keeper");
        return std::make_shared<StreamSelector>(container, std::move(options));
    }

    std::shared_ptr<TestLogSink> log = std::make_shared<TestLogSink>();
    AppContainer container{AppServices{.logSink = log}};
    std::shared_ptr<test_net::Gate> gate = std::make_shared<test_net::Gate>();
    // Set: the slow source answers no variants, so the builders resolve it, which opens its proxy session.
    std::shared_ptr<std::atomic<bool>> slowResolvesOnly = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<test_net::FixtureServer> api, fast, slow, hole;
    QTemporaryDir folder;
    std::shared_ptr<TavroEngine> engine;
    std::shared_ptr<TavroEngineClient> client;
    QList<PlaybackSource> sources;
};

TEST_F(RaceWithTheRealEngine, TheFastSourceWinsWithinTheBudgetAndOnlyItsSessionStaysOpen) {
    ASSERT_EQ(sources.size(), 3);
    EXPECT_EQ(sources[0].label, QStringLiteral("Void"));
    EXPECT_EQ(sources[2].label, QStringLiteral("Swift"));

    const auto race = selector();
    QList<StreamSelectionProgress> progress;
    QElapsedTimer clock;
    clock.start();
    const std::optional<StreamSelectionOutcome> outcome =
        testing::finish(race->select(CancelToken(), [&](const StreamSelectionProgress &p) { progress.append(p); }));
    const qint64 tookMs = clock.elapsed();

    ASSERT_TRUE(outcome) << log->lines().join(u'\n').toStdString();
    EXPECT_EQ(outcome->variant.sourceId, QStringLiteral("swift"));
    EXPECT_EQ(outcome->variant.label, QStringLiteral("Swift"));
    EXPECT_FALSE(outcome->degraded);
    EXPECT_GT(outcome->bytesPerSec, 0);
    ASSERT_TRUE(outcome->sessionId);
    EXPECT_TRUE(outcome->variant.url.startsWith(QStringLiteral("http://127.0.0.1:"))) << outcome->variant.url.toStdString();
    EXPECT_EQ(outcome->ownedSessionId(), outcome->sessionId);

    // The speed's whole budget bounds the race, however long the hole would hold a probe; the slack is
    // for a busy machine, not for the hole.
    const qint64 budgetMs = StreamSelectionTiming::of(StreamSelectionSpeed::fast).totalBudgetMs;
    EXPECT_LT(tookMs, budgetMs + 1500) << tookMs << " ms";
    std::printf("race over fast, slow and black-hole hosts: %lld ms (budget %lld ms)\n", static_cast<long long>(tookMs),
                static_cast<long long>(budgetMs));

    // Every host was raced: the slow one was measured, the hole was connected to.
    EXPECT_GT(fast->requests().size(), 0u);
    EXPECT_GT(slow->requests().size(), 0u);
    EXPECT_GT(hole->connections("2001:2::73"), 0u);

    // The stages went by in order, and every source ended ready.
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.front().stage, StreamSelectionStage::discovering);
    EXPECT_EQ(progress.back().stage, StreamSelectionStage::verifying);
    for (const CatalogueSource &s : kSources)
        EXPECT_EQ(progress.back().statuses.value(QString::fromUtf8(s.displayName)), SourceProbeStatus::ready) << s.id;

    const QStringList telemetry = log->linesStartingWith(QStringLiteral("[STREAMSEL] label="));
    ASSERT_EQ(telemetry.size(), 1);
    EXPECT_TRUE(telemetry[0].contains(QStringLiteral(" source=swift degraded=false "))) << telemetry[0].toStdString();
    EXPECT_TRUE(telemetry[0].contains(QStringLiteral(" sources=3 variants=3"))) << telemetry[0].toStdString();

    // Only the winner's session outlives the race, and it is the caller's to close.
    EXPECT_EQ(engineStats()["proxy"]["activeSessions"], 1) << engineStats().dump();
    engine->closeSession(*outcome->sessionId);
    EXPECT_EQ(engineStats()["proxy"]["activeSessions"], 0);
}

// A source without variants is resolved instead, and its resolution opens a proxy session of the
// decoder at once; its stream is the engine proxy's own loopback address, which the engine does not
// measure, so it cannot win, and the race closes its session with the others.
TEST_F(RaceWithTheRealEngine, ASessionOpenedByAResolveIsClosedByTheRace) {
    slowResolvesOnly->store(true);
    std::optional<StreamSelectionProgress> last;
    const std::optional<StreamSelectionOutcome> outcome =
        testing::finish(selector()->select(CancelToken(), [&](const StreamSelectionProgress &p) { last = p; }));
    ASSERT_TRUE(outcome) << log->lines().join(u'\n').toStdString();
    // Resolved through its decoder, so it came with a session of its own.
    ASSERT_TRUE(last);
    EXPECT_EQ(last->statuses.value(QStringLiteral("Sluggish")), SourceProbeStatus::ready);
    EXPECT_EQ(log->linesStartingWith(QStringLiteral("[playback_sources] Engine variants unavailable for sluggish")).size(), 1);
    EXPECT_EQ(outcome->variant.sourceId, QStringLiteral("swift"));
    EXPECT_FALSE(outcome->degraded);
    EXPECT_EQ(log->linesStartingWith(QStringLiteral("[STREAMSEL] close enumerated session")), QStringList());
    EXPECT_EQ(engineStats()["proxy"]["activeSessions"], 1) << "the resolved session was left open";
    engine->closeSession(*outcome->sessionId);
    EXPECT_EQ(engineStats()["proxy"]["activeSessions"], 0);
}

} // namespace
} // namespace tavro::app
