// The world's image hosts. images.world.test answers every PNG path with a picture drawn for that
// path, so each title, person, channel and anime looks the same in every run and different from the
// others; drawn small (the screens scale them) and kept once made. placeholder.world.test is the
// placeholder-image service: a plain field of the size and colours its path asks for.
#include "services.hpp"

#include <spng.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace tavro::world {

namespace {

// Turns a request path into a PNG. On the picture host the words of the path choose the size, its
// hash the colours and the band, and its digits are stamped on top; the result is cached under the
// shortened path. Requests whose Host begins with "placeholder." go to draw_placeholder(), which
// reads size and colours from the path and is not cached. Both drawers fill a buffer of three
// bytes per pixel and hand it to encode_png(), where an empty string means failure and becomes an
// error status in handle().
struct Size {
  int width, height;
};

// The shape of a picture from the words in its path.
Size size_for(std::string_view path) {
  const auto has = [&](std::string_view word) { return path.find(word) != std::string_view::npos; };
  // The order settles paths with several of these words: one with both "banner" and "logo" is 640
  // by 360.
  if (has("backdrop") || has("banner")) return {640, 360};
  if (has("still") || has("thumb")) return {320, 180};
  if (has("logo") || has("avatar")) return {128, 128};
  if (has("profile") || has("character")) return {200, 300};
  return {240, 360};  // posters, covers and anything else
}

// Digits in a 3-by-5 block font, one row per three bits.
constexpr std::array<std::array<int, 5>, 10> kDigits{{{7, 5, 5, 5, 7},
                                                      {2, 6, 2, 2, 7},
                                                      {7, 1, 7, 4, 7},
                                                      {7, 1, 7, 1, 7},
                                                      {5, 5, 7, 1, 1},
                                                      {7, 4, 7, 1, 7},
                                                      {7, 4, 7, 5, 7},
                                                      {7, 1, 1, 1, 1},
                                                      {7, 5, 7, 5, 7},
                                                      {7, 5, 7, 1, 7}}};

// Parts run from 0 to 1 and are scaled to bytes only when a pixel is written.
struct Rgb {
  double r, g, b;
};

// Converts hue in degrees, saturation and value to RGB. With h = 120, s = 0.55 and v = 0.85: c =
// 0.4675, x = 0, m = 0.3825 and sector 2, which gives (0.3825, 0.85, 0.3825), a green.
Rgb hue(double h, double s, double v) {
  const double c = v * s;
  const double x = c * (1 - std::fabs(std::fmod(h / 60.0, 2) - 1));
  const double m = v - c;
  // The remainder wraps 360 degrees back to sector 0. h must not be negative, as a negative sector
  // would index before the table.
  const int sector = static_cast<int>(h / 60) % 6;
  const Rgb table[6] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
  const Rgb base = table[sector];
  return {base.r + m, base.g + m, base.b + m};
}

// Expects rows of 8-bit RGB without padding, so pixels must hold width * height * 3 bytes to match
// the header.
std::string encode_png(const std::vector<unsigned char>& pixels, Size size) {
  // The unique_ptr frees the context on the early returns too.
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(size.width);
  ihdr.height = static_cast<std::uint32_t>(size.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx.get(), &ihdr);
  // SPNG_FMT_PNG says the pixels already have the header's format; the finalize flag writes the
  // end of the file, so the buffer holds a complete PNG.
  if (spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0) return {};
  std::size_t length = 0;
  int error = 0;
  void* png = spng_get_png_buffer(ctx.get(), &length, &error);
  if (png == nullptr || error != 0) return {};
  std::string out(static_cast<const char*>(png), length);
  // The fetched buffer belongs to the caller and is not freed with the context, so it is released
  // here after the copy.
  std::free(png);
  return out;
}

// The placeholder service's picture: "/<width>x<height>/<background>/<foreground>" (hex colours), a
// plain field with a frame, at most 2000 pixels a side.
std::string draw_placeholder(std::string_view path) {
  const auto parts = split(path, "/");
  if (parts.size() < 3) return {};
  // "300x450" gives 300 and 450. Without an 'x' the whole part is read as the width and the height
  // stays empty, which the check below rejects.
  const auto x = parts[0].find('x');
  const auto width = to_integer(std::string_view(parts[0]).substr(0, x));
  const auto height = x == std::string::npos ? std::nullopt : to_integer(std::string_view(parts[0]).substr(x + 1));
  // Length and digits are checked first, because std::stoul throws on text that is no number and
  // would accept a sign or "0x".
  const auto colour = [](const std::string& hex) -> std::optional<std::uint32_t> {
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
  };
  const auto background = colour(parts[1]);
  const auto foreground = colour(parts[2]);
  // Stands before the buffer is sized: the limit caps it at 2000 * 2000 * 3 = 12 million bytes and
  // lets both sides fit an int.
  if (!width || !height || *width < 1 || *height < 1 || *width > 2000 || *height > 2000 || !background || !foreground) {
    return {};
  }
  const Size size{static_cast<int>(*width), static_cast<int>(*height)};
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size.width) * size.height * 3);
  // A fortieth of the shorter side, but at least one pixel: 300 by 450 gets 300 / 40 = 7, 20 by 20
  // gets 1.
  const int frame = std::max(1, std::min(size.width, size.height) / 40);
  for (int y = 0; y < size.height; ++y) {
    for (int px = 0; px < size.width; ++px) {
      const bool edge = px < frame || y < frame || px >= size.width - frame || y >= size.height - frame;
      const std::uint32_t c = edge ? *foreground : *background;
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * size.width + px) * 3];
      // Red sits in the highest of the three bytes and each cast keeps the low eight bits: ff8000
      // becomes 255, 128, 0.
      p[0] = static_cast<unsigned char>(c >> 16);
      p[1] = static_cast<unsigned char>(c >> 8);
      p[2] = static_cast<unsigned char>(c);
    }
  }
  return encode_png(pixels, size);
}

std::string draw_png(std::string_view path) {
  const Size size = size_for(path);
  const std::uint32_t h = stable_hash(path);
  // One hash feeds both hues, the remainder the top and the quotient, turned by 180 degrees, the
  // bottom: 1000 gives 280 and (2 + 180) % 360 = 182.
  const Rgb top = hue(h % 360, 0.55, 0.85);
  const Rgb bottom = hue((h / 360 + 180) % 360, 0.65, 0.25);
  std::vector<unsigned char> pixels(static_cast<std::size_t>(size.width) * size.height * 3);
  // Lies between 0.30 and 0.69, so the stripe, 0.04 to either side, stays within the range of d,
  // which runs from 0 to just below 1.
  const double band = 0.3 + (h % 40) / 100.0;
  for (int y = 0; y < size.height; ++y) {
    const double t = static_cast<double>(y) / size.height;
    for (int x = 0; x < size.width; ++x) {
      // The mean of the relative x and y is equal along a slanted line, which makes the band
      // diagonal.
      const double d = (static_cast<double>(x) / size.width + t) / 2;
      const double light = std::fabs(d - band) < 0.04 ? 0.25 : 0.0;
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * size.width + x) * 3];
      // The band can lift a part above 1, for instance 0.85 + 0.25, so the value is capped before
      // the cast to a byte.
      p[0] = static_cast<unsigned char>(std::min(255.0, 255 * (top.r * (1 - t) + bottom.r * t + light)));
      p[1] = static_cast<unsigned char>(std::min(255.0, 255 * (top.g * (1 - t) + bottom.g * t + light)));
      p[2] = static_cast<unsigned char>(std::min(255.0, 255 * (top.b * (1 - t) + bottom.b * t + light)));
    }
  }
  // The digits of the path (an id, mostly) in white blocks at the lower left, so screenshots tell
  // the pictures apart.
  std::string digits;
  for (char c : path) {
    if (c >= '0' && c <= '9') digits += c;
    if (digits.size() == 8) break;
  }
  // At 240 by 360 a block is 240 / 48 = 5 pixels, so the digits start at x = 10 and y = 325: five
  // rows of blocks with two left free below.
  const int cell = std::max(2, size.width / 48);
  int left = cell * 2;
  const int base = size.height - cell * 7;
  for (char c : digits) {
    const auto& glyph = kDigits[static_cast<std::size_t>(c - '0')];
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        // The highest of the three bits is the left column: a row of 6, binary 110, fills the left
        // and middle blocks.
        if (!(glyph[static_cast<std::size_t>(row)] & (4 >> col))) continue;
        for (int dy = 0; dy < cell; ++dy) {
          for (int dx = 0; dx < cell; ++dx) {
            const int x = left + col * cell + dx, y = base + row * cell + dy;
            if (x < 0 || y < 0 || x >= size.width || y >= size.height) continue;
            unsigned char* p = &pixels[(static_cast<std::size_t>(y) * size.width + x) * 3];
            p[0] = p[1] = p[2] = 245;
          }
        }
      }
    }
    // Three columns for the digit and one empty column as the gap.
    left += cell * 4;
  }

  return encode_png(pixels, size);
}

class Images final : public Service {
 public:
  FixtureResponse handle(const FixtureRequest& request) override {
    // Both hosts share this service and differ only in the Host header; a request without one is
    // treated as the picture host's.
    if (request.header("Host").value_or("").starts_with("placeholder.")) {
      const std::string png = draw_placeholder(request.path);
      if (png.empty()) return text_reply("no such placeholder\n", "text/plain", 400);
      return bytes_reply(std::make_shared<const std::string>(png), "image/png");
    }
    if (!request.path.ends_with(".png")) return not_found();
    // "/t/p/w500/m1001-poster.png" and "/t/p/original/m1001-poster.png" are one picture.
    std::string_view key = request.path;
    // The search starts at 5, just behind "/t/p/", and the slash it finds is kept, so the key
    // becomes "/m1001-poster.png". The key is also what gets hashed and drawn, so all sizes yield
    // the same bytes.
    if (key.starts_with("/t/p/")) {
      const auto slash = key.find('/', 5);
      if (slash != std::string_view::npos) key = key.substr(slash);
    }
    std::shared_ptr<const std::string> png;
    {
      // Held while drawing, so two requests for the same new picture draw it once. The pointer is
      // copied out, and the reply is then built without the lock.
      std::lock_guard lock(m_mutex);
      auto& cached = m_cache[std::string(key)];
      if (!cached) cached = std::make_shared<const std::string>(draw_png(key));
      png = cached;
    }
    if (png->empty()) return text_reply("cannot draw\n", "text/plain", 500);
    FixtureResponse r = bytes_reply(png, "image/png");
    // 365 days in seconds; a path keeps its picture, so clients need not ask again.
    r.headers.emplace_back("Cache-Control", "public, max-age=31536000");
    return r;
  }

 private:
  std::mutex m_mutex;
  std::unordered_map<std::string, std::shared_ptr<const std::string>> m_cache;
};

}  // namespace

std::unique_ptr<Service> make_images() { return std::make_unique<Images>(); }

}  // namespace tavro::world
