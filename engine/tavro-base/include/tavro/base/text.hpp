#pragma once
// Unicode-aware text helpers over UTF-8 byte strings.

#include <cstdint>
#include <string>
#include <string_view>

namespace tavro::base {

// True for the code points with the Unicode White_Space property.
bool is_white_space(char32_t cp) noexcept;

// Strips White_Space code points from both ends of UTF-8 text. Invalid UTF-8 is left alone
// (an undecodable byte is never white space).
std::string_view trim_white_space(std::string_view text) noexcept;

// Removes every White_Space code point, wherever it stands.
std::string remove_white_space(std::string_view text);

// Strict UTF-8 validation (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text) noexcept;

// Decodes the code point at text[pos]; returns its length in bytes, or 0 when the bytes there are
// not well-formed UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& cp) noexcept;

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t cp);

// Replaces every ill-formed sequence with U+FFFD: one per maximal ill-formed subpart, so
// "\xE2\x82A" becomes U+FFFD followed by "A".
std::string to_valid_utf8(std::string_view bytes);

// Full Unicode upper case of UTF-8 text: the simple mappings plus the unconditional multi-character
// ones ("ß" becomes "SS", "ﬁ" becomes "FI"). Ill-formed bytes are kept as they are.
std::string to_uppercase(std::string_view text);

char ascii_lower(char c) noexcept;
std::string ascii_lowercase(std::string_view text);
bool iequals_ascii(std::string_view a, std::string_view b) noexcept;
bool starts_with_icase(std::string_view text, std::string_view prefix) noexcept;

}  // namespace tavro::base
