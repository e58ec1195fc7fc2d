// Input: a PNG file; decoded in both layouts, the output length checked against the header.
#include <cstdint>
#include <span>

#include "tavro/hostops/media.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::uint8_t layout : {tavro::hostops::kPngRgb, tavro::hostops::kPngRgba}) {
    auto pixels = tavro::hostops::op_png_decode(std::span(data, size), layout);
    if (!pixels) continue;
    // Success implies a well-formed header: width and height big-endian at bytes 16 and 20.
    auto be32 = [&](std::size_t at) {
      return (std::uint64_t{data[at]} << 24) | (std::uint64_t{data[at + 1]} << 16) |
             (std::uint64_t{data[at + 2]} << 8) | data[at + 3];
    };
    if (pixels->size() != be32(16) * be32(20) * (layout == 0 ? 3 : 4)) __builtin_trap();
  }
  return 0;
}
