/*
 * Converts bytes to base64 text and back in either the standard or the URL-safe alphabet. Encoding
 * indexes a 64-character string, while decoding looks each byte up in a 256-entry reverse table
 * built at compile time from that same string. The decoder handles the leading full quads in a
 * tight loop and leaves the last one to four symbols to a slower path that knows about padding and
 * leftover bits. The lenient entry point strips white space and then retries the strict decoder
 * with different options until one succeeds.
 */
#include "tavro/base/base64.hpp"

#include <array>
#include <fmt/format.h>

#include "tavro/base/text.hpp"

namespace tavro::base {

namespace {

constexpr char kStandardChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafeChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kInvalid = 0xFF;
constexpr char kPad = '=';

// Entries that stay kInvalid (0xFF) cannot be confused with a symbol, since real values end at 63.
// The pad character is also kInvalid here, so the decoder has to test for it separately.
constexpr std::array<std::uint8_t, 256> make_table(const char* chars) {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(chars[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr auto kStandardTable = make_table(kStandardChars);
constexpr auto kUrlSafeTable = make_table(kUrlSafeChars);

std::string invalid_symbol(std::size_t offset, unsigned char byte) {
  return fmt::format("Invalid symbol {}, offset {}.", byte, offset);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes, Base64Alphabet alphabet, bool pad) {
  const char* chars = alphabet == Base64Alphabet::Standard ? kStandardChars : kUrlSafeChars;
  std::string out;
  // Rounds up to whole groups of three, so 4 input bytes reserve 8 characters, enough for the
  // padded form.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
    out.push_back(chars[v >> 18]);
    out.push_back(chars[(v >> 12) & 63]);
    out.push_back(chars[(v >> 6) & 63]);
    out.push_back(chars[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing low bytes count as zero. A lone 0x4D gives v = 0x4D0000, hence indices 19 and
    // 16, "TQ", and then "==" when padding is wanted.
    const std::uint32_t v = std::uint32_t(bytes[i]) << 16;
    out.push_back(chars[v >> 18]);
    out.push_back(chars[(v >> 12) & 63]);
    if (pad) out.append("==");
  } else if (rest == 2) {
    const std::uint32_t v = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8;
    out.push_back(chars[v >> 18]);
    out.push_back(chars[(v >> 12) & 63]);
    out.push_back(chars[(v >> 6) & 63]);
    if (pad) out.push_back('=');
  }
  return out;
}

std::string base64_encode(std::string_view bytes, Base64Alphabet alphabet, bool pad) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), alphabet, pad);
}

// The decoder reports errors in a fixed precedence that callers rely on for their messages:
// a stray byte at the very end of an input whose length leaves one symbol over is reported first;
// then the complete quads before the last (possibly padded) one are decoded in order, and the
// first bad byte there wins; then the final quad is checked for padding placement, length,
// padding mode and trailing bits, in that order.
std::expected<std::vector<std::uint8_t>, std::string> base64_decode(std::string_view text,
                                                                      const Base64Options& options) {
  const auto& table = options.alphabet == Base64Alphabet::Standard ? kStandardTable : kUrlSafeTable;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  const std::size_t rem = len % 4;

  if (rem == 1) {
    // This runs before the quads, so "!AAA*" reports symbol 42 at offset 4 and not the '!' at
    // offset 0. A trailing '=' is let through here and rejected by the final-quad loop.
    const unsigned char last = in[len - 1];
    if (last != kPad && table[last] == kInvalid) return std::unexpected(invalid_symbol(len - 1, last));
  }
  std::size_t body = len - rem;
  // Holds back a complete last quad, because it may contain padding: 8 symbols give body = 4,
  // while 6 symbols already leave two over and also give body = 4.
  if (rem == 0 && body >= 4) body -= 4;

  std::vector<std::uint8_t> out;
  out.reserve(len / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t m = table[in[i + k]];
      if (m == kInvalid) return std::unexpected(invalid_symbol(i + k, in[i + k]));
      v = v << 6 | m;
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }

  // Final quad (one to four symbols, possibly with padding).
  std::size_t morsel_count = 0, padding = 0, first_padding = 0;
  std::uint8_t morsels[4] = {0, 0, 0, 0};
  unsigned char last_symbol = 0;
  for (std::size_t k = 0; body + k < len; ++k) {
    const unsigned char b = in[body + k];
    if (b == kPad) {
      // A quad needs two symbols to yield one byte, so '=' can stand only in its third or fourth
      // position.
      if (k < 2) return std::unexpected(invalid_symbol(body + k, b));
      if (padding == 0) first_padding = k;
      ++padding;
      continue;
    }
    // A symbol after padding blames the first '=', not the symbol itself: "TQ=A" reports offset 2.
    if (padding > 0) return std::unexpected(invalid_symbol(body + first_padding, kPad));
    last_symbol = b;
    const std::uint8_t m = table[b];
    if (m == kInvalid) return std::unexpected(invalid_symbol(body + k, b));
    morsels[morsel_count++] = m;
  }
  // Reached with a single valid symbol left over, whose 6 bits cannot fill a byte: "TWFuT" gives
  // length 5. Empty input passes and decodes to no bytes.
  if (len != 0 && morsel_count < 2) {
    return std::unexpected(fmt::format("Invalid input length: {}", body + morsel_count));
  }
  switch (options.padding) {
    case Base64Padding::Optional:
      if (padding > 0 && (padding + morsel_count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));
      break;
    case Base64Padding::Required:
      if ((padding + morsel_count) % 4 != 0) return std::unexpected(std::string("Invalid padding"));
      break;
    case Base64Padding::Forbidden:
      if (padding > 0) return std::unexpected(std::string("Invalid padding"));
      break;
  }
  // Two, three or four symbols give one, two or three bytes. The symbols are packed from bit 31
  // down, so the bits under the mask are the ones no output byte uses. In "TR==" the symbol R is
  // 17, its low four bits 0001 are left over, and strict options reject it as symbol 82 at offset
  // 1.
  const std::size_t tail_bytes = morsel_count * 6 / 8;
  const std::uint32_t v = std::uint32_t(morsels[0]) << 26 | std::uint32_t(morsels[1]) << 20 |
                          std::uint32_t(morsels[2]) << 14 | std::uint32_t(morsels[3]) << 8;
  const std::uint32_t mask = tail_bytes == 0 ? ~0u : (~0u >> (tail_bytes * 8));
  if (!options.allow_trailing_bits && (v & mask) != 0) {
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.", last_symbol, body + morsel_count - 1));
  }
  for (std::size_t k = 0; k < tail_bytes; ++k) out.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * k)));
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> base64_decode_lenient(std::string_view text) {
  constexpr Base64Options standard_lenient{Base64Alphabet::Standard, Base64Padding::Optional, true};
  std::string cleaned = remove_white_space(text);
  // Order matters for text that fits several option sets: the first success wins.
  auto attempt = [&](const std::string& s) -> std::expected<std::vector<std::uint8_t>, std::string> {
    if (auto r = base64_decode(s, standard_lenient)) return r;
    if (auto r = base64_decode(s, kBase64UrlSafe)) return r;
    return base64_decode(s, kBase64UrlSafeNoPad);
  };
  if (auto r = attempt(cleaned)) return r;
  while (cleaned.size() % 4 != 0) cleaned.push_back('=');
  // Completing the padding rescues text such as "TQ=", refused above for its incomplete padding.
  // If this fails too, the caller sees the error of the last attempt, with offsets into the
  // stripped and padded copy.
  if (auto r = base64_decode(cleaned, standard_lenient)) return r;
  return base64_decode(cleaned, kBase64UrlSafe);
}

}  // namespace tavro::base
