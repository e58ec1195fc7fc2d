#include <zlib.h>

#include <algorithm>
#include <limits>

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

  std::vector<std::uint8_t> out;
  // Start near a typical ratio and double; never reserve past the limit, whatever the input claims.
  std::size_t capacity = std::min(limit, std::max<std::size_t>(data.size() * 4, 16384));
  out.resize(capacity);
  std::size_t produced = 0;
  std::size_t consumed = 0;

  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= limit) break;  // limit reached before the stream ended
      const std::size_t grown = out.size() > limit / 2 ? limit : out.size() * 2;
      out.resize(grown);
    }
    const std::size_t in_chunk = std::min(kMaxChunk, data.size() - consumed);
    const std::size_t out_chunk = std::min(kMaxChunk, out.size() - produced);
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
    // Z_OK or Z_BUF_ERROR: no progress possible with all input used means the stream was cut.
    if (consumed == data.size() && produced < out.size()) {
      return std::unexpected(HostOpError::corrupt_input("unexpected end of deflate stream"));
    }
  }
  if (produced > max_output) return std::unexpected(HostOpError::output_too_large(max_output));
  out.resize(produced);
  return out;
}

}  // namespace tavro::hostops
