// The host import module: every function's edge cases from inside a guest, http_fetch and the
// scraping resolver against fixture HTTPS sites on loopback, and nested provider modules.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tavro/base/base64.hpp"
#include "tavro/base/json.hpp"
#include "tavro/http/client.hpp"
#include "tavro/http/test_seams.hpp"
#include "tavro/test_net/fixture_server.hpp"
#include "test_support.hpp"

namespace tavro::wasm {
namespace {

using namespace testing;
using base::Json;
using test_net::FixtureRequest;
using test_net::FixtureResponse;

// Every host function, imported under its own name.
constexpr std::string_view kAllImports = R"(
  (import "tavro_host" "zlib_inflate" (func $zlib_inflate (param i32 i32 i32 i32 i32) (result i32)))
  (import "tavro_host" "find_ts_sync" (func $find_ts_sync (param i32 i32 i32) (result i32)))
  (import "tavro_host" "png_decode" (func $png_decode (param i32 i32 i32 i32 i32) (result i32)))
  (import "tavro_host" "aes_decrypt" (func $aes_decrypt (param i32 i32 i32 i32 i32 i32 i32 i32) (result i32)))
  (import "tavro_host" "chacha20_xor" (func $chacha20_xor (param i32 i32 i32 i32 i32) (result i32)))
  (import "tavro_host" "xor_repeating" (func $xor_repeating (param i32 i32 i32 i32) (result i32)))
  (import "tavro_host" "hmac_sha256" (func $hmac_sha256 (param i32 i32 i32 i32 i32) (result i32)))
  (import "tavro_host" "sha256" (func $sha256 (param i32 i32 i32) (result i32)))
  (import "tavro_host" "http_fetch" (func $http_fetch (param i32 i32 i32 i32) (result i32)))
  (import "tavro_host" "json_path" (func $json_path (param i32 i32 i32 i32 i32 i32) (result i32)))
  (import "tavro_host" "regex_capture" (func $regex_capture (param i32 i32 i32 i32 i32 i32 i32) (result i32)))
  (import "tavro_host" "html_select" (func $html_select (param i32 i32 i32 i32 i32 i32 i32 i32) (result i32)))
  (import "tavro_host" "eval_provider_wasm" (func $eval_provider_wasm (param i32 i32 i32 i32 i32 i32 i32 i32) (result i32)))
)";

// A plugin whose resolver and playlist decoder both run `expr` (an i32 host call), store its result
// at 0 and return 64 bytes from 0: the result code, then whatever the call wrote at 4.
std::string host_call_plugin(std::string_view data, std::string_view expr) {
  const std::string store = fmt::format("(i32.store (i32.const 0) {}) (i64.const 64)", expr);
  return plugin_wat({.imports = std::string(kAllImports),
                     .body = fmt::format(R"((data (i32.const 256) "{}")
      (func (export "invoke_resolver") (param i32 i32 i32 i32 i32 i32) (result i64) {})
      (func (export "decode_playlist") (param i32 i32 i32 i32) (result i64) {}))",
                                         data, store, store)});
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

std::int32_t code_of(const Bytes& out) {
  std::int32_t code = 0;
  std::memcpy(&code, out.data(), 4);
  return code;
}

class HostCalls : public ::testing::Test {
 protected:
  // Runs expr in a resolver call; the result code and the 60 bytes after it.
  std::pair<std::int32_t, std::string> run(std::string_view data, std::string_view expr, bool decoder = false) {
    const std::string text = host_call_plugin(data, expr);
    const std::string id = sha_of(text);
    auto loaded = runtime->load_module(id, bytes_of(text), id);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().to_string());
    auto out = decoder ? runtime->decode_playlist(id, {}, {})
                       : runtime->invoke_resolver(id, "invoke_resolver", {}, {}, http::RequestBudget::new_(16));
    EXPECT_TRUE(out) << (out ? "" : out.error().to_string());
    if (!out || out->size() < 64) return {-100, ""};
    return {code_of(*out), std::string(out->begin() + 4, out->end())};
  }
  std::shared_ptr<PluginRuntime> runtime = PluginRuntime::new_(http::HttpClient::new_());
};

TEST_F(HostCalls, EdgeCasesOfTheHostFunctions) {
  struct Case {
    const char* name;
    std::string data;  // placed at 256
    std::string expr;
    std::int32_t code;
    std::string written = {};  // prefix expected at 4
  };
  // sha256("") = e3b0c442...
  const std::vector<Case> cases{
      {"sha256 of nothing at a far pointer", "", "(call $sha256 (i32.const 0xfffffff0) (i32.const 0) (i32.const 4))", 32,
       "\xe3\xb0\xc4\x42"},
      {"sha256 input outside memory", "", "(call $sha256 (i32.const 65530) (i32.const 10) (i32.const 4))", -1},
      {"sha256 output outside memory", "", "(call $sha256 (i32.const 0) (i32.const 0) (i32.const 65520))", -1},
      {"hmac_sha256 writes 32 bytes", "key", "(call $hmac_sha256 (i32.const 256) (i32.const 3) (i32.const 0) (i32.const 0) (i32.const 4))", 32},
      {"empty result with out_cap 0", "[1]", "(call $json_path (i32.const 256) (i32.const 3) (i32.const 0) (i32.const 0) (i32.const 4) (i32.const 0))", -2},
      {"regex: empty capture with out_cap 0", "abca()", "(call $regex_capture (i32.const 256) (i32.const 3) (i32.const 259) (i32.const 3) (i32.const 1) (i32.const 4) (i32.const 0))", 0},
      {"json_path: one-letter string", R"({\"a\":\"b\"}a)", "(call $json_path (i32.const 256) (i32.const 9) (i32.const 265) (i32.const 1) (i32.const 4) (i32.const 60))", 3, "\"b\""},
      {"json_path: whole document sorted", R"({\"b\":1,\"a\":[true]}.)", "(call $json_path (i32.const 256) (i32.const 18) (i32.const 274) (i32.const 1) (i32.const 4) (i32.const 60))", 18, R"({"a":[true],"b":1})"},
      {"json_path: path not UTF-8", "{}\\ff", "(call $json_path (i32.const 256) (i32.const 2) (i32.const 258) (i32.const 1) (i32.const 4) (i32.const 60))", -1},
      {"json_path: not found", "{}x", "(call $json_path (i32.const 256) (i32.const 2) (i32.const 258) (i32.const 1) (i32.const 4) (i32.const 60))", -1},
      {"regex: group 0 is the whole match", "id=42;id=\\\\d\\\\d", "(call $regex_capture (i32.const 256) (i32.const 6) (i32.const 262) (i32.const 7) (i32.const 0) (i32.const 4) (i32.const 60))", 5, "id=42"},
      {"regex: group the pattern lacks", "id=42;id=\\\\d\\\\d", "(call $regex_capture (i32.const 256) (i32.const 6) (i32.const 262) (i32.const 7) (i32.const 1) (i32.const 4) (i32.const 60))", -1},
      {"regex: group 1", "id=42;id=(\\\\d+)", "(call $regex_capture (i32.const 256) (i32.const 6) (i32.const 262) (i32.const 8) (i32.const 1) (i32.const 4) (i32.const 60))", 2, "42"},
      {"regex: bad pattern", "x(", "(call $regex_capture (i32.const 256) (i32.const 1) (i32.const 257) (i32.const 1) (i32.const 0) (i32.const 4) (i32.const 60))", -1},
      {"html_select: attr_len 0 takes text", "<p>hi</p>p", "(call $html_select (i32.const 256) (i32.const 9) (i32.const 265) (i32.const 1) (i32.const 0xffffff00) (i32.const 0) (i32.const 4) (i32.const 60))", 6, R"(["hi"])"},
      {"html_select: nothing matched", "<p>hi</p>a", "(call $html_select (i32.const 256) (i32.const 9) (i32.const 265) (i32.const 1) (i32.const 0) (i32.const 0) (i32.const 4) (i32.const 60))", 2, "[]"},
      {"html_select: attribute", "<a href=x>y</a>ahref", "(call $html_select (i32.const 256) (i32.const 15) (i32.const 271) (i32.const 1) (i32.const 272) (i32.const 4) (i32.const 4) (i32.const 60))", 5, R"(["x"])"},
      {"html_select: bad selector", "<p>[[", "(call $html_select (i32.const 256) (i32.const 3) (i32.const 259) (i32.const 2) (i32.const 0) (i32.const 0) (i32.const 4) (i32.const 60))", -1},
      {"xor_repeating: empty key with empty data", "", "(call $xor_repeating (i32.const 256) (i32.const 0) (i32.const 256) (i32.const 0))", -1},
      {"xor_repeating: in place", "ab\\01", "(call $xor_repeating (i32.const 256) (i32.const 2) (i32.const 258) (i32.const 1))", 0},
      {"aes_decrypt: mode 4", "", "(call $aes_decrypt (i32.const 4) (i32.const 0xfffffff0) (i32.const 16) (i32.const 0xfffffff0) (i32.const 0) (i32.const 16) (i32.const 0) (i32.const 16))", -1},
      {"aes_decrypt: bad key length", "", "(call $aes_decrypt (i32.const 0) (i32.const 256) (i32.const 5) (i32.const 256) (i32.const 256) (i32.const 16) (i32.const 4) (i32.const 60))", -1},
      {"png_decode: layout 2", "", "(call $png_decode (i32.const 0xfffffff0) (i32.const 100) (i32.const 0) (i32.const 10) (i32.const 2))", -1},
      // A 2 x 2 RGBA header without image data: 16 bytes will not fit 8, known before decoding.
      {"png_decode: output over out_cap", "\\89\\50\\4e\\47\\0d\\0a\\1a\\0a\\00\\00\\00\\0d\\49\\48\\44\\52\\00\\00\\00\\02\\00\\00\\00\\02\\08\\06\\00\\00\\00\\72\\b6\\0d\\24",
       "(call $png_decode (i32.const 256) (i32.const 33) (i32.const 4) (i32.const 8) (i32.const 1))", -2},
      {"png_decode: header without data fits", "\\89\\50\\4e\\47\\0d\\0a\\1a\\0a\\00\\00\\00\\0d\\49\\48\\44\\52\\00\\00\\00\\02\\00\\00\\00\\02\\08\\06\\00\\00\\00\\72\\b6\\0d\\24",
       "(call $png_decode (i32.const 256) (i32.const 33) (i32.const 4) (i32.const 60) (i32.const 1))", -1},
      // 500 nested elements around 140,000 bytes of text: every element's text is the whole text,
      // about 70 MB of output, which the guest's 60 bytes cannot take.
      {"html_select: output over out_cap", "div" + repeat("<div>", 500),
       "(block (result i32) (drop (memory.grow (i32.const 3))) (memory.fill (i32.const 2759) (i32.const 120) (i32.const 140000))"
       " (call $html_select (i32.const 259) (i32.const 142500) (i32.const 256) (i32.const 3) (i32.const 0) (i32.const 0) (i32.const 4) (i32.const 60)))", -2},
      {"png_decode: not a PNG", "nope", "(call $png_decode (i32.const 256) (i32.const 4) (i32.const 4) (i32.const 60) (i32.const 1))", -1},
      {"zlib_inflate: output beyond memory", "", "(call $zlib_inflate (i32.const 256) (i32.const 0) (i32.const 65000) (i32.const 1000) (i32.const 0))", -1},
      {"zlib_inflate: output too large", "x\\9c\\cbH\\cd\\c9\\c9\\07\\00\\06,\\02\\15", "(call $zlib_inflate (i32.const 256) (i32.const 13) (i32.const 4) (i32.const 3) (i32.const 0))", -2},
      {"zlib_inflate: inflates", "x\\9c\\cbH\\cd\\c9\\c9\\07\\00\\06,\\02\\15", "(call $zlib_inflate (i32.const 256) (i32.const 13) (i32.const 4) (i32.const 60) (i32.const 0))", 5, "hello"},
      {"find_ts_sync: none", "abc", "(call $find_ts_sync (i32.const 256) (i32.const 3) (i32.const 1))", -1},
      {"chacha20_xor: key outside memory", "", "(call $chacha20_xor (i32.const 65520) (i32.const 0) (i32.const 0) (i32.const 0) (i32.const 0))", -1},
      {"eval_provider_wasm: broken module", "nope", "(call $eval_provider_wasm (i32.const 256) (i32.const 4) (i32.const 256) (i32.const 1) (i32.const 0) (i32.const 0) (i32.const 4) (i32.const 60))", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [code, written] = run(c.data, c.expr);
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(written.starts_with(c.written)) << written;
  }
}

TEST_F(HostCalls, DecodersAndTheProbeGetNoNetwork) {
  const std::string fetch = "(call $http_fetch (i32.const 256) (i32.const 2) (i32.const 4) (i32.const 60))";
  EXPECT_EQ(run("{}", fetch, true).first, -1);
  EXPECT_EQ(run("{}", "(call $eval_provider_wasm (i32.const 256) (i32.const 2) (i32.const 256) (i32.const 1) (i32.const 0) (i32.const 0) (i32.const 4) (i32.const 60))", true).first, -1);
  // A resolver call has the network: with a request that fails to parse it gets -1 for that reason only,
  // so the probe is the interesting case: its start function records what http_fetch answered.
  const std::string probe = plugin_wat(
      {.imports = std::string(kAllImports),
       .body = R"((data (i32.const 256) "{\"url\":\"https://127.0.0.1/\"}")
                 (global $seen (mut i32) (i32.const 7))
                 (func $start (global.set $seen (call $http_fetch (i32.const 256) (i32.const 27) (i32.const 512) (i32.const 1024))))
                 (start $start))",
       .abi = "(i32.add (i32.const 2) (global.get $seen))"});
  auto loaded = runtime->load_module("probe", bytes_of(probe), sha_of(probe));
  ASSERT_TRUE(loaded) << loaded.error().to_string();  // abi_version = 2 + (-1)
}

// ---- fixture sites ------------------------------------------------------------------------------

class Sites : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device random;
    s_dir = std::filesystem::temp_directory_path() / ("tavro-plugins-pki-" + std::to_string(random()));
    test_net::PkiNames names;
    names.dns = {"site.test", "api.test"};
    s_pki = std::make_unique<test_net::TestPki>(test_net::TestPki::generate(s_dir, names));
  }
  static void TearDownTestSuite() {
    s_pki.reset();
    std::filesystem::remove_all(s_dir);
  }

  void SetUp() override {
    server = std::make_unique<test_net::FixtureServer>(s_pki->leaf(),
                                                       std::vector<test_net::ListenAddress>{{"127.0.0.1", 0}});
    server->route("/watch", test_net::respond(200, R"(<html><body data-token="tok42">
      <a class="nav" href="/home">home</a><a class="stream" href="https://api.test/streams?id=7">watch</a>
      </body></html>)",
                                              {{"Content-Type", "text/html"}}));
    server->route("/streams", [](const FixtureRequest& request) -> FixtureResponse {
      if (request.header("X-Token") != "tok42") return {.status = 403, .body = "no token"};
      return {.status = 200,
              .headers = {{"Content-Type", "application/json"}},
              .body = R"({"data":{"variants":[{"url":"https://cdn.test/1080/index.m3u8","height":1080},
                           {"url":"https://cdn.test/720/index.m3u8","height":720}]}})"};
    });
    server->route("/echo", test_net::echo());
    server->route("/missing", test_net::respond(404, "gone"));
    auto seams = std::make_shared<http::TestSeams>();
    const auto ip = [](std::string_view text) { return http::parse_ip(text).value(); };
    seams->resolver["site.test"] = {ip("2001:2::10")};
    seams->resolver["api.test"] = {ip("2001:2::10")};
    seams->extra_ca_file = s_pki->ca_file().string();
    seams->connect = {{{ip("2001:2::10"), 443}, {ip("127.0.0.1"), server->port(0)}}};
    client->set_test_seams(seams);
    const Bytes resolver = test_plugin("site_resolver");
    ASSERT_TRUE(runtime->load_module("site", resolver, sha_of(resolver)));
  }

  PluginResult<Bytes> invoke(std::string_view fn, std::string_view params, std::string_view cfg,
                             std::shared_ptr<http::RequestBudget> budget = http::RequestBudget::new_(16)) {
    return runtime->invoke_resolver("site", fn, bytes_of(params), bytes_of(cfg), std::move(budget));
  }

  // Sends one request description through http_fetch; the parsed response, or the guest's code.
  std::variant<Json, std::int32_t> fetch(const Json& request, std::string_view cfg = "{}") {
    auto out = invoke("fetch", base::write_json(request), cfg);
    if (!out) {
      EXPECT_EQ(out.error().kind(), PluginError::Kind::GuestError) << out.error().to_string();
      return out.error().guest_code();
    }
    return Json::parse(text_of(*out));
  }
  static std::string body_of(const Json& response) {
    auto body = base::base64_decode(response.at("bodyB64").get<std::string>(), base::kBase64Standard);
    return body ? std::string(body->begin(), body->end()) : "(bad base64)";
  }

  static inline std::filesystem::path s_dir;
  static inline std::unique_ptr<test_net::TestPki> s_pki;
  std::shared_ptr<http::HttpClient> client = http::HttpClient::new_();
  std::shared_ptr<PluginRuntime> runtime = PluginRuntime::new_(client);
  std::unique_ptr<test_net::FixtureServer> server;
};

TEST_F(Sites, ResolverScrapesTheSiteAndReturnsVariants) {
  auto budget = http::RequestBudget::new_(16);
  auto out = invoke("invoke_resolver", "{}", R"({"pageUrl":"https://site.test/watch"})", budget);
  ASSERT_TRUE(out) << out.error().to_string();
  const Json result = Json::parse(text_of(*out));
  EXPECT_EQ(result.at("url"), "https://cdn.test/1080/index.m3u8");
  ASSERT_EQ(result.at("variants").size(), 2u);
  EXPECT_EQ(result["variants"][1]["height"], 720);
  EXPECT_EQ(budget->remaining(), 14u);
  const auto requests = server->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/streams?id=7");
}

TEST_F(Sites, TheSeventeenthFetchOfOneCallFails) {
  auto out = invoke("fetch_many", R"({"n":17})", R"({"pageUrl":"https://site.test/missing"})");
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(text_of(*out), "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,-1]");
  EXPECT_EQ(server->requests().size(), 16u);
  // A new call has a new budget.
  auto again = invoke("fetch_many", R"({"n":1})", R"({"pageUrl":"https://site.test/missing"})");
  EXPECT_EQ(text_of(again.value()), "[1]");
}

TEST_F(Sites, FetchRequestAndResponseShapes) {
  const auto echoed = [&](const Json& request) -> std::string {
    auto r = fetch(request);
    if (!std::holds_alternative<Json>(r)) return fmt::format("code {}", std::get<std::int32_t>(r));
    return body_of(std::get<Json>(r));
  };
  const std::string url = "https://site.test/echo";
  EXPECT_TRUE(echoed({{"url", url}}).starts_with("GET\n"));
  EXPECT_TRUE(echoed({{"url", url}, {"method", "post"}, {"body", "abc"}}).starts_with("POST\n"));
  EXPECT_TRUE(echoed({{"url", url}, {"method", "post"}, {"body", "abc"}}).ends_with("\n\nabc"));
  // The method is upper-cased by the full Unicode mapping: the long s is an S.
  EXPECT_TRUE(echoed({{"url", url}, {"method", "po\u017Ft"}, {"body", "abc"}}).starts_with("POST\n"));
  EXPECT_NE(echoed({{"url", url}, {"headers", {{"X-Num", 5}, {"X-Str", "v"}}}}).find("X-Num: \n"), std::string::npos);
  EXPECT_NE(echoed({{"url", url}, {"headers", Json::array({Json::array({"X-A", "1"})})}}).find("X-A: 1\n"),
            std::string::npos);
  EXPECT_EQ(echoed({{"url", url}, {"headers", Json::array({Json::array({"X-A"})})}}), "code -1");
  EXPECT_EQ(echoed({{"url", url}, {"headers", nullptr}}), "code -1");
  EXPECT_EQ(echoed({{"method", "GET"}}), "code -1");
  EXPECT_EQ(echoed({{"url", 5}}), "code -1");
  // Body: canonical base64, base64 with surplus '=' after a whole group, invalid forms, null with a text body.
  EXPECT_TRUE(echoed({{"url", url}, {"method", "PUT"}, {"bodyB64", "aGk="}}).ends_with("\n\nhi"));
  EXPECT_TRUE(echoed({{"url", url}, {"method", "PUT"}, {"bodyB64", "aGlh=="}}).ends_with("\n\nhia"));
  EXPECT_EQ(echoed({{"url", url}, {"method", "PUT"}, {"bodyB64", "aGk"}}), "code -1");
  EXPECT_EQ(echoed({{"url", url}, {"method", "PUT"}, {"bodyB64", "aGk=="}}), "code -1");
  EXPECT_EQ(echoed({{"url", url}, {"method", "PUT"}, {"bodyB64", 5}}), "code -1");
  EXPECT_TRUE(echoed({{"url", url}, {"method", "PUT"}, {"bodyB64", nullptr}, {"body", "text"}}).ends_with("\n\ntext"));
  // Referer: only with a true forwardReferer; forwardReferer wins over forward_referer even when not boolean.
  EXPECT_NE(echoed({{"url", url}, {"referer", "https://site.test/r"}, {"forward_referer", true}}).find("https://site.test/r"),
            std::string::npos);
  EXPECT_EQ(echoed({{"url", url}, {"referer", "https://site.test/r"}, {"forwardReferer", "yes"}, {"forward_referer", true}})
                .find("https://site.test/r"),
            std::string::npos);
  // Refused by the guard.
  EXPECT_EQ(echoed({{"url", "http://site.test/echo"}}), "code -1");
  EXPECT_EQ(echoed({{"url", "https://127.0.0.1/echo"}}), "code -1");
}

// A fetch may not outlast the guest call that made it: against a site that answers after two
// seconds, a call limited to 200 ms ends at its limit instead of waiting for the answer.
TEST_F(Sites, FetchEndsAtTheGuestCallsTimeLimit) {
  server->route("/slow", [](const FixtureRequest&) -> FixtureResponse {
    return {.status = 200, .body = "late", .delay = std::chrono::milliseconds(2000)};
  });
  auto strict = PluginRuntime::new_with(client, {.call_timeout = std::chrono::milliseconds(200)});
  const Bytes resolver = test_plugin("site_resolver");
  ASSERT_TRUE(strict->load_module("site", resolver, sha_of(resolver)));
  auto out = strict->invoke_resolver("site", "fetch", bytes_of(R"({"url":"https://site.test/slow"})"), bytes_of("{}"),
                                     http::RequestBudget::new_(16));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(), "guest trapped: guest call exceeded its time limit of 200 ms");
}

TEST_F(Sites, ResponseJsonAndItsCapacity) {
  auto raw = invoke("fetch", R"({"url":"https://site.test/missing"})", "{}");
  ASSERT_TRUE(raw) << raw.error().to_string();
  const std::string text = text_of(*raw);
  EXPECT_TRUE(text.starts_with(R"({"bodyB64":"Z29uZQ==","cloudBlocked":false,"cloudSignal":"none","finalUrl":"https://site.test/missing","headers":[)"))
      << text;
  EXPECT_TRUE(text.ends_with(R"(],"status":404})")) << text;

  const std::size_t before = server->requests().size();
  EXPECT_EQ(std::get<std::int32_t>(fetch({{"url", "https://site.test/missing"}}, R"({"cap":10})")), -2);
  EXPECT_EQ(server->requests().size(), before + 1);
}

TEST_F(Sites, DecodersCannotReachAWorkingSite) {
  // The same fetch of a page the fixture serves: a resolver call gets the response, a decoder -1
  // without any request being made.
  const std::string text = host_call_plugin(R"({\"url\":\"https://site.test/watch\"})",
                                            "(call $http_fetch (i32.const 256) (i32.const 33) (i32.const 4096) (i32.const 60000))");
  ASSERT_TRUE(runtime->load_module("both", bytes_of(text), sha_of(text)));
  auto decoded = runtime->decode_playlist("both", {}, {});
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(code_of(*decoded), -1);
  EXPECT_TRUE(server->requests().empty());
  auto resolved = runtime->invoke_resolver("both", "invoke_resolver", {}, {}, http::RequestBudget::new_(16));
  ASSERT_TRUE(resolved) << resolved.error().to_string();
  EXPECT_GT(code_of(*resolved), 0);
  EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(Sites, ProviderModulesRunInTheirOwnSandbox) {
  // Upper-cases ASCII letters of the input into the output.
  const std::string provider = R"((module (memory (export "memory") 1)
      (global $top (mut i32) (i32.const 1024))
      (func (export "alloc") (param $n i32) (result i32) (local $p i32)
        (local.set $p (global.get $top)) (global.set $top (i32.add (local.get $p) (local.get $n))) (local.get $p))
      (func (export "transform") (param $in i32) (param $len i32) (param $out i32) (param $cap i32) (result i32)
        (local $i i32) (local $c i32)
        (if (i32.gt_u (local.get $len) (local.get $cap)) (then (return (i32.const -2))))
        (block $done (loop $next
          (br_if $done (i32.ge_u (local.get $i) (local.get $len)))
          (local.set $c (i32.load8_u (i32.add (local.get $in) (local.get $i))))
          (if (i32.and (i32.ge_u (local.get $c) (i32.const 97)) (i32.le_u (local.get $c) (i32.const 122)))
            (then (local.set $c (i32.sub (local.get $c) (i32.const 32)))))
          (i32.store8 (i32.add (local.get $out) (local.get $i)) (local.get $c))
          (local.set $i (i32.add (local.get $i) (i32.const 1)))
          (br $next)))
        (local.get $len))))";
  auto out = invoke("provider", provider, "hello, provider");
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(text_of(*out), "HELLO, PROVIDER");
  // Output longer than the resolver's buffer (4096): -2.
  EXPECT_EQ(invoke("provider", provider, std::string(5000, 'a')).error().to_string(), "guest error -2");
  // A provider with an import is refused: -1.
  const std::string importing = R"((module (import "tavro_host" "sha256" (func (param i32 i32 i32) (result i32)))))";
  EXPECT_EQ(invoke("provider", importing, "x").error().to_string(), "guest error -1");
}

// eval_provider called directly, with the texts its callers never show the guest.
TEST(Provider, Outcomes) {
  const Engine engine;
  const auto provider = [](std::string_view body) {
    return fmt::format(R"((module (memory (export "memory") 1)
        (func (export "alloc") (param $n i32) (result i32) (if (result i32) (local.get $n) (then (i32.const 1024)) (else (i32.const 0))))
        (func (export "f") (param $in i32) (param $len i32) (param $out i32) (param $cap i32) (result i32) {})))",
                       body);
  };
  const auto run = [&](const std::string& text, std::string_view input, std::uint64_t cap) {
    return eval_provider(engine, bytes_of(text), "f", bytes_of(input), cap);
  };
  const auto message = [](const PluginResult<Bytes>& r) { return r ? "=" + text_of(*r) : r.error().to_string(); };

  // The function sees the capacity cut to 32 MiB.
  const std::string report_cap = provider("(i32.store (local.get $out) (local.get $cap)) (i32.const 4)");
  auto cut = run(report_cap, "", 100'000'000);
  ASSERT_TRUE(cut) << cut.error().to_string();
  std::uint32_t seen = 0;
  std::memcpy(&seen, cut->data(), 4);
  EXPECT_EQ(seen, 33'554'432u);

  EXPECT_EQ(message(run(provider("(local.get $cap)"), "", 8)).size(), 9u);
  EXPECT_EQ(message(run(provider("(i32.add (local.get $cap) (i32.const 1))"), "", 8)), "guest error -2");
  EXPECT_EQ(message(run(provider("(i32.const -7)"), "", 8)), "guest error -7");
  EXPECT_EQ(message(run(provider("(i32.const 0)"), "", 0)), "=");  // alloc(0) answers 0 and is accepted
  EXPECT_EQ(message(run(provider("(i32.const 0)"), "", 0)), "=");
  EXPECT_EQ(message(run(provider("(loop $l (br $l)) (i32.const 0)"), "", 8)), "fuel exhausted");
  EXPECT_EQ(message(eval_provider(engine, bytes_of(provider("(i32.const 0)")), "g", {}, 8)), "missing export: g");
  EXPECT_EQ(message(run(R"((module (import "env" "f" (func)) (memory (export "memory") 1)))", "", 8)),
            "import rejected: provider module imports env::f; the secondary sandbox allows no imports");
  EXPECT_EQ(message(run(R"((module (memory (export "memory") 1) (func (export "f") (param i32 i32 i32 i32) (result i32) i32.const 0)))", "", 8)),
            "missing export: alloc");
  const std::string null_alloc = R"((module (memory (export "memory") 1) (func (export "alloc") (param i32) (result i32) i32.const 0)
      (func (export "f") (param i32 i32 i32 i32) (result i32) i32.const 0)))";
  EXPECT_EQ(message(run(null_alloc, "x", 8)), "guest trapped: provider alloc returned null");
  EXPECT_EQ(message(run(null_alloc, "", 8)), "guest trapped: provider alloc returned null");
  EXPECT_EQ(message(run(null_alloc, "", 0)), "=");
  EXPECT_TRUE(message(run("(module", "", 8)).starts_with("module compile failed: "));
}

}  // namespace
}  // namespace tavro::wasm
