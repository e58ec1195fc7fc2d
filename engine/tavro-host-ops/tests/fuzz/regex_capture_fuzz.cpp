// Input: group number byte, pattern, a NUL byte, then the subject text.
#include <cstdint>
#include <string_view>

#include "tavro/hostops/text.hpp"

// Runs one capture of a pattern over a text, both cut from the fuzz bytes, and formats the error
// when the call is refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The modulo keeps group numbers within 0 to 7; a byte of 10 asks for group 2.
  const std::size_t group = data[0] % 8;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.find('\0');
  const std::string_view pattern = split == std::string_view::npos ? input : input.substr(0, split);
  const std::string_view text = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  auto result = tavro::hostops::op_regex_capture(text, pattern, group);
  if (!result) (void)result.error().to_string();
  return 0;
}
