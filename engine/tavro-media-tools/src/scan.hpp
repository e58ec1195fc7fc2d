#pragma once
// Small scanning helpers shared by the readers: Unicode white-space trimming with an ASCII fast
// path (almost every line of a subtitle or playlist starts and ends with an ASCII byte).

#include <string_view>

#include "tavro/base/text.hpp"

namespace tavro::media::detail {

// The UTF-8 byte order mark a file may start with.
inline constexpr std::string_view kBom = "\xEF\xBB\xBF";

inline bool is_ascii_white_space(unsigned char c) noexcept { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Length of the White_Space code point at text[pos], 0 when there is none.
inline std::size_t white_space_at(std::string_view text, std::size_t pos) noexcept {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return is_ascii_white_space(c) ? 1 : 0;
  char32_t cp;
  const std::size_t len = base::decode_utf8(text, pos, cp);
  return len != 0 && base::is_white_space(cp) ? len : 0;
}

inline std::string_view trim_start(std::string_view text) noexcept {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t w = white_space_at(text, pos);
    if (w == 0) break;
    pos += w;
  }
  return text.substr(pos);
}

// Both ends, the Unicode White_Space set.
inline std::string_view trim(std::string_view text) noexcept {
  text = trim_start(text);
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text.back());
    if (c >= 0x80) return base::trim_white_space(text);  // rare: let the full decoder look
    if (!is_ascii_white_space(c)) break;
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace tavro::media::detail
