// The catalogue, statistics and media exports against fixture catalogues signed with keys made
// for the test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "engine.hpp"
#include "fixture.hpp"
#include "tavro/base/json.hpp"
#include "tavro_ffi.h"
#include "reply.hpp"

// Sanitizer builds: GCC says so with __SANITIZE_*__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRO_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVRO_TEST_SANITIZED 1
#endif
#endif

using namespace tavro::ota::testkit;
using tavro::base::Json;

namespace {

// An unparsable reply becomes a plain string, so comparing it with an expected object fails and
// does not read an empty result.
Json take_json(char* reply) {
  auto parsed = tavro::base::parse_json(take(reply));
  return parsed ? *parsed : Json("unparsable");
}

// Gives each test a fresh engine over two signed bundled domains and an empty cache folder. Tests
// may alter the files under `m_dir` afterwards to see how a running engine reacts.
class CatalogueExports : public testing::Test {
 protected:
  void SetUp() override {
    // The arguments are the revisions that the statistics test expects back: 7 for vod and 3 for
    // sports.
    auto vod = vod_fixture(7);
    auto sports = sports_fixture(3);
    write_domain(m_dir / "bundled", vod, m_keys);
    write_domain(m_dir / "bundled", sports, m_keys);
    std::filesystem::create_directories(m_dir / "cache");
    // Nothing is expected to listen on this loopback port, so a sync fails without reaching a
    // network.
    install("https://127.0.0.1:1");
  }
  // Runs before the members are destroyed, so the engine is gone before its folder and keyring
  // are.
  void TearDown() override { tavro_engine_shutdown(); }

  void install(const std::string& edge) {
    const Json request{{"cacheDir", (m_dir / "cache").string()},
                       {"bundledDir", (m_dir / "bundled").string()},
                       {"edgeBaseUrl", edge}};
    const std::string text = tavro::base::write_json(request);
    // The callback supplies the test keyring's public half in place of the built-in keys; without
    // it the fixture manifests would not match any pinned key.
    ASSERT_EQ(tavro::ffi::engine_init_with_keys(text.c_str(), [this] { return m_keys.pinned(); }), 0);
  }

  TempDir m_dir;
  TestKeyring m_keys;
};

}  // namespace

TEST_F(CatalogueExports, ListsBothDomainsInOrderWithFilters) {
  const Json all = take_json(tavro_engine_list_sources(nullptr));
  ASSERT_EQ(all["ok"], true) << all.dump();
  ASSERT_FALSE(all["sources"].empty());
  std::vector<std::string> domains;
  for (const auto& s : all["sources"]) domains.push_back(s["domain"]);
  // This comparison puts vod before sports, the reverse of alphabetical order. Entries of the same
  // domain compare as equal, so their order among themselves is left open.
  EXPECT_TRUE(std::is_sorted(domains.begin(), domains.end(), [](const std::string& a, const std::string& b) {
    return a == "vod" && b == "sports";
  })) << "vod entries come first";
  // No request, an empty object, a filter of the wrong type and a request that is not an object
  // all mean no filter. Only text that fails to parse is an error.
  EXPECT_EQ(take_json(tavro_engine_list_sources("{}")), all);
  EXPECT_EQ(take_json(tavro_engine_list_sources(R"({"kind":7})")), all);
  EXPECT_EQ(take_json(tavro_engine_list_sources("[1]")), all);
  EXPECT_EQ(take(tavro_engine_list_sources("{")), R"({"error":"invalid JSON request","ok":false})");

  const Json sports = take_json(tavro_engine_list_sources(R"({"mediaType":"sports"})"));
  ASSERT_FALSE(sports["sources"].empty());
  for (const auto& s : sports["sources"]) {
    const auto& types = s["mediaTypes"];
    // A source may serve several media types, so the filter has to match one member of the list
    // and not the whole list.
    EXPECT_NE(std::find(types.begin(), types.end(), "sports"), types.end());
  }
  // A filter that matches nothing is a success with an empty array, which keeps it distinct from a
  // failed listing.
  const Json none = take_json(tavro_engine_list_sources(R"({"kind":"no-such-kind"})"));
  EXPECT_EQ(none, (Json{{"ok", true}, {"sources", Json::array()}}));
}

TEST_F(CatalogueExports, StatsReportEachDomainOrNull) {
  Json stats = take_json(tavro_engine_stats());
  EXPECT_EQ(stats["domains"]["vod"]["revision"], 7);
  EXPECT_EQ(stats["domains"]["sports"]["revision"], 3);
  EXPECT_GT(stats["domains"]["vod"]["resolvers"].get<int>(), 0);

  // With the sports manifest unusable in both folders, that domain reports null.
  std::filesystem::remove(m_dir / "bundled" / "sports" / "manifest.json");
  // The engine is not reinstalled after the removal, so this also shows that statistics follow the
  // files on disk.
  stats = take_json(tavro_engine_stats());
  EXPECT_TRUE(stats["domains"]["sports"].is_null());
  EXPECT_EQ(stats["domains"]["vod"]["revision"], 7);
  // One unusable domain reduces the listing to the other and does not fail it.
  const Json listing = take_json(tavro_engine_list_sources(nullptr));
  for (const auto& s : listing["sources"]) EXPECT_EQ(s["domain"], "vod");
}

// With every descriptor in use the manifests cannot be opened: the listing must say so instead of
// answering "ok" with no sources.
TEST_F(CatalogueExports, ListingWithoutFileDescriptorsIsAnError) {
#ifdef TAVRO_TEST_SANITIZED
  // The sanitizer runtimes open files of their own while checking; without descriptors they report
  // their own failures. The same read error is covered by the catalogue's own tests.
  GTEST_SKIP() << "needs descriptors the sanitizer runtime would take";
#endif
  // The limit belongs to the whole process, so the old value is kept and put back before the test
  // ends.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 1024);  // keeps the loop below short
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  // Opens files until the first failure, which leaves no descriptor free for the call under test.
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
  const std::string reply = take(tavro_engine_list_sources(nullptr));
  // Descriptors are released before the reply is checked, so that a failing expectation can still
  // be reported and the last listing can open its manifests.
  for (int fd : held) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(reply, R"({"error":"io error: Too many open files","ok":false})");
  // The same engine lists again once descriptors are free, so the failure was not remembered.
  EXPECT_EQ(take_json(tavro_engine_list_sources(nullptr))["ok"], true);
}

// The sync itself answers "ok" because it ran; success or failure is reported per domain, in the
// same vod-then-sports order as the listing.
TEST_F(CatalogueExports, SyncAgainstAnUnreachableEdgeReportsEachDomainRedacted) {
  const Json reply = take_json(tavro_engine_sync_all(-1));
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  ASSERT_EQ(reply["domains"].size(), 2u);
  EXPECT_EQ(reply["domains"][0]["domain"], "vod");
  EXPECT_EQ(reply["domains"][1]["domain"], "sports");
  for (const auto& d : reply["domains"]) {
    EXPECT_EQ(d["ok"], false);
    const std::string error = d["error"];
    // The edge address begins with this scheme, so finding it would mean that the URL leaked into
    // the message.
    EXPECT_EQ(error.find("https://"), std::string::npos) << error;
  }
}

TEST_F(CatalogueExports, MediaExports) {
  // Uses CRLF line ends and a comma before the milliseconds; the converted text must have a dot
  // instead, so 00:00:02,500 comes out as 00:00:02.500.
  const std::string srt = "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\n";
  const Json vtt = take_json(tavro_engine_convert_subtitle(reinterpret_cast<const std::uint8_t*>(srt.data()),
                                                           srt.size(), "srt"));
  ASSERT_EQ(vtt["ok"], true) << vtt.dump();
  EXPECT_EQ(vtt["text"].get<std::string>().substr(0, 6), "WEBVTT");
  EXPECT_NE(vtt["text"].get<std::string>().find("00:00:01.000 --> 00:00:02.500"), std::string::npos);
  // A null pointer is acceptable when the length is zero: it is an empty subtitle, not a bad
  // argument.
  EXPECT_EQ(take_json(tavro_engine_convert_subtitle(nullptr, 0, "srt"))["ok"], true);

  EXPECT_EQ(take(tavro_engine_parse_iptv_m3u("")), R"({"channels":[],"ok":true})");
  const Json channels =
      take_json(tavro_engine_parse_iptv_m3u("#EXTM3U\n#EXTINF:-1,News, Live\nhttps://tv.example/news.m3u8\n"));
  ASSERT_EQ(channels["channels"].size(), 1u);
  // The entry carries no attributes, so the remaining checks pin the defaults: null for a missing
  // logo or number, an empty header object and a fixed group name.
  const Json& c = channels["channels"][0];
  EXPECT_EQ(c["name"], "Live");  // the title is what follows the last comma
  EXPECT_TRUE(c["logoUrl"].is_null());
  EXPECT_TRUE(c["channelNumber"].is_null());
  EXPECT_EQ(c["headers"], Json::object());
  EXPECT_EQ(c["group"], "Uncategorized");
}
