#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fakes.hpp"
#include "tavro/base/base64.hpp"

namespace tavro::selector {
namespace {

using namespace testing;
using std::chrono::milliseconds;

// A host serving `bytes` in 64 KiB chunks, one every `every`.
Script paced(milliseconds every, std::size_t bytes = 4 << 20) {
  return {.body = std::string(bytes, 'm'), .chunk = 64 * 1024, .chunk_delay = every};
}

// A host serving `chunk` bytes every 10 ms: rates that differ by the chunk sizes, whatever the load.
Script rate(std::size_t chunk) {
  return {.body = std::string(4 << 20, 'r'), .chunk = chunk, .chunk_delay = milliseconds(10)};
}

class Driver : public ::testing::Test {
 protected:
  void SetUp() override {
    for (std::uint8_t i = 1; i <= 9; ++i) transport->host("h" + std::to_string(i) + ".example", {public_ip(i)});
  }

  std::expected<SelectionResult, SelectError> select(SelectionRequest request) {
    auto got = run_selection(std::move(request), client, proxy, transport);
    EXPECT_TRUE(got.has_value());
    return std::move(*got);
  }

  // Nothing of the run is left: no request in flight, no permit, no probe session but the kept one.
  void expect_released(std::size_t kept_sessions = 0) {
    EXPECT_EQ(transport->in_flight(), 0u);
    EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
    EXPECT_EQ(proxy->live_sessions(), kept_sessions);
  }

  std::shared_ptr<http::HttpClient> client = http::HttpClient::new_();
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>(client);
  std::shared_ptr<FakeProxy> proxy = std::make_shared<FakeProxy>();
};

VariantSpec direct(std::string url, std::optional<std::uint32_t> height = 1080, std::uint32_t rank = 0) {
  return {.source_id = "src-" + url.substr(8, 2), .url = std::move(url), .height = height, .priority_rank = rank};
}

TEST_F(Driver, ValidationComesFirst) {
  SelectionRequest empty = SelectionRequest::new_({});
  empty.cancel.cancel();
  EXPECT_EQ(select(std::move(empty)).error(), SelectError::NoVariants);
  SelectionRequest cancelled = SelectionRequest::new_({direct("https://h1.example/a.mp4")});
  cancelled.cancel.cancel();
  EXPECT_EQ(select(std::move(cancelled)).error(), SelectError::Cancelled);
  EXPECT_TRUE(transport->sent().empty());
}

TEST_F(Driver, FastestVariantWinsAfterTwoStages) {
  transport->script("https://h1.example/slow.mp4", rate(4 * 1024));
  transport->script("https://h2.example/fast.mp4", rate(4 << 20));  // everything in the first chunk
  transport->script("https://h3.example/mid.mp4", rate(16 * 1024));
  SelectionRequest request = SelectionRequest::new_({direct("https://h1.example/slow.mp4"), direct("https://h2.example/fast.mp4"),
                                                     direct("https://h3.example/mid.mp4")});
  const auto outcome = select(std::move(request));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->variant.url, "https://h2.example/fast.mp4");
  EXPECT_EQ(outcome->variant.source_id, "src-h2");
  EXPECT_FALSE(outcome->degraded);
  EXPECT_GT(outcome->bytes_per_sec, 0);
  EXPECT_FALSE(outcome->session_id);
  // Stage 2 measured the shortlist again with its own, larger range.
  std::size_t stage2 = 0;
  for (const auto& sent : transport->sent()) stage2 += sent.header("range") == "bytes=0-524287";
  EXPECT_GE(stage2, 2u);
  expect_released();
}

TEST_F(Driver, EarlyWinStopsNewClaimsAndSkipsStage2) {
  // The whole body in one chunk: twice the required rate even on a loaded machine.
  const Script instant{.body = std::string(4 << 20, 'i'), .chunk = 4 << 20};
  transport->script("https://h1.example/a.mp4", instant);
  transport->script("https://h2.example/b.mp4", instant);
  SelectionRequest request = SelectionRequest::new_({direct("https://h1.example/a.mp4"), direct("https://h2.example/b.mp4")});
  request.stage1_concurrency = 0;  // counts as one worker
  const auto outcome = select(std::move(request));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->variant.url, "https://h1.example/a.mp4");
  ASSERT_EQ(transport->sent().size(), 1u);
}

TEST_F(Driver, ZeroBudgetFallsBackWithoutARequest) {
  transport->script("https://h1.example/a.mp4", paced(milliseconds(1)));
  SelectionRequest request = SelectionRequest::new_({direct("https://h1.example/b.mp4", 480), direct("https://h1.example/a.mp4")});
  request.budget = milliseconds(0);
  const auto outcome = select(std::move(request));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->variant.url, "https://h1.example/a.mp4");  // first in preference order
  EXPECT_TRUE(outcome->degraded);
  EXPECT_EQ(outcome->bytes_per_sec, 0);
  EXPECT_TRUE(transport->sent().empty());
}

TEST_F(Driver, BlackHolesAndSlowHostsStayWithinTheBudget) {
  for (SpeedMode mode : {SpeedMode::Fast, SpeedMode::Balanced, SpeedMode::Thorough}) {
    transport = std::make_shared<FakeTransport>(client);
    SetUp();
    std::vector<VariantSpec> variants;
    for (int i = 1; i <= 6; ++i) {
      const std::string url = "https://h" + std::to_string(i) + ".example/v" + std::to_string(i) + ".mp4";
      transport->script(url, i % 2 ? Script{.black_hole = true} : paced(milliseconds(400)));
      variants.push_back(direct(url, 720));
    }
    SelectionRequest request = SelectionRequest::new_(std::move(variants));
    request.speed = mode;
    request.budget = milliseconds(1200);
    const auto begin = Clock::now();
    const auto outcome = select(std::move(request));
    const auto took = Clock::now() - begin;
    // The black holes never answer: only the budget ends this run. The bound is what the same run
    // would last without it, so a busy machine's slowness is not mistaken for an overrun.
    EXPECT_LT(took, unbudgeted_stage1_time(mode)) << wire_name(mode) << ": "
                                                  << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
    ASSERT_TRUE(outcome) << wire_name(mode);
    EXPECT_TRUE(outcome->degraded) << wire_name(mode);  // nothing measured usable in time
    expect_released();
  }
}

TEST_F(Driver, CancellationReleasesEverything) {
  const std::string up = "https://h1.example/p/master.m3u8";
  proxy->route_for(up, "/s/{id}/master.m3u8", {.body = "#EXTINF:1,\n{base}/s/{id}/seg.ts?u=x\n"});
  proxy->route_for(up, "/s/{id}/seg.ts?u=x", {.body = "slow", .delay = milliseconds(2000)});
  transport->script("https://h2.example/hole.mp4", {.black_hole = true});
  SelectionRequest request = SelectionRequest::new_(
      {{.source_id = "p", .url = up, .proxy = ProxySpec{.decoder_id = "d"}}, direct("https://h2.example/hole.mp4")});
  const CancellationToken cancel = request.cancel;
  // Cancels once the proxied probe has its session, so the run is mid-flight however slow the machine;
  // the bound only catches a hang.
  std::atomic<std::int64_t> cancelled_at{0};
  std::jthread canceller([cancel, p = proxy, &cancelled_at] {
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (p->opened().empty() && Clock::now() < give_up) std::this_thread::sleep_for(milliseconds(5));
    cancelled_at = Clock::now().time_since_epoch().count();
    cancel.cancel();
  });
  const auto outcome = select(std::move(request));
  const auto ended = Clock::now();
  canceller.join();
  // The slow segment answers after 2 s: the run ends on the cancellation, not on that answer.
  EXPECT_LT(ended - Clock::time_point(Clock::duration(cancelled_at.load())), milliseconds(2000));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), SelectError::Cancelled);
  EXPECT_EQ(to_string(outcome.error()), "stream selection cancelled");
  EXPECT_EQ(proxy->opened().size(), 1u);
  expect_released();
}

std::string upstream_param(std::string_view upstream) { return base::base64_encode(upstream, base::Base64Alphabet::UrlSafe, false); }

// A proxied variant whose session serves master -> media -> a short segment.
void serve_proxied(FakeProxy& proxy, const std::string& up, std::size_t segment_bytes, milliseconds delay = milliseconds(0)) {
  const std::string media = "/s/{id}/p.m3u8?u=" + upstream_param(up + ".media");
  const std::string seg = "/s/{id}/seg.ts?u=" + upstream_param(up + ".ts") + "&seq=0";
  proxy.route_for(up, "/s/{id}/master.m3u8", {.body = "#EXT-X-STREAM-INF:RESOLUTION=1x1080\n{base}" + media + "\n"});
  proxy.route_for(up, media, {.body = "#EXTINF:6,\n{base}" + seg + "\n"});
  proxy.route_for(up, seg, {.body = std::string(segment_bytes, 'z'), .delay = delay});
}

TEST_F(Driver, ProxiedWinnerKeepsItsSessionWithWarmEntries) {
  const std::string fast = "https://h1.example/fast/master.m3u8", slow = "https://h2.example/slow/master.m3u8";
  serve_proxied(*proxy, fast, 200'000);
  serve_proxied(*proxy, slow, 200'000, milliseconds(1500));
  transport->script("https://h3.example/direct.mp4", {.status = 404, .body = "gone"});
  SelectionRequest request = SelectionRequest::new_({{.source_id = "f", .url = fast, .proxy = ProxySpec{.decoder_id = "d"}, .height = 1080},
                                                     {.source_id = "s", .url = slow, .proxy = ProxySpec{.decoder_id = "d"}, .height = 1080},
                                                     direct("https://h3.example/direct.mp4")});
  request.speed = SpeedMode::Thorough;  // shortlist of 5: every usable result is measured twice
  request.budget = milliseconds(8000);
  const auto outcome = select(std::move(request));
  ASSERT_TRUE(outcome);
  ASSERT_EQ(outcome->variant.url, fast);
  const std::string id = proxy->session_of(fast);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(outcome->session_id, id);
  EXPECT_EQ(outcome->local_url, proxy->base_url() + "/s/" + id + "/master.m3u8");
  // One session per variant URL for the whole run: stage 2 reused stage 1's.
  EXPECT_EQ(proxy->opened().size(), 2u);
  expect_released(1);

  const std::string playlist = "application/vnd.apple.mpegurl", ts = "video/mp2t";
  std::vector<std::pair<std::string, std::string>> stored;
  for (const auto& w : proxy->warm()) {
    EXPECT_EQ(w.session_id, id);
    stored.emplace_back(w.key, w.content_type);
  }
  const std::string media_path = "/s/" + id + "/p.m3u8?u=" + upstream_param(fast + ".media");
  const std::string seg_path = "/s/" + id + "/seg.ts?u=" + upstream_param(fast + ".ts") + "&seq=0";
  EXPECT_EQ(stored, (std::vector<std::pair<std::string, std::string>>{
                        {fast, playlist}, {"/s/" + id + "/master.m3u8", playlist}, {fast + ".media", playlist},
                        {media_path, playlist}, {fast + ".ts", ts}, {seg_path, ts}}));
  EXPECT_EQ(proxy->warm()[4].body, std::string(200'000, 'z'));
}

TEST_F(Driver, ProxiedProbesOfOneHostTakeTurns) {
  // Two variants on one host (names differing in case), one on another; each segment takes 150 ms.
  const std::string a = "https://H1.example/a/master.m3u8", b = "https://h1.EXAMPLE/b/master.m3u8",
                    c = "https://h2.example/c/master.m3u8";
  for (const auto& up : {a, b, c}) serve_proxied(*proxy, up, 1000, milliseconds(150));
  SelectionRequest request = SelectionRequest::new_({{.source_id = "a", .url = a, .proxy = ProxySpec{}, .height = 1080},
                                                     {.source_id = "b", .url = b, .proxy = ProxySpec{}, .height = 1080},
                                                     {.source_id = "c", .url = c, .proxy = ProxySpec{}, .height = 1080}});
  request.speed = SpeedMode::Fast;
  request.budget = milliseconds(2500);
  ASSERT_TRUE(select(std::move(request)));
  // Session ids are handed out in opening order.
  const auto opened = proxy->opened();
  ASSERT_EQ(opened.size(), 3u);
  auto requests_of = [&](const std::string& upstream) {
    std::string id;
    for (std::size_t i = 0; i < opened.size(); ++i)
      if (opened[i].upstream_url == upstream) id = "5e55" + std::to_string(i + 1);
    std::vector<FakeProxy::Served> out;
    for (const auto& served : proxy->served())
      if (served.target.starts_with("/s/" + id + "/")) out.push_back(served);
    return out;
  };
  auto overlap = [](const std::vector<FakeProxy::Served>& x, const std::vector<FakeProxy::Served>& y) {
    for (const auto& p : x)
      for (const auto& q : y)
        if (p.begin < q.end && q.begin < p.end) return true;
    return false;
  };
  const auto ra = requests_of(a), rb = requests_of(b), rc = requests_of(c);
  ASSERT_FALSE(ra.empty() || rb.empty() || rc.empty());
  EXPECT_FALSE(overlap(ra, rb));
  // The other host was not held back behind them.
  EXPECT_TRUE(overlap(rc, ra) || overlap(rc, rb));
}

TEST_F(Driver, ImplausibleDurationsAreExcluded) {
  // Two direct HLS variants whose media playlists add up to 10 s and 60 min; 60 expected minutes.
  transport->script("https://h1.example/short.m3u8", {.body = "#EXTINF:10,\nshort.ts\n"});
  transport->script("https://h1.example/short.ts", paced(milliseconds(1)));
  transport->script("https://h2.example/right.m3u8", {.body = "#EXTINF:3600,\nright.ts\n"});
  transport->script("https://h2.example/right.ts", paced(milliseconds(10)));
  // The durations decide here, never the clock: a probe cut short by a time limit would be a failed
  // probe, not an excluded one, and the run would fall back to the first candidate instead.
  const SelectionTuning generous = unhurried_tuning();
  SelectionRequest request = SelectionRequest::new_({direct("https://h1.example/short.m3u8"), direct("https://h2.example/right.m3u8")});
  request.expected_minutes = 60;
  request.tuning = generous;
  auto outcome = select(std::move(request));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->variant.url, "https://h2.example/right.m3u8");

  // Every usable result excluded: nothing qualifies.
  SelectionRequest none = SelectionRequest::new_({direct("https://h1.example/short.m3u8")});
  none.expected_minutes = 60;
  none.tuning = generous;
  const auto nothing = select(std::move(none));
  ASSERT_FALSE(nothing) << nothing->variant.url;
  EXPECT_EQ(nothing.error(), SelectError::NoVariants);
}

}  // namespace
}  // namespace tavro::selector
