// Memory of the playlist export, measured by counting every allocation of this test program (the
// export is linked in statically, so its allocations are counted too).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tavro/media/iptv.hpp"
#include "tavro_ffi.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {}
  return p;
}

void uncounted(void* p) noexcept {
  if (p == nullptr) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }

namespace {

class M3uMemory : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(tavro_engine_init(R"({"cacheDir":"c","bundledDir":"b"})"), 0); }
  void TearDown() override { tavro_engine_shutdown(); }
};

// Hundreds of thousands of the smallest channels: the reply is several times the playlist, and
// the export may hold little more than the two (it once needed about 100 times the playlist).
TEST_F(M3uMemory, PeakStaysNearThePlaylistAndTheReply) {
  std::string playlist = "#EXTM3U\n";
  for (int i = 0; i < 300'000; ++i) playlist += "#EXTINF:,\nhttp://a\n";
  const std::size_t before = g_live.load();
  g_peak.store(before);
  char* reply = tavro_engine_parse_iptv_m3u(playlist.c_str());
  const std::size_t peak = g_peak.load() - before;
  ASSERT_NE(reply, nullptr);
  const std::size_t reply_size = std::strlen(reply) + 1;
  EXPECT_EQ(std::string(reply, 13), R"({"channels":[)");
  EXPECT_EQ(std::string(reply + reply_size - 12), R"(,"ok":true})");
  tavro_engine_free_string(reply);
  EXPECT_LE(peak, 4 * playlist.size() + reply_size)
      << "playlist " << playlist.size() << " bytes, reply " << reply_size << " bytes";
}

TEST_F(M3uMemory, PlaylistOverTheCapIsRefused) {
  std::string playlist(tavro::media::kM3uCap + 1, '#');
  char* reply = tavro_engine_parse_iptv_m3u(playlist.c_str());
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(std::string(reply), R"({"error":"playlist exceeds 67108864 byte cap","ok":false})");
  tavro_engine_free_string(reply);
  playlist.resize(tavro::media::kM3uCap);
  reply = tavro_engine_parse_iptv_m3u(playlist.c_str());
  EXPECT_EQ(std::string(reply), R"({"channels":[],"ok":true})");
  tavro_engine_free_string(reply);
}

}  // namespace
