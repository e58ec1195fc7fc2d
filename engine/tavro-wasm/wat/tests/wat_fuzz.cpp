// libFuzzer target: the text parser must return a value or an error for any bytes, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavro/wasm/wat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto result = tavro::wasm::wat_to_wasm(std::string_view(reinterpret_cast<const char*>(data), size));
  if (result && result->size() < 8) __builtin_trap();  // every success carries at least the header
  return 0;
}
