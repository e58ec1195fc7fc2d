// Stream selection through the C boundary with a real player: the variants come from the signed
// catalogue's WebAssembly source, the one that plays needs the catalogue's WebAssembly decoder,
// and the mpv CLI plays the URL the selection returns.
#include <gtest/gtest.h>

#include "player.hpp"

using tavro::base::Json;
namespace test_net = tavro::test_net;
namespace player = tavro::ffi::player;

namespace {

class SelectPlayerSystem : public player::PlayerSystem {
 protected:
  void SetUp() override {
    player::PlayerSystem::SetUp();
    if (HasFatalFailure()) return;
    // A host that accepts and never answers: its variant can only lose.
    m_hole_host = std::make_unique<test_net::FixtureServer>(
        m_pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::b", 443}}, 4);
    m_hole_host->route("/hole.mp4", [gate = m_gate](const test_net::FixtureRequest&) {
      return test_net::FixtureResponse{.status = 200, .body = "late", .hold = gate};
    });
    m_site->route("/streams", test_net::respond(200, R"({"data":{"variants":[)"
                                                     R"({"url":"https://b.tavro.test/hole.mp4","height":1080},)"
                                                     R"({"url":"https://a.tavro.test/x/master.m3u8","height":120}]}})"));
  }
  void TearDown() override {
    m_gate->open();  // let the held response go so the host can stop
    player::PlayerSystem::TearDown();
  }

  std::shared_ptr<test_net::Gate> m_gate = std::make_shared<test_net::Gate>();
  std::unique_ptr<test_net::FixtureServer> m_hole_host;
};

TEST_F(SelectPlayerSystem, TheWinnerNeedsItsDecoderAndPlaysFromItsProxySession) {
  const Json variants = call(tavro_engine_invoke_resolver, {{"sourceId", "site-decoded"}, {"params", {{"mode", "variants"}}}});
  ASSERT_EQ(variants["ok"], true) << variants.dump();
  Json sources = Json::array();
  for (const Json& v : variants["result"]["variants"]) {
    Json source = {{"sourceId", "site-decoded"}, {"url", v["url"]}, {"height", v["height"]}};
    // The application knows the HLS variants of this source need its decoder.
    if (v["url"].get<std::string>().ends_with(".m3u8")) {
      source["proxyDecoderId"] = "aes";
      source["proxyParams"] = Json::parse(m_secrets.params_json());
    }
    sources.push_back(std::move(source));
  }
  ASSERT_EQ(sources.size(), 2u);

  // The thorough speed's budget leaves a proxied probe (two playlists and a segment decoded by the
  // plugin) time to finish in sanitizer builds on a loaded machine.
  const Json reply = call(tavro_engine_select_fastest, {{"sources", sources}, {"speed", "thorough"}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["upstreamUrl"], "https://a.tavro.test/x/master.m3u8");
  ASSERT_TRUE(reply["sessionId"].is_string()) << reply.dump();
  const std::string url = reply["url"];
  EXPECT_EQ(reply["localUrl"], url);
  ASSERT_TRUE(url.starts_with("http://127.0.0.1:")) << url;
  EXPECT_EQ(proxy_stats()["activeSessions"], 1) << "only the winner's session outlives the race";

  const player::Playback played = player::play(url);
  EXPECT_EQ(played.status, 0);
  EXPECT_EQ(played.frames, player::Media::kFrames);
  EXPECT_NEAR(played.tone_hz(), 440, 60);
  EXPECT_EQ(proxy_stats()["decodeErrors"], 0);
  EXPECT_EQ(tavro_engine_close_session(reply["sessionId"].get<std::string>().c_str()), 0);
  EXPECT_EQ(proxy_stats()["activeSessions"], 0);
}

}  // namespace
