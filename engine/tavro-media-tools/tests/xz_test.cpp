/*
 * These tests pin how compressed subtitles are unpacked and turned into WebVTT, down to the exact
 * error text. Input comes from liblzma's own encoder or from hand-built bytes that stop or go
 * wrong at a chosen field. The cases follow two stages: a prescan that walks the headers and adds
 * up declared sizes, then a decoder that writes through a capped writer. A decoder that counts its
 * calls shows which stage refused an input, and scripted decoders show how each kind of decoder
 * failure is reported.
 */
#include <gtest/gtest.h>

#include <lzma.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavro/media/xz.hpp"

using namespace tavro::media;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected text differs from this input in more than its header: the cue number is dropped,
// the decimal comma becomes a dot and the final newline goes.
constexpr std::string_view kSrt = "1\n00:00:01,000 --> 00:00:02,000\nHello from xz\n";
constexpr std::string_view kSrtVtt = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello from xz";

// The buffer allows half as much again plus 4096 bytes, so even input that does not shrink fits
// together with its headers. The check is EXPECT rather than ASSERT because gtest's ASSERT macros
// need a function returning void. The cast is there because liblzma takes the filter array as
// non-const.
Bytes encode_with(std::string_view data, const lzma_filter* filters, lzma_check check) {
  Bytes out(data.size() + data.size() / 2 + 4096);
  std::size_t out_pos = 0;
  const lzma_ret ret = lzma_stream_buffer_encode(const_cast<lzma_filter*>(filters), check, nullptr,
                                                 reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                                 out.data(), &out_pos, out.size());
  EXPECT_EQ(ret, LZMA_OK);
  out.resize(out_pos);
  return out;
}

// The filter array points at the local options, so they must live until encode_with returns. The
// LZMA_VLI_UNKNOWN entry ends the array, and liblzma reads filters until it meets it.
Bytes xz(std::string_view data, lzma_check check = LZMA_CHECK_CRC64, std::uint32_t preset = 1) {
  lzma_options_lzma opts;
  lzma_lzma_preset(&opts, preset);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
  return encode_with(data, filters, check);
}

// One stream, a new block every `block_size` bytes of input.
Bytes xz_blocks(std::string_view data, std::uint64_t block_size) {
  // The threaded encoder is used for its block_size setting, which starts a new block at fixed
  // input intervals even with a single thread.
  lzma_mt mt{};
  mt.threads = 1;
  mt.block_size = block_size;
  mt.preset = 1;
  mt.check = LZMA_CHECK_CRC32;
  lzma_stream strm = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_stream_encoder_mt(&strm, &mt), LZMA_OK);
  Bytes out(data.size() + 4096);
  strm.next_in = reinterpret_cast<const std::uint8_t*>(data.data());
  strm.avail_in = data.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  lzma_ret ret;
  // All input is already supplied, so LZMA_FINISH is passed from the first call. A full output
  // buffer ends the loop too, since liblzma then returns an error instead of LZMA_OK.
  do ret = lzma_code(&strm, LZMA_FINISH);
  while (ret == LZMA_OK);
  EXPECT_EQ(ret, LZMA_STREAM_END);
  out.resize(strm.total_out);
  lzma_end(&strm);
  return out;
}

// A stream header with the given check type; its CRC is left zero (the prescan does not read it).
Bytes header(std::uint8_t check = 1) { return {0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00, 0x00, check, 0, 0, 0, 0}; }

// The first argument is taken by value, so calls can be nested and the caller's bytes stay
// unchanged.
Bytes cat(Bytes a, std::initializer_list<std::uint8_t> b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A minimal block header: size byte 2 (12 bytes), no sizes, LZMA2 with its dictionary byte.
Bytes block(std::uint8_t check = 1) { return cat(header(check), {0x02, 0x00, 0x21, 0x01, 0x08, 0, 0, 0, 0, 0, 0, 0}); }

// Bytes that LZMA cannot shrink, so its chunk data is long.
std::string noise(std::size_t n) {
  // A fixed seed gives the same bytes on each run, which keeps packed sizes stable. The top byte
  // of the state is used because the low bits of such a generator repeat after short periods.
  std::string out(n, '\0');
  std::uint32_t x = 12345;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

// The span only borrows the characters, so the string behind it must outlive its use.
std::span<const std::uint8_t> span_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Success comes back with an "<ok> " prefix, so input that wrongly decodes shows up as a readable
// mismatch against the expected message.
std::string error_of(std::span<const std::uint8_t> input, std::size_t cap = kSubtitleCap) {
  auto r = subtitle_to_webvtt(input, "xz", cap);
  return r ? "<ok> " + *r : r.error().to_string();
}

// Passes the work on to the real decoder and counts the calls. A count of zero after a refusal
// proves the prescan made it. The counter is mutable because decode is const.
class CountingDecoder final : public XzDecoder {
 public:
  std::expected<void, std::string> decode(std::span<const std::uint8_t> input, CappedWriter& out,
                                          std::size_t limit) const override {
    ++calls;
    return LzmaXzDecoder{}.decode(input, out, limit);
  }
  mutable int calls = 0;
};

}  // namespace

TEST(XzInput, CheckTypesDecode) {
  for (lzma_check check : {LZMA_CHECK_NONE, LZMA_CHECK_CRC32, LZMA_CHECK_CRC64, LZMA_CHECK_SHA256}) {
    const Bytes packed = xz(kSrt, check);
    // Byte 7 is the second stream flags byte, and liblzma's check constants have the same values
    // as the format's check ids. This confirms the encoder really wrote the check type under test.
    EXPECT_EQ(packed[7], check);
    auto r = subtitle_to_webvtt(packed, "xz", kSubtitleCap);
    ASSERT_TRUE(r.has_value()) << check << ": " << r.error().to_string();
    EXPECT_EQ(*r, kSrtVtt) << check;
    // The magic alone selects xz, whatever the hint says.
    EXPECT_EQ(subtitle_to_webvtt(packed, "srt", kSubtitleCap).value_or(""), kSrtVtt) << check;
  }
}

TEST(XzInput, PrescanMessages) {
  // The 900 bytes stay under the 1000-byte cap used below, so cutting this stream must fail on
  // missing data and not on size. Because noise does not shrink, offset 100 lies well inside the
  // chunk data.
  const Bytes real = xz(noise(900));
  ASSERT_GT(real.size(), 900u);
  Bytes cut_in_chunk(real.begin(), real.begin() + 100);
  const Bytes h = header();
  // Two texts separate two situations in the table. The longer one is expected when a field that
  // must be read is absent, the shorter when a run to be stepped over is cut: filter properties,
  // the rest of a block header, chunk data or the check field.
  const std::string fill = "xz decompression failed: truncated xz stream: failed to fill whole buffer";
  const std::string trunc = "xz decompression failed: truncated xz stream";
  // Sizes in these bytes are stored reduced. Block header size byte 1 means (1 + 1) * 4 = 8 bytes,
  // too few for five bytes of fields plus a four-byte CRC. Chunk size 0x0010 means 17 bytes, so
  // 'a', 'b' falls short. In the check field case the five chunk bytes are padded to eight, which
  // leaves four bytes where a CRC64 needs eight.
  struct Case {
    const char* name;
    Bytes input;
    std::string expected;
  } cases[] = {
      {"empty input", {}, "xz decompression failed: truncated xz stream header: failed to fill whole buffer"},
      {"11 bytes", Bytes(h.begin(), h.begin() + 11),
       "xz decompression failed: truncated xz stream header: failed to fill whole buffer"},
      {"plain text sent as xz", Bytes(kSrt.begin(), kSrt.end()), "xz decompression failed: missing xz magic"},
      {"check type 2", header(2), "xz decompression failed: unsupported xz check method 0x2"},
      {"check type 15", header(0xF), "xz decompression failed: unsupported xz check method 0xf"},
      {"header only", header(), fill},
      {"no block flags", cat(header(), {0x02}), fill},
      {"reserved flag bits", cat(header(), {0x02, 0x04}), "xz decompression failed: invalid xz block flags"},
      {"two filters", cat(header(), {0x02, 0x01, 0x21}), "xz decompression failed: unsupported xz filter chain"},
      {"sizes read before the filter count", cat(header(), {0x02, 0xC1, 0x80}), fill},
      {"ten-byte integer",
       cat(header(), {0x03, 0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       "xz decompression failed: invalid xz multi-byte integer"},
      {"delta filter id", cat(header(), {0x02, 0x00, 0x03}), "xz decompression failed: unsupported xz filter id 3"},
      {"two-byte filter id", cat(header(), {0x02, 0x00, 0x80, 0x01}),
       "xz decompression failed: unsupported xz filter id 128"},
      {"properties size 2", cat(header(), {0x02, 0x00, 0x21, 0x02}),
       "xz decompression failed: invalid LZMA2 filter properties"},
      {"properties byte missing", cat(header(), {0x02, 0x00, 0x21, 0x01}), trunc},
      {"fields past the header size", cat(header(), {0x01, 0x00, 0x21, 0x01, 0x08, 0, 0, 0}),
       "xz decompression failed: xz block header fields exceed header size"},
      {"rest of the block header missing", cat(header(), {0x02, 0x00, 0x21, 0x01, 0x08, 0, 0}), trunc},
      {"no control byte", block(), fill},
      {"control byte 3", cat(block(), {0x03}), "xz decompression failed: invalid LZMA2 chunk control byte 0x3"},
      {"control byte 0x7f", cat(block(), {0x7F}), "xz decompression failed: invalid LZMA2 chunk control byte 0x7f"},
      {"half a size field", cat(block(), {0x01, 0x00}), fill},
      {"uncompressed chunk data missing", cat(block(), {0x01, 0x00, 0x10, 'a', 'b'}), trunc},
      {"LZMA chunk without its properties byte", cat(block(), {0xE0, 0x00, 0x10, 0x00, 0x05}), fill},
      {"LZMA chunk data missing", cat(block(), {0xC0, 0x00, 0x10, 0x00, 0x05, 0x5D, 1, 2}), trunc},
      {"real stream cut inside a chunk", cut_in_chunk, trunc},
      {"check field missing", cat(block(4), {0x01, 0x00, 0x00, 'a', 0x00, 0, 1, 2, 3, 4, 5, 6}), trunc},
      {"cut after a block, before the index",
       cat(block(1), {0x01, 0x00, 0x00, 'a', 0x00, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF}), fill},
      {"a chunk that declares too much fails on size before its data is missed",
       cat(block(), {0x01, 0xFF, 0xFF}), "subtitle output exceeds 1000 byte cap"},
  };
  // With a cap of 1000, the last case declares 0xFFFF + 1 = 65536 bytes and must fail on size,
  // although its data is missing too. The other cases declare less than the cap, so their own
  // error is the one seen.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.input, 1000), c.expected) << c.name;
}

TEST(XzInput, RealFilterChainIsRefused) {
  lzma_options_lzma opts;
  lzma_lzma_preset(&opts, 1);
  // The x86 filter in front of LZMA2 makes a valid two-filter chain, so the refusal is shown on
  // real encoder output as well as on hand-made flags.
  const lzma_filter filters[] = {
      {LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &opts}, {LZMA_VLI_UNKNOWN, nullptr}};
  EXPECT_EQ(error_of(encode_with(kSrt, filters, LZMA_CHECK_CRC32)),
            "xz decompression failed: unsupported xz filter chain");
}

TEST(XzInput, DecoderFailuresAfterThePrescan) {
  const Bytes good = xz(kSrt, LZMA_CHECK_CRC32);
  // The index and footer are the decoder's to check.
  Bytes no_footer(good.begin(), good.end() - 12);
  // The footer is the last 12 bytes. The blocks and the index are still whole, so the prescan
  // passes and the decoder reports the early end.
  EXPECT_EQ(error_of(no_footer), "xz decompression failed: unexpected end of input");
  Bytes bad_check = good;
  bad_check[good.size() - 13] ^= 0x01;  // the index's CRC32
  EXPECT_EQ(error_of(bad_check), "xz decompression failed: compressed data is corrupt");
  Bytes bad_header_crc = good;
  // Offset 8 is the first byte of the stream header's CRC32, which follows six magic bytes and two
  // flag bytes.
  bad_header_crc[8] ^= 0xFF;
  EXPECT_EQ(error_of(bad_header_crc), "xz decompression failed: compressed data is corrupt");
}

TEST(XzInput, MultiBlockTotalsCountAgainstTheCap) {
  const std::string text = std::string(1200, 'z');
  // 1200 bytes in blocks of 400 give three blocks. A cap of 1199 can therefore be broken only by
  // their sum, one byte over, while a cap of 1200 must still pass.
  const Bytes packed = xz_blocks(text, 400);
  auto whole = decompress_xz(packed, 1200);
  ASSERT_TRUE(whole.has_value()) << whole.error().to_string();
  EXPECT_EQ(*whole, text);
  CountingDecoder decoder;
  auto over = decompress_xz(packed, 1199, decoder);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), SubtitleError::output_too_large(1199));
  EXPECT_EQ(decoder.calls, 0);
  // The block count is read back from the stream itself, so the test cannot pass on a single large
  // block. The footer gives the size of the index, and stepping back by that from the footer's
  // start finds where the index begins.
  lzma_index* index = nullptr;
  std::uint64_t memlimit = UINT64_MAX;
  std::size_t in_pos = packed.size() - 12;
  lzma_stream_flags footer;
  ASSERT_EQ(lzma_stream_footer_decode(&footer, packed.data() + in_pos), LZMA_OK);
  in_pos -= footer.backward_size;
  ASSERT_EQ(lzma_index_buffer_decode(&index, &memlimit, nullptr, packed.data(), &in_pos, packed.size() - 12), LZMA_OK);
  EXPECT_EQ(lzma_index_block_count(index), 3u);  // each block alone is far below the cap
  // liblzma allocated the index, so it is released here with the same null allocator it was
  // decoded with.
  lzma_index_end(index, nullptr);
}

TEST(XzInput, DeclaredSizesAtTheCapAndOneByteMore) {
  const std::string exact(kSubtitleCap, '\0');
  CountingDecoder decoder;
  // Output of exactly the cap is allowed, and the count of one shows that the input did reach the
  // decoder.
  auto ok = decompress_xz(xz(exact, LZMA_CHECK_CRC32, 0), kSubtitleCap, decoder);
  ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
  EXPECT_EQ(ok->size(), kSubtitleCap);
  EXPECT_EQ(decoder.calls, 1);

  const Bytes over = xz(exact + 'x', LZMA_CHECK_CRC32, 0);
  auto refused = subtitle_to_webvtt(over, "xz", kSubtitleCap, decoder);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().to_string(), "subtitle output exceeds 16777216 byte cap");
  EXPECT_EQ(decoder.calls, 1);  // refused by the prescan: the decoder never ran
  // Only the unpacked size counts: incompressible input packs to more than the cap and still passes.
  const std::string dense = noise(1000);
  const Bytes packed = xz(dense);
  ASSERT_GT(packed.size(), 1000u);
  EXPECT_EQ(decompress_xz(packed, 1000).value_or(""), dense);
  EXPECT_EQ(decompress_xz(packed, 999).error(), SubtitleError::output_too_large(999));
}

// 64 MiB is four times the cap. One LZMA2 chunk can declare at most 2 MiB, so the stream needs at
// least 32 chunks.
TEST(XzInput, BombIsRefusedBeforeDecoding) {
  // 64 MiB of zeros packs into a few kilobytes whose chunk headers declare every byte.
  const Bytes bomb = xz(std::string(std::size_t{64} << 20, '\0'), LZMA_CHECK_CRC64, 0);
  ASSERT_LT(bomb.size(), std::size_t{64} << 10);
  CountingDecoder decoder;
  auto r = subtitle_to_webvtt(bomb, "", kSubtitleCap, decoder);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), SubtitleError::output_too_large(kSubtitleCap));
  EXPECT_EQ(decoder.calls, 0);
}

// The packed input is valid and unpacks to fewer than 100 bytes, so the prescan lets it through
// and the result depends only on what the scripted decoder does.
TEST(XzInput, DecoderOutcomeMapping) {
  const Bytes packed = xz(kSrt);
  struct Fake final : XzDecoder {
    enum class Mode { WriteTooMuch, OwnLimit, OtherFailure, FailAfterRefusal, Success } mode;
    explicit Fake(Mode m) : mode(m) {}
    std::expected<void, std::string> decode(std::span<const std::uint8_t>, CappedWriter& out,
                                            std::size_t limit) const override {
      // One byte more than the limit is the smallest write that must be refused.
      const std::string big(limit + 1, 'a');
      switch (mode) {
        case Mode::WriteTooMuch: return out.write_all(span_of(big));
        // This mode and OtherFailure both return an error without writing anything, so the message
        // text alone decides between a size error and a plain decompression error.
        case Mode::OwnLimit: return std::unexpected(std::string("decoder exceeded output limit here"));
        case Mode::OtherFailure: return std::unexpected(std::string("boom"));
        case Mode::FailAfterRefusal:
          (void)out.write_all(span_of(big));
          return {};  // a decoder that swallowed the refusal still loses
        case Mode::Success: return out.write_all(span_of("abc"));
      }
      return {};
    }
  };
  using M = Fake::Mode;
  EXPECT_EQ(decompress_xz(packed, 100, Fake(M::WriteTooMuch)).error(), SubtitleError::output_too_large(100));
  EXPECT_EQ(decompress_xz(packed, 100, Fake(M::OwnLimit)).error(), SubtitleError::output_too_large(100));
  EXPECT_EQ(decompress_xz(packed, 100, Fake(M::OtherFailure)).error(), SubtitleError::decompress("boom"));
  EXPECT_EQ(decompress_xz(packed, 100, Fake(M::FailAfterRefusal)).error(), SubtitleError::output_too_large(100));
  EXPECT_EQ(decompress_xz(packed, 100, Fake(M::Success)).value_or(""), "abc");
}

TEST(XzInput, CappedWriterRefusesWholeWrites) {
  CappedWriter w(5);
  EXPECT_TRUE(w.write_all(span_of("abc")).has_value());
  // 3 + 2 bytes fill the cap of 5 exactly and are accepted. The sixth byte is refused, and what
  // was accepted before stays in the buffer.
  EXPECT_TRUE(w.write_all(span_of("de")).has_value());
  auto refused = w.write_all(span_of("f"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "xz output exceeds cap");
  EXPECT_TRUE(w.exceeded());
  EXPECT_EQ(w.buffer(), "abcde");
  CappedWriter partial(3);
  EXPECT_FALSE(partial.write_all(span_of("abcd")).has_value());
  EXPECT_EQ(partial.buffer(), "");  // nothing of a refused write is kept
}

TEST(XzInput, MultiByteIntegers) {
  // Seven bits per byte, lowest group first, with the high bit meaning that more follows: 0xFF
  // 0x01 is 127 + (1 << 7) = 255. In 0x7F 0x55 the first byte already ends the number, so the
  // position stops at 1. The ninth byte is shifted by 8 * 7 = 56.
  struct Case {
    Bytes in;
    std::uint64_t value;
    std::size_t end;
  } ok[] = {
      {{0x00}, 0, 1},
      {{0x80, 0x00}, 0, 2},  // not minimal, still read
      {{0x7F, 0x55}, 127, 1},
      {{0xFF, 0x01}, 255, 2},
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7F}, std::uint64_t{0x7F} << 56, 9},
  };
  for (const auto& c : ok) {
    std::size_t pos = 0;
    auto v = read_xz_varint(c.in, pos);
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(*v, c.value);
    EXPECT_EQ(pos, c.end);
  }
  std::size_t pos = 0;
  // Nine bytes is the longest form, so a ninth byte that still asks for another is invalid rather
  // than truncated.
  const Bytes nine_continued(9, 0xFF);
  EXPECT_EQ(read_xz_varint(nine_continued, pos).error(), "invalid xz multi-byte integer");
  pos = 0;
  const Bytes cut = {0x80};
  EXPECT_EQ(read_xz_varint(cut, pos).error(), "truncated xz stream: failed to fill whole buffer");
}

TEST(XzInput, HugeDictionaryIsRefusedByTheDecodersMemoryLimit) {
  // Same stream, its block header rewritten to ask for a 1.5 GiB dictionary (CRC fixed up), so
  // only the decoder's memory limit stands between the header and a huge reservation.
  Bytes packed = xz(kSrt, LZMA_CHECK_CRC32);
  // The block header starts right after the 12-byte stream header. Its first byte gives its size,
  // and the flags byte after it tells which optional sizes come before the filter fields.
  const std::size_t h = 12;
  const std::size_t header_size = (std::size_t{packed[h]} + 1) * 4;
  std::size_t p = h + 2;
  for (std::uint8_t bit : {0x40, 0x80}) {  // the declared sizes, skipped
    if (packed[h + 1] & bit) {
      ASSERT_TRUE(read_xz_varint(packed, p).has_value());
    }
  }
  // The filter id and a properties size of one must sit here, otherwise the write below would
  // change some byte other than the dictionary size.
  ASSERT_EQ(packed[p], 0x21);
  ASSERT_EQ(packed[p + 1], 0x01);
  // On the format's scale 40 stands for 4 GiB minus 1 byte.
  packed[p + 2] = 40;  // the largest LZMA2 dictionary
  // The CRC32 covers the header without its own last four bytes and is stored lowest byte first.
  // With the old value left in place, the decoder would report corrupt data before the memory
  // limit came into play.
  const std::uint32_t crc = lzma_crc32(packed.data() + h, header_size - 4, 0);
  for (int i = 0; i < 4; ++i) packed[h + header_size - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  EXPECT_EQ(error_of(packed), "xz decompression failed: memory usage limit exceeded");
}
