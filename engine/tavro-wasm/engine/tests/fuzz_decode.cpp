// Fuzzes the binary decoder and validator, and runs what validates: any input must compile or fail with a
// message, and a compiled module must instantiate and run its exports under small limits without crashing.
#include <cstddef>
#include <cstdint>

#include "tavro/wasm/engine.hpp"

namespace wasm = tavro::wasm;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const wasm::Engine engine;
  auto m = wasm::Module::from_binary(engine, std::span<const std::uint8_t>(data, size));
  if (!m) {
    if (m.error().message.empty()) __builtin_trap();
    return 0;
  }
  wasm::Store store(engine, wasm::StoreLimits{.max_memory_pages = 16, .max_table_elements = 10'000,
                                              .max_call_depth = 500, .max_value_stack = 64 * 1024});
  (void)store.set_fuel(100'000);
  wasm::Linker linker(engine);
  auto inst = linker.instantiate(store, *m);
  if (!inst) return 0;
  for (const auto& e : (*m)->exports()) {
    if (e.type.kind != wasm::ExternKind::func) continue;
    std::vector<wasm::Value> args;
    for (wasm::ValType t : e.type.func.params) args.push_back(wasm::Value::from_raw(t, 0));
    (void)inst->get_func(e.name)->call(store, args);
  }
  return 0;
}
