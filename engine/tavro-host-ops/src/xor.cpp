#include "tavro/hostops/text.hpp"

namespace tavro::hostops {

std::expected<void, HostOpError> op_xor_repeating(std::span<std::uint8_t> data, std::span<const std::uint8_t> key) {
  if (key.empty()) return std::unexpected(HostOpError::empty_key());
  const std::size_t k = key.size();
  if (k == 1) {
    const std::uint8_t b = key[0];
    for (auto& d : data) d ^= b;
    return {};
  }
  // Whole key-length runs first (a loop the compiler vectorises for common key sizes), then the tail.
  std::size_t i = 0;
  for (; i + k <= data.size(); i += k) {
    for (std::size_t j = 0; j < k; ++j) data[i + j] ^= key[j];
  }
  for (std::size_t j = 0; i < data.size(); ++i, ++j) data[i] ^= key[j];
  return {};
}

}  // namespace tavro::hostops
