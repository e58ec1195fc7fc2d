// Input: flag byte (bit 0: raw deflate), then the compressed data. Output capped at 1 MiB.
#include <cstdint>
#include <span>

#include "tavro/hostops/media.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool raw = data[0] & 1;
  const std::size_t limit = (data[0] & 2) ? 64 : std::size_t{1} << 20;
  auto result = tavro::hostops::op_zlib_inflate(std::span(data + 1, size - 1), raw, limit);
  if (result && result->size() > limit) __builtin_trap();
  return 0;
}
