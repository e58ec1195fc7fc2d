// A real player through the C boundary, inside the private network namespace: streams made with
// the ffmpeg CLI, served by fixture HTTPS sites, opened through the engine's exports and played to
// the end by the mpv CLI through the engine's proxy. Only the catalogue's keys are the test's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "player.hpp"

using namespace tavro::ota::testkit;
using tavro::base::Json;
namespace test_net = tavro::test_net;
namespace player = tavro::ffi::player;

namespace {

using player::PlayerSystem;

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
