// Every decoder mode on arbitrary text; whatever decodes strictly re-encodes to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavro/base/base64.hpp"

using namespace tavro::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto strict = base64_decode(text, kBase64Standard)) {
    if (base64_encode(std::span<const std::uint8_t>(*strict)) != text) __builtin_trap();
  }
  if (auto url = base64_decode(text, kBase64UrlSafeNoPad)) {
    if (base64_encode(std::span<const std::uint8_t>(*url), Base64Alphabet::UrlSafe, false) != text) __builtin_trap();
  }
  (void)base64_decode_lenient(text);
  return 0;
}
