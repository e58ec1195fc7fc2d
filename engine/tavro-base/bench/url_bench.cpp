// URL parsing speed on a corpus shaped like the engine's real traffic, against libcurl's URL API
// (curl_url_set of the full URL, then curl_url_get of the normalised URL) in the same run.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tavro/base/url.hpp"

namespace {

struct Case {
  std::string base;  // empty for absolute URLs
  std::string input;
};

// A fixed pseudo-random sequence so every run parses the same corpus.
struct Lcg {
  // The state belongs to the instance and starts from this constant, so every new Lcg repeats the
  // same sequence.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::uint32_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the upper 31 bits, since the low bits of a generator modulo a power of two repeat with
    // short periods.
    return static_cast<std::uint32_t>(state >> 33);
  }
  // Gives 0 to n - 1; n must not be zero.
  std::uint32_t below(std::uint32_t n) { return next() % n; }
  std::string hex(int digits) {
    std::string s;
    for (int i = 0; i < digits; ++i) s += "0123456789abcdef"[below(16)];
    return s;
  }
};

std::vector<Case> make_corpus() {
  Lcg rng;
  std::vector<Case> corpus;
  // Besides several scripts, the list has an upper-case name and one in full-width letters with an
  // ideographic full stop, so host mapping is exercised too. Its length must match the below(7)
  // that indexes it, as the paths must match below(5).
  const char* idn_hosts[] = {"bücher.example", "münchen-tv.de", "пример.рф", "例え.テスト", "straße.example",
                             "ÉCOLE.fr", "ｆｕｌｌｗｉｄｔｈ。example"};
  const char* paths[] = {"/hls/live/master.m3u8", "/vod/2026/12/film/index.m3u8", "/dash/manifest.mpd",
                         "/api/v2/streams", "/embed/player.html"};
  // Each value of i % 8 occurs 500 times, so signed CDN URLs make up 1000 of the 4000 entries and
  // relative references another 1000. The kinds are interleaved rather than grouped.
  for (int i = 0; i < 4000; ++i) {
    switch (i % 8) {
      case 0:
      case 1:  // CDN segment URLs with long signed queries
        // The height is 360, 720 or 1080, and the segment number is padded to five digits, so 42
        // becomes seg_00042.ts.
        corpus.push_back({{}, fmt::format("https://cdn{}.edge-video.net/hls/{}/{}p/seg_{:05}.ts?token={}&expires={}"
                                          "&sig={}&cdn=edge&session={}",
                                          rng.below(64), rng.hex(16), 360 * (1 + rng.below(3)), rng.below(90000),
                                          rng.hex(64), 1760000000 + rng.below(1000000), rng.hex(40), rng.hex(24))});
        break;
      case 2:  // API calls with percent-encoded query values
        corpus.push_back({{}, fmt::format("https://api.example-media.com{}?q=The%20Movie%20{}&page={}&lang=en-US#top",
                                          paths[rng.below(5)], rng.below(1000), rng.below(50))});
        break;
      case 3:  // international host names
        corpus.push_back({{}, fmt::format("https://{}/watch/{}?v={}", idn_hosts[rng.below(7)], rng.below(100000),
                                          rng.hex(11))});
        break;
      case 4:  // IPv4 literal hosts with ports
        corpus.push_back({{}, fmt::format("http://10.{}.{}.{}:8080/live/{}.m3u8", rng.below(256), rng.below(256),
                                          rng.below(256), rng.hex(8))});
        break;
      case 5:  // IPv6 literal hosts
        corpus.push_back({{}, fmt::format("https://[2001:db8:{:x}::{:x}]:8443/stream/{}/chunk.m4s", rng.below(65536),
                                          rng.below(65536), rng.below(1000))});
        break;
      case 6:  // relative segment references inside a playlist
        // The base carries its own query, which must not survive resolution: the result takes the
        // query of the segment reference.
        corpus.push_back({fmt::format("https://cdn{}.edge-video.net/hls/{}/720p/index.m3u8?token={}", rng.below(64),
                                      rng.hex(16), rng.hex(32)),
                          fmt::format("seg_{:05}.ts?part={}", rng.below(90000), rng.below(10))});
        break;
      default:  // relative references that climb and restart
        // From /a/b/c/X/list.m3u8, "../../keys/k.key" climbs out of X and c to give
        // /a/b/keys/k.key, while the "/abs/" form replaces the whole path and keeps the host.
        corpus.push_back({fmt::format("https://media.example.org/a/b/c/{}/list.m3u8", rng.hex(8)),
                          rng.below(2) ? fmt::format("../../keys/{}.key", rng.hex(16))
                                       : fmt::format("/abs/{}/x.vtt", rng.hex(12))});
        break;
    }
  }
  return corpus;
}

const std::vector<Case>& corpus() {
  // Built on the first call and then shared, so both parsers read the same strings.
  static const std::vector<Case> c = make_corpus();
  return c;
}

// Parses the whole corpus with our parser; returns a checksum so nothing is optimised away.
std::size_t run_tavro() {
  std::size_t sum = 0;
  for (const Case& c : corpus()) {
    if (c.base.empty()) {
      auto url = tavro::base::parse_url(c.input);
      // Adds the length of the normalised URL, or 1 for a rejected input, so both outcomes affect
      // the result.
      sum += url ? url->href().size() : 1;
    } else {
      // A playlist resolves many references against one base, parsed once.
      static thread_local std::string last_base;
      static thread_local std::optional<tavro::base::Url> base;
      // The cache holds one base and compares its text, so the base is parsed again only when it
      // differs from that of the previous relative case. It is static and outlives the call.
      if (last_base != c.base) {
        last_base = c.base;
        auto b = tavro::base::parse_url(c.base);
        // A base that fails to parse empties the optional, and the input is then parsed with a
        // null base instead of a stale one.
        base = b ? std::optional(std::move(*b)) : std::nullopt;
      }
      auto url = tavro::base::parse_url(c.base.size() ? c.input : c.input, base ? &*base : nullptr);
      sum += url ? url->href().size() : 1;
    }
  }
  return sum;
}

// One handle serves the whole corpus, which works because setting an absolute URL replaces what
// the handle held before.
std::size_t run_curl(CURLU* handle) {
  std::size_t sum = 0;
  for (const Case& c : corpus()) {
    if (!c.base.empty()) {
      // The base has to be set first: libcurl resolves a relative URL against the one already in
      // the handle. If the base is rejected, the case is skipped and adds nothing to the sum.
      if (curl_url_set(handle, CURLUPART_URL, c.base.c_str(), 0) != CURLUE_OK) continue;
    }
    if (curl_url_set(handle, CURLUPART_URL, c.input.c_str(), 0) != CURLUE_OK) {
      // Counts a rejected input as 1, like run_tavro.
      ++sum;
      continue;
    }
    char* out = nullptr;
    if (curl_url_get(handle, CURLUPART_URL, &out, 0) == CURLUE_OK) {
      sum += std::char_traits<char>::length(out);
      // libcurl allocates the returned string for the caller, so leaving this out would leak one
      // string per URL.
      curl_free(out);
    }
  }
  return sum;
}

void BM_UrlParseTavro(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(run_tavro());
  // The counter is the number of URLs in one pass; the flag multiplies it by the iterations and
  // divides by the measured time. A pass of 2 ms over 4000 URLs is reported as 2 million per
  // second.
  state.counters["urls"] = benchmark::Counter(static_cast<double>(corpus().size()),
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UrlParseTavro)->Unit(benchmark::kMicrosecond);

void BM_UrlParseCurl(benchmark::State& state) {
  // Created and released outside the loop, so the timing covers parsing and not handle setup.
  CURLU* handle = curl_url();
  for (auto _ : state) benchmark::DoNotOptimize(run_curl(handle));
  curl_url_cleanup(handle);
  state.counters["urls"] = benchmark::Counter(static_cast<double>(corpus().size()),
                                              benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UrlParseCurl)->Unit(benchmark::kMicrosecond);

// Both parsers timed alternately in one benchmark, so the ratio compares like with like.
void BM_UrlParseRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  // Both parsers run in every iteration, so drifts in clock speed or machine load affect the two
  // totals alike. The time the library reports for this benchmark covers both together; the
  // counters separate them.
  CURLU* handle = curl_url();
  Clock::duration ours{}, theirs{};
  for (auto _ : state) {
    auto t0 = Clock::now();
    benchmark::DoNotOptimize(run_tavro());
    // One reading ends our interval and starts libcurl's, so no time falls between the two.
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(run_curl(handle));
    auto t2 = Clock::now();
    ours += t1 - t0;
    theirs += t2 - t1;
  }
  curl_url_cleanup(handle);
  // Total URLs given to each parser: 10 iterations over 4000 entries make 40000, so 8 ms in total
  // would be 200 ns per URL.
  const double n = static_cast<double>(corpus().size()) * static_cast<double>(state.iterations());
  const double ours_ns = std::chrono::duration<double, std::nano>(ours).count() / n;
  const double theirs_ns = std::chrono::duration<double, std::nano>(theirs).count() / n;
  state.counters["tavro_ns_per_url"] = ours_ns;
  state.counters["curl_ns_per_url"] = theirs_ns;
  // Above 1 means our parser took less time; 2.0 means libcurl needed twice as long per URL.
  state.counters["curl_over_tavro"] = theirs_ns / ours_ns;
}
BENCHMARK(BM_UrlParseRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
