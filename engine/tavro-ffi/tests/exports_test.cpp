/*
 * Exercises the C exports from outside: argument checks, replies without an engine, and the
 * lifetime of the proxy across init and shutdown. Replies are compared as exact text where the
 * envelope matters and parsed where only some fields do. Proxy lifetime is observed through real
 * loopback connections to the port that the statistics report. All tests share one process-wide
 * engine, so the fixture shuts it down after each.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tavro/base/json.hpp"
#include "tavro_ffi.h"
#include "reply.hpp"

namespace {

constexpr const char* kInit = R"({"cacheDir":"/tmp/tavro-test-cache","bundledDir":"/tmp/tavro-test-bundled"})";

// Only the TCP handshake is tested; no request is sent, and the connection is closed at once.
bool port_accepts(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // Port and address must be in network byte order.
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Polls because a listener may take a moment to close. It returns on the first refused connection
// and gives up after 300 tries with 10 ms pauses, about three seconds.
bool port_stops_answering(std::uint16_t port) {
  for (int i = 0; i < 300; ++i) {
    if (!port_accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Zero means that no port could be read, either because the reply did not parse or because no
// engine is installed; the tests treat a running proxy's port as non-zero.
std::uint16_t proxy_port() {
  auto stats = tavro::base::parse_json(take(tavro_engine_stats()));
  if (!stats || !(*stats)["ok"].get<bool>()) return 0;
  return (*stats)["proxy"]["port"].get<std::uint16_t>();
}

// Every envelope export called with arguments that pass its frame checks.
std::vector<std::string> call_every_envelope_export() {
  // One byte is enough to get past the pointer and length check; whether it is a valid subtitle
  // does not matter here.
  const std::uint8_t bytes[] = {'x'};
  return {take(tavro_engine_stats()),
          take(tavro_engine_list_sources(nullptr)),
          take(tavro_engine_resolve_source(R"({"sourceId":"a"})")),
          take(tavro_engine_invoke_resolver(R"({"sourceId":"a"})")),
          // A loopback candidate: the race screens it out without a look-up and falls back to it.
          take(tavro_engine_select_fastest(R"({"sources":[{"sourceId":"a","url":"https://127.0.0.1/v.mp4"}]})")),
          take(tavro_engine_prepare_playlist_rewrite(R"({"playlistBody":"#EXTM3U"})")),
          take(tavro_engine_prepare_mp4_stream(R"({"url":"https://x"})")),
          take(tavro_engine_convert_subtitle(bytes, 1, "srt")),
          take(tavro_engine_parse_iptv_m3u("#EXTM3U")),
          take(tavro_engine_sync_all(0))};
}

class Exports : public testing::Test {
 protected:
  // Shutdown succeeds without an engine too, so tests that already ended theirs need no exception.
  void TearDown() override { tavro_engine_shutdown(); }
};

}  // namespace

// Separates two failures: -1 for a request that cannot be read at all (null, malformed, invalid
// UTF-8) and -2 for one that parses but lacks a usable folder. Unknown keys and an edge URL of the
// wrong type do not fail the call.
TEST_F(Exports, InitArgumentRules) {
  struct Case {
    const char* request;
    int32_t status;
  } cases[] = {
      {nullptr, -1},
      {"not json", -1},
      {"{\"cacheDir\":\"\xff\"}", -1},
      {"null", -2},
      {"[]", -2},
      {R"({"bundledDir":"b"})", -2},
      {R"({"cacheDir":"","bundledDir":"b"})", -2},
      {R"({"cacheDir":"c","bundledDir":""})", -2},
      {R"({"cacheDir":"c","bundledDir":7})", -2},
      {R"({"cacheDir":"c","bundledDir":"b","allowLoopback":true})", 0},
      {R"({"cacheDir":"c","bundledDir":"b","edgeBaseUrl":5})", 0},
  };
  // The last two cases succeed in turn, so the final one also replaces a live engine.
  for (const auto& c : cases) EXPECT_EQ(tavro_engine_init(c.request), c.status) << (c.request ? c.request : "NULL");
}

TEST_F(Exports, WithoutAnEngineEveryExportSaysSo) {
  EXPECT_EQ(tavro_engine_shutdown(), 0);
  EXPECT_EQ(tavro_engine_shutdown(), 0);
  for (const std::string& reply : call_every_envelope_export())
    EXPECT_EQ(reply, R"({"error":"engine not initialized","ok":false})");
  // Without an engine even an empty id gives -2; with one installed the same call gives -1, as the
  // next test shows.
  EXPECT_EQ(tavro_engine_close_session("0123456789abcdef"), -2);
  EXPECT_EQ(tavro_engine_close_session(""), -2);
  // Request problems are reported before the engine is looked at.
  EXPECT_EQ(take(tavro_engine_resolve_source("[1")), R"({"error":"invalid JSON request","ok":false})");
  // Null is told apart from malformed text: the first is an invalid argument, the second an
  // invalid request.
  EXPECT_EQ(take(tavro_engine_resolve_source(nullptr)), R"({"error":"invalid argument","ok":false})");
  // A null pointer is refused here because the length claims five bytes.
  EXPECT_EQ(take(tavro_engine_convert_subtitle(nullptr, 5, "srt")), R"({"error":"invalid argument","ok":false})");
  EXPECT_EQ(take(tavro_engine_convert_subtitle(nullptr, 0, nullptr)), R"({"error":"invalid argument","ok":false})");
  EXPECT_EQ(take(tavro_engine_parse_iptv_m3u(nullptr)), R"({"error":"invalid argument","ok":false})");
  // The null check precedes the engine check, hence -1 and not -2.
  EXPECT_EQ(tavro_engine_close_session(nullptr), -1);
  tavro_engine_free_string(nullptr);
}

TEST_F(Exports, FrameChecksWithAnEngine) {
  ASSERT_EQ(tavro_engine_init(kInit), 0);
  // The replies are collected while the table is built, so all the calls have been made before the
  // first comparison.
  struct Case {
    std::string reply, expected;
  } cases[] = {
      {take(tavro_engine_resolve_source("[]")), R"({"error":"missing or empty \"sourceId\"","ok":false})"},
      {take(tavro_engine_resolve_source("42")), R"({"error":"missing or empty \"sourceId\"","ok":false})"},
      {take(tavro_engine_invoke_resolver(R"({"sourceId":""})")), R"({"error":"missing or empty \"sourceId\"","ok":false})"},
      {take(tavro_engine_select_fastest(R"({"sources":{}})")), R"({"error":"\"sources\" must be an array","ok":false})"},
      {take(tavro_engine_select_fastest(R"({"sources":[]})")), R"({"error":"no stream variants to select from","ok":false})"},
      {take(tavro_engine_prepare_playlist_rewrite("{}")), R"({"error":"missing or empty \"playlistBody\"","ok":false})"},
      {take(tavro_engine_prepare_mp4_stream(R"({"url":3})")), R"({"error":"missing or empty \"url\"","ok":false})"},
      {take(tavro_engine_prepare_mp4_stream(R"({"url":"https://x","isApple":1})")),
       R"({"error":"\"isApple\" must be a boolean","ok":false})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.reply, c.expected);
  EXPECT_EQ(tavro_engine_close_session(""), -1);
  EXPECT_EQ(tavro_engine_close_session("0123456789abcdef"), -1);  // no such session

  // The raw text is kept beside the parsed form because parsing would lose the key order checked
  // at the end.
  const std::string stats = take(tavro_engine_stats());
  auto parsed = tavro::base::parse_json(stats);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)["initialized"], true);
  EXPECT_EQ((*parsed)["proxy"]["activeSessions"], 0);
  EXPECT_NE((*parsed)["proxy"]["port"], 0);
  EXPECT_TRUE((*parsed)["domains"].contains("vod"));
  EXPECT_TRUE((*parsed)["domains"].contains("sports"));
  // Keys come out sorted at every level.
  EXPECT_EQ(stats.substr(0, 12), R"({"domains":{)");
}

// Follows two proxies by port: the first must survive a failed init, stop after a successful one,
// and the second must stop at shutdown.
TEST_F(Exports, SecondInitStopsTheFirstProxyAndShutdownEndsEverything) {
  ASSERT_EQ(tavro_engine_init(kInit), 0);
  const std::uint16_t first = proxy_port();
  ASSERT_NE(first, 0);
  EXPECT_TRUE(port_accepts(first));

  // A failed init leaves the first engine serving.
  EXPECT_EQ(tavro_engine_init(R"({"cacheDir":"c"})"), -2);
  // An unchanged port shows that the failed call did not restart the proxy.
  EXPECT_EQ(proxy_port(), first);

  ASSERT_EQ(tavro_engine_init(kInit), 0);
  const std::uint16_t second = proxy_port();
  ASSERT_NE(second, 0);
  EXPECT_NE(second, first);
  // Proves that the old listener is really closed, not merely missing from the statistics.
  EXPECT_TRUE(port_stops_answering(first));
  EXPECT_TRUE(port_accepts(second));

  EXPECT_EQ(tavro_engine_shutdown(), 0);
  EXPECT_TRUE(port_stops_answering(second));
  EXPECT_EQ(tavro_engine_shutdown(), 0);
  for (const std::string& reply : call_every_envelope_export())
    EXPECT_EQ(reply, R"({"error":"engine not initialized","ok":false})");
}

// Eight threads call the exports while this one installs 60 engines. Shutdown follows every third
// init, 20 in all, so callers meet three situations: a live engine, one replaced during their
// call, and none.
TEST_F(Exports, StressCallsWhileEnginesComeAndGo) {
  std::atomic<bool> stop{false};
  // Counted atomically from all the callers and checked once at the end, instead of asserting
  // inside the threads.
  std::atomic<int> bad_replies{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&] {
      while (!stop.load()) {
        for (const std::string& reply : call_every_envelope_export()) {
          auto parsed = tavro::base::parse_json(reply);
          // Either outcome is acceptable, since timing decides whether an engine is present; what
          // must hold is that the reply is a complete envelope.
          if (!parsed || !parsed->is_object() || !parsed->contains("ok")) ++bad_replies;
        }
        // The status is ignored because it too depends on whether an engine is installed at that
        // moment.
        tavro_engine_close_session("0123456789abcdef");
      }
    });
  }
  for (int i = 0; i < 60; ++i) {
    EXPECT_EQ(tavro_engine_init(kInit), 0);
    if (i % 3 == 0) {
      EXPECT_EQ(tavro_engine_shutdown(), 0);
    }
  }
  // Must be set before joining, or the callers would loop forever. The join in turn has to finish
  // before the locals they capture by reference go out of scope.
  stop = true;
  for (auto& t : callers) t.join();
  EXPECT_EQ(bad_replies.load(), 0);
}
