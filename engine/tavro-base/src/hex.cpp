/*
 * Converts bytes to and from hexadecimal text by splitting each byte into its high and low four
 * bits.
 */
#include "tavro/base/hex.hpp"

namespace tavro::base {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  std::string out(bytes.size() * 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = kHexLower[bytes[i] >> 4];
    out[2 * i + 1] = kHexLower[bytes[i] & 0x0F];
  }
  return out;
}

std::string hex_lower(std::string_view bytes) {
  return hex_lower(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_percent_encoded(std::string& out, unsigned char byte) {
  // Not null-terminated, hence the explicit length in the append.
  const char encoded[3] = {'%', kHexUpper[byte >> 4], kHexUpper[byte & 15]};
  out.append(encoded, 3);
}

// Empty text decodes to an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out(text.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_digit_value(text[2 * i]);
    const int lo = hex_digit_value(text[2 * i + 1]);
    // Tested before combining, since -1 would corrupt the shifted value. For "4a" the digits 4 and
    // 10 combine to 74.
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace tavro::base
