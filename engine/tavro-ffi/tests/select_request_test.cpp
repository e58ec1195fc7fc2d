#include <gtest/gtest.h>

#include <cstdio>
#include <limits>

#include "select.hpp"

namespace tavro::ffi {
namespace {

using selector::SpeedMode;

// Reads a request and captures what it wrote as warnings.
struct Read {
  std::expected<selector::SelectionRequest, std::string> request;
  std::string warnings;
};

Read read(std::string_view json) {
  std::FILE* sink = std::tmpfile();
  Read out{read_selection_request(Json::parse(json), sink), {}};
  std::rewind(sink);
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, sink)) out.warnings += buffer;
  std::fclose(sink);
  return out;
}

TEST(SelectRequest, Errors) {
  const std::pair<const char*, const char*> rows[] = {
      {R"({})", "\"sources\" must be an array"},
      {R"({"sources":{}})", "\"sources\" must be an array"},
      {R"([])", "\"sources\" must be an array"},
      {R"({"sources":[]})", "no stream variants to select from"},
      {R"({"sources":[{"sourceId":"a","url":"u"}],"speed":"Fast"})", "unknown speed \"Fast\""},
      {R"({"sources":[{"sourceId":"","url":"u"}],"speed":"ludicrous"})", "unknown speed \"ludicrous\""},
      {R"({"sources":[{"sourceId":"","url":"u"}]})", "missing or empty \"sourceId\""},
      {R"({"sources":[{"sourceId":"a"}]})", "missing or empty \"url\""},
      {R"({"sources":[7]})", "missing or empty \"sourceId\""},
      {R"({"sources":[{"sourceId":"a","url":"u","headers":5}]})",
       "\"headers\" must be an object or an array of [name, value] pairs"},
  };
  for (const auto& [json, message] : rows) {
    auto got = read(json);
    ASSERT_FALSE(got.request) << json;
    EXPECT_EQ(got.request.error(), message) << json;
  }
}

TEST(SelectRequest, FieldsAndDefaults) {
  auto got = read(R"({"sources":[
      {"sourceId":"a","url":"https://a/x.m3u8","headers":{"X-B":"2","X-A":"1"},"height":4294967297,
       "declaredBandwidthBps":5000000,"priorityRank":3,"proxyParams":{"ignored":true}},
      {"sourceId":"b","url":"https://b/y.m3u8","proxyDecoderId":"","height":-1,"priorityRank":1.5,
       "declaredBandwidthBps":1e6},
      {"sourceId":"c","url":"https://c/z.m3u8","proxyDecoderId":"dec","proxyParams":{"k":[1,2]},"extra":1}],
    "speed":"thorough","preferredResolution":720,"expectedMinutes":45,"stage1Concurrency":0})");
  ASSERT_TRUE(got.request) << got.request.error();
  const auto& r = *got.request;
  EXPECT_EQ(r.speed, SpeedMode::Thorough);
  EXPECT_EQ(r.preferred_height, 720u);
  EXPECT_EQ(r.expected_minutes, 45u);
  EXPECT_EQ(r.stage1_concurrency, 0u);
  EXPECT_FALSE(r.budget);
  EXPECT_FALSE(r.tuning);
  EXPECT_FALSE(r.cancel.is_cancelled());
  ASSERT_EQ(r.variants.size(), 3u);
  const auto& a = r.variants[0];
  EXPECT_EQ(a.headers, (selector::HeaderPairs{{"X-A", "1"}, {"X-B", "2"}}));
  EXPECT_EQ(a.height, 1u);  // low 32 bits
  EXPECT_EQ(a.declared_bandwidth_bps, 5'000'000u);
  EXPECT_EQ(a.priority_rank, 3u);
  EXPECT_FALSE(a.proxy);  // proxyParams alone means nothing
  const auto& b = r.variants[1];
  ASSERT_TRUE(b.proxy);
  EXPECT_EQ(b.proxy->decoder_id, "");
  EXPECT_EQ(b.proxy->decoder_params, "{}");
  EXPECT_EQ(b.proxy->session_kind, selector::SessionKind::HlsMaster);
  EXPECT_FALSE(b.height);
  EXPECT_EQ(b.priority_rank, 0u);
  EXPECT_FALSE(b.declared_bandwidth_bps);
  EXPECT_EQ(r.variants[2].proxy->decoder_params, R"({"k":[1,2]})");
  EXPECT_TRUE(got.warnings.empty());

  auto defaults = read(R"({"sources":[{"sourceId":"a","url":"u"}],"speed":5,"preferredResolution":"720"})");
  ASSERT_TRUE(defaults.request);
  EXPECT_EQ(defaults.request->speed, SpeedMode::Balanced);
  EXPECT_EQ(defaults.request->preferred_height, 1080u);
  EXPECT_EQ(defaults.request->expected_minutes, 0u);
  EXPECT_FALSE(defaults.request->stage1_concurrency);
}

TEST(SelectRequest, BudgetKeys) {
  struct Row {
    const char* keys;
    std::optional<std::int64_t> budget_ms;
    const char* warnings;
  };
  const Row rows[] = {
      {R"("budgetMs":2500,"remainingMs":100)", 2500, ""},
      {R"("budgetMs":0)", 0, ""},
      {R"("budgetMs":"5000","remainingMs":700)", 700,
       "tavro-ffi: ignoring invalid budgetMs (expected non-negative integer ms)\n"},
      {R"("budgetMs":-1,"remainingMs":1.5)", std::nullopt,
       "tavro-ffi: ignoring invalid budgetMs (expected non-negative integer ms)\n"
       "tavro-ffi: ignoring invalid remainingMs (expected non-negative integer ms)\n"},
      {R"("remainingMs":900)", 900, ""},
      {R"("budgetMs":null)", std::nullopt, "tavro-ffi: ignoring invalid budgetMs (expected non-negative integer ms)\n"},
      {R"("x":1)", std::nullopt, ""},
  };
  for (const Row& row : rows) {
    auto got = read(std::string(R"({"sources":[{"sourceId":"a","url":"u"}],)") + row.keys + "}");
    ASSERT_TRUE(got.request) << row.keys;
    EXPECT_EQ(got.warnings, row.warnings) << row.keys;
    if (row.budget_ms)
      EXPECT_EQ(got.request->budget, std::chrono::milliseconds(*row.budget_ms)) << row.keys;
    else
      EXPECT_FALSE(got.request->budget) << row.keys;
  }
  auto huge = read(R"({"sources":[{"sourceId":"a","url":"u"}],"budgetMs":18446744073709551615})");
  ASSERT_TRUE(huge.request);
  EXPECT_EQ(huge.request->budget, selector::Duration::max());
}

TEST(SelectRequest, Reply) {
  selector::SelectionResult result;
  result.variant = {.source_id = "s", .url = "https://up/x.m3u8", .height = 720};
  result.probed_url = "https://up/seg.ts";
  result.bytes_per_sec = 1234.5;
  EXPECT_EQ(selection_reply(result),
            Json::parse(R"({"sourceId":"s","url":"https://up/x.m3u8","upstreamUrl":"https://up/x.m3u8","sessionId":null,
                            "localUrl":null,"degraded":false,"bytesPerSec":1234.5,"height":720})"));
  result.session_id = "abc";
  result.local_url = "http://127.0.0.1:9/s/abc/master.m3u8";
  result.variant.height.reset();
  result.degraded = true;
  result.bytes_per_sec = std::numeric_limits<double>::infinity();
  EXPECT_EQ(selection_reply(result),
            Json::parse(R"({"sourceId":"s","url":"http://127.0.0.1:9/s/abc/master.m3u8","upstreamUrl":"https://up/x.m3u8",
                            "sessionId":"abc","localUrl":"http://127.0.0.1:9/s/abc/master.m3u8","degraded":true,
                            "bytesPerSec":null,"height":null})"));
}

}  // namespace
}  // namespace tavro::ffi
