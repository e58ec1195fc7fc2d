// Both JSON reading policies on arbitrary bytes: no crash, and what parses writes back to text
// that parses to the same value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavro/base/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = tavro::base::parse_json(text)) {
    const std::string written = tavro::base::write_json(*value);
    auto again = tavro::base::parse_json(written);
    if (!again || *again != *value) __builtin_trap();
  }
  tavro::base::JsonReader reader(text);
  reader.skip_value();
  reader.finish();
  return 0;
}
