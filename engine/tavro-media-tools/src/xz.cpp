/*
 * Unpacks an xz stream into memory under a byte cap, in two passes over the same input. The first
 * pass walks block and LZMA2 chunk headers, decoding nothing, and adds up the sizes the chunks
 * declare, so a stream that declares more than the cap is refused before liblzma starts. The
 * second pass decodes through an XzDecoder into a CappedWriter, which counts the bytes that really
 * arrive. The prescan has to come first, and decompress_xz turns failures of either pass into a
 * SubtitleError.
 */
#include "tavro/media/xz.hpp"

#include <array>
#include <cstring>

#include <fmt/format.h>
#include <lzma.h>

namespace tavro::media {
namespace {

constexpr std::uint8_t kMagic[6] = {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00};
constexpr std::string_view kFillFailed = "failed to fill whole buffer";

// A dictionary larger than xz's biggest preset (64 MiB) is never needed for a file we accept;
// refusing it keeps a hostile header from making the decoder reserve gigabytes.
constexpr std::uint64_t kDecoderMemoryLimit = 80ull << 20;

SubtitleError fail(std::string message) { return SubtitleError::decompress(std::move(message)); }
SubtitleError fill_failed() { return fail(fmt::format("truncated xz stream: {}", kFillFailed)); }
SubtitleError truncated() { return fail("truncated xz stream"); }

// Front-to-back reader of the container. Reading a field past the end is a "failed to fill"
// truncation; skipping a stretch that is not all there is a plain truncation.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) noexcept : m_data(data) {}

  std::size_t pos() const noexcept { return m_pos; }
  // Takes the position unchecked. remaining() subtracts without a test, so a caller must know that
  // pos is within the data; prescan_xz has checked for 12 bytes before it seeks there.
  void seek(std::size_t pos) noexcept { m_pos = pos; }
  std::size_t remaining() const noexcept { return m_data.size() - m_pos; }

  std::expected<std::uint8_t, SubtitleError> byte() {
    if (m_pos >= m_data.size()) return std::unexpected(fill_failed());
    return m_data[m_pos++];
  }
  std::expected<std::uint16_t, SubtitleError> be16() {
    if (remaining() < 2) return std::unexpected(fill_failed());
    const auto v = static_cast<std::uint16_t>((m_data[m_pos] << 8) | m_data[m_pos + 1]);
    m_pos += 2;
    return v;
  }
  std::expected<std::uint64_t, SubtitleError> varint() {
    auto v = read_xz_varint(m_data, m_pos);
    if (!v) return std::unexpected(fail(std::move(v.error())));
    return *v;
  }
  // Compares in 64 bits before the cast, so a count too large for size_t is refused and not cut
  // down to a small step.
  std::expected<void, SubtitleError> skip(std::uint64_t count) {
    if (count > remaining()) return std::unexpected(truncated());
    m_pos += static_cast<std::size_t>(count);
    return {};
  }

 private:
  std::span<const std::uint8_t> m_data;
  std::size_t m_pos = 0;
};

// Length of the integrity check that follows each block. Zero is a real answer, since a stream may
// carry no check, so SIZE_MAX marks the types this code does not accept.
std::size_t check_size(unsigned type) noexcept {
  switch (type) {
    case 0x0: return 0;
    case 0x1: return 4;
    case 0x4: return 8;
    case 0xA: return 32;
    default: return SIZE_MAX;
  }
}

std::string lzma_message(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR: return "cannot allocate memory";
    case LZMA_MEMLIMIT_ERROR: return "memory usage limit exceeded";
    case LZMA_FORMAT_ERROR: return "file format not recognized";
    case LZMA_OPTIONS_ERROR: return "unsupported compression options";
    case LZMA_DATA_ERROR: return "compressed data is corrupt";
    case LZMA_BUF_ERROR: return "unexpected end of input";
    case LZMA_UNSUPPORTED_CHECK: return "unsupported integrity check";
    default: return fmt::format("internal decoder error {}", static_cast<int>(ret));
  }
}

}  // namespace

std::expected<void, std::string> CappedWriter::write_all(std::span<const std::uint8_t> bytes) {
  // Testing the piece's own size first keeps the subtraction from wrapping. With a cap of 10 and 8
  // bytes held, 3 more are refused because 8 > 7. A refused piece is not stored in part.
  if (bytes.size() > m_cap || m_buffer.size() > m_cap - bytes.size()) {
    m_exceeded = true;
    return std::unexpected(std::string("xz output exceeds cap"));
  }
  m_buffer.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {};
}

// Reads seven bits per byte, lowest group first, while the high bit says that more follow: 0xAC
// 0x02 gives 44 + 2 * 128 = 300. pos moves past what was read, also on failure.
std::expected<std::uint64_t, std::string> read_xz_varint(std::span<const std::uint8_t> data, std::size_t& pos) {
  std::uint64_t value = 0;
  // Nine groups make 63 bits, so the largest shift is 56 and the value fits. A ninth byte that
  // still has its high bit set ends in the error below.
  for (unsigned n = 0; n < 9; ++n) {
    if (pos >= data.size()) return std::unexpected(fmt::format("truncated xz stream: {}", kFillFailed));
    const std::uint8_t b = data[pos++];
    value |= std::uint64_t{b & 0x7Fu} << (7 * n);
    if ((b & 0x80) == 0) return value;
  }
  return std::unexpected(std::string("invalid xz multi-byte integer"));
}

std::expected<void, SubtitleError> prescan_xz(std::span<const std::uint8_t> data, std::size_t cap) {
  if (data.size() < 12) return std::unexpected(fail(fmt::format("truncated xz stream header: {}", kFillFailed)));
  if (std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) return std::unexpected(fail("missing xz magic"));
  const unsigned check_type = data[7] & 0x0Fu;
  const std::size_t check_bytes = check_size(check_type);
  if (check_bytes == SIZE_MAX) return std::unexpected(fail(fmt::format("unsupported xz check method {:#x}", check_type)));

  Reader in(data);
  in.seek(12);
  std::uint64_t total = 0;
  auto add = [&](std::uint64_t size) -> std::expected<void, SubtitleError> {
    if (__builtin_add_overflow(total, size, &total) || total > cap)
      return std::unexpected(SubtitleError::output_too_large(cap));
    return {};
  };
// Expands to several statements and declares two names in the current scope, so it needs a braced
// block and a fresh name there.
#define TRY_READ(var, expr)          \
  auto var##_r = (expr);             \
  if (!var##_r) return std::unexpected(std::move(var##_r.error())); \
  const auto var = *var##_r

  while (true) {
    const std::size_t header_start = in.pos();
    TRY_READ(size_byte, in.byte());
    if (size_byte == 0) return {};  // the index: the index and footer are the decoder's to check
    TRY_READ(flags, in.byte());
    if (flags & 0x3C) return std::unexpected(fail("invalid xz block flags"));
    // The two optional sizes are read only to reach the fields behind them. The cap is measured on
    // the chunk headers instead.
    if (flags & 0x40) {
      TRY_READ(compressed_size, in.varint());
      (void)compressed_size;
    }
    if (flags & 0x80) {
      TRY_READ(uncompressed_size, in.varint());
      (void)uncompressed_size;
    }
    // The low two bits hold the number of filters minus one. A lone LZMA2 filter is required
    // because the loop below can walk only LZMA2 chunks.
    if (flags & 0x03) return std::unexpected(fail("unsupported xz filter chain"));
    TRY_READ(filter_id, in.varint());
    if (filter_id != 0x21) return std::unexpected(fail(fmt::format("unsupported xz filter id {}", filter_id)));
    TRY_READ(props_size, in.varint());
    if (props_size != 1) return std::unexpected(fail("invalid LZMA2 filter properties"));
    if (auto r = in.skip(1); !r) return std::unexpected(std::move(r.error()));
    const std::size_t used = in.pos() - header_start;
    const std::size_t header_size = (std::size_t{size_byte} + 1) * 4;
    // The header takes (size_byte + 1) * 4 bytes and its last four are a CRC, so the fields must
    // end before those. With size_byte 2 and 5 bytes used, 5 <= 8 holds and 12 - 5 = 7 bytes are
    // skipped. This test also keeps that subtraction from wrapping.
    if (std::size_t{size_byte} * 4 < used) return std::unexpected(fail("xz block header fields exceed header size"));
    if (auto r = in.skip(header_size - used); !r) return std::unexpected(std::move(r.error()));

    const std::size_t data_start = in.pos();
    while (true) {
      TRY_READ(control, in.byte());
      if (control == 0x00) {
        // Block data is padded to a multiple of four, counted from data_start with the end marker
        // included: 13 bytes need 3 more. The outer remainder turns 4 into 0 when the data already
        // fits.
        const std::size_t padding = (4 - (in.pos() - data_start) % 4) % 4;
        if (auto r = in.skip(padding + check_bytes); !r) return std::unexpected(std::move(r.error()));
        break;
      }
      if (control == 0x01 || control == 0x02) {
        TRY_READ(size_field, in.be16());
        const std::uint64_t size = std::uint64_t{size_field} + 1;
        if (auto r = add(size); !r) return r;
        if (auto r = in.skip(size); !r) return std::unexpected(std::move(r.error()));
        continue;
      }
      if (control < 0x80)
        return std::unexpected(fail(fmt::format("invalid LZMA2 chunk control byte {:#x}", control)));
      TRY_READ(unpacked_field, in.be16());
      TRY_READ(packed_field, in.be16());
      if (control & 0x40) {
        TRY_READ(props, in.byte());
        (void)props;
      }
      // The low five control bits extend the 16-bit field, and sizes are stored minus one. Control
      // 0x81 with a field of 0 means 65,537 bytes; the largest chunk is 2 MiB.
      const std::uint64_t unpacked = std::uint64_t{control & 0x1Fu} * 65'536 + unpacked_field + 1;
      if (auto r = add(unpacked); !r) return r;
      if (auto r = in.skip(std::uint64_t{packed_field} + 1); !r) return std::unexpected(std::move(r.error()));
    }
  }
#undef TRY_READ
}

std::expected<void, std::string> LzmaXzDecoder::decode(std::span<const std::uint8_t> input, CappedWriter& out,
                                                       std::size_t limit) const {
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_ret ret = lzma_stream_decoder(&strm, kDecoderMemoryLimit, 0);
  if (ret != LZMA_OK) return std::unexpected(lzma_message(ret));
  struct End {
    lzma_stream* s;
    ~End() { lzma_end(s); }
  } end{&strm};

  strm.next_in = input.data();
  strm.avail_in = input.size();
  std::array<std::uint8_t, 64 * 1024> buffer;
  std::size_t produced = 0;
  while (true) {
    strm.next_out = buffer.data();
    strm.avail_out = buffer.size();
    // The whole input is handed over at once, hence LZMA_FINISH from the first call: a stream that
    // breaks off gives an error and not a wait for more.
    ret = lzma_code(&strm, LZMA_FINISH);
    // Output is taken before ret is judged, since the call that reports the end of the stream can
    // also deliver the last bytes.
    const std::size_t n = buffer.size() - strm.avail_out;
    if (n > 0) {
      // produced stays at or below limit, so the subtraction cannot wrap. decompress_xz searches
      // for part of this message, so the wording must match there.
      if (n > limit - produced) return std::unexpected(std::string("xz decoder exceeded output limit"));
      produced += n;
      if (auto w = out.write_all(std::span(buffer.data(), n)); !w) return w;
    }
    if (ret == LZMA_STREAM_END) return {};
    if (ret != LZMA_OK) return std::unexpected(lzma_message(ret));
  }
}

std::expected<std::string, SubtitleError> decompress_xz(std::span<const std::uint8_t> data, std::size_t cap,
                                                        const XzDecoder& decoder) {
  if (auto scan = prescan_xz(data, cap); !scan) return std::unexpected(std::move(scan.error()));
  CappedWriter writer(cap);
  auto result = decoder.decode(data, writer, cap);
  // Asked before the result, so hitting the cap is reported as such whatever text the decoder
  // returned.
  if (writer.exceeded()) return std::unexpected(SubtitleError::output_too_large(cap));
  if (result) return writer.take_buffer();
  if (result.error().find("exceeded output limit") != std::string::npos)
    return std::unexpected(SubtitleError::output_too_large(cap));
  return std::unexpected(fail(std::move(result.error())));
}

std::expected<std::string, SubtitleError> decompress_xz(std::span<const std::uint8_t> data, std::size_t cap) {
  return decompress_xz(data, cap, LzmaXzDecoder{});
}

}  // namespace tavro::media
