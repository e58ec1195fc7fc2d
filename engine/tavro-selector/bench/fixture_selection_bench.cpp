// Selection over 24 candidates on real fixture HTTPS hosts whose bodies are paced to different
// bandwidths, with the engine's own transport (name resolution, TLS, sockets): wall time against
// the budget, and how often the truly fastest candidate wins (it is four times the next one).
//
// The candidates live on the two fixture hosts of the system tests' network namespace, which the
// program enters by itself. The shared client refuses a seventh request in flight to one host
// rather than queue it, so stage 1 runs 4 probes at a time (alternating hosts) instead of the
// speed's default; every other value is the speed's own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "../tests/fakes.hpp"
#include "tavro/test_net/fixture_server.hpp"
#include "tavro/test_net/netns.hpp"

namespace tavro::selector {
namespace {

using std::chrono::milliseconds;

struct Hosts {
  test_net::TestPki pki = test_net::TestPki::load(std::getenv("TAVRO_TEST_PKI_DIR"));
  test_net::FixtureServer a{pki.leaf(), {{"2001:2::a", 443}}, 4};
  test_net::FixtureServer b{pki.leaf(), {{"2001:2::b", 443}}, 4};
};

Hosts& hosts() {
  static Hosts h;
  return h;
}

void BM_Select24VariantsOnFixtureHosts(benchmark::State& state) {
  const auto mode = static_cast<SpeedMode>(state.range(0));
  const milliseconds budget(state.range(1));
  std::uint32_t seed = 2024;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  double wins = 0, runs = 0, wall_ms = 0, worst_ms = 0;
  for (auto _ : state) {
    auto client = http::HttpClient::new_();
    std::vector<VariantSpec> variants;
    const std::size_t fastest = next() % 24;
    for (std::size_t i = 0; i < 24; ++i) {
      const bool on_a = i % 2 == 0;
      const std::string path = "/v" + std::to_string(i) + ".mp4";
      // 100 to 800 KB/s for the field, 3.2 MB/s for the fastest.
      const std::size_t rate = i == fastest ? 3'200'000 : (1 + next() % 8) * 100'000;
      (on_a ? hosts().a : hosts().b).route(path, test_net::paced_body(3 << 20, rate));
      variants.push_back({.source_id = std::to_string(i),
                          .url = std::string("https://") + (on_a ? "a" : "b") + ".tavro.test" + path,
                          .height = 720});
    }
    SelectionRequest request = SelectionRequest::new_(std::move(variants));
    request.speed = mode;
    request.budget = budget;
    request.stage1_concurrency = 4;
    const auto begin = Clock::now();
    auto outcome = run_selection(std::move(request), client, std::make_shared<testing::FakeProxy>(),
                                 make_hop_transport(client));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
    wall_ms += ms;
    worst_ms = std::max(worst_ms, ms);
    runs += 1;
    if (outcome && *outcome && (*outcome)->variant.source_id == std::to_string(fastest)) wins += 1;
  }
  state.counters["wall_ms"] = wall_ms / runs;
  state.counters["worst_wall_ms"] = worst_ms;
  state.counters["wall_over_budget"] = wall_ms / runs / static_cast<double>(budget.count());
  state.counters["fastest_wins"] = wins / runs;
}

BENCHMARK(BM_Select24VariantsOnFixtureHosts)
    ->Args({0, 5000})
    ->Args({1, 8000})
    ->Args({2, 8000})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tavro::selector

int main(int argc, char** argv) {
  if (!tavro::test_net::enter_network_namespace(argc, argv, TAVRO_NETNS_RUN, TAVRO_PKI_TOOL)) return 97;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
