// tavro_engine_resolve_source for recipe sources against fixture catalogues signed with keys made
// for the test; recipes here need no network (fetching recipes run in the system test).
#include <gtest/gtest.h>

#include <filesystem>

#include "engine.hpp"
#include "fixture.hpp"
#include "tavro/base/json.hpp"
#include "tavro_ffi.h"
#include "reply.hpp"

using namespace tavro::ota::testkit;
using tavro::base::Json;

namespace {

// Adds a recipe source whose artifact holds `document`.
Json& add_recipe(DomainFixture& fixture, std::string_view id, const std::string& document,
                 std::vector<std::string> media_types = {"movie"}) {
  Artifact a;
  a.sha256 = sha256_hex(document);
  a.file = "recipes/" + a.sha256 + ".json";
  a.bytes = document;
  Json entry = {{"kind", "video"},         {"runtime", "recipe"},        {"version", "1.0.0"},
                {"displayName", "Recipe"}, {"description", "A recipe"},  {"mediaTypes", std::move(media_types)},
                {"priority", 1},           {"file", a.file},             {"sha256", a.sha256}};
  fixture.artifacts.push_back(std::move(a));
  return fixture.manifest["resolvers"][std::string(id)] = std::move(entry);
}

std::string recipe_doc(std::string_view id, std::string_view output, std::string_view steps = "[]") {
  return R"({"schemaVersion":1,"id":")" + std::string(id) + R"(","kind":"video","steps":)" + std::string(steps) +
         R"(,"output":)" + std::string(output) + "}";
}

class ResolveExport : public testing::Test {
 protected:
  void SetUp() override {
    DomainFixture vod = make_domain("vod", 4);
    DomainFixture sports = make_domain("sports", 4);
    add_recipe(vod, "tpl",
               recipe_doc("tpl", R"({"url":"https://cdn.example/{{params.id}}/{{cfg.quality}}.m3u8",)"
                                 R"("headers":{"Referer":"https://site.example/","X-Q":"{{cfg.quality}}"}})"))
        ["config"] = Json{{"quality", "hd"}};
    add_recipe(vod, "defaults",
               recipe_doc("defaults", R"({"url":"u","headers":{"now":"{{params.nowMs}}",)"
                                      R"("ts":"{{params.timestampOverride}}","seed":"{{params.entropySeed}}"}})"));
    add_recipe(vod, "dual", recipe_doc("dual", R"({"url":"https://vod.example/"})"));
    add_recipe(sports, "dual", recipe_doc("dual", R"({"url":"https://sports.example/"})"), {"sports"});
    add_recipe(vod, "off", recipe_doc("off", R"({"url":"x"})"))["enabled"] = false;
    add_recipe(vod, "lua", recipe_doc("lua", R"({"url":"x"})"))["runtime"] = "lua";
    add_recipe(vod, "wasm", recipe_doc("wasm", R"({"url":"x"})"))["runtime"] = "wasm";
    add_recipe(vod, "broken", R"({"schemaVersion":1,"id":"broken","steps":[]})");
    add_recipe(vod, "nourl", recipe_doc("nourl", R"({"headers":{}})"));
    add_recipe(vod, "leaky", recipe_doc("leaky", R"({"url":"https://a.example/p?token=s3cret&x={{params.id"})"));
    add_recipe(vod, "badheaders", recipe_doc("badheaders", R"({"url":"x","template":"t"})"));
    add_recipe(vod, "emptydecoder", recipe_doc("emptydecoder", R"({"url":"x","proxy":{"decoderId":""}})"));
    add_recipe(vod, "relative", recipe_doc("relative", R"({"url":"x"})", R"([{"op":"Fetch","url":"/a"}])"));
    write_domain(m_dir / "bundled", vod, m_keys);
    write_domain(m_dir / "bundled", sports, m_keys);
    std::filesystem::create_directories(m_dir / "cache");
    const Json request{{"cacheDir", (m_dir / "cache").string()}, {"bundledDir", (m_dir / "bundled").string()}};
    const std::string text = tavro::base::write_json(request);
    ASSERT_EQ(tavro::ffi::engine_init_with_keys(text.c_str(), [this] { return m_keys.pinned(); }), 0);
  }
  void TearDown() override { tavro_engine_shutdown(); }

  static std::string resolve(const Json& request) {
    return take(tavro_engine_resolve_source(tavro::base::write_json(request).c_str()));
  }

  TempDir m_dir;
  TestKeyring m_keys;
};

}  // namespace

TEST_F(ResolveExport, RecipeSourceReplyHasSortedKeysAndHeaders) {
  EXPECT_EQ(resolve({{"sourceId", "tpl"}, {"params", {{"id", "42"}}}}),
            R"({"headers":{"Referer":"https://site.example/","X-Q":"hd"},"ok":true,"sessionId":null,)"
            R"("sourceId":"tpl","upstreamUrl":"https://cdn.example/42/hd.m3u8","url":"https://cdn.example/42/hd.m3u8"})");
}

TEST_F(ResolveExport, DefaultParametersFillOnlyAbsentKeys) {
  const Json reply = tavro::base::parse_json(resolve({{"sourceId", "defaults"}})).value();
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const std::string now = reply["headers"]["now"];
  const std::string ts = reply["headers"]["ts"];
  const std::string seed = reply["headers"]["seed"];
  EXPECT_EQ(std::stoull(ts), std::stoull(now) / 1000 + 105);
  EXPECT_EQ(seed.size(), 64u);
  EXPECT_EQ(seed.find_first_not_of("0123456789abcdef"), std::string::npos) << seed;

  const Json given = tavro::base::parse_json(
                         resolve({{"sourceId", "defaults"}, {"params", {{"nowMs", nullptr}, {"entropySeed", 7}}}}))
                         .value();
  EXPECT_EQ(given["headers"]["now"], "");
  EXPECT_EQ(given["headers"]["seed"], "7");
  EXPECT_GT(std::stoull(given["headers"]["ts"].get<std::string>()), 1700000000u) << "still from the real clock";
}

TEST_F(ResolveExport, MediaTypeChoosesTheDomainSearchedFirst) {
  auto url_for = [](const Json& media_type) {
    Json request{{"sourceId", "dual"}};
    if (!media_type.is_null()) request["mediaType"] = media_type;
    return tavro::base::parse_json(resolve(request)).value().value("url", std::string("<none>"));
  };
  EXPECT_EQ(url_for(nullptr), "https://vod.example/");
  for (const char* t : {"live", "sport", "sports"}) EXPECT_EQ(url_for(t), "https://sports.example/") << t;
  for (const Json& t : {Json("LIVE"), Json("movie"), Json(3)}) EXPECT_EQ(url_for(t), "https://vod.example/") << t;
}

TEST_F(ResolveExport, ErrorTexts) {
  const std::pair<Json, std::string> cases[] = {
      {Json::object(), R"(missing or empty \"sourceId\")"},
      {{{"sourceId", ""}}, R"(missing or empty \"sourceId\")"},
      {{{"sourceId", "tpl"}, {"params", nullptr}}, R"(\"params\" must be an object)"},
      {{{"sourceId", "tpl"}, {"params", Json::array()}}, R"(\"params\" must be an object)"},
      {{{"sourceId", "tpl"}, {"params", "x"}}, R"(\"params\" must be an object)"},
      {{{"sourceId", "nope"}}, R"(unknown source \"nope\")"},
      {{{"sourceId", "off"}}, R"(source \"off\" is disabled)"},
      {{{"sourceId", "lua"}}, R"(unsupported runtime \"lua\")"},
      // A recipe document under the WebAssembly runtime is not a module (it reads as text format).
      {{{"sourceId", "wasm"}}, "module compile failed: line 1, column 1: unexpected character"},
      {{{"sourceId", "broken"}}, "invalid recipe artifact"},
      {{{"sourceId", "nourl"}}, R"(recipe output missing \"url\")"},
      {{{"sourceId", "badheaders"}}, R"(recipe output missing \"url\")"},
      {{{"sourceId", "leaky"}}, "invalid recipe: unterminated template in <url>"},
      {{{"sourceId", "relative"}}, "invalid recipe: relative Fetch URL /a with no defaults.baseUrl"},
      {{{"sourceId", "emptydecoder"}}, R"(unknown decoder \"\")"},
      {{{"sourceId", "tpl"}, {"params", {{"mode", "x"}}}}, "invalid recipe: unknown mode x (available: none)"},
  };
  for (const auto& [request, message] : cases) {
    EXPECT_EQ(resolve(request), R"({"error":")" + message + R"(","ok":false})") << request.dump();
  }
  EXPECT_EQ(take(tavro_engine_resolve_source(nullptr)), R"({"error":"invalid argument","ok":false})");
  EXPECT_EQ(take(tavro_engine_resolve_source("[1")), R"({"error":"invalid JSON request","ok":false})");
  EXPECT_EQ(take(tavro_engine_resolve_source("42")), R"({"error":"missing or empty \"sourceId\"","ok":false})");
}
