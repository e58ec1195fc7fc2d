#pragma once
// Small helpers shared by the host operation tests.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/base/hex.hpp"

namespace hostops_test {

// Hex with optional white space, for vectors typed in from their published form.
inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\n' && c != ':') compact += c;
  }
  auto bytes = tavro::base::hex_decode(compact);
  if (!bytes) throw std::invalid_argument("bad hex in test vector");
  return *bytes;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string to_hex(std::span<const std::uint8_t> bytes) { return tavro::base::hex_lower(bytes); }

}  // namespace hostops_test
