// Text-parser throughput on a generated module of typical shape (named locals and labels, folded and flat code,
// data strings). The reference benchmark only counts parentheses over the same bytes: the ratio between the two
// shows how far the parser is from a bare pass over the input.
#include <benchmark/benchmark.h>

#include <string>

#include "tavro/wasm/wat.hpp"

namespace {

std::string make_module(int functions) {
  std::string t = "(module\n  (memory (export \"mem\") 1)\n  (global $g (mut i32) (i32.const 0))\n";
  for (int i = 0; i < functions; ++i) {
    std::string n = std::to_string(i);
    t += "  (func $f" + n + " (export \"f" + n + "\") (param $a i32) (param $b i32) (result i32) (local $i i32)\n";
    t += "    (local.set $i (i32.const 0))\n";
    t += "    (block $done\n      (loop $again\n";
    t += "        (br_if $done (i32.ge_u (local.get $i) (local.get $b)))\n";
    t += "        (i32.store offset=16 align=4 (i32.shl (local.get $i) (i32.const 2))\n";
    t += "          (i32.add (i32.mul (local.get $a) (i32.const 0x9E37_79B9)) (local.get $i)))\n";
    t += "        (local.set $i (i32.add (local.get $i) (i32.const 1)))\n";
    t += "        (br $again)))\n";
    t += "    local.get $a\n    f64.convert_i32_s\n    f64.const 0x1.921fb54442d18p+1\n    f64.mul\n";
    t += "    i32.trunc_sat_f64_s\n    global.get $g\n    i32.xor)\n";
    t += "  (data (i32.const " + std::to_string(i * 16) + ") \"seg\\00\\ff" + n + "\")\n";
  }
  t += ")\n";
  return t;
}

const std::string& module_text() {
  static const std::string text = make_module(2000);
  return text;
}

void BM_WatToWasm(benchmark::State& state) {
  const std::string& text = module_text();
  for (auto _ : state) {
    auto result = tavro::wasm::wat_to_wasm(text);
    if (!result) state.SkipWithError(result.error().c_str());
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_WatToWasm)->Unit(benchmark::kMillisecond);

void BM_ReferenceParenScan(benchmark::State& state) {
  const std::string& text = module_text();
  for (auto _ : state) {
    std::size_t depth = 0, max_depth = 0;
    for (char c : text) {
      depth += c == '(';
      depth -= c == ')';
      max_depth = depth > max_depth ? depth : max_depth;
    }
    benchmark::DoNotOptimize(max_depth);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReferenceParenScan)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
