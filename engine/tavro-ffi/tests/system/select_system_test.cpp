// tavro_engine_select_fastest through the C boundary, inside the private network namespace: the
// engine's own transport and proxy against fixture HTTPS stream hosts. Only the catalogue's
// signing keys are the test's.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "engine.hpp"
#include "fixture.hpp"
#include "tavro/base/json.hpp"
#include "tavro/test_net/fixture_dns.hpp"
#include "tavro/test_net/fixture_server.hpp"
#include "tavro_ffi.h"
#include "reply.hpp"

using namespace tavro::ota::testkit;
using tavro::base::Json;
namespace test_net = tavro::test_net;

namespace {

Json call(const Json& request) {
  return tavro::base::parse_json(take(tavro_engine_select_fastest(tavro::base::write_json(request).c_str()))).value();
}

class SelectSystem : public testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TAVRO_TEST_PKI_DIR");
    ASSERT_NE(dir, nullptr) << "system tests must run through netns-run.sh";
    m_pki = test_net::TestPki::load(dir);
    m_site = std::make_unique<test_net::FixtureServer>(
        m_pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::a", 443}}, 8);
    m_slow = std::make_unique<test_net::FixtureServer>(
        m_pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::b", 443}}, 8);
    write_domain(m_dir / "bundled", make_domain("vod", 3), m_keys);
    write_domain(m_dir / "bundled", make_domain("sports", 3), m_keys);
    std::filesystem::create_directories(m_dir / "cache");
    const Json init{{"cacheDir", (m_dir / "cache").string()}, {"bundledDir", (m_dir / "bundled").string()}};
    ASSERT_EQ(tavro::ffi::engine_init_with_keys(tavro::base::write_json(init).c_str(), [this] { return m_keys.pinned(); }),
              0);
  }
  void TearDown() override { tavro_engine_shutdown(); }

  Json proxy_stats() {
    return tavro::base::parse_json(take(tavro_engine_stats())).value()["proxy"];
  }

  test_net::TestPki m_pki;
  std::unique_ptr<test_net::FixtureServer> m_site, m_slow;
  TempDir m_dir;
  TestKeyring m_keys;
};

TEST_F(SelectSystem, DirectVariantsFastestWins) {
  m_site->route("/fast.mp4", test_net::sized_body(2'000'000, false));
  // The slow host stands for a thin link: 4 KiB every 100 ms, so a probe of it takes seconds however
  // fast the machine, while the other host sends as fast as the machine lets it. The thorough speed's
  // limits leave the fast probe time on a busy machine (a probe of the slow one that runs out of time
  // is a loss too).
  test_net::FixtureResponse slow{.status = 200, .body = std::string(500'000, 's'), .pace_bytes = 4096,
                                 .pace_every = std::chrono::milliseconds(100)};
  m_slow->route("/slow.mp4", [slow](const test_net::FixtureRequest&) { return slow; });
  const Json reply = call({{"sources",
                            {{{"sourceId", "slow"}, {"url", "https://b.tavro.test/slow.mp4"}, {"height", 1080}},
                             {{"sourceId", "fast"}, {"url", "https://a.tavro.test/fast.mp4"}, {"height", 1080},
                              {"headers", {{"X-Token", "t"}}}}}},
                           {"speed", "thorough"}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["sourceId"], "fast");
  EXPECT_EQ(reply["url"], "https://a.tavro.test/fast.mp4");
  EXPECT_EQ(reply["upstreamUrl"], "https://a.tavro.test/fast.mp4");
  EXPECT_TRUE(reply["sessionId"].is_null());
  EXPECT_TRUE(reply["localUrl"].is_null());
  EXPECT_EQ(reply["height"], 1080);
  EXPECT_TRUE(reply["bytesPerSec"].is_number_float());
  EXPECT_GT(reply["bytesPerSec"].get<double>(), 0);
  for (const auto& r : m_site->requests()) EXPECT_EQ(r.header("X-Token"), "t");
  EXPECT_EQ(proxy_stats()["activeSessions"], 0);
}

// The first-ranked candidate's name server never answers: its probe ends at its limit, the
// candidate behind it is measured meanwhile and wins, and the race ends with its budget, long before
// the look-up would.
TEST_F(SelectSystem, AHungLookUpCostsOnlyItsOwnCandidate) {
  using namespace std::chrono;
  test_net::FixtureDns dns;
  m_site->route("/fast.mp4", test_net::sized_body(2'000'000, false));
  // The thorough speed under a budget of 10 s leaves the live candidate seconds for its probe even on
  // a busy machine, and is still a third of the hung look-up's 30 s.
  constexpr auto kBudget = milliseconds(10000);
  const auto started = steady_clock::now();
  const Json reply = call({{"sources",
                            {{{"sourceId", "dead"}, {"url", "https://hung.tavro.test/dead.mp4"}, {"height", 1080},
                              {"priorityRank", 0}},
                             {{"sourceId", "fast"}, {"url", "https://a.tavro.test/fast.mp4"}, {"height", 1080},
                              {"priorityRank", 1}}}},
                           {"speed", "thorough"},
                           {"budgetMs", kBudget.count()}});
  const auto took = steady_clock::now() - started;
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  EXPECT_EQ(reply["sourceId"], "fast");
  // Measured, not the fall-back to a candidate nothing was learnt of (whether its rate makes it "fast
  // enough" depends on the machine).
  ASSERT_TRUE(reply["bytesPerSec"].is_number());
  EXPECT_GT(reply["bytesPerSec"].get<double>(), 0);
  EXPECT_GT(dns.queries("hung.tavro.test"), 0u);
  EXPECT_GE(m_site->requests().size(), 1u);
  // The hung look-up itself would last the client's 30 s; the race ends with its budget. The winner
  // above shows the look-up held up no other candidate; this bound only tells a race that waited for
  // the look-up from one that did not, with room for a busy machine.
  EXPECT_LT(took, seconds(25)) << duration_cast<milliseconds>(took).count() << " ms";
  std::printf("race with a hung look-up: %lld ms (budget %lld ms)\n",
              static_cast<long long>(duration_cast<milliseconds>(took).count()), static_cast<long long>(kBudget.count()));
}

}  // namespace
