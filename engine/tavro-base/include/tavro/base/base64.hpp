#pragma once
// Base64 in the standard and URL-safe alphabets with the padding modes our formats need.
// Decoding errors carry the same texts the engine reports to callers:
//   "Invalid symbol {byte}, offset {offset}."   "Invalid input length: {n}"
//   "Invalid last symbol {byte}, offset {offset}."   "Invalid padding"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::base {

enum class Base64Alphabet { Standard, UrlSafe };

enum class Base64Padding {
  Required,   // canonical "=" padding must be present
  Optional,   // canonical padding or none at all
  Forbidden,  // no "=" at all
};

struct Base64Options {
  Base64Alphabet alphabet = Base64Alphabet::Standard;
  Base64Padding padding = Base64Padding::Required;
  // Accept non-zero bits after the last full byte (they are dropped).
  bool allow_trailing_bits = false;
};

inline constexpr Base64Options kBase64Standard{Base64Alphabet::Standard, Base64Padding::Required, false};
inline constexpr Base64Options kBase64UrlSafe{Base64Alphabet::UrlSafe, Base64Padding::Required, false};
inline constexpr Base64Options kBase64UrlSafeNoPad{Base64Alphabet::UrlSafe, Base64Padding::Forbidden, false};

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet = Base64Alphabet::Standard,
                          bool pad = true);
std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::Standard,
                          bool pad = true);

std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text,
                                                                      const Base64Options& options);

// Lenient decoding for untrusted recipe input: White_Space removed anywhere, then the standard
// alphabet (padding optional, trailing bits accepted), the URL-safe alphabet with padding, the
// URL-safe alphabet without padding; then the same after padding with "=" to a multiple of four.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode_lenient(std::string_view text);

}  // namespace tavro::base
