#include <spng.h>

#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "tavro/hostops/media.hpp"

namespace tavro::hostops {

namespace {

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Ancillary chunks (text, ICC profiles, ...) are never needed here; bound what the decoder keeps.
constexpr std::size_t kChunkSizeLimit = std::size_t{16} << 20;
constexpr std::size_t kChunkCacheLimit = std::size_t{16} << 20;

std::uint32_t read_be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

HostOpError pixel_cap_error(std::uint64_t pixels) {
  return HostOpError::png(fmt::format("PNG pixel count {} exceeds cap {}", pixels, kPngMaxPixels));
}

HostOpError decoder_error(int rc) { return HostOpError::png(spng_strerror(rc)); }

}  // namespace

std::expected<std::vector<std::uint8_t>, HostOpError> op_png_decode(std::span<const std::uint8_t> data,
                                                                    std::uint8_t layout, std::size_t max_output) {
  if (layout > kPngRgba) return std::unexpected(HostOpError::invalid_mode(layout));
  if (data.size() <= 23 || std::memcmp(data.data(), kSignature, 8) != 0 ||
      std::memcmp(data.data() + 12, "IHDR", 4) != 0) {
    return std::unexpected(HostOpError::png("missing PNG signature or IHDR chunk"));
  }
  // The cap is checked from the raw header bytes, before a decoder exists: a hostile header
  // cannot make us allocate anything.
  const std::uint64_t header_pixels = std::uint64_t{read_be32(data.data() + 16)} * read_be32(data.data() + 20);
  if (header_pixels > kPngMaxPixels) return std::unexpected(pixel_cap_error(header_pixels));

  std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(0));
  if (!ctx) return std::unexpected(HostOpError::png("decoder allocation failed"));
  spng_set_chunk_limits(ctx.get(), kChunkSizeLimit, kChunkCacheLimit);
  if (int rc = spng_set_png_buffer(ctx.get(), data.data(), data.size()); rc != 0) {
    return std::unexpected(decoder_error(rc));
  }
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr); rc != 0) return std::unexpected(decoder_error(rc));
  const std::uint64_t pixels = std::uint64_t{ihdr.width} * ihdr.height;
  if (pixels > kPngMaxPixels) return std::unexpected(pixel_cap_error(pixels));

  // Decoding straight into the requested layout: the decoder expands palette and low-bit grey,
  // applies tRNS as alpha (RGBA only), keeps the high byte of 16-bit samples and, for RGB8,
  // drops alpha without blending.
  const int format = layout == kPngRgb ? SPNG_FMT_RGB8 : SPNG_FMT_RGBA8;
  const int flags = layout == kPngRgb ? 0 : SPNG_DECODE_TRNS;
  std::size_t size = 0;
  if (int rc = spng_decoded_image_size(ctx.get(), format, &size); rc != 0) return std::unexpected(decoder_error(rc));
  if (size > kPngMaxOutputBytes) {
    return std::unexpected(
        HostOpError::png(fmt::format("PNG output size {} bytes exceeds cap {}", size, kPngMaxOutputBytes)));
  }
  // The caller's bound is known before a single row is inflated: refuse here rather than decode
  // pixels that cannot be delivered.
  if (size > max_output) return std::unexpected(HostOpError::output_too_large(max_output));
  std::vector<std::uint8_t> out(size);
  if (int rc = spng_decode_image(ctx.get(), out.data(), out.size(), format, flags); rc != 0) {
    return std::unexpected(decoder_error(rc));
  }
  return out;
}

}  // namespace tavro::hostops
