// One resolve-sized recipe run: a 1 MiB page in a variable and a ForEach over 200 items whose
// nested steps read it. Reports time and the peak heap growth of a run, next to a reference that
// deep-copies the variables once per item (what sharing avoids), measured in the same run.

#include <benchmark/benchmark.h>

// operator delete below frees with std::free what operator new took with std::malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

#include "tavro/recipe/eval.hpp"

namespace {

// Heap accounting for this program only: live bytes and their high-water mark.
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
  if (!p) return;
  const auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

// Replaces the global allocation functions of this program (operator delete frees what this
// operator new took from malloc).
void* operator new(std::size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void operator delete(void* p) noexcept {
  if (p) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

using namespace tavro::recipe;

namespace {

const std::string& page() {
  static const std::string text = [] {
    std::string s;
    s.reserve(1 << 20);
    while (s.size() < (1u << 20)) s += "<div class=\"row\">stream segment data padding padding</div>\n";
    s += R"(<script>var id = "abc123";</script>)";
    return s;
  }();
  return text;
}

RecipeSpec bench_spec() {
  std::string items = "[";
  for (int i = 0; i < 200; ++i) items += (i ? "," : "") + std::to_string(i);
  items += "]";
  const std::string text =
      R"({"schemaVersion":1,"id":"bench","kind":"video","steps":[)"
      R"({"op":"Fetch","url":"https://site.example/page"},)"
      R"({"op":"Template","template":)" + std::string("\"") + items + "\"" + R"(,"into":"items"},)"
      R"({"op":"ForEach","as":"n","steps":[{"op":"Template","template":"seg-{{n}}-{{params.q}}"}]}],)"
      R"("output":{"url":"https://cdn.example/{{items.199}}"}})";
  auto spec = parse_recipe_spec(text);
  if (!spec) std::abort();
  return *spec;
}

FetchFn page_fetch() {
  return [](const tavro::http::HttpRequest&) -> std::expected<tavro::http::HttpResponse, tavro::http::HttpError> {
    tavro::http::HttpResponse r;
    r.status = 200;
    r.body = page();
    return r;
  };
}

void BM_RecipeForEach200With1MiBVariable(benchmark::State& state) {
  const RecipeSpec spec = bench_spec();
  const FetchFn fetch = page_fetch();
  const Json params{{"q", "x"}};
  std::int64_t peak_growth = 0;
  for (auto _ : state) {
    const std::int64_t base = g_live.load();
    g_peak.store(base);
    auto out = run_recipe(fetch, spec, params, Json::object());
    if (!out) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
    peak_growth = std::max(peak_growth, g_peak.load() - base);
  }
  state.counters["peak_heap_bytes"] = static_cast<double>(peak_growth);
}
BENCHMARK(BM_RecipeForEach200With1MiBVariable)->Unit(benchmark::kMicrosecond);

// Reference: the same variables copied deeply once per item, as an evaluator without sharing does.
void BM_ReferenceDeepCopyPerItem(benchmark::State& state) {
  std::map<std::string, Json> vars{{"params", Json{{"q", "x"}}}, {"cfg", Json::object()}, {"response", Json(page())}};
  std::int64_t peak_growth = 0;
  for (auto _ : state) {
    const std::int64_t base = g_live.load();
    g_peak.store(base);
    Json::array_t collected;
    for (int i = 0; i < 200; ++i) {
      std::map<std::string, Json> item = vars;
      item["n"] = i;
      collected.emplace_back("seg-" + std::to_string(i));
      benchmark::DoNotOptimize(item);
    }
    benchmark::DoNotOptimize(collected);
    peak_growth = std::max(peak_growth, g_peak.load() - base);
  }
  state.counters["peak_heap_bytes"] = static_cast<double>(peak_growth);
}
BENCHMARK(BM_ReferenceDeepCopyPerItem)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
