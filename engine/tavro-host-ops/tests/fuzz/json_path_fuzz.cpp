// Input: path, a NUL byte, then the JSON document.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tavro/base/json.hpp"
#include "tavro/hostops/text.hpp"

// Runs one JSON path lookup on the fuzz bytes, then serialises the value it finds or formats the
// error, so both outcomes are exercised beyond the lookup.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view path = split == std::string_view::npos ? std::string_view() : input.substr(0, split);
  // Without a NUL everything is the document and the path is empty.
  const std::string_view json = split == std::string_view::npos ? input : input.substr(split + 1);
  auto value = tavro::hostops::op_json_path(json, path);
  if (value) (void)tavro::base::write_json(*value);
  else (void)value.error().to_string();
  return 0;
}
