// A real player through the C boundary, inside the private network namespace: streams made with
// the ffmpeg CLI, served by fixture HTTPS sites, opened through the engine's exports and played to
// the end by the mpv CLI through the engine's proxy. Only the catalogue's keys are the test's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine.hpp"
#include "fixture.hpp"
#include "player.hpp"
#include "tavro/base/json.hpp"
#include "tavro_ffi.h"
#include "../reply.hpp"

using namespace tavro::ota::testkit;
using tavro::base::Json;
namespace test_net = tavro::test_net;
namespace player = tavro::ffi::player;

namespace {

std::string plugin_bytes(std::string_view name) {
  return player::read_file(std::string(TAVRO_TEST_PLUGIN_DIR) + "/" + std::string(name) + ".wasm");
}

Artifact artifact(std::string_view folder, std::string bytes) {
  Artifact a{.file = "", .sha256 = sha256_hex(bytes), .bytes = std::move(bytes)};
  a.file = std::string(folder) + "/" + a.sha256 + ".wasm";
  return a;
}

class PlayerSystem : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_media = player::make_media(); }
  static void TearDownTestSuite() { s_media.reset(); }

  void SetUp() override {
    ASSERT_FALSE(s_media->muxed.empty()) << "ffmpeg (scripts/install-deps.sh) could not make the test stream";
    ASSERT_FALSE(s_media->renditions.empty()) << "ffmpeg could not make the audio renditions";
    const char* dir = std::getenv("TAVRO_TEST_PKI_DIR");
    ASSERT_NE(dir, nullptr) << "system tests must run through netns-run.sh";
    m_pki = test_net::TestPki::load(dir);
    m_site = std::make_unique<test_net::FixtureServer>(
        m_pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::a", 443}}, 4);
    // The site a resolver scrapes: a page with a token and the stream API it points to.
    m_site->route("/watch", test_net::respond(200, R"(<html><body data-token="t0k">
        <a class="stream" href="https://a.tavro.test/streams?id=7">play</a></body></html>)"));
    m_site->route("/streams", test_net::respond(200, R"({"data":{"variants":[)"
                                                     R"({"url":"https://a.tavro.test/x/master.m3u8","height":120}]}})"));
    m_site->route("/x/*", player::serve_files("/x/", player::obfuscated_site(*s_media, m_secrets)));
    m_site->route("/hls/*", player::serve_files("/hls/", s_media->renditions));

    // A signed catalogue whose WebAssembly source needs the WebAssembly decoder of the same catalogue.
    const Artifact resolver = artifact("modules", plugin_bytes("site_resolver"));
    const Artifact decoder = artifact("decoders", plugin_bytes("aes_decoder"));
    ASSERT_GT(resolver.bytes.size(), 8u);
    ASSERT_GT(decoder.bytes.size(), 8u);
    DomainFixture vod = make_domain("vod", 3);
    vod.artifacts.push_back(resolver);
    vod.manifest["resolvers"]["site-decoded"] = {
        {"kind", "video"},       {"runtime", "wasm"},         {"version", "1.0.0"},
        {"displayName", "Site"}, {"description", "A plugin"}, {"mediaTypes", {"movie"}},
        {"priority", 1},         {"file", resolver.file},     {"sha256", resolver.sha256},
        {"config", {{"pageUrl", "https://a.tavro.test/watch"}}}, {"requiredDecoder", "aes"}};
    vod.artifacts.push_back(decoder);
    vod.manifest["decoders"]["aes"] = {{"version", "1.0.0"}, {"file", decoder.file}, {"sha256", decoder.sha256}};
    write_domain(m_dir / "bundled", vod, m_keys);
    write_domain(m_dir / "bundled", make_domain("sports", 3), m_keys);
    std::filesystem::create_directories(m_dir / "cache");
    const Json init{{"cacheDir", (m_dir / "cache").string()}, {"bundledDir", (m_dir / "bundled").string()}};
    ASSERT_EQ(tavro::ffi::engine_init_with_keys(tavro::base::write_json(init).c_str(), [this] { return m_keys.pinned(); }),
              0);
  }
  void TearDown() override { tavro_engine_shutdown(); }

  static Json call(char* (*fn)(const char*), const Json& request) {
    return tavro::base::parse_json(take(fn(tavro::base::write_json(request).c_str()))).value();
  }
  static Json proxy_stats() { return tavro::base::parse_json(take(tavro_engine_stats())).value()["proxy"]; }

  std::size_t requests_for(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& r : m_site->requests()) n += r.path.starts_with(prefix) ? 1 : 0;
    return n;
  }

  static inline std::unique_ptr<player::Media> s_media;
  player::Secrets m_secrets;
  test_net::TestPki m_pki;
  std::unique_ptr<test_net::FixtureServer> m_site;
  TempDir m_dir;
  TestKeyring m_keys;
};

TEST_F(PlayerSystem, AStreamOnlyItsDecoderCanReadPlaysThroughTheProxy) {
  // Without the decoder the site's bytes are no media at all.
  const player::Playback direct = player::play("https://a.tavro.test/x/master.m3u8");
  EXPECT_EQ(direct.frames, 0);
  EXPECT_TRUE(direct.samples.empty());

  const Json reply =
      call(tavro_engine_resolve_source, {{"sourceId", "site-decoded"}, {"params", Json::parse(m_secrets.params_json())}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const std::string url = reply["url"];
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  EXPECT_EQ(reply["upstreamUrl"], "https://a.tavro.test/x/master.m3u8");

  const player::Playback played = player::play(url);
  EXPECT_EQ(played.status, 0);
  EXPECT_EQ(played.frames, player::Media::kFrames) << "every frame of the three segments decoded";
  EXPECT_NEAR(played.tone_hz(), 440, 60);
  const Json stats = proxy_stats();
  EXPECT_GE(stats["segmentsDecoded"].get<std::uint64_t>(), 3u);
  EXPECT_EQ(stats["decodeErrors"], 0);
  for (const char* segment : {"/x/seg0.ts", "/x/seg1.ts", "/x/seg2.ts"}) EXPECT_GE(requests_for(segment), 1u) << segment;
}

TEST_F(PlayerSystem, ARewrittenPlaylistPlaysTheAudioRenditionItKept) {
  // The application keeps one audio rendition, marks it the default and makes every URI absolute;
  // the site's own master names the other one first.
  const std::string body =
      "#EXTM3U\n#EXT-X-VERSION:3\n"
      "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aud\",NAME=\"vie\",LANGUAGE=\"vi\",DEFAULT=YES,AUTOSELECT=YES,"
      "URI=\"https://a.tavro.test/hls/vie.m3u8\"\n"
      "#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x120,CODECS=\"avc1.f4000b,mp4a.40.2\",AUDIO=\"aud\"\n"
      "https://a.tavro.test/hls/0.m3u8\n";
  const Json reply = call(tavro_engine_prepare_playlist_rewrite, {{"playlistBody", body}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const std::string url = reply["localUrl"];
  ASSERT_TRUE(url.ends_with("/rewritten.m3u8")) << url;

  const player::Playback played = player::play(url);
  EXPECT_EQ(played.status, 0);
  EXPECT_EQ(played.frames, player::Media::kFrames);
  EXPECT_NEAR(played.tone_hz(), 880, 120) << "the kept rendition's tone, not the other one's 440 Hz";
  EXPECT_GE(requests_for("/hls/vie_"), 1u);
  EXPECT_EQ(requests_for("/hls/eng"), 0u);
  EXPECT_EQ(tavro_engine_close_session(reply["sessionId"].get<std::string>().c_str()), 0);
}

}  // namespace
