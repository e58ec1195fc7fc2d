// Stream selection against fixture HTTPS sites inside the private network namespace (see
// tests/net/netns-run.sh): the engine's own transport, real name resolution, TLS and
// sockets. The local proxy is the loopback fake of the component tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "../fakes.hpp"
#include "tavro/test_net/fixture_server.hpp"

namespace tavro::selector {
namespace {

using namespace testing;
using test_net::FixtureRequest;
using test_net::FixtureResponse;
using test_net::FixtureServer;
using test_net::Gate;

class SelectorSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TAVRO_TEST_PKI_DIR");
    ASSERT_NE(dir, nullptr) << "system tests must run through netns-run.sh";
    pki = test_net::TestPki::load(dir);
    site_a = std::make_unique<FixtureServer>(pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::a", 443}}, 8);
    site_b = std::make_unique<FixtureServer>(pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::b", 443}}, 8);
  }
  void TearDown() override {
    hole->open();  // let held responses go so the servers can stop
  }

  std::vector<FixtureRequest> requests(const FixtureServer& server, std::string_view path) const {
    std::vector<FixtureRequest> out;
    for (auto& r : server.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }

  ProbeResult probe(VariantSpec variant, std::uint64_t target) {
    auto context = std::make_shared<ProbeContext>(client, proxy, transport);
    return run_task<ProbeResult>([&]() -> Task<ProbeResult> {
      co_return co_await probe_variant(context, variant, cancel, target, std::nullopt);
    });
  }

  std::expected<SelectionResult, SelectError> select(SelectionRequest request) {
    auto got = run_selection(std::move(request), client, proxy, transport);
    EXPECT_TRUE(got.has_value());
    return std::move(*got);
  }

  test_net::TestPki pki;
  std::unique_ptr<FixtureServer> site_a, site_b;
  std::shared_ptr<Gate> hole = std::make_shared<Gate>();
  std::shared_ptr<http::HttpClient> client = http::HttpClient::new_();
  std::shared_ptr<HopTransport> transport = make_hop_transport(client);
  std::shared_ptr<FakeProxy> proxy = std::make_shared<FakeProxy>();
  CancellationToken cancel;
};

TEST_F(SelectorSystem, RedirectsCarryCredentialsOnlyToTheVariantsOrigin) {
  site_a->route("/start.mp4", test_net::redirect(302, "https://b.tavro.test/next.mp4"));
  site_b->route("/next.mp4", test_net::redirect(307, "https://a.tavro.test/final.mp4"));
  site_a->route("/final.mp4", test_net::sized_body(100'000, false));
  VariantSpec variant{.source_id = "s", .url = "https://a.tavro.test/start.mp4",
                      .headers = {{"Cookie", "c=1"}, {"Range", "bytes=9-"}, {"X-Tag", "t"}}};
  const ProbeResult r = probe(variant, 4096);
  ASSERT_FALSE(r.error) << *r.error;
  EXPECT_EQ(r.probed_url, "https://a.tavro.test/start.mp4");  // the URL asked for, not the final one
  EXPECT_GE(r.bytes, 4096u);
  ASSERT_TRUE(r.first_byte_latency);
  const auto first = requests(*site_a, "/start.mp4"), second = requests(*site_b, "/next.mp4"),
             third = requests(*site_a, "/final.mp4");
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(first[0].header("cookie"), "c=1");
  EXPECT_FALSE(second[0].header("cookie"));
  EXPECT_EQ(third[0].header("cookie"), "c=1");
  for (const auto* hop : {&first[0], &second[0], &third[0]}) {
    EXPECT_EQ(hop->header("x-tag"), "t");
    EXPECT_EQ(hop->header("range"), "bytes=0-4095");
    EXPECT_EQ(hop->header_count("range"), 1u);
  }
  EXPECT_EQ(first[0].header("user-agent"), "tavro-engine/0.1");
  EXPECT_FALSE(second[0].header("user-agent"));
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
}

// A Location the client cannot read ends the fetch with the redirect as its answer, after one
// request: read as an empty reference it would name the same URL again.
TEST_F(SelectorSystem, AnUnreadableLocationIsTheAnswer) {
  site_a->route("/moved.mp4", [](const FixtureRequest&) {
    FixtureResponse response;
    response.raw = "HTTP/1.1 302 Found\r\nLocation: /caf\xc3\xa9.mp4\r\nContent-Length: 5\r\n\r\nmoved";
    return response;
  });
  const ProbeResult r = probe({.source_id = "s", .url = "https://a.tavro.test/moved.mp4"}, 4096);
  EXPECT_EQ(r.error, "HTTP 302");
  EXPECT_EQ(r.status, 302);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(requests(*site_a, "/moved.mp4").size(), 1u);
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
}

TEST_F(SelectorSystem, HlsAndDashWalks) {
  site_a->route("/v/master.m3u8", test_net::respond(200,
      "#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=640x360\nlow.m3u8\n#EXT-X-STREAM-INF:RESOLUTION=1280x720\nhd.m3u8\n"));
  site_a->route("/v/hd.m3u8", test_net::respond(200, "#EXTM3U\n#EXTINF:6,\nhttps://b.tavro.test/seg/0.ts\n"));
  site_b->route("/seg/0.ts", test_net::sized_body(50'000, true));
  site_a->route("/d/a.mpd", test_net::respond(200, R"(<MPD><SegmentTemplate media="c/$RepresentationID$/$Number%05d$.m4s"/></MPD>)"));
  site_a->route("/d/c/0/00001.m4s", test_net::sized_body(3000, false));
  site_a->route("/x/a.m3u8.mpd", test_net::respond(200, "#EXTM3U\nseg.ts\n"));

  const ProbeResult hls = probe({.source_id = "s", .url = "https://a.tavro.test/v/master.m3u8",
                                 .headers = {{"Cookie", "c=1"}}, .height = 720}, 65'536);
  ASSERT_FALSE(hls.error) << *hls.error;
  EXPECT_EQ(hls.probed_url, "https://b.tavro.test/seg/0.ts");
  // The variant's cookie goes to its own host only, not to the segment host its playlist names.
  ASSERT_EQ(requests(*site_b, "/seg/0.ts").size(), 1u);
  EXPECT_FALSE(requests(*site_b, "/seg/0.ts")[0].header("cookie"));
  EXPECT_EQ(requests(*site_a, "/v/hd.m3u8")[0].header("cookie"), "c=1");
  EXPECT_EQ(hls.bytes, 50'000u);
  EXPECT_EQ(hls.captures.master_url, "https://a.tavro.test/v/master.m3u8");
  EXPECT_EQ(hls.captures.media_url, "https://a.tavro.test/v/hd.m3u8");
  EXPECT_TRUE(requests(*site_a, "/v/low.m3u8").empty());

  const ProbeResult dash = probe({.source_id = "s", .url = "https://a.tavro.test/d/a.mpd"}, 65'536);
  EXPECT_EQ(dash.probed_url, "https://a.tavro.test/d/c/0/00001.m4s");
  EXPECT_EQ(dash.bytes, 3000u);
  EXPECT_EQ(dash.captures, Captures{});

  // Both markers: read as DASH; with no media template the manifest URL itself is measured.
  const ProbeResult both = probe({.source_id = "s", .url = "https://a.tavro.test/x/a.m3u8.mpd"}, 1024);
  EXPECT_EQ(both.probed_url, "https://a.tavro.test/x/a.m3u8.mpd");
  EXPECT_EQ(requests(*site_a, "/x/a.m3u8.mpd").size(), 2u);
}

TEST_F(SelectorSystem, PlaylistCapAndPerHostRefusal) {
  site_a->route("/exact.m3u8", test_net::sized_body(16'777'216, true));
  site_a->route("/over.m3u8", test_net::sized_body(16'777'217, true));
  auto read = [&](std::string url) {
    return run_task<std::expected<std::size_t, ProbeError>>([&]() -> Task<std::expected<std::size_t, ProbeError>> {
      auto got = co_await probe_get(std::nullopt, *client, *transport, url, {}, url, cancel);
      if (!got) co_return std::unexpected(got.error());
      auto body = co_await read_capped_body(got->response, cancel, client->settings().max_response_bytes);
      if (!body) co_return std::unexpected(body.error());
      co_return body->size();
    });
  };
  EXPECT_EQ(read("https://a.tavro.test/exact.m3u8"), 16'777'216u);
  EXPECT_EQ(read("https://a.tavro.test/over.m3u8").error().to_string(), "response body exceeds max_response_bytes=16777216");

  std::vector<http::HostPermit> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(*http::acquire_host_permit(*client, "a.tavro.test"));
  const std::size_t before = site_a->requests().size();
  EXPECT_EQ(read("https://a.tavro.test/exact.m3u8").error().to_string(),
            "network error: per-host concurrency limit for a.tavro.test");
  EXPECT_EQ(site_a->requests().size(), before);
}

TEST_F(SelectorSystem, FasterHostWins) {
  FixtureResponse slow{.status = 200, .body = std::string(300'000, 's'), .delay = std::chrono::milliseconds(400)};
  site_a->route("/fast.mp4", test_net::sized_body(600'000, false));
  site_b->route("/slow.mp4", [slow](const FixtureRequest&) { return slow; });
  const auto outcome = select(SelectionRequest::new_({{.source_id = "b", .url = "https://b.tavro.test/slow.mp4", .height = 720},
                                                      {.source_id = "a", .url = "https://a.tavro.test/fast.mp4", .height = 720}}));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->variant.source_id, "a");
  EXPECT_GT(outcome->bytes_per_sec, 0);
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
}

// The slow host answers a minute late and the black hole never does: only the budget ends each run, with
// nothing measured usable.
TEST_F(SelectorSystem, BlackHolesAndSlowHostsKeepTheBudget) {
  FixtureResponse slow{.status = 200, .body = std::string(300'000, 's'), .delay = std::chrono::seconds(60)};
  site_b->route("/slow.mp4", [slow](const FixtureRequest&) { return slow; });
  site_a->route("/hole.mp4", [this](const FixtureRequest&) { return FixtureResponse{.hold = hole}; });
  for (SpeedMode mode : {SpeedMode::Fast, SpeedMode::Balanced, SpeedMode::Thorough}) {
    SelectionRequest request = SelectionRequest::new_({{.source_id = "b", .url = "https://b.tavro.test/slow.mp4"},
                                                       {.source_id = "h", .url = "https://a.tavro.test/hole.mp4"}});
    request.speed = mode;
    request.budget = std::chrono::milliseconds(1000);
    const auto begin = Clock::now();
    const auto outcome = select(std::move(request));
    const auto took = Clock::now() - begin;
    // The run ends on its budget, well before the slow host's answer: the bound only tells a run that
    // waited for the slow host or the hole from one that did not, with room for a busy machine (the TLS
    // work of a run under a sanitizer beside other work takes seconds).
    EXPECT_LT(took, std::chrono::seconds(30))
        << wire_name(mode) << ": " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->degraded);
    EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
  }
}

TEST_F(SelectorSystem, CancellationClosesConnections) {
  site_a->route("/hole.mp4", [this](const FixtureRequest&) { return FixtureResponse{.hold = hole}; });
  SelectionRequest request = SelectionRequest::new_({{.source_id = "h", .url = "https://a.tavro.test/hole.mp4"}});
  request.tuning = unhurried_tuning();
  const CancellationToken token = request.cancel;
  // Cancels once the hole has the probe's request, so the probe is mid-flight however slow the
  // machine is; the hole never answers and the probe's own limit is a minute away, so only the
  // cancellation can end the run soon after it.
  std::atomic<std::int64_t> cancelled_at{0};
  std::atomic<bool> returned{false};
  std::jthread canceller([this, token, &cancelled_at, &returned] {
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (requests(*site_a, "/hole.mp4").empty() && !returned && Clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancelled_at = Clock::now().time_since_epoch().count();
    token.cancel();
  });
  const auto outcome = select(std::move(request));
  const auto ended = Clock::now();
  returned = true;
  canceller.join();
  EXPECT_FALSE(requests(*site_a, "/hole.mp4").empty());
  EXPECT_LT(ended - Clock::time_point(Clock::duration(cancelled_at.load())), std::chrono::seconds(15));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SelectError::Cancelled);
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
}

}  // namespace
}  // namespace tavro::selector
