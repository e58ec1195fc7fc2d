/*
 * Runs variant probes against a scripted transport and a fake local proxy, and checks which URLs
 * are requested, what is measured and what is kept. A direct probe walks from a playlist or
 * manifest to a first segment, then measures that segment, or measures the last URL reached when
 * the walk can't go on. A proxied variant opens a session first and walks through rewritten local
 * URIs, and its captures pair upstream URLs with local paths. Hosts, scripts and routes must be
 * registered before the probe runs. The last test covers the context that holds host locks and
 * recorded sessions.
 */
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "tavro/base/base64.hpp"

namespace tavro::selector {
namespace {

using namespace testing;

// The tests share one way of running a probe; the transport and proxy are members so that a test
// can script them first and inspect their records afterwards.
class VariantProbe : public ::testing::Test {
 protected:
  // Registers the address for the host most scripts use. A test that replaces the transport has to
  // call this again, since the entry belongs to the transport object.
  void SetUp() override { transport->host("cdn.example", {public_ip(1)}); }

  // Runs the coroutine and hands back its result, so callers stay synchronous. Each call builds a
  // new context, so locks and recorded sessions don't carry over between probes, whereas the
  // transport, proxy and cancel token do.
  ProbeResult probe(VariantSpec variant, std::uint64_t target = 1000, std::optional<std::string> start_url = {}) {
    auto context = std::make_shared<ProbeContext>(client, proxy, transport);
    // The lambda captures by reference, which works because these locals and the closure outlive
    // the run_task call.
    return run_task<ProbeResult>([&]() -> Task<ProbeResult> {
      co_return co_await probe_variant(context, variant, cancel, target, start_url);
    });
  }
  // Requested URLs in sending order, redirect hops included.
  std::vector<std::string> urls() const {
    std::vector<std::string> out;
    for (const auto& r : transport->sent()) out.push_back(r.url);
    return out;
  }

  // Must be declared before transport, whose initializer reads it; members are initialized in
  // declaration order.
  std::shared_ptr<http::HttpClient> client = http::HttpClient::new_();
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>(client);
  std::shared_ptr<FakeProxy> proxy = std::make_shared<FakeProxy>();
  CancellationToken cancel;
};

// The wanted 720 rendition comes second, so taking the first entry would fail the test. The URIs
// are relative, which also checks which base they are resolved against.
constexpr const char* kMaster =
    "#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=640x360\nlow/index.m3u8\n#EXT-X-STREAM-INF:RESOLUTION=1280x720\nhd/index.m3u8\n";

TEST_F(VariantProbe, HlsWalkToTheFirstSegment) {
  // The redirect moves the playlist from the root to /v/. The upper-case extension must still be
  // recognized as HLS.
  transport->script("https://cdn.example/MASTER.M3U8", {.status = 302, .headers = {{"Location", "/v/master.m3u8"}}});
  transport->script("https://cdn.example/v/master.m3u8", {.body = kMaster});
  transport->script("https://cdn.example/v/hd/index.m3u8", {.body = "#EXTM3U\n#EXTINF:4,\nseg0.ts\n#EXTINF:4,\nseg1.ts\n"});
  transport->script("https://cdn.example/v/hd/seg0.ts", {.body = std::string(5000, 's')});
  const ProbeResult r = probe({.source_id = "s", .url = "https://cdn.example/MASTER.M3U8", .height = 720});
  // Four requests: the original URL, its redirect target, the media playlist and the first
  // segment. The /v/hd/ paths come out right only if "hd/index.m3u8" is resolved against the
  // redirected URL.
  EXPECT_EQ(urls(), (std::vector<std::string>{"https://cdn.example/MASTER.M3U8", "https://cdn.example/v/master.m3u8",
                                              "https://cdn.example/v/hd/index.m3u8", "https://cdn.example/v/hd/seg0.ts"}));
  EXPECT_EQ(r.probed_url, "https://cdn.example/v/hd/seg0.ts");
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.bytes, 5000u);  // every chunk counted; the server ignored the range
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.captures.master_url, "https://cdn.example/v/master.m3u8");  // the final URL
  EXPECT_EQ(r.captures.master_text, kMaster);
  EXPECT_EQ(r.captures.media_url, "https://cdn.example/v/hd/index.m3u8");
  // Local paths and segment data are captured for proxied variants, so a direct probe leaves them
  // empty.
  EXPECT_FALSE(r.captures.master_path || r.captures.segment_url || r.captures.segment_bytes);
  // The target of 1000 bytes becomes an inclusive range, hence the end at 999.
  EXPECT_EQ(transport->sent().back().header("range"), "bytes=0-999");
}

TEST_F(VariantProbe, CredentialsStayWithTheVariantsOrigin) {
  // The master on the variant's host names a media playlist and segments on another host: only the
  // variant's own host receives its Cookie and Authorization; other headers go everywhere.
  transport->host("other.example", {public_ip(2)});
  transport->script("https://cdn.example/v/master.m3u8",
                    {.body = "#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=1280x720\nhttps://other.example/hd.m3u8\n"});
  transport->script("https://other.example/hd.m3u8", {.body = "#EXTM3U\n#EXTINF:4,\nseg0.ts\n"});
  transport->script("https://other.example/seg0.ts", {.body = "s"});
  const ProbeResult r = probe({.source_id = "s",
                               .url = "https://cdn.example/v/master.m3u8",
                               .headers = {{"Cookie", "c=1"}, {"Authorization", "Bearer t"}, {"X-Tag", "t"}},
                               .height = 720});
  EXPECT_EQ(r.probed_url, "https://other.example/seg0.ts");
  const auto sent = transport->sent();
  ASSERT_EQ(sent.size(), 3u);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    // Request 0 is the master on cdn.example; requests 1 and 2, the media playlist and the
    // segment, go to other.example.
    const bool own = i == 0;
    EXPECT_EQ(sent[i].header("cookie").has_value(), own) << sent[i].url;
    EXPECT_EQ(sent[i].header("authorization").has_value(), own) << sent[i].url;
    EXPECT_EQ(sent[i].header("x-tag"), "t") << sent[i].url;
  }
}

TEST_F(VariantProbe, WalkEndsAtFailuresAndDepth) {
  // The request count separates a walk that stopped from one that went on, even where the measured
  // URL is the same.
  struct Row {
    const char* name;
    std::map<std::string, Script> scripts;
    std::string url;
    std::string probed;
    std::optional<std::string> error;
    std::size_t requests;
  };
  // A stream entry that lacks its URI line; each script adds the next playlist's name.
  const std::string nest = "#EXT-X-STREAM-INF:RESOLUTION=1x1\n";
  // When a walk step yields nothing, the same URL is fetched again as the measurement, which
  // explains the count of 2 for the 404, the empty media playlist and the ".m3u8.mpd" case. In
  // that last case the body is HLS text but is read as DASH, so no segment is found. In the nested
  // case playlists 0, 1 and 2 are read and 3 is measured, making 4. The final row has no script,
  // so the fake's connection failure becomes the error.
  const Row rows[] = {
      {"plain file: no playlist request", {{"https://cdn.example/v.mp4", {.body = "x"}}}, "https://cdn.example/v.mp4",
       "https://cdn.example/v.mp4", std::nullopt, 1},
      {"master 404: the master is measured",
       {{"https://cdn.example/m.m3u8", {.status = 404, .body = "no"}}}, "https://cdn.example/m.m3u8",
       "https://cdn.example/m.m3u8", "HTTP 404", 2},
      {"query marks HLS", {{"https://cdn.example/play?f=a.m3u8", {.body = "#EXTM3U\nhttps://cdn.example/s.ts\n"}},
                           {"https://cdn.example/s.ts", {.body = "t"}}},
       "https://cdn.example/play?f=a.m3u8", "https://cdn.example/s.ts", std::nullopt, 2},
      {"three nested masters: the third's rendition measured unread",
       {{"https://cdn.example/0.m3u8", {.body = nest + "1.m3u8\n"}}, {"https://cdn.example/1.m3u8", {.body = nest + "2.m3u8\n"}},
        {"https://cdn.example/2.m3u8", {.body = nest + "3.m3u8\n"}}, {"https://cdn.example/3.m3u8", {.body = "m"}}},
       "https://cdn.example/0.m3u8", "https://cdn.example/3.m3u8", std::nullopt, 4},
      {"DASH first segment", {{"https://cdn.example/d/a.mpd", {.body = R"(<S media="seg-$Number$.m4s"/>)"}},
                              {"https://cdn.example/d/seg-00001.m4s", {.body = "d"}}},
       "https://cdn.example/d/a.mpd", "https://cdn.example/d/seg-00001.m4s", std::nullopt, 2},
      {"both markers: DASH", {{"https://cdn.example/a.m3u8.mpd", {.body = "#EXTM3U\nseg.ts\n"}}},
       "https://cdn.example/a.m3u8.mpd", "https://cdn.example/a.m3u8.mpd", std::nullopt, 2},
      {"media without segments", {{"https://cdn.example/e.m3u8", {.body = "#EXTM3U\n#EXT-X-ENDLIST\n"}}},
       "https://cdn.example/e.m3u8", "https://cdn.example/e.m3u8", std::nullopt, 2},
      {"measured fetch fails", {}, "https://cdn.example/gone.mp4", "https://cdn.example/gone.mp4",
       "network error: connection refused", 1},
  };
  for (const Row& row : rows) {
    // A new transport per row starts the request log at zero; otherwise the counts would add up
    // across rows.
    transport = std::make_shared<FakeTransport>(client);
    // Registers the host on the new transport.
    SetUp();
    for (const auto& [url, script] : row.scripts) transport->script(url, script);
    const ProbeResult r = probe({.source_id = "s", .url = row.url});
    EXPECT_EQ(r.probed_url, row.probed) << row.name;
    EXPECT_EQ(r.error, row.error) << row.name;
    EXPECT_EQ(transport->sent().size(), row.requests) << row.name;
    EXPECT_FALSE(r.captures.master_path) << row.name;
  }
}

TEST_F(VariantProbe, StartUrlSkipsTheWalk) {
  transport->script("https://cdn.example/seg.ts", {.body = std::string(100, 'x')});
  // The variant's own playlist has no script here, so any attempt to walk it would show up in the
  // request list.
  const ProbeResult r = probe({.source_id = "s", .url = "https://cdn.example/m.m3u8"}, 50, "https://cdn.example/seg.ts");
  EXPECT_EQ(urls(), std::vector<std::string>{"https://cdn.example/seg.ts"});
  // The target of 50 sets how much is asked for; the full 100 bytes that arrive are counted.
  EXPECT_EQ(r.bytes, 100u);
  EXPECT_EQ(r.captures, Captures{});
}

TEST_F(VariantProbe, CancelledDuringTheWalk) {
  // The request never gets an answer, so cancellation is what ends the probe.
  transport->script("https://cdn.example/m.m3u8", {.black_hole = true});
  auto context = std::make_shared<ProbeContext>(client, proxy, transport);
  const VariantSpec variant{.source_id = "s", .url = "https://cdn.example/m.m3u8"};
  const ProbeResult r = run_task<ProbeResult>([&]() -> Task<ProbeResult> {
    // The timer runs on the probe's own executor, which is why this test doesn't use the probe
    // helper. It lives in the coroutine frame and so stays alive while the probe is awaited.
    asio::steady_timer later(co_await asio::this_coro::executor, milliseconds(30));
    // The handler takes a copy of the token; copies share their state, so this cancels the token
    // the probe is watching.
    later.async_wait([token = cancel](auto) { token.cancel(); });
    co_return co_await probe_variant(context, variant, cancel, 10, std::nullopt);
  });
  EXPECT_EQ(r.error, "cancelled");
  // The walk hadn't passed the playlist, so that URL is reported and nothing was captured.
  EXPECT_EQ(r.probed_url, "https://cdn.example/m.m3u8");
  EXPECT_EQ(r.captures, Captures{});
  // The pending request must be gone once the probe returns, not left waiting in the transport.
  EXPECT_EQ(transport->in_flight(), 0u);
}

// -------------------------------------------------------------------------------------------------
// Proxied variants

std::string u(std::string_view upstream) { return base::base64_encode(upstream, base::Base64Alphabet::UrlSafe, false); }

// A variant with a ProxySpec is reached through a local session; the decoder fields are checked
// later to see that they arrive unchanged.
VariantSpec proxied(std::string url, std::optional<std::uint32_t> height = 720) {
  return {.source_id = "p", .url = std::move(url), .proxy = ProxySpec{.decoder_params = R"({"k":1})", .decoder_id = "dec"},
          .height = height};
}

TEST_F(VariantProbe, ProxiedWalkKeepsEverythingForWarmEntries) {
  // {base} and {id} are filled in by the fake proxy, because the session id doesn't exist until
  // the probe opens the session.
  const std::string up = "https://cdn.example/live/master.m3u8";
  const std::string media = "{base}/s/{id}/p.m3u8?u=" + u("https://cdn.example/live/hd.m3u8");
  const std::string seg = "{base}/s/{id}/seg.ts?u=" + u("https://cdn.example/live/0.ts") + "&seq=0";
  const std::string master = "#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=1x720\n" + media + "\n";
  proxy->route_for(up, "/s/{id}/master.m3u8", {.body = master});
  proxy->route_for(up, "/s/{id}/p.m3u8?u=" + u("https://cdn.example/live/hd.m3u8"), {.body = "#EXTINF:4,\n" + seg + "\n"});
  proxy->route_for(up, "/s/{id}/seg.ts?u=" + u("https://cdn.example/live/0.ts") + "&seq=0", {.body = std::string(700, 'v')});

  // The start URL is ignored for a proxied variant: the walk still begins at the session's master
  // playlist.
  const ProbeResult r = probe(proxied(up), 1000, "https://ignored.example/x");
  const std::string id = proxy->session_of(up);
  ASSERT_FALSE(id.empty());
  const std::string base = proxy->base_url();
  // The message operand is evaluated only on failure, that is when an error is present, so the
  // dereference has a value.
  EXPECT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.bytes, 700u);
  EXPECT_EQ(r.probed_url, base + "/s/" + id + "/seg.ts?u=" + u("https://cdn.example/live/0.ts") + "&seq=0");
  EXPECT_EQ(r.captures.master_url, up);
  EXPECT_EQ(r.captures.master_path, "/s/" + id + "/master.m3u8");
  // The upstream URL is recovered from the "u" parameter of the rewritten URI, while the path next
  // to it keeps the local form, query included.
  EXPECT_EQ(r.captures.media_url, "https://cdn.example/live/hd.m3u8");
  EXPECT_EQ(r.captures.media_path, "/s/" + id + "/p.m3u8?u=" + u("https://cdn.example/live/hd.m3u8"));
  EXPECT_EQ(r.captures.segment_url, "https://cdn.example/live/0.ts");
  // 700 bytes arrived against a target of 1000, so the segment is known to be complete and is
  // kept.
  EXPECT_EQ(r.captures.segment_bytes, std::string(700, 'v'));  // ended before the target
  ASSERT_EQ(proxy->opened().size(), 1u);
  EXPECT_EQ(proxy->opened()[0].decoder_id, "dec");
  EXPECT_EQ(proxy->opened()[0].decoder_params, R"({"k":1})");
  EXPECT_TRUE(transport->sent().empty());  // nothing went straight upstream

  // A segment that reaches the target keeps no bytes.
  const ProbeResult capped = probe(proxied("https://cdn.example/live/master.m3u8"), 700);
  EXPECT_EQ(capped.bytes, 700u);
  EXPECT_FALSE(capped.captures.segment_bytes);
}

TEST_F(VariantProbe, ProxiedFailures) {
  struct Row {
    const char* name;
    std::map<std::string, FakeProxy::Route> routes;
    std::string error;
    std::uint16_t status;
  };
  // The status tells how far the probe got: 200 when the playlist was read but held nothing to
  // follow, 0 when a URI was refused before any request for it, and the server's own code for an
  // HTTP failure. A rewritten URI must be absolute and point at the local proxy.
  const Row rows[] = {
      {"session answers 503", {{"/s/{id}/master.m3u8", {.status = 503, .body = "down"}}}, "HTTP 503", 503},
      {"no rendition", {{"/s/{id}/master.m3u8", {.body = "#EXT-X-STREAM-INF:RESOLUTION=1x1\n#c\n"}}},
       "network error: no rendition in master playlist", 200},
      {"no segment", {{"/s/{id}/master.m3u8", {.body = "#EXTM3U\n#EXT-X-ENDLIST\n"}}},
       "network error: no segment in media playlist", 200},
      {"foreign URI", {{"/s/{id}/master.m3u8", {.body = "#EXTINF:1,\nhttps://cdn.example/0.ts\n"}}},
       "blocked upstream URL: rewritten URI origin is not the local proxy", 0},
      {"relative URI", {{"/s/{id}/master.m3u8", {.body = "#EXTINF:1,\n0.ts\n"}}},
       "blocked upstream URL: relative URL without a base", 0},
      {"segment 404", {{"/s/{id}/master.m3u8", {.body = "#EXTINF:1,\n{base}/s/{id}/seg.ts?u=x\n"}}, {"/s/{id}/seg.ts?u=x", {.status = 404, .body = "nf"}}},
       "HTTP 404", 404},
  };
  int n = 0;
  for (const Row& row : rows) {
    // A host of its own per row keeps the routes and sessions apart, since one proxy serves the
    // whole table.
    const std::string up = "https://h" + std::to_string(++n) + ".example/m.m3u8";
    for (const auto& [path, route] : row.routes) proxy->route_for(up, path, route);
    const ProbeResult r = probe(proxied(up));
    EXPECT_EQ(r.error, row.error) << row.name;
    EXPECT_EQ(r.status, row.status) << row.name;
    // Bodies of error answers, such as "down" or "nf", don't count as measured bytes.
    EXPECT_EQ(r.bytes, 0u) << row.name;
  }
  // One session per row: a failure doesn't lead to a second open.
  EXPECT_EQ(proxy->opened().size(), std::size(rows));
  // Proxy not started; a URL that does not parse.
  auto stopped = std::make_shared<FakeProxy>(false);
  proxy = stopped;
  EXPECT_EQ(probe(proxied("https://cdn.example/m.m3u8")).error, "network error: proxy is not started");
  proxy = std::make_shared<FakeProxy>();
  const ProbeResult bad = probe(proxied("not a url"));
  EXPECT_EQ(bad.error, "network error: invalid configuration: upstreamUrl");
  // With no session there is no local URL to report, so the variant's own text is returned as it
  // stands.
  EXPECT_EQ(bad.probed_url, "not a url");
  EXPECT_EQ(bad.captures, Captures{});
}

TEST(ProbeContextTest, HostLockKeysAndRelease) {
  // The key is the host in lower case without its port, so different ports of one host share a
  // lock. IPv6 brackets stay, and text that doesn't parse serves as its own key.
  EXPECT_EQ(host_lock_key("https://CDN.Example:8443/a"), "cdn.example");
  EXPECT_EQ(host_lock_key("https://[::1]/a"), "[::1]");
  EXPECT_EQ(host_lock_key("no url"), "no url");

  auto proxy = std::make_shared<FakeProxy>();
  ProbeContext context(http::HttpClient::new_(), proxy, std::make_shared<FakeTransport>());
  // Asking twice must give the same lock, or two probes of one host wouldn't exclude each other.
  EXPECT_EQ(context.host_lock("a"), context.host_lock("a"));
  for (const char* url : {"https://a/1", "https://a/2", "https://b/3"})
    context.record_session(url, *proxy->open_session({.upstream_url = url}));
  // Read before the release, to show that the surviving session is the original and not a reopened
  // one.
  const std::string kept = context.find_session("https://a/2")->session_id;
  context.release_probe_sessions("https://a/2");
  EXPECT_EQ(context.recorded_sessions(), 1u);
  EXPECT_EQ(proxy->live_sessions(), 1u);
  EXPECT_EQ(proxy->session_of("https://a/2"), kept);
  // Without a URL to spare, the remaining session is closed too.
  context.release_probe_sessions(std::nullopt);
  EXPECT_EQ(proxy->live_sessions(), 0u);
}

}  // namespace
}  // namespace tavro::selector
