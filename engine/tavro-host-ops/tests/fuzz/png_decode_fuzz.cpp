// Input: a PNG file. Bit 0 of the last byte asks for every chunk CRC to be recomputed first, so
// mutations also reach the image data instead of stopping at a checksum. Decoded in both layouts;
// the output length is checked against the header.
#include <zlib.h>

#include <cstdint>
#include <span>
#include <vector>

#include "tavro/hostops/media.hpp"

namespace {

void repair_crcs(std::vector<std::uint8_t>& png) {
  std::size_t pos = 8;
  while (pos + 12 <= png.size()) {
    const std::uint64_t length = (std::uint64_t{png[pos]} << 24) | (std::uint64_t{png[pos + 1]} << 16) |
                                 (std::uint64_t{png[pos + 2]} << 8) | png[pos + 3];
    if (length > png.size() - pos - 12) return;
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, png.data() + pos + 4, static_cast<uInt>(length + 4)));
    const std::size_t at = pos + 8 + static_cast<std::size_t>(length);
    png[at] = static_cast<std::uint8_t>(crc >> 24);
    png[at + 1] = static_cast<std::uint8_t>(crc >> 16);
    png[at + 2] = static_cast<std::uint8_t>(crc >> 8);
    png[at + 3] = static_cast<std::uint8_t>(crc);
    pos = at + 4;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> png(data, data + size);
  if (!png.empty() && (png.back() & 1)) repair_crcs(png);
  for (std::uint8_t layout : {tavro::hostops::kPngRgb, tavro::hostops::kPngRgba}) {
    auto pixels = tavro::hostops::op_png_decode(png, layout);
    if (!pixels) continue;
    // Success implies a well-formed header: width and height big-endian at bytes 16 and 20.
    auto be32 = [&](std::size_t at) {
      return (std::uint64_t{png[at]} << 24) | (std::uint64_t{png[at + 1]} << 16) | (std::uint64_t{png[at + 2]} << 8) |
             png[at + 3];
    };
    if (pixels->size() != be32(16) * be32(20) * (layout == 0 ? 3 : 4)) __builtin_trap();
  }
  return 0;
}
