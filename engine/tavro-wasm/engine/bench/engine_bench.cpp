// Speed of the interpreter against the same C kernels compiled natively and against wabt's wasm-interp,
// all measured in this run. Counters: "x_native" = time in the engine / native time of the same work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "kernels.h"
#include "tavro/wasm/engine.hpp"

namespace wasm = tavro::wasm;

namespace {

struct Kernel {
  const char* name;
  std::uint32_t (*native)(std::uint32_t);
  std::uint32_t iterations;
};

constexpr Kernel k_kernels[] = {
    {"sha256", bench_sha256, 4}, {"crc32", bench_crc32, 8}, {"sort", bench_sort, 2},
    {"xor", bench_xor, 8},       {"json", bench_json, 8},     {"xorshift64", bench_xorshift64, 4},
    {"fib", bench_fib, 4},
};

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Thread CPU time, so the ratios hold on a busy machine; wasm-interp runs as a child process and is timed
// by the wall clock (its process start is included, a few milliseconds).
double cpu_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double seconds_of(auto&& fn, int reps) {
  double t0 = cpu_now();
  for (int i = 0; i < reps; ++i) fn();
  return (cpu_now() - t0) / reps;
}

double wall_seconds_of(auto&& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double native_seconds(const Kernel& k) {
  volatile std::uint32_t sink = 0;
  k.native(k.iterations);  // warm up
  return seconds_of([&] { sink = sink + k.native(k.iterations); }, 20);
}

const wasm::Engine& engine() {
  static const wasm::Engine e;
  return e;
}

wasm::ModulePtr kernels_module() {
  static const wasm::ModulePtr m = [] {
    auto r = wasm::Module::compile(engine(), read_file(TAVRO_BENCH_KERNELS_WASM));
    if (!r) {
      std::fprintf(stderr, "cannot compile kernels: %s\n", r.error().message.c_str());
      std::abort();
    }
    return *r;
  }();
  return m;
}

void BM_native(benchmark::State& state, const Kernel* k) {
  for (auto _ : state) benchmark::DoNotOptimize(k->native(k->iterations));
}

// `interruptible`: the store has a (far) deadline and an interrupt handle, so fuel is handed out in slices
// and the clock is read at every refill, as for plugin calls.
void run_engine(benchmark::State& state, const Kernel* k, bool interruptible) {
  wasm::Store store(engine());
  if (interruptible) {
    store.set_deadline(std::chrono::steady_clock::now() + std::chrono::hours(24));
    (void)store.interrupt_handle();
  }
  wasm::Linker linker(engine());
  auto inst = linker.instantiate(store, kernels_module());
  auto f = *inst->get_func(std::string("bench_") + k->name)->typed<std::int32_t(std::int32_t)>();
  const std::uint32_t expected = k->native(k->iterations);
  for (auto _ : state) {
    auto r = f.call(store, static_cast<std::int32_t>(k->iterations));
    if (!r || static_cast<std::uint32_t>(*r) != expected) {
      state.SkipWithError("wrong result from the engine");
      return;
    }
  }
  double native = native_seconds(*k);
  double ours = seconds_of([&] { (void)f.call(store, static_cast<std::int32_t>(k->iterations)); }, 3);
  state.counters["x_native"] = ours / native;
}

void BM_engine(benchmark::State& state, const Kernel* k) { run_engine(state, k, false); }
void BM_engine_deadline(benchmark::State& state, const Kernel* k) { run_engine(state, k, true); }

void BM_wasm_interp(benchmark::State& state, const Kernel* k) {
  const std::string cmd = std::string("wasm-interp --run-all-exports ") + TAVRO_BENCH_WASM_DIR + "/kernel_" + k->name +
                          ".wasm > /dev/null 2>&1";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("wasm-interp failed");
      return;
    }
  }
  double native = native_seconds(*k);
  double theirs = wall_seconds_of([&] { (void)std::system(cmd.c_str()); });
  state.counters["x_native"] = theirs / native;
}

// Compile speed of the validating compiler, in bytes of module per second.
void BM_compile(benchmark::State& state) {
  auto bytes = read_file(TAVRO_BENCH_KERNELS_WASM);
  for (auto _ : state) benchmark::DoNotOptimize(wasm::Module::compile(engine(), bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A fresh sandboxed store and instance plus one small call: the per-call cost of a plugin invocation.
void BM_instantiate_and_call(benchmark::State& state) {
  auto module = kernels_module();
  wasm::Linker linker(engine());
  for (auto _ : state) {
    wasm::Store store(engine(), wasm::StoreLimits{.max_memory_pages = 512, .trap_on_denied_growth = true});
    (void)store.set_fuel(50'000'000);
    auto inst = linker.instantiate(store, module);
    auto r = inst->get_func("__wasm_call_ctors")->call(store, {});
    benchmark::DoNotOptimize(r);
  }
}

[[maybe_unused]] const bool registered = [] {
  for (const Kernel& k : k_kernels) {
    benchmark::RegisterBenchmark((std::string("native/") + k.name).c_str(), BM_native, &k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("engine/") + k.name).c_str(), BM_engine, &k)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("engine_deadline/") + k.name).c_str(), BM_engine_deadline, &k)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("wasm_interp/") + k.name).c_str(), BM_wasm_interp, &k)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("compile/kernels", BM_compile);
  benchmark::RegisterBenchmark("instantiate_and_call", BM_instantiate_and_call)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
