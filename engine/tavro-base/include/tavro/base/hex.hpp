#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::base {

// The digits, by value: kHexLower[v] for 0 <= v < 16.
inline constexpr std::string_view kHexLower = "0123456789abcdef";
inline constexpr std::string_view kHexUpper = "0123456789ABCDEF";

// Lower-case hexadecimal of the bytes.
std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_lower(std::string_view bytes);

// Decodes an even number of hex digits (either case); nullopt on any other character or an odd length.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// Value of one hex digit, or -1.
int hex_digit_value(char c) noexcept;

// Appends "%XY", the byte in upper-case hex: the percent-encoding of URLs and form bodies.
void append_percent_encoded(std::string& out, unsigned char byte);

}  // namespace tavro::base
