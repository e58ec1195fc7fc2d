// Fuzzes the binary decoder and validator: any input must compile or fail with a message, never crash.
#include <cstddef>
#include <cstdint>

#include "tavro/wasm/engine.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const tavro::wasm::Engine engine;
  auto m = tavro::wasm::Module::from_binary(engine, std::span<const std::uint8_t>(data, size));
  if (!m && m.error().message.empty()) __builtin_trap();
  return 0;
}
