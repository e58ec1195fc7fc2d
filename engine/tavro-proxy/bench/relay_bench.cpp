// The proxy on the wire against a direct fetch of the same bytes, both with the same client
// (a fresh libcurl connection per request), from a loopback TLS fixture host:
//   - a segment relayed through an HLS session (256 KiB, 2 MiB, 16 MiB; 1 and 3 at once);
//   - an MP4 body streamed through an MP4 session (2 MiB, 16 MiB);
//   - a warm entry served from memory against the proxy's cheapest answer (an unknown session).
// Each benchmark times both sides in the same iterations and reports `proxied_over_direct`.
//
// The proxy only fetches from screened public addresses, so the program runs inside the private
// network namespace of the system tests; started outside it, it enters it by itself.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tavro/http/client.hpp"
#include "tavro/proxy/proxy.hpp"
#include "tavro/proxy/sessions.hpp"
#include "tavro/proxy/wire.hpp"
#include "tavro/test_net/fixture_server.hpp"
#include "tavro/test_net/netns.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace proxy = tavro::proxy;
namespace test_net = tavro::test_net;

struct World {
  test_net::TestPki pki;
  std::unique_ptr<test_net::FixtureServer> host;
  std::shared_ptr<proxy::ProxyShared> shared;
  std::string base;
  std::string hls_session;

  World() {
    pki = test_net::TestPki::load(std::getenv("TAVRO_TEST_PKI_DIR"));
    host = std::make_unique<test_net::FixtureServer>(
        pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::a", 443}}, 4);
    for (std::size_t kib : {256, 2048, 16384}) {
      host->route("/b/" + std::to_string(kib), test_net::sized_body(kib * 1024, false));
    }
    host->route("/tiny", test_net::respond(200, "t"));
    auto client = tavro::http::HttpClient::new_();
    auto started = proxy::start_proxy(client, tavro::wasm::PluginRuntime::new_(client));
    if (!started) throw std::runtime_error(started.error().to_string());
    shared = *started;
    base = proxy::proxy_base_url(*shared);
    hls_session = open(proxy::SessionKind::HlsMaster, "https://a.tavro.test/master.m3u8");
  }
  ~World() { proxy::stop_proxy(*shared); }

  std::string open(proxy::SessionKind kind, std::string url) {
    auto opened = proxy::open_session(*shared, proxy::SessionSpec(kind, std::move(url)));
    if (!opened) throw std::runtime_error(opened.error().to_string());
    return opened->id;
  }
  std::string segment_url(const std::string& upstream) const {
    return base + "/s/" + hls_session + "/seg.ts?u=" + proxy::encode_upstream_param(upstream) + "&seq=0";
  }
};

World& world() {
  static World w;
  return w;
}

std::size_t count_bytes(char*, std::size_t size, std::size_t n, void* total) {
  *static_cast<std::size_t*>(total) += size * n;
  return size * n;
}

// One GET on a connection of its own; the body's length, or an exception.
std::size_t fetch(const std::string& url) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::size_t total = 0;
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, count_bytes);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &total);
  curl_easy_setopt(curl.get(), CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  // Only the test CA: parsing the whole system bundle for every connection would dwarf the transfer.
  curl_easy_setopt(curl.get(), CURLOPT_CAINFO, world().pki.ca_file().c_str());
  long status = 0;
  const CURLcode code = curl_easy_perform(curl.get());
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status >= 300) {
    throw std::runtime_error("fetch of " + url + " failed: " + curl_easy_strerror(code) + " status " +
                             std::to_string(status));
  }
  return total;
}

// Seconds for `parallel` fetches of the URL at once.
double timed(const std::string& url, int parallel, std::size_t expect) {
  const auto begin = Clock::now();
  std::vector<std::thread> threads;
  std::vector<std::size_t> got(static_cast<std::size_t>(parallel));
  for (int i = 0; i < parallel; ++i) threads.emplace_back([&, i] { got[static_cast<std::size_t>(i)] = fetch(url); });
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  for (std::size_t n : got) {
    if (n != expect) throw std::runtime_error("short body from " + url);
  }
  return seconds;
}

// The proxied URL is timed as the benchmark's own time; the direct one alongside it.
void compare(benchmark::State& state, const std::string& proxied, const std::string& direct, std::size_t bytes,
             int parallel) {
  double proxied_s = 0, direct_s = 0;
  try {
    for (auto _ : state) {
      const double p = timed(proxied, parallel, bytes);
      direct_s += timed(direct, parallel, bytes);
      proxied_s += p;
      state.SetIterationTime(p);
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const double moved = static_cast<double>(bytes) * parallel * static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(moved));
  state.counters["direct_MBps"] = moved / direct_s / 1e6;
  state.counters["proxied_MBps"] = moved / proxied_s / 1e6;
  state.counters["proxied_over_direct"] = direct_s / proxied_s;
}

void BM_SegmentRelay(benchmark::State& state) {
  const std::size_t kib = static_cast<std::size_t>(state.range(0));
  const std::string upstream = "https://a.tavro.test/b/" + std::to_string(kib);
  compare(state, world().segment_url(upstream), upstream, kib * 1024, static_cast<int>(state.range(1)));
}

void BM_Mp4Stream(benchmark::State& state) {
  const std::size_t kib = static_cast<std::size_t>(state.range(0));
  const std::string upstream = "https://a.tavro.test/b/" + std::to_string(kib);
  const std::string session = world().open(proxy::SessionKind::Mp4, upstream);
  compare(state, world().base + "/s/" + session + "/stream.mp4", upstream, kib * 1024, 1);
  proxy::remove_session(*world().shared, session);
}

// A warm entry's answer against the proxy's cheapest one (404 for an unknown session): what a
// hit costs beyond parsing the request and writing a response.
void BM_WarmEntryHit(benchmark::State& state) {
  const std::string upstream = "https://a.tavro.test/warm.ts";
  const std::string body(188 * 100, 'w');
  if (!proxy::store_warm_entry(*world().shared, world().hls_session, upstream, body, "video/mp2t")) {
    state.SkipWithError("warm entry not stored");
    return;
  }
  const std::string hit = world().segment_url(upstream);
  const std::string miss = world().base + "/s/ffffffffffffffff/seg.ts";
  double hit_s = 0, miss_s = 0;
  for (auto _ : state) {
    auto begin = Clock::now();
    benchmark::DoNotOptimize(fetch(hit));
    const double h = std::chrono::duration<double>(Clock::now() - begin).count();
    begin = Clock::now();
    try {
      fetch(miss);
    } catch (const std::exception&) {
      // the 404 is the point
    }
    miss_s += std::chrono::duration<double>(Clock::now() - begin).count();
    hit_s += h;
    state.SetIterationTime(h);
  }
  state.counters["hit_us"] = hit_s / static_cast<double>(state.iterations()) * 1e6;
  state.counters["not_found_us"] = miss_s / static_cast<double>(state.iterations()) * 1e6;
  state.counters["hit_over_not_found"] = hit_s / miss_s;
}

BENCHMARK(BM_SegmentRelay)
    ->ArgsProduct({{256, 2048, 16384}, {1, 3}})
    ->ArgNames({"KiB", "parallel"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mp4Stream)->Arg(2048)->Arg(16384)->ArgName("KiB")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WarmEntryHit)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!tavro::test_net::enter_network_namespace(argc, argv, TAVRO_NETNS_RUN, TAVRO_PKI_TOOL)) return 97;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  curl_global_cleanup();
  return 0;
}
