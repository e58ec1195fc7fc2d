/*
 * Checks the PNG decoder against images built here. make_image draws pseudo-random samples, encode
 * turns them into a complete file, and expected_pixels works out from the same samples what
 * op_png_decode must return, so encoder and expectation share one source of truth. The matrix test
 * compares the two across colour types, depths, interlacing, transparency and both output layouts.
 * The later tests alter finished files or use bare headers to pin down the refusals and the order
 * in which the limits apply.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <fmt/format.h>
#include <random>

#include "tavro/hostops/media.hpp"

using namespace tavro::hostops;

namespace {

// A small PNG writer of our own (zlib + hand-made chunks), so the tests control every header
// field, the interlacing and the exact sample values independently of any PNG encoder.
struct Image {
  std::uint32_t width = 0, height = 0;
  std::uint8_t colour_type = 0, bit_depth = 8;
  bool interlaced = false;
  // One entry per sample at any depth. Values must stay below 2^bit_depth, because pack_rows ORs
  // small samples into a byte without masking them.
  std::vector<std::uint16_t> samples;         // width * height * channels, row major
  std::vector<std::uint8_t> palette;          // RGB triples (colour type 3)
  std::optional<std::vector<std::uint8_t>> trns;  // raw tRNS chunk contents
};

int channels(std::uint8_t colour_type) {
  switch (colour_type) {
    case 0: return 1;
    case 2: return 3;
    // A palette image stores a single index per pixel; its three colours come from the palette.
    case 3: return 1;
    case 4: return 2;
    default: return 4;
  }
}

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& png, const char* type, const std::vector<std::uint8_t>& data) {
  put_be32(png, static_cast<std::uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so those two are joined before it is
  // computed. Only the first four characters of type are read.
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  png.insert(png.end(), body.begin(), body.end());
  put_be32(png, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

std::vector<std::uint8_t> ihdr_bytes(std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t type,
                                     std::uint8_t interlace) {
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, w);
  put_be32(ihdr, h);
  // The two zeros are the compression and filter methods, for which PNG defines no other value.
  ihdr.insert(ihdr.end(), {depth, type, 0, 0, interlace});
  return ihdr;
}

// Yields 33 bytes: the 8-byte signature and a 25-byte IHDR chunk. encode appends its chunks to
// this, while the limit tests pass it on as it is, with no image data.
std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h, std::uint8_t depth = 8, std::uint8_t type = 6,
                                     std::uint8_t interlace = 0) {
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  put_chunk(png, "IHDR", ihdr_bytes(w, h, depth, type, interlace));
  return png;
}

// Packs the rows of a (sub-)image: filter byte 0, then samples MSB first / big-endian.
void pack_rows(const Image& img, std::uint32_t x0, std::uint32_t y0, std::uint32_t dx, std::uint32_t dy,
               std::vector<std::uint8_t>& raw) {
  const int ch = channels(img.colour_type);
  for (std::uint32_t y = y0; y < img.height; y += dy) {
    // An interlace pass that starts right of a narrow image holds no pixels and must not leave
    // filter bytes behind. A pass that starts below the image never enters the loop.
    if (x0 >= img.width) return;
    raw.push_back(0);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::uint32_t x = x0; x < img.width; x += dx) {
      for (int c = 0; c < ch; ++c) {
        // x and y are positions in the full image even during an interlace pass; only the start
        // and the step differ.
        const std::uint16_t v = img.samples[(static_cast<std::size_t>(y) * img.width + x) * ch + c];
        if (img.bit_depth == 16) {
          raw.push_back(static_cast<std::uint8_t>(v >> 8));
          raw.push_back(static_cast<std::uint8_t>(v));
        } else if (img.bit_depth == 8) {
          raw.push_back(static_cast<std::uint8_t>(v));
        } else {
          acc = (acc << img.bit_depth) | v;
          bits += img.bit_depth;
          // Depths 1, 2 and 4 divide 8, so no sample straddles two bytes. At depth 2 the samples
          // 1, 2, 3, 0 become binary 01101100.
          if (bits == 8) {
            raw.push_back(static_cast<std::uint8_t>(acc));
            acc = 0;
            bits = 0;
          }
        }
      }
    }
    // Each row ends on a byte boundary, with leftover bits moved to the top. Thirteen 1-bit pixels
    // leave 5 bits, which shift up by 3.
    if (bits > 0) raw.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
  }
}

std::vector<std::uint8_t> encode(const Image& img) {
  std::vector<std::uint8_t> png = png_header(img.width, img.height, img.bit_depth, img.colour_type, img.interlaced);
  // PNG requires this order: the palette, then tRNS, then the image data.
  if (img.colour_type == 3) put_chunk(png, "PLTE", img.palette);
  if (img.trns) put_chunk(png, "tRNS", *img.trns);
  std::vector<std::uint8_t> raw;
  if (!img.interlaced) {
    pack_rows(img, 0, 0, 1, 1, raw);
  } else {
    // Each entry is the first x, the first y, the x step and the y step of a pass. The passes
    // follow one another in a single stream that is compressed as a whole.
    constexpr std::uint32_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto& pass : kAdam7) pack_rows(img, pass[0], pass[1], pass[2], pass[3], raw);
  }
  // Starts as the worst-case length so the buffer cannot be too small; compress2 then overwrites
  // it with the real length.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> idat(size);
  compress2(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  idat.resize(size);
  // Split the data over two IDAT chunks: decoders must join them.
  const std::size_t half = idat.size() / 2;
  put_chunk(png, "IDAT", {idat.begin(), idat.begin() + static_cast<std::ptrdiff_t>(half)});
  put_chunk(png, "IDAT", {idat.begin() + static_cast<std::ptrdiff_t>(half), idat.end()});
  put_chunk(png, "IEND", {});
  return png;
}

// What the decode must give, computed straight from the samples.
std::vector<std::uint8_t> expected_pixels(const Image& img, std::uint8_t layout) {
  const int ch = channels(img.colour_type);
  const std::uint32_t max = (1u << img.bit_depth) - 1;
  auto to8 = [&](std::uint16_t v) -> std::uint8_t {
    // The low byte is dropped, not rounded: 0x80FF gives 0x80.
    if (img.bit_depth == 16) return static_cast<std::uint8_t>(v >> 8);
    // A 2-bit 2 becomes 2 * 255 / 3 = 170, and 8-bit values come out unchanged.
    return static_cast<std::uint8_t>(v * 255 / max);  // 1, 2, 4-bit grey scale up by bit replication
  };
  std::vector<std::uint8_t> out;
  for (std::size_t p = 0; p < static_cast<std::size_t>(img.width) * img.height; ++p) {
    const std::uint16_t* s = &img.samples[p * ch];
    std::uint8_t r, g, b, a = 255;
    switch (img.colour_type) {
      case 0:
        r = g = b = to8(s[0]);
        if (img.trns) {
          const std::uint16_t key = static_cast<std::uint16_t>(((*img.trns)[0] << 8) | (*img.trns)[1]);
          // The key is matched against the raw sample, before scaling. Two 16-bit greys that share
          // a high byte look alike after to8, yet only the exact match turns transparent.
          if (s[0] == key) a = 0;
        }
        break;
      case 2:
        r = to8(s[0]), g = to8(s[1]), b = to8(s[2]);
        if (img.trns) {
          const auto& t = *img.trns;
          if (s[0] == ((t[0] << 8) | t[1]) && s[1] == ((t[2] << 8) | t[3]) && s[2] == ((t[4] << 8) | t[5])) a = 0;
        }
        break;
      case 3:
        r = img.palette[s[0] * 3], g = img.palette[s[0] * 3 + 1], b = img.palette[s[0] * 3 + 2];
        // An index beyond the end of the alpha list keeps the opaque 255.
        if (img.trns && s[0] < img.trns->size()) a = (*img.trns)[s[0]];
        break;
      case 4:
        r = g = b = to8(s[0]);
        a = to8(s[1]);
        break;
      default:
        r = to8(s[0]), g = to8(s[1]), b = to8(s[2]);
        a = to8(s[3]);
        break;
    }
    out.insert(out.end(), {r, g, b});
    if (layout == kPngRgba) out.push_back(a);
  }
  return out;
}

Image make_image(std::uint8_t type, std::uint8_t depth, bool interlaced, bool with_trns, std::uint32_t w = 13,
                 std::uint32_t h = 11) {
  Image img;
  img.width = w;
  img.height = h;
  img.colour_type = type;
  img.bit_depth = depth;
  img.interlaced = interlaced;
  // The fixed seed makes each run repeat the same image. Transparency is not part of it, so the
  // variants with and without tRNS have equal samples.
  std::mt19937 rng(type * 100 + depth + (interlaced ? 7 : 0));
  const std::uint32_t max = (1u << depth) - 1;
  const int ch = channels(type);
  img.samples.resize(static_cast<std::size_t>(w) * h * ch);
  for (auto& s : img.samples) s = static_cast<std::uint16_t>(rng() % (max + 1));
  if (type == 3) {
    // The palette gets all 2^depth entries, so no random index can fall outside it.
    for (std::uint32_t i = 0; i <= max; ++i) {
      img.palette.insert(img.palette.end(), {static_cast<std::uint8_t>(rng()), static_cast<std::uint8_t>(rng()),
                                             static_cast<std::uint8_t>(rng())});
    }
  }
  if (with_trns) {
    std::vector<std::uint8_t> t;
    // At depth 2 this makes 3 alphas for 4 palette entries; at depth 1 both entries get one.
    if (type == 3) {
      // Fewer alpha entries than palette entries: the rest stay opaque.
      for (std::uint32_t i = 0; i < (max + 1) / 2 + 1 && i <= max; ++i) t.push_back(static_cast<std::uint8_t>(i * 37));
    } else {
      // The colour of the first pixel is the transparent one.
      for (int c = 0; c < ch; ++c) {
        // tRNS holds two bytes per channel, high byte first, even when samples are smaller than a
        // byte.
        t.push_back(static_cast<std::uint8_t>(img.samples[c] >> 8));
        t.push_back(static_cast<std::uint8_t>(img.samples[c]));
      }
    }
    img.trns = t;
  }
  return img;
}

}  // namespace

TEST(PngDecode, ColourTypeBitDepthInterlaceMatrix) {
  struct Kind {
    std::uint8_t type;
    std::vector<std::uint8_t> depths;
    // PNG forbids tRNS for types 4 and 6, which carry their own alpha channel.
    bool can_have_trns;
  };
  const Kind kinds[] = {
      {0, {1, 2, 4, 8, 16}, true}, {2, {8, 16}, true}, {3, {1, 2, 4, 8}, true}, {4, {8, 16}, false}, {6, {8, 16}, false},
  };
  int checked = 0;
  for (const auto& kind : kinds) {
    for (std::uint8_t depth : kind.depths) {
      for (bool interlaced : {false, true}) {
        for (bool trns : {false, true}) {
          if (trns && !kind.can_have_trns) continue;
          const Image img = make_image(kind.type, depth, interlaced, trns);
          const auto png = encode(img);
          for (std::uint8_t layout : {kPngRgb, kPngRgba}) {
            SCOPED_TRACE(fmt::format("type {} depth {} interlaced {} tRNS {} layout {}", kind.type, depth, interlaced,
                                     trns, layout));
            auto pixels = op_png_decode(png, layout);
            ASSERT_TRUE(pixels) << pixels.error().to_string();
            EXPECT_EQ(*pixels, expected_pixels(img, layout));
            ++checked;
          }
        }
      }
    }
  }
  // Catches loops that silently skip combinations; the full matrix makes 104 comparisons.
  EXPECT_GT(checked, 50);
}

TEST(PngDecode, SinglePixels) {
  Image grey = make_image(0, 8, false, false, 1, 1);
  grey.samples = {128};
  EXPECT_EQ(op_png_decode(encode(grey), kPngRgb).value(), (std::vector<std::uint8_t>{128, 128, 128}));
  EXPECT_EQ(op_png_decode(encode(grey), kPngRgba).value(), (std::vector<std::uint8_t>{128, 128, 128, 255}));
  Image rgba16 = make_image(6, 16, false, false, 1, 1);
  rgba16.samples = {0x1234, 0xABCD, 0xFF00, 0x80FF};
  EXPECT_EQ(op_png_decode(encode(rgba16), kPngRgba).value(), (std::vector<std::uint8_t>{0x12, 0xAB, 0xFF, 0x80}));
  // RGB drops alpha without blending it into the colour.
  EXPECT_EQ(op_png_decode(encode(rgba16), kPngRgb).value(), (std::vector<std::uint8_t>{0x12, 0xAB, 0xFF}));
}

TEST(PngDecode, HeaderChecks) {
  const auto png = encode(make_image(2, 8, false, false, 2, 2));
  EXPECT_EQ(op_png_decode(png, 2).error().to_string(), "invalid mode: 2");
  EXPECT_EQ(op_png_decode(png, 255).error().to_string(), "invalid mode: 255");
  const std::string missing = "png error: missing PNG signature or IHDR chunk";
  // 23 bytes end one short of the last height byte, which sits at offset 23.
  EXPECT_EQ(op_png_decode(std::span(png).first(23), kPngRgb).error().to_string(), missing);
  EXPECT_EQ(op_png_decode({}, kPngRgb).error().to_string(), missing);
  auto bad_signature = png;
  bad_signature[1] = 'p';
  EXPECT_EQ(op_png_decode(bad_signature, kPngRgb).error().to_string(), missing);
  // A file whose first chunk is not IHDR.
  std::vector<std::uint8_t> other = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Thirteen bytes match the length of a real IHDR, so the chunk type is what gives this file
  // away.
  put_chunk(other, "tEXt", std::vector<std::uint8_t>(13, 'a'));
  EXPECT_EQ(op_png_decode(other, kPngRgb).error().to_string(), missing);
}

TEST(PngDecode, PixelCapIsCheckedFromTheHeaderBeforeDecoding) {
  // Header-only files: nothing but the signature and IHDR. The 4097 x 4096 one is refused on its
  // header numbers alone, before a decoder or any buffer exists.
  auto result = op_png_decode(png_header(4097, 4096), kPngRgba);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "png error: PNG pixel count 16781312 exceeds cap 16777216");
  result = op_png_decode(png_header(0xFFFFFFFFu, 0xFFFFFFFFu), kPngRgb);
  ASSERT_FALSE(result);
  // The product of the two largest 32-bit sizes still fits in 64 bits, so the exact figure shows
  // that the count did not wrap round to something under the cap.
  EXPECT_EQ(result.error().to_string(), "png error: PNG pixel count 18446744065119617025 exceeds cap 16777216");
  // 4096 x 4096 passes the cap; without image data the decoder then fails with its own message.
  result = op_png_decode(png_header(4096, 4096), kPngRgba);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), HostOpError::Kind::Png);
  // Cap refusals carry the "png error" prefix too, so the text has to show that this failure is a
  // different one.
  EXPECT_EQ(result.error().to_string().find("exceeds cap"), std::string::npos) << result.error().to_string();
}

// The caller's output bound is applied from the header: a header without any image data is refused
// as too large, not as undecodable, so nothing was decoded.
TEST(PngDecode, OutputBoundIsCheckedBeforeDecoding) {
  // 4 x 4 RGBA needs 64 bytes, one more than allowed; RGB below needs 48 against 47.
  auto result = op_png_decode(png_header(4, 4), kPngRgba, 63);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "output exceeds max_output=63");
  EXPECT_EQ(op_png_decode(png_header(4, 4), kPngRgb, 47).error().to_string(), "output exceeds max_output=47");
  // Exactly 64 passes the bound, so the missing image data is what fails here.
  EXPECT_EQ(op_png_decode(png_header(4, 4), kPngRgba, 64).error().kind(), HostOpError::Kind::Png);
  const auto png = encode(make_image(2, 8, false, false, 4, 4));
  EXPECT_EQ(op_png_decode(png, kPngRgb, 48).value().size(), 48u);
}

TEST(PngDecode, DecoderFailuresCarryTheDecoderMessage) {
  auto png = encode(make_image(2, 8, false, false, 8, 8));
  // Thirty bytes take away the 12-byte IEND chunk and the tail of the second IDAT chunk.
  auto truncated = std::vector<std::uint8_t>(png.begin(), png.end() - 30);
  auto result = op_png_decode(truncated, kPngRgb);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), HostOpError::Kind::Png);
  EXPECT_GT(result.error().text().size(), 0u);
  auto bad_crc = png;
  // Offset 29 is 8 signature, 4 length, 4 type and 13 data bytes in.
  bad_crc[29] ^= 1;  // IHDR CRC
  EXPECT_EQ(op_png_decode(bad_crc, kPngRgb).error().kind(), HostOpError::Kind::Png);
  // A zero-sized image is invalid per the format.
  EXPECT_EQ(op_png_decode(png_header(0, 5), kPngRgb).error().kind(), HostOpError::Kind::Png);
  // Invalid bit depth for the colour type.
  EXPECT_EQ(op_png_decode(png_header(2, 2, 4, 2), kPngRgb).error().kind(), HostOpError::Kind::Png);
}
