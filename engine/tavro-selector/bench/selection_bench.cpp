// Selection over 24 candidates whose hosts are throttled to different rates (the scripted
// transport paces its chunks): wall time against the budget, and how often the truly fastest
// candidate wins when it is at least twice as fast as the next one.
#include <benchmark/benchmark.h>

#include "../tests/fakes.hpp"

namespace tavro::selector {
namespace {

using namespace testing;
using std::chrono::milliseconds;

void BM_Select24Variants(benchmark::State& state) {
  const auto mode = static_cast<SpeedMode>(state.range(0));
  const milliseconds budget(state.range(1));
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  double wins = 0, runs = 0, wall_ms = 0;
  for (auto _ : state) {
    auto client = http::HttpClient::new_();
    auto transport = std::make_shared<FakeTransport>(client);
    auto proxy = std::make_shared<FakeProxy>();
    std::vector<VariantSpec> variants;
    const std::size_t fastest = next() % 24;
    for (std::size_t i = 0; i < 24; ++i) {
      const std::string host = "h" + std::to_string(i) + ".example";
      transport->host(host, {public_ip(static_cast<std::uint8_t>(i + 1))});
      // 1 to 8 KiB per 10 ms for the field (0.1 to 0.8 MB/s), 32 KiB per 10 ms for the fastest:
      // at least four times the next one.
      const std::size_t chunk = i == fastest ? 32 * 1024 : (1 + next() % 8) * 1024;
      const std::string url = "https://" + host + "/v.mp4";
      transport->script(url, {.body = std::string(3 << 20, 'b'), .chunk = chunk, .chunk_delay = milliseconds(10)});
      variants.push_back({.source_id = std::to_string(i), .url = url, .height = 720});
    }
    SelectionRequest request = SelectionRequest::new_(std::move(variants));
    request.speed = mode;
    request.budget = budget;
    const auto begin = Clock::now();
    auto outcome = run_selection(std::move(request), client, proxy, transport);
    wall_ms += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    runs += 1;
    if (outcome && *outcome && (*outcome)->variant.source_id == std::to_string(fastest)) wins += 1;
  }
  state.counters["wall_ms"] = wall_ms / runs;
  state.counters["wall_over_budget"] = wall_ms / runs / static_cast<double>(budget.count());
  state.counters["fastest_wins"] = wins / runs;
}

BENCHMARK(BM_Select24Variants)
    ->Args({0, 5000})
    ->Args({1, 8000})
    ->Args({2, 8000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tavro::selector

BENCHMARK_MAIN();
