/*
 * Tests the installed engine below the C exports: how long a replaced one lives, how the edge URL
 * is normalized and which keys are pinned. Every engine_init here swaps the process-wide engine
 * that take_engine hands out, so each test that installs one shuts it down at the end.
 */
#include <gtest/gtest.h>

#include "engine.hpp"
#include "tavro/proxy/proxy.hpp"

using namespace tavro::ffi;

TEST(EngineState, ReplacedEngineStaysUsableForCallsInProgress) {
  ASSERT_EQ(engine_init(R"({"cacheDir":"/tmp/a","bundledDir":"/tmp/b","edgeBaseUrl":"https://one.example"})"), 0);
  // Holding this handle keeps the first engine alive through the replacement below.
  auto in_flight = take_engine();  // what an export in progress holds
  ASSERT_TRUE(in_flight);
  const auto first_port = tavro::proxy::proxy_stats(*in_flight->proxy.shared).port;
  EXPECT_NE(first_port, 0);

  // A failed init leaves the installed engine untouched.
  EXPECT_EQ(engine_init(R"({"cacheDir":"/tmp/a"})"), -2);
  // Compares the handles themselves, so even an identical rebuilt engine would fail.
  EXPECT_EQ(take_engine(), in_flight);

  ASSERT_EQ(engine_init(R"({"cacheDir":"/tmp/c","bundledDir":"/tmp/d"})"), 0);
  auto current = take_engine();
  EXPECT_NE(current, in_flight);
  // The old engine's proxy is stopped, but everything else the call holds is intact.
  EXPECT_EQ(tavro::proxy::proxy_stats(*in_flight->proxy.shared).port, 0);
  EXPECT_EQ(in_flight->edge_base_url, "https://one.example");
  EXPECT_EQ(in_flight->cache_dir, "/tmp/a");
  EXPECT_NE(tavro::proxy::proxy_stats(*current->proxy.shared).port, 0);
  EXPECT_EQ(engine_shutdown(), 0);
  EXPECT_FALSE(take_engine());
}

TEST(EngineState, EdgeBaseUrlRules) {
  const std::string fallback = built_in_edge_base_url();
  // The cases expect trailing slashes to be removed, so the fallback must already be without one.
  ASSERT_FALSE(fallback.empty());
  ASSERT_NE(fallback.back(), '/');
  struct Case {
    // Raw JSON text spliced into the request, which lets numbers and null be tried as well as
    // strings. Blank or non-string values select the fallback, but "///" is not blank: stripping
    // it leaves an empty URL. Leading spaces are kept.
    std::string_view edge_json;
    std::string expected;
  } cases[] = {
      {R"("   ")", fallback},
      {"42", fallback},
      {"null", fallback},
      {R"("")", fallback},
      {R"("https://edge.example//")", "https://edge.example"},
      {R"("  https://edge.example/")", "  https://edge.example"},
      {R"("///")", ""},
  };
  for (const auto& c : cases) {
    const std::string request =
        std::string(R"({"cacheDir":"c","bundledDir":"b","allowLoopback":true,"edgeBaseUrl":)") + std::string(c.edge_json) + "}";
    // Each pass replaces the engine of the previous one without a shutdown between them.
    ASSERT_EQ(engine_init(request.c_str()), 0) << request;
    EXPECT_EQ(take_engine()->edge_base_url, c.expected) << c.edge_json;
  }
  ASSERT_EQ(engine_init(R"({"cacheDir":"c","bundledDir":"b"})"), 0);
  EXPECT_EQ(take_engine()->edge_base_url, fallback);
  EXPECT_EQ(engine_shutdown(), 0);
}

TEST(EngineState, PinnedKeysHoldThePublishersTwo) {
  const PinnedKeys keys = tavro::ota::pinned_manifest_keys();
  ASSERT_TRUE(keys.contains("2026-01"));
  ASSERT_TRUE(keys.contains("sports-2026-01"));
  // Two names for one key would defeat the separation between the publishers.
  EXPECT_NE(keys.at("2026-01"), keys.at("sports-2026-01"));
}
