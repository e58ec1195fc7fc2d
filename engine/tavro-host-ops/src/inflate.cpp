#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "tavro/hostops/media.hpp"

namespace tavro::hostops {

namespace {

struct Inflater {
  z_stream stream{};
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&stream);
  }
};

constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();

}  // namespace

std::expected<std::vector<std::uint8_t>, HostOpError> op_zlib_inflate(std::span<const std::uint8_t> data,
                                                                      bool raw, std::size_t max_output) {
  // One byte beyond the limit tells "exactly max_output" from "more than max_output".
  const std::size_t limit =
      max_output == std::numeric_limits<std::size_t>::max() ? max_output : max_output + 1;

  Inflater z;
  if (inflateInit2(&z.stream, raw ? -MAX_WBITS : MAX_WBITS) != Z_OK) {
    return std::unexpected(HostOpError::corrupt_input("decoder initialisation failed"));
  }
  z.open = true;

  // Decode straight into the result. Reserve generously: capacity that is never written costs
  // address space only, while every regrowth copies all output so far. Deflate rarely expands
  // beyond 16:1 on real payloads; past the guess the buffer grows geometrically, never past the
  // limit.
  constexpr std::size_t kMaxGuess = std::size_t{64} << 20;
  constexpr std::size_t kMinChunk = std::size_t{64} << 10;
  const std::size_t guess = data.size() > kMaxGuess / 16 ? kMaxGuess : std::max<std::size_t>(data.size() * 16, kMinChunk);
  std::vector<std::uint8_t> out;
  out.reserve(std::min(limit, guess));
  std::size_t produced = 0;
  std::size_t consumed = 0;

  for (;;) {
    const std::size_t room = limit - produced;
    if (room == 0) break;  // limit reached before the stream ended
    std::size_t want = out.capacity() - produced;
    if (want < kMinChunk) want = std::max(kMinChunk, produced);  // geometric growth
    const std::size_t out_chunk = std::min({want, room, kMaxChunk});
    if (produced + out_chunk > out.capacity()) {
      // Explicit reserve: resize alone could double the capacity past the limit.
      out.reserve(std::min(limit, std::max(produced + out_chunk, out.capacity() * 2)));
    }
    out.resize(produced + out_chunk);
    const std::size_t in_chunk = std::min(kMaxChunk, data.size() - consumed);
    z.stream.next_in = const_cast<Bytef*>(data.data() + consumed);
    z.stream.avail_in = static_cast<uInt>(in_chunk);
    z.stream.next_out = out.data() + produced;
    z.stream.avail_out = static_cast<uInt>(out_chunk);
    const int rc = inflate(&z.stream, Z_NO_FLUSH);
    consumed += in_chunk - z.stream.avail_in;
    produced += out_chunk - z.stream.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_NEED_DICT) return std::unexpected(HostOpError::corrupt_input("preset dictionary required"));
    if (rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR) {
      return std::unexpected(HostOpError::corrupt_input(z.stream.msg ? z.stream.msg : "invalid deflate data"));
    }
    // Z_OK or Z_BUF_ERROR: output space left over with all input used means the stream was cut.
    if (consumed == data.size() && z.stream.avail_out != 0) {
      return std::unexpected(HostOpError::corrupt_input("unexpected end of deflate stream"));
    }
  }
  out.resize(produced);
  if (produced > max_output) return std::unexpected(HostOpError::output_too_large(max_output));
  return out;
}

}  // namespace tavro::hostops
