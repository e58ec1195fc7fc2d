#pragma once
// Media payload operations: inflate, PNG decode, MPEG-TS sync search.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "tavro/hostops/error.hpp"

namespace tavro::hostops {

// Inflates zlib-wrapped (RFC 1950, Adler-32 verified) or, with `raw`, headerless deflate data
// (RFC 1951). Bytes after the end of the stream are ignored. Never holds more than
// max_output + 1 output bytes: more than max_output fails with OutputTooLarge(max_output); a
// decoder failure (including input that ends early) fails with CorruptInput.
std::expected<std::vector<std::uint8_t>, HostOpError> op_zlib_inflate(std::span<const std::uint8_t> data,
                                                                      bool raw, std::size_t max_output);

// PNG output layouts.
inline constexpr std::uint8_t kPngRgb = 0;   // 3 bytes per pixel
inline constexpr std::uint8_t kPngRgba = 1;  // 4 bytes per pixel

inline constexpr std::uint64_t kPngMaxPixels = 16777216;    // width x height
inline constexpr std::uint64_t kPngMaxOutputBytes = 67108864;

// Decodes the first image of a PNG into packed 8-bit RGB or RGBA rows (top to bottom, no gaps,
// exactly width x height x 3 or 4 bytes). Palette and low-bit-depth images are expanded, tRNS
// becomes alpha, 16-bit samples keep their high byte, alpha is dropped (never blended) for RGB.
// The pixel count is checked from the IHDR bytes before the decoder is opened; a decoded size over
// `max_output` is OutputTooLarge(max_output) before anything is decoded.
std::expected<std::vector<std::uint8_t>, HostOpError> op_png_decode(std::span<const std::uint8_t> data,
                                                                    std::uint8_t layout,
                                                                    std::size_t max_output = kPngMaxOutputBytes);

inline constexpr std::size_t kTsPacketSize = 188;

// The first offset i at which `packets` sync bytes 0x47 stand 188 bytes apart inside the data;
// nullopt for empty data or when there is none; 0 when packets is 0 (and data is not empty).
std::optional<std::size_t> find_ts_sync(std::span<const std::uint8_t> data, std::uint32_t packets) noexcept;

}  // namespace tavro::hostops
