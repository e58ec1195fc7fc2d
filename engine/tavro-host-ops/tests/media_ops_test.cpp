#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <optional>
#include <random>

#include "tavro/hostops/media.hpp"
#include "test_util.hpp"

using namespace tavro::hostops;

namespace {

// zlib (or raw deflate with window bits -15) compression of `data`, made with zlib's own encoder.
std::vector<std::uint8_t> deflate_bytes(std::span<const std::uint8_t> data, bool raw, int level = 6) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::vector<std::uint8_t> sample(std::size_t n) {
  std::vector<std::uint8_t> data(n);
  std::mt19937 rng(7);
  for (auto& b : data) b = static_cast<std::uint8_t>("abcdefgh"[rng() % 8]);
  return data;
}

}  // namespace

TEST(Inflate, ZlibAndRawRoundTrip) {
  const auto data = sample(100000);
  for (bool raw : {false, true}) {
    auto out = op_zlib_inflate(deflate_bytes(data, raw), raw, data.size());
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(*out, data);
  }
}

TEST(Inflate, FormatIsNotGuessed) {
  const auto data = sample(1000);
  // raw = true reads the zlib header bytes as deflate data; raw = false demands the header.
  auto misread = op_zlib_inflate(deflate_bytes(data, false), true, 1 << 20);
  EXPECT_TRUE(!misread || *misread != data);
  auto wrong = op_zlib_inflate(deflate_bytes(data, true), false, 1 << 20);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind(), HostOpError::Kind::CorruptInput);
}

TEST(Inflate, OutputLimit) {
  const auto data = sample(5000);
  const auto packed = deflate_bytes(data, false);
  EXPECT_TRUE(op_zlib_inflate(packed, false, data.size()));  // exact length fits
  auto over = op_zlib_inflate(packed, false, data.size() - 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), "output exceeds max_output=4999");
  over = op_zlib_inflate(packed, false, 0);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), "output exceeds max_output=0");
  auto empty = op_zlib_inflate(deflate_bytes({}, false), false, 0);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // A bomb: 64 MiB of zeros compresses to ~64 KiB; a 1 MiB limit stops it early.
  const std::vector<std::uint8_t> zeros(64 << 20, 0);
  auto bomb = op_zlib_inflate(deflate_bytes(zeros, true, 9), true, 1 << 20);
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().kind(), HostOpError::Kind::OutputTooLarge);
  // The largest limit works without overflow.
  EXPECT_TRUE(op_zlib_inflate(deflate_bytes(data, false), false, SIZE_MAX));
}

TEST(Inflate, CorruptStreams) {
  const auto data = sample(5000);
  auto packed = deflate_bytes(data, false);
  auto bad_adler = packed;
  bad_adler.back() ^= 1;
  auto result = op_zlib_inflate(bad_adler, false, 1 << 20);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "corrupt input: incorrect data check");

  auto cut = std::vector<std::uint8_t>(packed.begin(), packed.begin() + packed.size() / 2);
  result = op_zlib_inflate(cut, false, 1 << 20);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), HostOpError::Kind::CorruptInput);

  auto raw_cut = deflate_bytes(data, true);
  raw_cut.resize(raw_cut.size() - 1);
  EXPECT_EQ(op_zlib_inflate(raw_cut, true, 1 << 20).error().kind(), HostOpError::Kind::CorruptInput);

  result = op_zlib_inflate(hostops_test::hex("7800"), false, 100);  // header check bits wrong
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "corrupt input: incorrect header check");
  EXPECT_FALSE(op_zlib_inflate({}, false, 100));
  EXPECT_FALSE(op_zlib_inflate({}, true, 100));

  // Bytes after a complete stream are ignored.
  auto trailing = packed;
  trailing.insert(trailing.end(), {1, 2, 3, 4});
  auto ok = op_zlib_inflate(trailing, false, data.size());
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, data);
}

TEST(TsSync, FindsFirstRunOfSyncBytes) {
  std::vector<std::uint8_t> data(5 + 2 * 188 + 1, 0);
  for (std::size_t i = 5; i < data.size(); i += 188) data[i] = 0x47;
  EXPECT_EQ(find_ts_sync(data, 3), 5u);
  data.pop_back();  // the third sync byte is gone
  EXPECT_EQ(find_ts_sync(data, 3), std::nullopt);
  EXPECT_EQ(find_ts_sync(data, 2), 5u);
  EXPECT_EQ(find_ts_sync(data, 0), 0u);
  EXPECT_EQ(find_ts_sync({}, 0), std::nullopt);
  EXPECT_EQ(find_ts_sync({}, 1), std::nullopt);
  EXPECT_EQ(find_ts_sync(data, 0xFFFFFFFFu), std::nullopt);
  // An early lone 0x47 is skipped for the later aligned run.
  std::vector<std::uint8_t> noisy(2000, 0);
  noisy[1] = 0x47;
  for (std::size_t i = 100; i < noisy.size(); i += 188) noisy[i] = 0x47;
  EXPECT_EQ(find_ts_sync(noisy, 4), 100u);
  EXPECT_EQ(find_ts_sync(noisy, 1), 1u);
}

// The first start whose `packets` bytes one packet apart are all sync bytes, checked start by start.
std::optional<std::size_t> ts_sync_by_definition(std::span<const std::uint8_t> data, std::uint32_t packets) {
  if (data.empty()) return std::nullopt;
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::uint32_t k = 0;
    while (k < packets && i + std::size_t{k} * 188 < data.size() && data[i + std::size_t{k} * 188] == 0x47) ++k;
    if (k == packets) return i;
  }
  return std::nullopt;
}

TEST(TsSync, AgreesWithTheDefinitionOnSyncRichData) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> data(random() % 4000);
    const unsigned density = 1 + random() % 40;  // 1 in density bytes is not a sync byte
    for (auto& b : data) b = random() % density == 0 ? 0 : 0x47;
    for (std::uint32_t packets : {1u, 2u, 3u, 7u, 21u, 22u, 23u}) {
      ASSERT_EQ(find_ts_sync(data, packets), ts_sync_by_definition(data, packets))
          << "round " << round << " packets " << packets;
    }
  }
}

// Sync bytes nearly everywhere, with one full packet of zeros every `packets` packets, so no start
// ever completes a chain and a start-by-start search walks about packets/2 bytes from each one.
// Quadrupling the input (and the packet count with it) must cost about four times as much, not
// sixteen; measured as the best thread CPU time of alternating runs, with wide slack.
TEST(TsSync, CostGrowsLinearlyOnHostileInput) {
  auto hostile = [](std::size_t size) {
    const std::uint32_t packets = static_cast<std::uint32_t>(size / 188 / 4);
    std::vector<std::uint8_t> data(size, 0x47);
    for (std::size_t p = packets - 1; (p + 1) * 188 <= size; p += packets) {
      std::fill_n(data.begin() + static_cast<std::ptrdiff_t>(p * 188), 188, 0);
    }
    return std::pair{std::move(data), packets};
  };
  const auto small_input = hostile(std::size_t{1} << 19), large_input = hostile(std::size_t{1} << 21);
  auto search = [](const std::pair<std::vector<std::uint8_t>, std::uint32_t>& input) {
    return [&input] { EXPECT_EQ(find_ts_sync(input.first, input.second), std::nullopt); };
  };
  const auto [small, large] = hostops_test::best_cpu_times(search(small_input), search(large_input), 5);
  EXPECT_LT(large / small, 8.0) << "512 KiB: " << small / 1e6 << " ms, 2 MiB: " << large / 1e6 << " ms";
}
