// The session registry: creation rules, least-recently-used eviction, stored entries and caps.
#include <gtest/gtest.h>

#include <set>

#include "tavro/proxy/proxy.hpp"

namespace tavro::proxy {
namespace {

// Each test works on a proxy that SetUp starts for it alone, so session counts begin at zero and
// decoders added by one test are unknown to the next. The tests call the registry's functions
// directly and read the outcome from the returned value, the stats or the Session object itself.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // No HTTP client and no plugin runtime are passed: these tests open, store, look up and
    // remove, but never request a session's local URL.
    auto started = start_proxy(nullptr, nullptr);
    ASSERT_TRUE(started) << started.error().to_string();
    proxy = std::move(*started);
  }
  // A test may already have stopped the proxy itself, as the eviction test does, so stop_proxy has
  // to bear a second call.
  void TearDown() override { stop_proxy(*proxy); }

  // The check is EXPECT, not ASSERT, because a function that returns a value cannot use ASSERT; a
  // failed open gives an empty id.
  std::string open(std::string url = "https://cdn.example/live/master.m3u8") {
    auto opened = open_session(*proxy, SessionSpec(SessionKind::HlsMaster, std::move(url)));
    EXPECT_TRUE(opened) << opened.error().to_string();
    return opened ? opened->id : std::string();
  }
  // Reads the map directly, since lookup_session would count as a use and change the eviction
  // order. The shared pointer keeps the Session readable after it is evicted; an id no longer in
  // the map throws.
  std::shared_ptr<Session> held(const std::string& id) {
    std::lock_guard lock(proxy->sessions_mutex);
    return proxy->sessions.map.at(id);
  }

  std::shared_ptr<ProxyShared> proxy;
};

TEST_F(Registry, LocalUrlPerKindAndCreationErrors) {
  const auto port = std::to_string(proxy_stats(*proxy).port);
  // The file name in the local URL follows from the session kind alone; the upstream path "/a" has
  // no say in it.
  for (const auto& [kind, file] : {std::pair{SessionKind::HlsMaster, "master.m3u8"},
                                   std::pair{SessionKind::Mp4, "stream.mp4"},
                                   std::pair{SessionKind::StaticPlaylist, "rewritten.m3u8"}}) {
    const auto opened = open_session(*proxy, SessionSpec(kind, "http://cdn.example/a"));  // http is accepted here
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id.size(), 16u);
    EXPECT_EQ(opened->id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(opened->local_url, "http://127.0.0.1:" + port + "/s/" + opened->id + "/" + file);
  }

  // The masks go straight into the map, with no module behind them. 8 is refused at creation, 2
  // passes, and an id absent from the map passes too, so a decoder may be registered after its
  // session.
  proxy->decoders["inert"] = 8;   // declares none of playlist, key, segment
  proxy->decoders["keys"] = 2;
  struct Case {
    std::string url;
    std::optional<std::string> decoder;
    std::size_t static_size;
    std::string error;  // empty: accepted
  } cases[] = {
      {"ftp://cdn.example/a", {}, 0, "invalid configuration: upstreamUrl"},
      {"https://user:pw@cdn.example/a", {}, 0, "invalid configuration: upstreamUrl"},
      {"/relative/path", {}, 0, "invalid configuration: upstreamUrl"},
      {"https:", {}, 0, "invalid configuration: upstreamUrl"},
      {"https://cdn.example/a", "inert", 0, "invalid configuration: decoderId"},
      {"https://cdn.example/a", "keys", 0, ""},
      {"https://cdn.example/a", "not-registered-yet", 0, ""},
      {"https://cdn.example/a", {}, kEntryByteCap, ""},
      {"https://cdn.example/a", {}, kEntryByteCap + 1, "invalid configuration: staticBody exceeds 16777216 byte cap"},
  };
  for (const auto& c : cases) {
    SessionSpec spec(SessionKind::StaticPlaylist, c.url);
    spec.decoder_id = c.decoder;
    // Size 0 leaves static_body unset; the two large rows sit exactly on the cap and one byte over
    // it.
    if (c.static_size > 0) spec.static_body = std::string(c.static_size, '#');
    // Taken anew for each row, because accepted rows raise the count.
    const auto before = proxy_stats(*proxy).active_sessions;
    const auto opened = open_session(*proxy, std::move(spec));
    if (c.error.empty()) {
      EXPECT_TRUE(opened) << c.url << ": " << opened.error().to_string();
    } else {
      ASSERT_FALSE(opened) << c.url;
      EXPECT_EQ(opened.error().to_string(), c.error) << c.url;
      EXPECT_EQ(proxy_stats(*proxy).active_sessions, before) << "a refused session changes nothing";
    }
  }
}

TEST_F(Registry, TheThirtyThirdSessionEvictsTheLeastRecentlyUsed) {
  std::vector<std::string> ids;
  for (int i = 0; i < 32; ++i) ids.push_back(open());
  EXPECT_EQ(proxy_stats(*proxy).active_sessions, 32u);  // the 32nd evicted nothing
  // Both must be fetched while still in the map, or their cancel tokens could not be checked after
  // the eviction.
  const auto oldest = held(ids[0]);
  const auto second = held(ids[1]);
  // A lookup of the oldest makes the second-oldest the next to go.
  ASSERT_TRUE(lookup_session(*proxy, ids[0]));
  // After the look-up the order from oldest is 1, 2, ... 31, 0, so this 33rd session pushes out
  // ids[1].
  open();
  EXPECT_EQ(proxy_stats(*proxy).active_sessions, 32u);
  EXPECT_TRUE(second->cancel->is_cancelled());
  EXPECT_FALSE(oldest->cancel->is_cancelled());
  EXPECT_EQ(lookup_session(*proxy, ids[1]).error().kind(), ProxyError::Kind::UnknownSession);
  EXPECT_FALSE(remove_session(*proxy, ids[1]));
  // A store also counts as a use.
  ASSERT_TRUE(store_warm_entry(*proxy, ids[2], "https://cdn.example/k", "b", "video/mp2t"));
  // The store moved ids[2] to the recent end, leaving ids[3] as the oldest and the one to go.
  open();
  EXPECT_FALSE(held(ids[2])->cancel->is_cancelled());
  EXPECT_EQ(lookup_session(*proxy, ids[3]).error().kind(), ProxyError::Kind::UnknownSession);

  EXPECT_TRUE(remove_session(*proxy, ids[0]));
  EXPECT_TRUE(oldest->cancel->is_cancelled());

  // Stopping drops the remaining sessions: ids[2], alive a moment ago, is unknown afterwards.
  stop_proxy(*proxy);
  EXPECT_EQ(proxy_stats(*proxy).active_sessions, 0u);
  EXPECT_EQ(open_session(*proxy, SessionSpec(SessionKind::Mp4, "https://cdn.example/a")).error().to_string(),
            "proxy is not started");
  EXPECT_EQ(store_warm_entry(*proxy, ids[2], "k", "b", "").error().kind(), ProxyError::Kind::UnknownSession);
}

TEST_F(Registry, StoredEntriesKeepTheirCaps) {
  const std::string id = open();
  constexpr std::size_t MiB = 1 << 20;
  // Keys are checked before the session is looked up.
  EXPECT_EQ(store_warm_entry(*proxy, "0000000000000000", "", "b", "").error().to_string(), "invalid configuration: key");
  // The session id is unknown as well, yet the error names the key; the next call, with a valid
  // key, gets as far as the session.
  EXPECT_EQ(set_static_playlist(*proxy, "0000000000000000", "a/b", "b", "").error().to_string(),
            "invalid configuration: pathKey");
  EXPECT_EQ(set_static_playlist(*proxy, "0000000000000000", "p.m3u8", "b", "").error().kind(),
            ProxyError::Kind::UnknownSession);

  EXPECT_TRUE(store_warm_entry(*proxy, id, "a", std::string(kEntryByteCap, 'a'), "video/mp2t"));
  // A refused body takes nothing from the budget: 16 MiB, then 15, then 1 still fit to the byte
  // afterwards.
  EXPECT_EQ(store_warm_entry(*proxy, id, "x", std::string(kEntryByteCap + 1, 'x'), "").error().to_string(),
            "invalid configuration: warm entry exceeds 16777216 byte cap");
  EXPECT_TRUE(store_warm_entry(*proxy, id, "b", std::string(kEntryByteCap - MiB, 'b'), ""));
  EXPECT_TRUE(store_warm_entry(*proxy, id, "c", std::string(MiB, 'c'), ""));  // exactly 32 MiB now
  EXPECT_EQ(store_warm_entry(*proxy, id, "d", "d", "").error().to_string(),
            "invalid configuration: warm entry exceeds 33554432 byte per-session cap");
  // Replacing an entry counts only the new body for its key.
  EXPECT_TRUE(store_warm_entry(*proxy, id, "c", std::string(MiB, 'C'), "video/mp4"));
  // Keys are tried in the order given: "missing" is skipped and "c" wins over "a", though both are
  // stored.
  const auto c = find_warm_entry(*held(id), {"missing", "c", "a"});
  ASSERT_TRUE(c);
  EXPECT_EQ(c->content_type, "video/mp4");
  EXPECT_EQ(c->body->front(), 'C');
  // Static entries have a budget of their own.
  EXPECT_TRUE(set_static_playlist(*proxy, id, "rewritten.m3u8", std::string(kEntryByteCap, 's'), ""));
  EXPECT_EQ(set_static_playlist(*proxy, id, "big", std::string(kEntryByteCap + 1, 's'), "").error().to_string(),
            "invalid configuration: static body exceeds 16777216 byte cap");
  EXPECT_EQ(proxy_stats(*proxy).warm_entries, 3u);  // static entries are not counted
}

// Sixteen hex digits allow 2^64 ids, so a repeat among 1000 would point to a poor source and not
// to chance.
TEST(SessionIds, DistinctAndWellFormed) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = generate_session_id();
    ASSERT_EQ(id.size(), 16u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace tavro::proxy
