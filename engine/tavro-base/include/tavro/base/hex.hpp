#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavro::base {

// Lower-case hexadecimal of the bytes.
std::string hex_lower(std::span<const std::uint8_t> bytes);
std::string hex_lower(std::string_view bytes);

// Decodes an even number of hex digits (either case); nullopt on any other character or an odd length.
std::optional<std::vector<std::uint8_t>> hex_decode(std::string_view text);

// Value of one hex digit, or -1.
int hex_digit_value(char c) noexcept;

}  // namespace tavro::base
