/*
 * Decodes, checks, repairs, trims and case-maps UTF-8 text, with cheaper ASCII-only case folding
 * alongside. decode_utf8 is the strict reader that validation, trimming, white-space removal and
 * upper-casing step through; each takes a length of 0 as ill-formed input and reacts in its own
 * way, by rejecting, stopping or copying the byte through. to_valid_utf8 scans the bytes itself,
 * because it must know how much of a broken sequence was plausible. append_utf8 is the inverse
 * that upper-casing writes with. The only state kept between calls is a locale handle, created on
 * first use.
 */
#include "tavro/base/text.hpp"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>

namespace tavro::base {

// Matches the code points with Unicode's White_Space property. U+200B and U+FEFF do not have it,
// so trimming and removal keep them.
bool is_white_space(char32_t cp) noexcept {
  switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// Reads one code point at pos and returns its length in bytes, or 0 both at the end of the text
// and for an ill-formed sequence; cp is written only on success. E2 82 AC gives 0x2000 | 0x80 |
// 0x2C = U+20AC and returns 3.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& cp) noexcept {
  const std::size_t n = text.size();
  if (pos >= n) return 0;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // Yields the six payload bits of a continuation byte, or -1 when the text ends first or the byte
  // is not 10xxxxxx, so the branches below need no bounds checks of their own.
  auto cont = [&](std::size_t i) -> int {
    if (pos + i >= n) return -1;
    const auto b = static_cast<unsigned char>(text[pos + i]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2 and need no
  // minimum check.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    const int c1 = cont(1);
    if (c1 < 0) return 0;
    cp = (char32_t(b0 & 0x1F) << 6) | char32_t(c1);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    const int c1 = cont(1), c2 = cont(2);
    if (c1 < 0 || c2 < 0) return 0;
    const char32_t v = (char32_t(b0 & 0x0F) << 12) | (char32_t(c1) << 6) | char32_t(c2);
    // Rejects overlong forms (E0 80 80 would give 0) and surrogates (ED A0 80 would give U+D800).
    if (v < 0x800 || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    cp = v;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 < 0 || c2 < 0 || c3 < 0) return 0;
    const char32_t v =
        (char32_t(b0 & 0x07) << 18) | (char32_t(c1) << 12) | (char32_t(c2) << 6) | char32_t(c3);
    // An F0 lead can still be overlong, and an F4 lead can pass the last code point: F4 90 80 80
    // would give 0x110000.
    if (v < 0x10000 || v > 0x10FFFF) return 0;
    cp = v;
    return 4;
  }
  return 0;
}

bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    // ASCII fast path, eight bytes at a time.
    while (pos + 8 <= n) {
      std::uint64_t word;
      __builtin_memcpy(&word, text.data() + pos, 8);
      // A set top bit in any of the eight bytes means non-ASCII; the mask is the same for each
      // byte, so byte order does not matter. The strict decoder then takes one code point before
      // the fast path is tried again.
      if (word & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= n) break;
    char32_t cp;
    const std::size_t len = decode_utf8(text, pos, cp);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

// Returns a view into the caller's text, which must outlive it. An ill-formed byte at either end
// counts as content and stops the trim there.
std::string_view trim_white_space(std::string_view text) noexcept {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t cp;
    const std::size_t len = decode_utf8(text, begin, cp);
    if (len == 0 || !is_white_space(cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    char32_t cp;
    const std::size_t len = decode_utf8(text, start, cp);
    // The sequence must finish exactly at end. With a space followed by a stray 0x80, the step
    // back lands on the space, whose length of 1 falls short of end, so the stray byte is kept
    // instead of being cut along with it.
    if (len == 0 || start + len != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    std::size_t len = decode_utf8(text, pos, cp);
    // Ill-formed bytes are copied one at a time, unchanged; nothing is repaired here.
    if (len == 0) {
      out.push_back(text[pos]);
      ++pos;
      continue;
    }
    if (!is_white_space(cp)) out.append(text.substr(pos, len));
    pos += len;
  }
  return out;
}

// Callers must pass a scalar value: a surrogate would come out as three bytes that decode_utf8
// refuses.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Each maximal ill-formed subpart (the longest start of a well-formed sequence, or else a single
// byte) becomes one U+FFFD: the Unicode recommended practice, which browsers and the WHATWG
// encoding standard follow, so a truncated multi-byte sequence counts once, not once per byte.
std::string to_valid_utf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && p[run] < 0x80) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i >= n) break;
    const unsigned char b0 = p[i];
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      need = 2;
      // Narrowing the second byte's range rules out overlong forms (E0) and surrogates (ED); F0
      // and F4 below do the same for overlong forms and values past U+10FFFF.
      if (b0 == 0xE0) lo = 0xA0;
      if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      need = 3;
      if (b0 == 0xF0) lo = 0x90;
      if (b0 == 0xF4) hi = 0x8F;
    } else {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // k counts the lead plus the continuation bytes accepted so far. For E2 82 41 the loop stops
    // at k = 2, one U+FFFD replaces E2 82, and 41 is read afresh as a letter.
    std::size_t k = 1;
    for (; k <= need; ++k) {
      if (i + k >= n) break;
      const unsigned char b = p[i + k];
      const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
    }
    if (k > need) {
      out.append(bytes.data() + i, need + 1);
      i += need + 1;
    } else {
      out.append(kReplacement);
      i += k;
    }
  }
  return out;
}

namespace {

// The unconditional multi-character upper-case mappings (Unicode SpecialCasing), except the
// Greek letters with ypogegrammeni of U+1F80..U+1FAF, which follow a pattern (below).
struct SpecialUpper {
  char32_t cp;
  // Unused trailing places are 0, which to_uppercase skips: U+00DF holds {0x53, 0x53, 0} and
  // yields "SS".
  std::array<char32_t, 3> to;
};
constexpr SpecialUpper kSpecialUpper[] = {
    {0x00DF, {0x53, 0x53}},          {0x0149, {0x2BC, 0x4E}},          {0x01F0, {0x4A, 0x30C}},
    {0x0390, {0x399, 0x308, 0x301}}, {0x03B0, {0x3A5, 0x308, 0x301}},  {0x0587, {0x535, 0x552}},
    {0x1E96, {0x48, 0x331}},         {0x1E97, {0x54, 0x308}},          {0x1E98, {0x57, 0x30A}},
    {0x1E99, {0x59, 0x30A}},         {0x1E9A, {0x41, 0x2BE}},          {0x1F50, {0x3A5, 0x313}},
    {0x1F52, {0x3A5, 0x313, 0x300}}, {0x1F54, {0x3A5, 0x313, 0x301}},  {0x1F56, {0x3A5, 0x313, 0x342}},
    {0x1FB2, {0x1FBA, 0x399}},       {0x1FB3, {0x391, 0x399}},         {0x1FB4, {0x386, 0x399}},
    {0x1FB6, {0x391, 0x342}},        {0x1FB7, {0x391, 0x342, 0x399}},  {0x1FBC, {0x391, 0x399}},
    {0x1FC2, {0x1FCA, 0x399}},       {0x1FC3, {0x397, 0x399}},         {0x1FC4, {0x389, 0x399}},
    {0x1FC6, {0x397, 0x342}},        {0x1FC7, {0x397, 0x342, 0x399}},  {0x1FCC, {0x397, 0x399}},
    {0x1FD2, {0x399, 0x308, 0x300}}, {0x1FD3, {0x399, 0x308, 0x301}},  {0x1FD6, {0x399, 0x342}},
    {0x1FD7, {0x399, 0x308, 0x342}}, {0x1FE2, {0x3A5, 0x308, 0x300}},  {0x1FE3, {0x3A5, 0x308, 0x301}},
    {0x1FE4, {0x3A1, 0x313}},        {0x1FE6, {0x3A5, 0x342}},         {0x1FE7, {0x3A5, 0x308, 0x342}},
    {0x1FF2, {0x1FFA, 0x399}},       {0x1FF3, {0x3A9, 0x399}},         {0x1FF4, {0x38F, 0x399}},
    {0x1FF6, {0x3A9, 0x342}},        {0x1FF7, {0x3A9, 0x342, 0x399}},  {0x1FFC, {0x3A9, 0x399}},
    {0xFB00, {0x46, 0x46}},          {0xFB01, {0x46, 0x49}},           {0xFB02, {0x46, 0x4C}},
    {0xFB03, {0x46, 0x46, 0x49}},    {0xFB04, {0x46, 0x46, 0x4C}},     {0xFB05, {0x53, 0x54}},
    {0xFB06, {0x53, 0x54}},          {0xFB13, {0x544, 0x546}},         {0xFB14, {0x544, 0x535}},
    {0xFB15, {0x544, 0x53B}},        {0xFB16, {0x54E, 0x546}},         {0xFB17, {0x544, 0x53D}},
};

// The simple mappings come from the C library's own Unicode tables (the "C.UTF-8" locale, built
// into glibc), never from the process's current locale.
char32_t simple_upper(char32_t cp) {
  // Created once, on the first call, and never freed. If the locale cannot be made, ASCII still
  // maps and other code points stay as they are.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  if (utf8 == static_cast<locale_t>(nullptr)) return cp;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), utf8));
}

}  // namespace

// Tries the mappings from most to least specific: the ypogegrammeni range, the multi-character
// table, then the one-to-one mapping, which could not express an expansion. The result can
// therefore have more code points than the input.
std::string to_uppercase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp;
    const std::size_t len = decode_utf8(text, pos, cp);
    if (len == 0) {
      out.push_back(text[pos++]);
      continue;
    }
    pos += len;
    if (cp >= 0x1F80 && cp <= 0x1FAF) {
      // Alpha, eta and omega with ypogegrammeni: the capital with psili/dasia and accents, then
      // capital iota, in three blocks of sixteen.
      const char32_t base = cp < 0x1F90 ? 0x1F08 : cp < 0x1FA0 ? 0x1F28 : 0x1F68;
      // The low three bits pick breathing and accent; dropping bit 3 sends the small letter and
      // its capital form to the same result. U+1F93 gives 0x1F28 + 3 = U+1F2B, then U+0399.
      append_utf8(out, base + (cp & 0x7));
      append_utf8(out, 0x399);
      continue;
    }
    const auto* special = std::find_if(std::begin(kSpecialUpper), std::end(kSpecialUpper),
                                       [cp](const SpecialUpper& s) { return s.cp == cp; });
    if (special != std::end(kSpecialUpper)) {
      for (char32_t c : special->to) {
        if (c != 0) append_utf8(out, c);
      }
      continue;
    }
    append_utf8(out, simple_upper(cp));
  }
  return out;
}

char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Bytes of non-ASCII characters are all 0x80 or above and stay untouched, so UTF-8 text remains
// intact.
std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool iequals_ascii(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// An empty prefix matches any text; a text shorter than the prefix never matches.
bool starts_with_icase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() && iequals_ascii(text.substr(0, prefix.size()), prefix);
}

}  // namespace tavro::base
