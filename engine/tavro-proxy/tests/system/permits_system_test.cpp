// The decoding permits with real decodes: segment requests of a player on loopback, a fixture HTTPS
// host upstream, and a decoder that holds its permit for as long as the plugin call's time limit
// allows. Inside the private network namespace (tests/net/netns-run.sh).
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

#include "../loopback_client.hpp"
#include "async.hpp"
#include "routes.hpp"
#include "tavro/http/client.hpp"
#include "tavro/proxy/proxy.hpp"
#include "tavro/proxy/sessions.hpp"
#include "tavro/proxy/wire.hpp"
#include "tavro/test_net/fixture_server.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

namespace tavro::proxy {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::Connection;

// Segment decoding only. Sequence 0 hands the segment back at once; any other sequence keeps
// hashing 64 KiB until the call's time limit stops it (host calls cost the guest almost no fuel,
// so the limit, not the fuel, ends it).
constexpr std::string_view kSpinDecoder = R"((module
  (import "tavro_host" "sha256" (func $sha256 (param i32 i32 i32) (result i32)))
  (memory (export "memory") 3)
  (global $top (mut i32) (i32.const 131072))
  (func (export "alloc") (param $n i32) (result i32)
    (local $start i32) (local $end i32) (local $have i32)
    (local.set $start (global.get $top))
    (local.set $end (i32.add (local.get $start) (i32.and (i32.add (local.get $n) (i32.const 15)) (i32.const -16))))
    (local.set $have (i32.mul (memory.size) (i32.const 65536)))
    (if (i32.gt_u (local.get $end) (local.get $have))
      (then (if (i32.lt_s (memory.grow (i32.add (i32.shr_u (i32.sub (local.get $end) (local.get $have)) (i32.const 16))
                                                (i32.const 1)))
                          (i32.const 0))
              (then (return (i32.const 0))))))
    (global.set $top (local.get $end))
    (local.get $start))
  (func (export "dealloc") (param i32 i32))
  (func (export "abi_version") (result i32) (i32.const 1))
  (func (export "capabilities") (result i32) (i32.const 4))
  (func (export "decode_segment") (param $in i32) (param $len i32) (param $seq i64) (param $p i32) (param $plen i32)
                                  (result i64)
    (if (i64.ne (local.get $seq) (i64.const 0))
      (then (loop $spin
              (drop (call $sha256 (i32.const 0) (i32.const 65536) (i32.const 65536)))
              (br $spin))))
    (i64.or (i64.shl (i64.extend_i32_u (local.get $in)) (i64.const 32)) (i64.extend_i32_u (local.get $len))))
))";

constexpr auto kCallLimit = 6s;

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Polls until the condition holds; false after a generous deadline.
bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class PermitsSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TAVRO_TEST_PKI_DIR");
    ASSERT_NE(dir, nullptr) << "system tests must run through netns-run.sh";
    pki = test_net::TestPki::load(dir);
    site = std::make_unique<test_net::FixtureServer>(pki.leaf(),
                                                     std::vector<test_net::ListenAddress>{{"2001:2::a", 443}}, 4);
    site->route("/seg.ts", test_net::respond(200, segment_bytes));
    auto client = http::HttpClient::new_();
    auto runtime = wasm::PluginRuntime::new_with(
        client, {.capacity = 32, .call_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kCallLimit)});
    auto started = start_proxy(client, runtime);
    ASSERT_TRUE(started) << started.error().to_string();
    proxy = std::move(*started);
    const std::span<const std::uint8_t> module(reinterpret_cast<const std::uint8_t*>(kSpinDecoder.data()),
                                               kSpinDecoder.size());
    auto registered = register_decoder(*proxy, "spin", module, sha256_hex(kSpinDecoder));
    ASSERT_TRUE(registered) << registered.error().to_string();
  }
  void TearDown() override {
    if (proxy) stop_proxy(*proxy);
  }

  std::string open() {
    SessionSpec spec(SessionKind::HlsMaster, "https://a.tavro.test/master.m3u8");
    spec.decoder_id = "spin";
    auto opened = open_session(*proxy, std::move(spec));
    EXPECT_TRUE(opened);
    return opened ? opened->id : std::string();
  }

  // One segment request of a player, on a connection of its own.
  std::future<Answer> segment(const std::string& session, int seq) {
    const std::string target = "/s/" + session + "/seg.ts?u=" + encode_upstream_param("https://a.tavro.test/seg.ts") +
                               "&seq=" + std::to_string(seq);
    return std::async(std::launch::async, [port = proxy_stats(*proxy).port, target] {
      Connection c(port);
      return Connection::parse(c.exchange("GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n", 120'000));
    });
  }

  detail::PermitPool& permits() { return *proxy->runtime->permits; }

  const std::string segment_bytes = std::string(1024, 'G');
  test_net::TestPki pki;
  std::unique_ptr<test_net::FixtureServer> site;
  std::shared_ptr<ProxyShared> proxy;
};

TEST_F(PermitsSystem, ThreeDecodesRunAndTheOthersWaitTheirTurn) {
  const std::string a = open(), b = open(), c = open(), d = open(), e = open(), f = open();
  auto ra = segment(a, 1);
  ASSERT_TRUE(eventually([&] { return permits().available() == 2; }));
  // A head start, so that A's decode ends well before B's and C's: its permit is then the only
  // one that comes free for a while.
  std::this_thread::sleep_for(2s);
  auto rb = segment(b, 1), rc = segment(c, 1);
  ASSERT_TRUE(eventually([&] { return permits().available() == 0; })) << "three decodes running";

  auto rd = segment(d, 0);  // decodes at once when its turn comes
  ASSERT_TRUE(eventually([&] { return permits().waiting() == 1; })) << "the fourth waits for a permit";
  auto re = segment(e, 1);
  ASSERT_TRUE(eventually([&] { return permits().waiting() == 2; }));
  auto rf = segment(f, 0);
  ASSERT_TRUE(eventually([&] { return permits().waiting() == 3; }));

  // A waiter whose session closes leaves at once, without a permit.
  ASSERT_TRUE(remove_session(*proxy, f));
  ASSERT_EQ(rf.wait_for(30s), std::future_status::ready);
  const Answer cancelled = rf.get();
  EXPECT_EQ(cancelled.status, 499);
  EXPECT_EQ(cancelled.body, "request cancelled");
  EXPECT_EQ(permits().waiting(), 2u);
  EXPECT_EQ(permits().available(), 0u);
  EXPECT_EQ(proxy_stats(*proxy).segments_decoded, 0u);

  // A's permit goes to D, the older waiter, not to E: D is served while B and C still decode.
  const Answer served = rd.get();
  EXPECT_EQ(served.status, 200);
  EXPECT_EQ(served.body, segment_bytes);
  EXPECT_EQ(rb.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(rc.wait_for(0s), std::future_status::timeout);
  EXPECT_LE(proxy_stats(*proxy).decode_errors, 1u) << "only A's decode has ended";

  for (auto* spun : {&ra, &rb, &rc, &re}) {
    const Answer cut = spun->get();
    EXPECT_EQ(cut.status, 502);
    EXPECT_NE(cut.body.find("time limit"), std::string::npos) << cut.body;
  }
  const ProxyStats stats = proxy_stats(*proxy);
  EXPECT_EQ(stats.segments_decoded, 1u);
  EXPECT_EQ(stats.decode_errors, 4u);
  EXPECT_EQ(permits().available(), 3u);
}

}  // namespace
}  // namespace tavro::proxy
