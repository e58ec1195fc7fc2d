// The proxy end to end inside the private network namespace (tests/net/netns-run.sh):
// a player's requests on loopback, fixture HTTPS sites as upstreams, real resolution and TLS.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "../loopback_client.hpp"
#include "tavro/http/client.hpp"
#include "tavro/http/security.hpp"
#include "tavro/proxy/hls.hpp"
#include "tavro/proxy/proxy.hpp"
#include "tavro/test_net/fixture_dns.hpp"
#include "tavro/test_net/fixture_server.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

namespace tavro::proxy {
namespace {

using test_net::FixtureRequest;
using test_net::FixtureResponse;
using test_net::FixtureServer;
using testing::Answer;
using testing::Connection;

// 16777216 bytes, the figure the proxy names when it refuses a body one byte longer.
constexpr std::size_t kMiB16 = 16 * 1024 * 1024;

// Encodes an upstream URL for the u parameter of a proxy target; short because nearly every target
// below needs it.
std::string u(std::string_view url) { return encode_upstream_param(url); }

// A test opens a session through the API, then plays the player over a loopback Connection; the
// proxy fetches from site_a or site_b over HTTPS. Checks look at both ends: the answer the player
// got and the requests the sites recorded. SetUp starts a proxy with default HTTP settings, and a
// test that needs others calls start again before it opens sessions.
class ProxySystem : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TAVRO_TEST_PKI_DIR");
    ASSERT_NE(dir, nullptr) << "system tests must run through netns-run.sh";
    pki = test_net::TestPki::load(dir);
    // The second port gives the same host under another origin, which the credentials test needs.
    site_a = std::make_unique<FixtureServer>(
        pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::a", 443}, {"2001:2::a", 8443}}, 8);
    site_b = std::make_unique<FixtureServer>(pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::b", 443}});
    start(http::HttpSettings{});
  }
  void TearDown() override {
    // SetUp may have failed before a proxy existed; there is nothing to stop then.
    if (!proxy) return;
    stop_proxy(*proxy);
    // stop_proxy does not wait for the runtime; let it wind down before the next test (or the
    // process exit) so nothing of it is still running when the fixtures and TLS go away.
    for (int i = 0; i < 300 && proxy_threads_alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

  // Finds the proxy's threads by name in /proc. Linux keeps at most 15 characters of a thread
  // name, hence the prefix "tavro-media-pro". A thread that ends between the listing and the read
  // leaves the name empty and is not counted.
  static bool proxy_threads_alive() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name.starts_with("tavro-media-pro") || name.starts_with("tavro-proxy-w")) return true;
    }
    return false;
  }

  // Replaces a running proxy, so sessions opened earlier are gone and their ids must not be used
  // again. The port is read anew because the new proxy has its own listener. The plugin runtime
  // and the proxy share one client, which lets tests watch its limiter and resolver.
  void start(http::HttpSettings settings) {
    if (proxy) stop_proxy(*proxy);
    client = http::HttpClient::new_(settings);
    auto started = start_proxy(client, wasm::PluginRuntime::new_(client));
    ASSERT_TRUE(started) << started.error().to_string();
    proxy = std::move(*started);
    port = proxy_stats(*proxy).port;
  }

  // Opens a session with the given parts of its spec. A failure is recorded without ending the
  // test and gives an empty id, which later requests would turn into "unknown session".
  std::string open(SessionKind kind, std::string url, HeaderPairs headers = {},
                   std::optional<std::string> decoder = std::nullopt, std::string params = "{}") {
    SessionSpec spec(kind, std::move(url));
    spec.headers = std::move(headers);
    spec.decoder_id = std::move(decoder);
    spec.params = std::move(params);
    auto opened = open_session(*proxy, std::move(spec));
    EXPECT_TRUE(opened) << opened.error().to_string();
    return opened ? opened->id : std::string();
  }

  // Uses a new connection for each call and closes it on return, so several threads can call it at
  // once without sharing a socket.
  Answer get(const std::string& target, const std::string& extra_headers = {}) {
    Connection c(port);
    return c.get(target, extra_headers);
  }
  // The prefix of the URLs the proxy writes into playlists. Tests cut it off with
  // substr(base().size()) to get back the target to request.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  // Copies the requests whose path matches exactly, keeping the server's order, so back() is the
  // last one recorded.
  std::vector<FixtureRequest> requests_to(const FixtureServer& server, std::string_view path) {
    std::vector<FixtureRequest> out;
    for (auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  // The names of the answer's headers, in the order they arrived.
  static std::vector<std::string> header_order(const std::string& raw) {
    // Works on the raw text because Answer keeps headers in a map, which sorts them and
    // lower-cases their names.
    std::vector<std::string> names;
    const auto head_end = raw.find("\r\n\r\n");
    std::size_t at = raw.find("\r\n") + 2;
    // The last header's line end is head_end itself, so the position then moves to head_end + 2
    // and the loop stops before the blank line.
    while (at < head_end) {
      const auto end = raw.find("\r\n", at);
      names.push_back(raw.substr(at, raw.find(':', at) - at));
      at = end + 2;
    }
    return names;
  }

  template <class Done>
  static bool wait_until(Done done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // The condition is tried before the clock, so it is evaluated at least once whatever the
    // limit; false means the time ran out.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }

  test_net::TestPki pki;
  // Declared before the client and the proxy, so the sites are destroyed after this fixture has
  // let go of both.
  std::unique_ptr<FixtureServer> site_a, site_b;
  std::shared_ptr<http::HttpClient> client;
  std::shared_ptr<ProxyShared> proxy;
  std::uint16_t port = 0;
};

TEST_F(ProxySystem, DispatchOrder) {
  const std::string hls = open(SessionKind::HlsMaster, "https://a.tavro.test/v/master.m3u8");
  const std::string mp4 = open(SessionKind::Mp4, "https://a.tavro.test/movie.mp4");
  // "stream.mp4" is the route of the other session kind. Without the static entry this HLS session
  // would answer 404 there, so a 200 proves that static entries come first.
  ASSERT_TRUE(set_static_playlist(*proxy, hls, "stream.mp4", "static!", "text/x-test"));
  ASSERT_TRUE(store_warm_entry(*proxy, hls, "https://a.tavro.test/k.bin", "KEY", ""));
  // The path is split before the session is looked up: "/s/abc" has no file part and is "not
  // found", while "/s//master.m3u8" has an empty id in the right place and is an "unknown
  // session".
  struct Case {
    std::string request;  // method and target
    int status;
    std::string body;
  } cases[] = {
      {"POST /nonsense", 405, "method not allowed"},  // the method is judged before the path
      {"HEAD /s/" + hls + "/master.m3u8", 405, "method not allowed"},
      {"GET /s", 404, "not found"},
      {"GET /x/1/master.m3u8", 404, "not found"},
      {"GET /s/abc", 404, "not found"},
      {"GET /s//master.m3u8", 404, "unknown session"},
      {"GET /s/" + hls + "/stream.mp4", 200, "static!"},  // a static entry before any route
      {"GET /s/" + hls + "/a/b", 404, "not found"},
      {"GET /s/" + mp4 + "/master.m3u8", 404, "not found"},  // wrong kind
      {"GET /s/" + mp4 + "/seg.ts?u=" + u("https://a.tavro.test/x.ts"), 404, "not found"},
      {"GET /s/" + hls + "/key.bin", 400, "invalid configuration: missing u"},
      {"GET /s/" + hls + "/key.bin?u=" + u("https://a.tavro.test/k.bin"), 200, "KEY"},  // warm entry
  };
  // Reuse also proves that the 4xx answers leave the connection open: after a close the next
  // exchange would parse to status 0.
  Connection c(port);  // one kept-alive connection carries them all
  for (const auto& cs : cases) {
    const auto space = cs.request.find(' ');
    const Answer a = Connection::parse(
        c.exchange(cs.request.substr(0, space) + " " + cs.request.substr(space + 1) + " HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(a.status, cs.status) << cs.request;
    EXPECT_EQ(a.body, cs.body) << cs.request;
    if (cs.status != 200) {
      EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8") << cs.request;
      EXPECT_EQ(a.header("cache-control"), "no-store") << cs.request;
    }
  }
  // The entry was stored with an empty content type, so the key route supplies its own.
  EXPECT_EQ(get("/s/" + hls + "/key.bin?u=" + u("https://a.tavro.test/k.bin")).header("content-type"),
            "application/octet-stream");
  EXPECT_TRUE(site_a->requests().empty()) << "nothing above went upstream";
}

TEST_F(ProxySystem, HlsThroughTheProxy) {
  site_a->route("/v/master.m3u8", test_net::respond(200,
                                                    "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nlow/index.m3u8\n"
                                                    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"audio/en.m3u8\"\n"));
  // CRLF line ends, a first sequence number of 7, a root-relative key, a relative segment and an
  // absolute one on another host: each must survive or be resolved in the rewrite below.
  site_a->route("/v/low/index.m3u8",
                test_net::respond(200, "#EXTM3U\r\n#EXT-X-MEDIA-SEQUENCE:7\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"/k\"\r\n"
                                       "#EXTINF:4,\r\na.ts\r\n#EXTINF:4,\r\nhttps://b.tavro.test/b.ts\r\n"));
  // The length 12 is given because the text starts with zero bytes; without it the string would be
  // empty. The declared type is generic, so only the bytes can reveal an MP4.
  site_a->route("/v/low/a.ts", test_net::respond(200, std::string("\0\0\0\x18moof....", 12), {{"Content-Type", "application/octet-stream"}}));
  // The reverse case: the bytes say nothing, and the type names MP4 in capitals.
  site_b->route("/b.ts", test_net::respond(200, "G-TS", {{"Content-Type", "VIDEO/MP4"}}));
  site_a->route("/k", test_net::respond(200, "0123456789abcdef"));
  site_a->route("/v/gone.m3u8", test_net::respond(404, "gone", {{"Retry-After", "9"}}));

  const std::string id = open(SessionKind::HlsMaster, "https://a.tavro.test/v/master.m3u8");
  // Expected segment URLs come from the library's own segment_url, so this test fixes the upstream
  // URL and sequence number of each segment, not the format of its target.
  const RewriteContext context{base(), id, true, true};
  const Answer master = get("/s/" + id + "/master.m3u8");
  ASSERT_EQ(master.status, 200) << master.body;
  EXPECT_EQ(master.header("content-type"), "application/vnd.apple.mpegurl");
  EXPECT_EQ(master.header("cache-control"), "no-store");
  const std::string child = base() + "/s/" + id + "/p.m3u8?u=" + u("https://a.tavro.test/v/low/index.m3u8");
  // Both a plain URI line and a quoted URI attribute are rewritten, and the rest stays as it was.
  // "audio/en.m3u8" resolves against /v/, the directory of the master playlist.
  EXPECT_EQ(master.body, "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\n" + child +
                             "\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",URI=\"" + base() + "/s/" + id + "/p.m3u8?u=" +
                             u("https://a.tavro.test/v/audio/en.m3u8") + "\"\n");

  // The child's URL is taken as a player would take it: the absolute URL from the playlist, less
  // the proxy's address.
  const Answer media = get(child.substr(base().size()));
  ASSERT_EQ(media.status, 200) << media.body;
  const std::string first = segment_url(context, "https://a.tavro.test/v/low/a.ts", 7);
  const std::string second = segment_url(context, "https://b.tavro.test/b.ts", 8);
  const std::string key = base() + "/s/" + id + "/key.bin?u=" + u("https://a.tavro.test/k");
  // The two segments carry sequence 7 and 8, counted from EXT-X-MEDIA-SEQUENCE, and the CRLF line
  // ends are kept.
  EXPECT_EQ(media.body, "#EXTM3U\r\n#EXT-X-MEDIA-SEQUENCE:7\r\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + key +
                            "\"\r\n#EXTINF:4,\r\n" + first + "\r\n#EXTINF:4,\r\n" + second + "\r\n");

  const Answer seg1 = get(first.substr(base().size()));
  EXPECT_EQ(seg1.status, 200);
  EXPECT_EQ(seg1.header("content-type"), "video/mp4");  // sniffed from the box tag
  EXPECT_EQ(seg1.body.size(), 12u);
  const Answer seg2 = get(second.substr(base().size()));
  EXPECT_EQ(seg2.header("content-type"), "video/mp4") << "a content type naming mp4 in any case";
  EXPECT_EQ(seg2.body, "G-TS");
  const Answer k = get(key.substr(base().size()));
  EXPECT_EQ(k.body, "0123456789abcdef");
  EXPECT_EQ(k.header("content-type"), "application/octet-stream");

  // An upstream error keeps its status, body and Retry-After instead of turning into a 502.
  const Answer gone = get("/s/" + id + "/p.m3u8?u=" + u("https://a.tavro.test/v/gone.m3u8"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "gone");
  EXPECT_EQ(gone.header("retry-after"), "9");

  // A playlist stored under its URL is served as stored, not rewritten.
  ASSERT_TRUE(store_warm_entry(*proxy, id, "https://a.tavro.test/v/master.m3u8", "#EXTM3U\nstored.m3u8\n", ""));
  EXPECT_EQ(get("/s/" + id + "/master.m3u8").body, "#EXTM3U\nstored.m3u8\n");

  // An application playlist without decoder keeps keys and segments absolute; child playlists
  // still go through the proxy.
  SessionSpec spec(SessionKind::StaticPlaylist, "https://a.tavro.test/v/low/index.m3u8");
  // The session has no static_body, so rewritten.m3u8 is fetched from the session's URL and then
  // rewritten.
  const auto plain = open_session(*proxy, std::move(spec));
  ASSERT_TRUE(plain);
  const Answer direct = get("/s/" + plain->id + "/rewritten.m3u8");
  EXPECT_NE(direct.body.find("URI=\"https://a.tavro.test/k\""), std::string::npos) << direct.body;
  EXPECT_NE(direct.body.find("\r\nhttps://a.tavro.test/v/low/a.ts\r\n"), std::string::npos) << direct.body;
}

TEST_F(ProxySystem, RedirectsAreFollowedByHandAndScreenedEachTime) {
  // Each /chain/i points to i - 1, so the number in the path is the number of redirects before the
  // body.
  for (int i = 1; i <= 6; ++i) {
    site_a->route("/chain/" + std::to_string(i), test_net::redirect(302, "/chain/" + std::to_string(i - 1)));
  }
  site_a->route("/chain/0", test_net::respond(200, "end of chain"));
  // Relative locations resolve against the hop that returned them.
  site_a->route("/d1/start", test_net::redirect(301, "https://b.tavro.test/d2/next"));
  site_b->route("/d2/next", test_net::redirect(307, "../d3/last"));
  site_b->route("/d3/last", test_net::respond(200, "relative ok"));
  site_a->route("/to-http", test_net::redirect(302, "http://a.tavro.test/chain/0"));
  // Sent raw so that the Location holds bytes outside ASCII. The proxy treats such a value as no
  // Location at all.
  site_a->route("/bad-location", [](const FixtureRequest&) {
    FixtureResponse r;
    r.raw = std::string("HTTP/1.1 302 Found\r\nLocation: /caf\xc3\xa9\r\nContent-Length: 0\r\n\r\n");
    return r;
  });
  site_a->route("/304", test_net::respond(304, ""));

  const std::string id = open(SessionKind::HlsMaster, "https://a.tavro.test/x");
  const auto key = [&](std::string_view url) { return get("/s/" + id + "/key.bin?u=" + u(url)); };
  // Five redirects are followed and the sixth is refused, so the limit lies exactly between these
  // two requests.
  EXPECT_EQ(key("https://a.tavro.test/chain/5").body, "end of chain");
  const Answer six = key("https://a.tavro.test/chain/6");
  EXPECT_EQ(six.status, 502);
  EXPECT_EQ(six.body, "too many redirects");
  EXPECT_EQ(key("https://a.tavro.test/d1/start").body, "relative ok");
  // The first URL is https and turns to http only in its redirect, so a check of the first hop
  // alone would let it through. The second is http from the start. The last two are https with an
  // accepted path, which leaves the host as the cause. All four get the same answer.
  for (const auto* blocked : {"https://a.tavro.test/to-http", "http://a.tavro.test/chain/0",
                              "https://mixed.tavro.test/chain/0", "https://loop.tavro.test/chain/0"}) {
    const Answer a = key(blocked);
    EXPECT_EQ(a.status, 403) << blocked;
    EXPECT_EQ(a.body, "blocked upstream URL") << blocked;
  }
  const Answer bad = key("https://a.tavro.test/bad-location");
  EXPECT_EQ(bad.status, 502);
  EXPECT_EQ(bad.body, "upstream request failed: redirect without Location");
  // 304 lies in the 3xx range, so a test for that range alone would look for a Location here and
  // fail.
  EXPECT_EQ(key("https://a.tavro.test/304").status, 304) << "a 304 is passed through, not followed";
}

TEST_F(ProxySystem, CredentialsOnlyToTheSessionOriginAndRefererOnlyFirst) {
  site_a->route("/echo", test_net::echo());
  site_b->route("/echo", test_net::echo());
  // Starts away from the session's origin and ends on it, the opposite way to /away.
  site_b->route("/back", test_net::redirect(302, "https://a.tavro.test/echo"));
  site_a->route("/away", test_net::redirect(302, "https://b.tavro.test/echo"));
  const std::string id = open(SessionKind::HlsMaster, "https://a.tavro.test/master.m3u8",
                              {{"Cookie", "c=1"}, {"Authorization", "Bearer t"}, {"Referer", "https://site/"},
                               {"X-Custom", "v"}});
  // Each hop is judged by itself. For /back, site_b redirects to site_a, which gets the Cookie and
  // Authorization since it is the session's origin, but no Referer since it is the second hop. For
  // /away, the second hop is neither first nor on the origin and gets none of the three.
  struct Case {
    std::string url;
    bool credentials;
    bool referer;
  } cases[] = {
      {"https://a.tavro.test/echo", true, true},
      {"https://a.tavro.test:8443/echo", false, true},  // same host, other port
      {"https://b.tavro.test/echo", false, true},
      {"https://b.tavro.test/back", true, false},  // back on the session's origin after a redirect
      {"https://a.tavro.test/away", false, false},
  };
  for (const auto& c : cases) {
    const Answer a = get("/s/" + id + "/key.bin?u=" + u(c.url));
    ASSERT_EQ(a.status, 200) << c.url;
    // The echo route answers with the headers it received, so the body shows what the last hop was
    // sent.
    EXPECT_EQ(a.body.find("Cookie: c=1") != std::string::npos, c.credentials) << c.url << "\n" << a.body;
    EXPECT_EQ(a.body.find("Authorization: Bearer t") != std::string::npos, c.credentials) << c.url;
    EXPECT_EQ(a.body.find("Referer: https://site/") != std::string::npos, c.referer) << c.url;
    // Headers that are neither credentials nor Referer go to every hop, whatever its origin.
    EXPECT_NE(a.body.find("X-Custom: v"), std::string::npos) << c.url;
    EXPECT_EQ(a.body.find("User-Agent"), std::string::npos) << "the proxy adds no header of its own";
  }
}

TEST_F(ProxySystem, BodyCapAndPerHostLimit) {
  http::HttpSettings roomy;
  roomy.timeout = std::chrono::minutes(3);  // 16 MiB over TLS takes long in sanitizer builds
  // Must come before open: it replaces the proxy that SetUp started, together with its sessions.
  start(roomy);
  site_a->route("/exact", test_net::sized_body(kMiB16, false));
  site_a->route("/over", test_net::sized_body(kMiB16 + 1, true));
  const std::string id = open(SessionKind::HlsMaster, "https://a.tavro.test/x");
  // The cap is inclusive: 16777216 bytes pass, and one more gives a 502 with no part of the body.
  const Answer exact = get("/s/" + id + "/key.bin?u=" + u("https://a.tavro.test/exact"));
  EXPECT_EQ(exact.status, 200);
  EXPECT_EQ(exact.body.size(), kMiB16);
  const Answer over = get("/s/" + id + "/key.bin?u=" + u("https://a.tavro.test/over"));
  EXPECT_EQ(over.status, 502);
  EXPECT_EQ(over.body, "response body exceeds max_response_bytes=16777216");

  // Six requests held at the host's gate take all of its slots; the seventh fails at once.
  const auto gate = std::make_shared<test_net::Gate>();
  site_a->route("/held", [gate](const FixtureRequest&) {
    FixtureResponse r{200, {}, "released"};
    r.hold = gate;
    return r;
  });
  // Each request needs its own thread, since get blocks until the gate opens.
  std::vector<std::future<Answer>> held;
  for (int i = 0; i < 6; ++i) {
    held.push_back(std::async(std::launch::async, [&] { return get("/s/" + id + "/key.bin?u=" + u("https://a.tavro.test/held")); }));
  }
  // Waits up to 5 s until all six are held at the site. Asking for the seventh sooner could find a
  // free slot.
  for (int i = 0; i < 500 && site_a->held() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(site_a->held(), 6u);
  // /exact was served a moment ago and is not held itself, so the refusal comes from the host's
  // count and not from the path.
  const Answer seventh = get("/s/" + id + "/key.bin?u=" + u("https://a.tavro.test/exact"));
  EXPECT_EQ(seventh.status, 502);
  EXPECT_EQ(seventh.body, "upstream request failed: per-host concurrency limit for a.tavro.test");
  gate->open();
  // The refusal must not have disturbed the six: they finish normally once released.
  for (auto& f : held) EXPECT_EQ(f.get().body, "released");
}

TEST_F(ProxySystem, ClosingTheSessionEndsASlowFetchWith499) {
  // The route's handler holds the gate by shared pointer, so the gate lives as long as either side
  // needs it.
  const auto gate = std::make_shared<test_net::Gate>();
  site_a->route("/slow", [gate](const FixtureRequest&) {
    FixtureResponse r{200, {}, "late"};
    r.hold = gate;
    return r;
  });
  const std::string id = open(SessionKind::HlsMaster, "https://a.tavro.test/slow");
  auto pending = std::async(std::launch::async, [&] { return get("/s/" + id + "/master.m3u8"); });
  // Removing the session before the fetch has reached the site would test an earlier stage, so the
  // test waits for the held request first.
  for (int i = 0; i < 500 && site_a->held() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(remove_session(*proxy, id));
  // The gate is still shut, so only the removal can end this request.
  const Answer a = pending.get();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(a.status, 499);
  EXPECT_EQ(a.body, "request cancelled");
  EXPECT_EQ(get("/s/" + id + "/master.m3u8").body, "unknown session");
  // Opened last, to release the site's handler, which is independent of the player's request.
  gate->open();
}

// One session's look-up that never ends holds only that session's request: others are answered
// meanwhile, and closing the session ends its request at once.
TEST_F(ProxySystem, AHungLookUpHoldsOnlyItsOwnRequest) {
  using namespace std::chrono;
  test_net::FixtureDns dns;
  site_a->route("/ok.m3u8", test_net::respond(200, "#EXTM3U\n#EXTINF:4,\nseg.ts\n"));
  // The two sessions use different hosts, so a delay for the healthy one could only come from
  // something they share inside the proxy.
  const std::string hung = open(SessionKind::HlsMaster, "https://hung.tavro.test/master.m3u8");
  const std::string healthy = open(SessionKind::HlsMaster, "https://a.tavro.test/ok.m3u8");
  auto pending = std::async(std::launch::async, [&] { return get("/s/" + hung + "/master.m3u8"); });
  // The query has reached the DNS fixture, so the request is now waiting in the look-up and not in
  // an earlier step.
  ASSERT_TRUE(wait_until([&] { return dns.queries("hung.tavro.test") > 0; }));

  const Answer answered = get("/s/" + healthy + "/master.m3u8");
  EXPECT_EQ(answered.status, 200);
  EXPECT_NE(answered.body.find("seg.ts"), std::string::npos);
  // A zero wait only asks for the state: the hung request must still be open after the healthy one
  // was answered.
  EXPECT_EQ(pending.wait_for(seconds(0)), std::future_status::timeout) << "the hung look-up ended early";

  const auto closed = steady_clock::now();
  ASSERT_TRUE(remove_session(*proxy, hung));
  const Answer cancelled = pending.get();
  const auto took = steady_clock::now() - closed;
  EXPECT_EQ(cancelled.status, 499);
  EXPECT_EQ(cancelled.body, "request cancelled");
  // The look-up would last the client's 30 s; the slack is for the machine.
  EXPECT_LT(took, seconds(5)) << duration_cast<milliseconds>(took).count() << " ms";
  std::printf("closed session's request ended after %lld ms\n",
              static_cast<long long>(duration_cast<milliseconds>(took).count()));
  // Ending the request is not enough: the resolver's count of running look-ups must fall to 0 as
  // well, before dns goes out of scope.
  EXPECT_TRUE(wait_until([&] { return client->resolver()->running() == 0; }));
}

// A player that hangs up ends its request where it waits: the upstream fetch is dropped and the
// host slot it held comes back, so the next request is not refused.
TEST_F(ProxySystem, APlayerThatHangsUpGivesItsHostSlotBack) {
  using namespace std::chrono;
  const auto gate = std::make_shared<test_net::Gate>();
  site_a->route("/held", [gate](const FixtureRequest&) {
    FixtureResponse r{200, {}, "released"};
    r.hold = gate;
    return r;
  });
  site_a->route("/small", test_net::respond(200, "small"));
  const std::string id = open(SessionKind::HlsMaster, "https://a.tavro.test/x");
  // Written out as text because these requests are only sent; get would block for an answer that
  // does not come.
  const std::string held_key = "GET /s/" + id + "/key.bin?u=" + u("https://a.tavro.test/held") +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  {
    // Connection can be neither copied nor moved, so the vector holds pointers. Destroying the
    // vector closes all six sockets, which is how the players hang up.
    std::vector<std::unique_ptr<Connection>> players;
    for (int i = 0; i < 6; ++i) {
      players.push_back(std::make_unique<Connection>(port));
      ASSERT_TRUE(players.back()->send_all(held_key));
    }
    ASSERT_TRUE(wait_until([&] { return site_a->held() == 6; }));
    // Confirms that the slots are really taken; otherwise the later wait for 0 would pass without
    // proving anything.
    EXPECT_EQ(client->host_limiter()->in_flight("a.tavro.test"), 6u);
  }  // every player hangs up
  const auto gone = steady_clock::now();
  // The gate stays shut until the end, so the slots can only come back because the proxy noticed
  // the closed connections.
  ASSERT_TRUE(wait_until([&] { return client->host_limiter()->in_flight("a.tavro.test") == 0; }, seconds(5)))
      << client->host_limiter()->in_flight("a.tavro.test") << " slots still held";
  std::printf("six abandoned requests gave their slots back after %lld ms\n",
              static_cast<long long>(duration_cast<milliseconds>(steady_clock::now() - gone).count()));
  // Uses a route that is not held: with the slots still taken it would get the per-host 502
  // instead of a body.
  const Answer seventh = get("/s/" + id + "/key.bin?u=" + u("https://a.tavro.test/small"));
  EXPECT_EQ(seventh.status, 200) << seventh.body;
  EXPECT_EQ(seventh.body, "small");
  gate->open();
}

// Request heads up to 64 KiB are read (an upstream URL travels base64-encoded in the target);
// a larger one is answered with 431 before the connection closes.
TEST_F(ProxySystem, RequestHeadsUpTo64KiB) {
  const std::string id = open(SessionKind::HlsMaster, "https://a.tavro.test/x");
  // One size lies just above 8 KiB and the other a little below the 64 KiB limit. For 9 the URL
  // has 6743 bytes, which encode to about 8990 characters; with the rest of the head that makes a
  // little over 9000 bytes.
  for (const std::size_t head_kib : {9u, 60u}) {
    // Base64 makes four characters of three: the target is about as long as the head.
    const std::string url = "https://a.tavro.test/k.bin?sig=" + std::string(head_kib * 1024 * 3 / 4 - 200, 's');
    // Stored under the very URL that is requested, so the answer needs no upstream and also proves
    // that the long URL was decoded without loss.
    ASSERT_TRUE(store_warm_entry(*proxy, id, url, "KEY-" + std::to_string(head_kib), ""));
    const std::string request = "GET /s/" + id + "/key.bin?u=" + u(url) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // Guards the arithmetic above: if the head came out shorter or longer than meant, the case
    // would no longer test the size it names.
    ASSERT_GT(request.size(), (head_kib - 1) * 1024);
    ASSERT_LT(request.size(), 64u * 1024);
    Connection c(port);
    const Answer a = Connection::parse(c.exchange(request));
    EXPECT_EQ(a.status, 200) << head_kib << " KiB";
    EXPECT_EQ(a.body, "KEY-" + std::to_string(head_kib));
  }
  Connection c(port);
  // A single header of 70 KiB takes the head over the limit while the target stays short, so it is
  // the size of the whole head that counts.
  const std::string padding = "X-Padding: " + std::string(70 * 1024, 'p') + "\r\n";
  const Answer refused = Connection::parse(c.exchange("GET /s/" + id + "/master.m3u8 HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                                      padding + "\r\n"));
  EXPECT_EQ(refused.status, 431);
  EXPECT_EQ(refused.body, "request header fields too large");
  // The connection is not kept for another request, and the header tells the player so.
  EXPECT_EQ(refused.header("connection"), "close");
}

// Every answer's headers go out in their fixed order, Content-Length in its place.
TEST_F(ProxySystem, EveryAnswerKeepsItsHeaderOrder) {
  site_a->route("/v/master.m3u8", test_net::respond(200, "#EXTM3U\n#EXTINF:4,\nseg.ts\n"));
  // Sends its headers in another order than the one expected, plus one that must not be passed on.
  site_a->route("/busy", test_net::respond(429, "slow down", {{"Retry-After", "7"}, {"X-Other", "x"}, {"Content-Type", "text/x"}}));
  site_a->route("/gone", test_net::respond(404, "no", {}));
  site_a->route("/seg.ts", test_net::respond(200, "segment", {{"Content-Type", "video/mp2t"}}));
  site_a->route("/k", test_net::respond(200, "key"));
  site_a->route("/movie.mp4", test_net::sized_body(1000, false));
  const std::string hls = open(SessionKind::HlsMaster, "https://a.tavro.test/v/master.m3u8");
  const std::string mp4 = open(SessionKind::Mp4, "https://a.tavro.test/movie.mp4");
  ASSERT_TRUE(set_static_playlist(*proxy, hls, "static.m3u8", "#EXTM3U\n", ""));
  ASSERT_TRUE(store_warm_entry(*proxy, hls, "https://a.tavro.test/warm.bin", "W", ""));
  using Names = std::vector<std::string>;
  // The order for answers the proxy puts together itself, from errors to playlists, keys, segments
  // and stored entries.
  const Names built{"Content-Type", "Content-Length", "Cache-Control"};
  // The order for an upstream error. Only these names go out: X-Other is dropped, and a header the
  // upstream did not send is left out, as the row without a type shows.
  const Names passed_on{"Cache-Control", "Content-Length", "Content-Type", "Retry-After"};
  struct Row {
    std::string what, request;
    unsigned status;
    Names names;
  } rows[] = {
      {"method not allowed", "POST /s/" + hls + "/master.m3u8", 405, built},
      {"not found", "GET /nowhere", 404, built},
      {"unknown session", "GET /s/0000000000000000/master.m3u8", 404, built},
      {"invalid configuration", "GET /s/" + hls + "/key.bin", 400, built},
      {"rewritten playlist", "GET /s/" + hls + "/master.m3u8", 200, built},
      {"key", "GET /s/" + hls + "/key.bin?u=" + u("https://a.tavro.test/k"), 200, built},
      {"segment", "GET /s/" + hls + "/seg.ts?u=" + u("https://a.tavro.test/seg.ts") + "&seq=1", 200, built},
      {"warm entry", "GET /s/" + hls + "/key.bin?u=" + u("https://a.tavro.test/warm.bin"), 200, built},
      {"static entry", "GET /s/" + hls + "/static.m3u8", 200, built},
      {"upstream error with Retry-After", "GET /s/" + hls + "/key.bin?u=" + u("https://a.tavro.test/busy"), 429,
       passed_on},
      {"upstream error without type", "GET /s/" + hls + "/key.bin?u=" + u("https://a.tavro.test/gone"), 404,
       {"Cache-Control", "Content-Length"}},
      {"blocked upstream", "GET /s/" + hls + "/key.bin?u=" + u("http://a.tavro.test/k"), 403, built},
      {"streamed MP4", "GET /s/" + mp4 + "/stream.mp4", 200, {"Content-Type", "Content-Length", "Accept-Ranges"}},
  };
  // One connection for all rows, so an answer with wrong framing would also spoil the row after
  // it.
  Connection c(port);
  for (const Row& row : rows) {
    const std::string raw = c.exchange(row.request + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const Answer a = Connection::parse(raw);
    EXPECT_EQ(a.status, static_cast<int>(row.status)) << row.what;
    // Compares the full list, spelling included, so an extra, missing or moved header fails the
    // row.
    EXPECT_EQ(header_order(raw), row.names) << row.what;
    EXPECT_TRUE(a.complete) << row.what;
  }
}

// Reads a test plugin from the directory fixed at build time. A file that cannot be opened gives
// an empty string, which the caller has to check.
std::string plugin_bytes(const char* name) {
  std::ifstream in(std::string(TAVRO_TEST_PLUGIN_DIR) + "/" + name + ".wasm", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ProxySystem, DecoderOutcomes) {
  const std::string module = plugin_bytes("aes_decoder");
  ASSERT_FALSE(module.empty());
  // Only a view: module must stay alive while the bytes are hashed and registered.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(module.data()), module.size());
  ASSERT_TRUE(register_decoder(*proxy, "aes", bytes, http::sha256_hex(bytes)));
  // The mask goes straight into the map, so the id has known capabilities but no module. That
  // separates the choice to decode from the decoding itself.
  proxy->decoders["keys-only"] = 1 | 2;  // registered without the segment capability

  // The test decoder's playlists are zlib-packed and XOR-ed.
  const std::string plain = "#EXTM3U\nseg.ts\n";
  // compressBound gives the largest size possible; compress then overwrites packed_size with the
  // real one. The resize below must use that value, or the playlist would end in stray bytes.
  uLongf packed_size = compressBound(plain.size());
  std::string obfuscated(packed_size, '\0');
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(obfuscated.data()), &packed_size,
                     reinterpret_cast<const Bytef*>(plain.data()), plain.size()), Z_OK);
  obfuscated.resize(packed_size);
  // The same byte as the xorKey in the session's params, which is how the decoder learns to undo
  // it.
  for (char& c : obfuscated) c = static_cast<char>(c ^ 0x2a);
  site_a->route("/enc.m3u8", test_net::respond(200, obfuscated));
  site_a->route("/seg.ts", test_net::respond(200, "raw segment"));

  const std::string decoded = open(SessionKind::HlsMaster, "https://a.tavro.test/enc.m3u8", {}, "aes", R"({"xorKey":"2a"})");
  const Answer playlist = get("/s/" + decoded + "/master.m3u8");
  ASSERT_EQ(playlist.status, 200) << playlist.body;
  // Decoding comes before rewriting: the segment line can only be found in the plain text. With no
  // EXT-X-MEDIA-SEQUENCE the numbering starts at 0.
  EXPECT_EQ(playlist.body, "#EXTM3U\n" + segment_url({base(), decoded, true, true}, "https://a.tavro.test/seg.ts", 0) + "\n");

  const std::string keys_only = open(SessionKind::HlsMaster, "https://a.tavro.test/enc.m3u8", {}, "keys-only");
  const std::string missing = open(SessionKind::HlsMaster, "https://a.tavro.test/enc.m3u8", {}, "missing");
  const std::string seg = "/seg.ts?u=" + u("https://a.tavro.test/seg.ts") + "&seq=3";
  // A registered decoder without the segment capability is not asked: the bytes pass unchanged and
  // neither counter moves.
  const Answer undecoded = get("/s/" + keys_only + seg);
  EXPECT_EQ(undecoded.status, 200);
  EXPECT_EQ(undecoded.body, "raw segment");
  EXPECT_EQ(proxy_stats(*proxy).decode_errors, 0u);
  // An id that was never registered is different: its capabilities are unknown, so decoding is
  // tried and fails. The player gets a 502, not the raw segment.
  const Answer failed = get("/s/" + missing + seg);
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(failed.body, "decoder failed: module not loaded: missing");
  EXPECT_EQ(proxy_stats(*proxy).decode_errors, 1u);
  EXPECT_EQ(proxy_stats(*proxy).segments_decoded, 0u);
  // Keys of the keys-only decoder go to decoding (the module behind the id is not loaded).
  EXPECT_EQ(get("/s/" + keys_only + "/key.bin?u=" + u("https://a.tavro.test/seg.ts")).body,
            "decoder failed: module not loaded: keys-only");
}

// The start of an ISO media sample entry: a big-endian size of 120 in bytes 0 to 3, the type in
// bytes 4 to 7, six reserved zero bytes and a data reference index of 1 in bytes 14 and 15.
std::string sample_entry() {
  std::string box(32, '\0');
  box[3] = 120;
  box.replace(4, 4, "hev1");
  box[15] = 1;
  return box;
}

TEST_F(ProxySystem, Mp4RangesAndStreaming) {
  std::string movie(300'000, 'm');
  // The entry starts at 65530, so its type fills bytes 65534 to 65537: two lie before the 65536
  // boundary and two after it. A rewrite that looks at one chunk at a time would miss it.
  movie.replace(65'530, 32, sample_entry());  // across the first 64 KiB read
  std::string expected = movie;
  // Four letters replace four, so the length the upstream announced still holds.
  expected.replace(65'534, 4, "hvc1");
  site_a->route("/movie.mp4", [movie](const FixtureRequest& r) {
    if (auto range = r.header("Range"); range && *range == "bytes=0-99") {
      // Carries a wrong content type and no Accept-Ranges, so the checks below show which headers
      // the proxy sets itself.
      return FixtureResponse{206, {{"Content-Range", "bytes 0-99/300000"}, {"Content-Type", "text/plain"}}, movie.substr(0, 100)};
    }
    if (auto range = r.header("Range"); range && *range == "bytes=999999-") {
      return FixtureResponse{416, {{"Content-Range", "bytes */300000"}}, "unsatisfiable"};
    }
    return FixtureResponse{200, {{"Accept-Ranges", "none"}}, movie};
  });
  site_a->route("/tiny.mp4", test_net::respond(200, "tiny"));
  site_a->route("/missing.mp4", test_net::respond(404, "no such movie"));

  const std::string id = open(SessionKind::Mp4, "https://a.tavro.test/movie.mp4");
  const Answer ranged = get("/s/" + id + "/stream.mp4", "Range: bytes=0-99\r\n");
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.header("content-type"), "video/mp4");
  EXPECT_EQ(ranged.header("content-range"), "bytes 0-99/300000");
  EXPECT_EQ(ranged.header("content-length"), "100");
  // Filled in by the proxy, as the 206 did not send it; the 200 below sends "none" and keeps it.
  EXPECT_EQ(ranged.header("accept-ranges"), "bytes");
  // A streamed body has no Cache-Control, unlike the stored one at the end of this test.
  EXPECT_EQ(ranged.header("cache-control"), "");
  EXPECT_EQ(ranged.body, movie.substr(0, 100));
  // The player's Range must reach the host unchanged, since the host does the cutting.
  EXPECT_EQ(requests_to(*site_a, "/movie.mp4").back().header("Range"), "bytes=0-99");

  const Answer whole = get("/s/" + id + "/stream.mp4");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("accept-ranges"), "none");
  EXPECT_TRUE(whole.complete);
  // Compared inside EXPECT_TRUE so that a mismatch does not print both 300,000-byte strings.
  EXPECT_TRUE(whole.body == expected) << "hev1 entry across a chunk boundary rewritten";

  const Answer unsatisfiable = get("/s/" + id + "/stream.mp4", "Range: bytes=999999-\r\n");
  EXPECT_EQ(unsatisfiable.status, 416);
  EXPECT_EQ(unsatisfiable.body, "unsatisfiable");
  const std::string missing = open(SessionKind::Mp4, "https://a.tavro.test/missing.mp4");
  EXPECT_EQ(get("/s/" + missing + "/stream.mp4").status, 404);
  const std::string tiny = open(SessionKind::Mp4, "https://a.tavro.test/tiny.mp4");
  // Four bytes are too few for a sample entry, and they must still come out whole when the stream
  // ends.
  EXPECT_EQ(get("/s/" + tiny + "/stream.mp4").body, "tiny");

  // Without a Range a stored body answers; with one the host is asked.
  ASSERT_TRUE(store_warm_entry(*proxy, id, "https://a.tavro.test/movie.mp4", "warm", ""));
  const Answer warm = get("/s/" + id + "/stream.mp4");
  EXPECT_EQ(warm.body, "warm");
  EXPECT_EQ(warm.header("content-type"), "video/mp4");
  EXPECT_EQ(warm.header("cache-control"), "no-store");
  // The stored body is still there, but it does not stand in for a range: the 206 can only have
  // come from the host.
  EXPECT_EQ(get("/s/" + id + "/stream.mp4", "Range: bytes=0-99\r\n").status, 206);
}

TEST_F(ProxySystem, AnUpstreamThatEndsShortAbortsTheStream) {
  // The host promises more than it sends: the relayed body must end early with the connection,
  // never look complete.
  site_a->route("/short.mp4", [](const FixtureRequest&) {
    FixtureResponse r;
    // Announces 1,000,000 bytes and sends 100,000, which a normal fixture answer could not do.
    r.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(100'000, 's');
    return r;
  });
  const std::string id = open(SessionKind::Mp4, "https://a.tavro.test/short.mp4");
  Connection c(port);
  // The 200 and its length have already gone out when the upstream stops, so the early close is
  // the only sign of failure left. The client then returns what it has, and parse finds the body
  // shorter than its Content-Length.
  const Answer cut = Connection::parse(c.exchange("GET /s/" + id + "/stream.mp4 HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_EQ(cut.status, 200);
  EXPECT_EQ(cut.header("content-length"), "1000000");
  EXPECT_FALSE(cut.complete);
  // Only an upper limit: how much of the sent part reaches the player before the close is not
  // fixed.
  EXPECT_LE(cut.body.size(), 100'000u);
}

// Opens in binary so that key and segment bytes arrive unchanged; an unreadable file gives an
// empty string.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ProxySystem, ARealPlayerPlaysAnEncryptedStreamThroughTheProxy) {
  ASSERT_EQ(std::system("command -v ffmpeg >/dev/null && command -v mpv >/dev/null"), 0)
      << "ffmpeg and mpv come from scripts/install-deps.sh";
  // A few seconds of test pattern and tone, AES-128 encrypted TS segments, made now.
  const auto dir = std::filesystem::temp_directory_path() / ("tavro-hls-" + std::to_string(::getpid()));
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files.
  std::filesystem::create_directories(dir);
  {
    // The inner block closes both files, and so writes them out, before ffmpeg reads them.
    std::ofstream key(dir / "enc.key", std::ios::binary);
    key << "0123456789abcdef";
    std::ofstream info(dir / "keyinfo");
    // The first line is the key's URI as the playlist will state it, the second the file ffmpeg
    // reads the key from. The URI is relative, so the player's request ends up at /hls/enc.key.
    info << "enc.key\n" << (dir / "enc.key").string() << "\n";
  }
  // At 25 frames a second, -g 25 puts a key frame at each second, where -hls_time 1 can cut. Three
  // seconds thus give seg0 to seg2, and -hls_list_size 0 keeps them all in the playlist.
  const std::string ffmpeg =
      "cd '" + dir.string() + "' && ffmpeg -nostdin -hide_banner -loglevel error "
      "-f lavfi -i testsrc=duration=3:size=160x120:rate=25 -f lavfi -i sine=frequency=440:duration=3 "
      "-c:v libx264 -preset ultrafast -g 25 -c:a aac -shortest -f hls -hls_time 1 -hls_list_size 0 "
      "-hls_key_info_file keyinfo -hls_segment_filename 'seg%d.ts' index.m3u8";
  ASSERT_EQ(std::system(ffmpeg.c_str()), 0);
  site_a->route("/hls/*", [dir](const FixtureRequest& r) {
    // "/hls/" is five characters long. The permitted characters include no slash, so the name
    // stays within dir, and ".." fails the check for a regular file.
    const std::string name = r.path.substr(5);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.") != std::string::npos ||
        !std::filesystem::is_regular_file(dir / name)) {
      return FixtureResponse{404, {}, "no such file"};
    }
    return FixtureResponse{200, {}, read_file(dir / name)};
  });

  // The session has no decoder: the proxy relays the encrypted segments and the key, and the
  // player does the decrypting.
  const auto opened = open_session(*proxy, SessionSpec(SessionKind::HlsMaster, "https://a.tavro.test/hls/index.m3u8"));
  ASSERT_TRUE(opened);
  // Null video and audio outputs let mpv decode without a screen or sound device, and its exit
  // status tells whether playback worked.
  const std::string mpv = "mpv --no-config --ytdl=no --vo=null --ao=null --really-quiet --network-timeout=20 '" +
                          opened->local_url + "'";
  const int status = std::system(mpv.c_str());
  // Done before the checks, so the files go whether or not playback worked, but after mpv has
  // ended, because the route reads them at each request.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(status, 0);
  // Everything went through the proxy: the playlist, the key and every segment.
  EXPECT_FALSE(requests_to(*site_a, "/hls/enc.key").empty());
  for (const char* segment : {"/hls/seg0.ts", "/hls/seg1.ts", "/hls/seg2.ts"}) {
    // A good exit status alone would not show that each segment was fetched, so the site's record
    // is checked too.
    EXPECT_FALSE(requests_to(*site_a, segment).empty()) << segment;
  }
}

}  // namespace
}  // namespace tavro::proxy
