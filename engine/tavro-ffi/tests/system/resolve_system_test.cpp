// Recipe sources resolved through the C boundary against fixture HTTPS sites inside a private
// network namespace (see tests/net/netns-run.sh): real name resolution, real TLS, the
// engine's own HTTP client. Only the catalogue's signing keys are the test's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine.hpp"
#include "fixture.hpp"
#include "tavro/base/base64.hpp"
#include "tavro/base/json.hpp"
#include "tavro/test_net/fixture_server.hpp"
#include "tavro_ffi.h"
#include "reply.hpp"

using namespace tavro::ota::testkit;
using tavro::base::Json;
namespace test_net = tavro::test_net;

namespace {

// Each test publishes a small signed catalogue of recipe sources in a temporary folder, starts the
// engine on it and resolves one source at a time, so a request passes through the C boundary, the
// recipe's steps and the local HTTPS site. SetUp must register the site's routes and write the
// catalogue before the engine starts. The tests then compare the reply, often as exact text, and
// the site's request log, which shows what the engine really sent. Both pages that hide a stream
// must lead back to this one URL.
constexpr std::string_view kStream = "https://cdn.tavro.test/live/master.m3u8?sig=abc";
constexpr std::string_view kXorKey = "k3y!";

// The recipe's exact serialized bytes are hashed, and the hash is both the file name and the
// manifest's checksum, so the document must not change after this call. The entry copies the name
// and the hash before the artifact is moved into the fixture. The returned reference lets the
// caller add a "config" to the manifest entry, which leaves the recipe's own hash alone.
Json& add_recipe(DomainFixture& fixture, std::string_view id, const Json& document) {
  const std::string bytes = tavro::base::write_json(document);
  Artifact a{.file = "", .sha256 = sha256_hex(bytes), .bytes = bytes};
  a.file = "recipes/" + a.sha256 + ".json";
  Json entry = {{"kind", "video"},         {"runtime", "recipe"},       {"version", "1.0.0"},
                {"displayName", "Recipe"}, {"description", "A recipe"}, {"mediaTypes", {"movie"}},
                {"priority", 1},           {"file", a.file},            {"sha256", a.sha256}};
  fixture.artifacts.push_back(std::move(a));
  return fixture.manifest["resolvers"][std::string(id)] = std::move(entry);
}

// A recipe without defaults leaves the member out altogether rather than carrying a null.
Json recipe(std::string_view id, Json steps, Json output, Json defaults = nullptr) {
  Json doc{{"schemaVersion", 1}, {"id", id}, {"kind", "video"}, {"steps", std::move(steps)}, {"output", std::move(output)}};
  if (!defaults.is_null()) doc["defaults"] = std::move(defaults);
  return doc;
}

// Inverse of the "xor" recipe's last two steps. The key repeats every four bytes: "htt" against
// "k3y" gives 03 47 0d, which Base64 turns into "A0cN", and the fifth byte meets 'k' again. Base64
// also keeps quotes out of the text, so the recipe's pattern can capture up to the closing quote.
std::string xor_obfuscated() {
  std::string bytes(kStream);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ kXorKey[i % kXorKey.size()]);
  return tavro::base::base64_encode(bytes);
}

class ResolveSystem : public testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TAVRO_TEST_PKI_DIR");
    ASSERT_NE(dir, nullptr) << "system tests must run through netns-run.sh";
    m_pki = test_net::TestPki::load(dir);
    m_site = std::make_unique<test_net::FixtureServer>(
        m_pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::a", 443}}, 4);
    const std::string page_b64 = tavro::base::base64_encode(std::string(kStream));
    // The page holds both halves of the next request: the API path in an attribute and the token
    // in a script.
    m_site->route("/watch/42", test_net::respond(200, R"(<html><head><title>Show</title></head><body>)"
                                                      R"(<div id="player" data-api="/api/source?id=42"></div>)"
                                                      R"(<script>var token = "tok-9";</script></body></html>)",
                                                 {{"Content-Type", "text/html"}}));
    m_site->route("/api/source", test_net::respond(200, R"({"data":{"sources":[{"file":")" + page_b64 +
                                                            R"(","label":"hd"}]}})"));
    m_site->route("/embed/xor", test_net::respond(200, "<script>load(\"" + xor_obfuscated() + "\")</script>"));
    m_site->route("/missing", test_net::respond(404, "not here"));
    // The status is 200 on purpose: the failure must come from the challenge title in the body,
    // not from the HTTP code.
    m_site->route("/guarded", test_net::respond(200, "<html><title>Just a moment...</title></html>"));
    m_site->route("/item", test_net::respond(200, "ok"));
    m_site->route("/echo", test_net::echo());

    DomainFixture vod = make_domain("vod", 3);
    // Steps without "into" leave their result under a name of their own: HtmlSelect fills items,
    // JsonPath json and Base64Decode decoded. The second fetch thus becomes
    // /api/source?id=42&t=tok-9, and both relative URLs are completed from baseUrl. That base has
    // no trailing slash, so the output's Referer adds one.
    add_recipe(vod, "html-json",
               recipe("html-json",
                      {{{"op", "Fetch"}, {"url", "/watch/{{params.id}}"}, {"into", "page"}},
                       {{"op", "HtmlSelect"}, {"input", "page"}, {"selector", "#player"}, {"attr", "data-api"}},
                       {{"op", "Regex"}, {"input", "page"}, {"pattern", R"re(token = "([^"]+)")re"}, {"into", "token"}},
                       {{"op", "Fetch"}, {"url", "{{items.0}}&t={{token}}"}, {"into", "api"}},
                       {{"op", "JsonPath"}, {"input", "api"}, {"path", "data.sources.0.file"}},
                       {{"op", "Base64Decode"}, {"input", "json"}}},
                      {{"url", "{{decoded}}"},
                       {"headers", {{"Referer", "{{defaults.baseUrl}}/"}, {"X-Token", "{{token}}"}}}},
                      {{"baseUrl", "https://a.tavro.test"}, {"headers", {{"Referer", "https://a.tavro.test/"}}}}));
    // The key is not in the recipe but in the manifest entry's config, which the steps read as
    // cfg. The Regex step names no input and works on the page just fetched; its capture is then
    // read as match.
    add_recipe(vod, "xor",
               recipe("xor",
                      {{{"op", "Fetch"}, {"url", "https://a.tavro.test/embed/xor"}},
                       {{"op", "Regex"}, {"pattern", R"re(load\("([^"]+)"\))re"}},
                       {{"op", "Base64Decode"}, {"input", "match"}},
                       {{"op", "Xor"}, {"input", "decoded"}, {"key", "{{cfg.key}}"}}},
                      {{"url", "{{decoded}}"}}))["config"] = Json{{"key", kXorKey}};
    add_recipe(vod, "missing",
               recipe("missing", {{{"op", "Fetch"}, {"url", "https://a.tavro.test/missing"}}}, {{"url", "x"}}));
    add_recipe(vod, "guarded",
               recipe("guarded", {{{"op", "Fetch"}, {"url", "https://a.tavro.test/guarded"}}}, {{"url", "x"}}));
    // One fetch for each element of params.items, so the caller's list length sets how many
    // requests a single resolve attempts.
    add_recipe(vod, "budget",
               recipe("budget",
                      {{{"op", "ForEach"},
                        {"input", "params.items"},
                        {"as", "n"},
                        {"steps", {{{"op", "Fetch"}, {"url", "https://a.tavro.test/item?n={{n}}"}}}}}},
                      {{"url", "x"}}));
    // The same marker sits in the query and in a header, so one search of the reply covers both
    // places it could leak from.
    add_recipe(vod, "insecure",
               recipe("insecure",
                      {{{"op", "Fetch"},
                        {"url", "http://a.tavro.test/echo?token=s3cret"},
                        {"headers", {{"Authorization", "Bearer s3cret"}}}}},
                      {{"url", "x"}}));
    // Headers come from two places, the step and the defaults, and the default one is a template
    // filled from config. The method is written in lower case to show that it goes out as POST.
    add_recipe(vod, "headers",
               recipe("headers",
                      {{{"op", "Fetch"},
                        {"url", "/echo"},
                        {"method", "post"},
                        {"body", "q={{params.q}}"},
                        {"headers", {{"User-Agent", "Recipe/1"}, {"x-step", "s"}}}}},
                      {{"url", "https://cdn.tavro.test/{{params.q}}.m3u8"}},
                      {{"baseUrl", "https://a.tavro.test/"}, {"headers", {{"X-Default", "{{cfg.d}}"}}}}))["config"] =
        Json{{"d", "dv"}};
    // The manifest has to be complete here: entries or configs added to the fixture afterwards
    // would not be in the files the engine reads.
    write_domain(m_dir / "bundled", vod, m_keys);
    write_domain(m_dir / "bundled", make_domain("sports", 3), m_keys);
    std::filesystem::create_directories(m_dir / "cache");
    const Json init{{"cacheDir", (m_dir / "cache").string()}, {"bundledDir", (m_dir / "bundled").string()}};
    // The key callback captures this fixture, so the engine must be shut down before the fixture
    // is destroyed.
    ASSERT_EQ(tavro::ffi::engine_init_with_keys(tavro::base::write_json(init).c_str(), [this] { return m_keys.pinned(); }),
              0);
  }
  // GoogleTest runs this even when an assertion in SetUp failed, and before the members are
  // destroyed.
  void TearDown() override { tavro_engine_shutdown(); }

  // Returns the reply unparsed so that tests can compare its exact text, key order included.
  static std::string resolve(const Json& request) {
    return take(tavro_engine_resolve_source(tavro::base::write_json(request).c_str()));
  }
  // Compares the path without its query, so /item?n=0 and /item?n=1 both count as /item. The log
  // covers the whole test, so counts add up over several resolves.
  std::size_t requests_to(std::string_view path) const {
    std::size_t n = 0;
    for (const auto& r : m_site->requests()) n += r.path == path;
    return n;
  }

  test_net::TestPki m_pki;
  std::unique_ptr<test_net::FixtureServer> m_site;
  TempDir m_dir;
  TestKeyring m_keys;
};

}  // namespace

// No decoder is needed, so there is no proxy session: sessionId is null and url equals
// upstreamUrl.
TEST_F(ResolveSystem, HtmlJsonAndBase64PagesGiveTheStreamAndHeaders) {
  EXPECT_EQ(resolve({{"sourceId", "html-json"}, {"params", {{"id", "42"}}}}),
            R"({"headers":{"Referer":"https://a.tavro.test/","X-Token":"tok-9"},"ok":true,"sessionId":null,)"
            R"("sourceId":"html-json","upstreamUrl":")" +
                std::string(kStream) + R"(","url":")" + std::string(kStream) + R"("})");
  const auto requests = m_site->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/watch/42");
  EXPECT_EQ(requests[1].target, "/api/source?id=42&t=tok-9");
  // Neither fetch step sets a Referer; it comes from the recipe's default headers and must be on
  // both requests.
  for (const auto& r : requests) EXPECT_EQ(r.header("Referer"), "https://a.tavro.test/");
}

TEST_F(ResolveSystem, XorObfuscatedPage) {
  const Json reply = tavro::base::parse_json(resolve({{"sourceId", "xor"}})).value();
  EXPECT_EQ(reply["url"], kStream) << reply.dump();
  // An output without headers gives an empty object, not null or a missing key.
  EXPECT_EQ(reply["headers"], Json::object());
}

TEST_F(ResolveSystem, RequestCarriesMethodBodyAndMergedHeaders) {
  // The space in "a b" shows that templates insert the value as it is, without percent-encoding,
  // in the output URL and in the body alike.
  const Json reply = tavro::base::parse_json(resolve({{"sourceId", "headers"}, {"params", {{"q", "a b"}}}})).value();
  EXPECT_EQ(reply["url"], "https://cdn.tavro.test/a b.m3u8") << reply.dump();
  ASSERT_EQ(requests_to("/echo"), 1u);
  // The count asserted above guarantees that the log is not empty, and the entry is copied because
  // the list may be a temporary.
  const auto r = m_site->requests().back();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.body, "q=a b");
  EXPECT_EQ(r.header("User-Agent"), "Recipe/1");
  EXPECT_EQ(r.header("X-Default"), "dv");
  EXPECT_EQ(r.header("x-step"), "s");
}

TEST_F(ResolveSystem, FailuresGiveTheirTextsRedacted) {
  EXPECT_EQ(resolve({{"sourceId", "missing"}}), R"({"error":"fetch failed with HTTP 404","ok":false})");
  EXPECT_EQ(resolve({{"sourceId", "guarded"}}), R"({"error":"fetch blocked by Cloudflare","ok":false})");
  // The refused URL and the credential never reach the reply.
  const std::string insecure = resolve({{"sourceId", "insecure"}});
  // The message keeps the reason and the scheme but puts <url> where the address was.
  EXPECT_EQ(insecure,
            R"({"error":"http error: SSRF/security rejection: insecure URL scheme: scheme http in <url> only https is allowed","ok":false})");
  EXPECT_EQ(insecure.find("s3cret"), std::string::npos);
  EXPECT_EQ(requests_to("/echo"), 0u);
}

// Items 0 to 16 make seventeen fetches: sixteen reach the site, and the last is refused inside the
// engine and fails the whole resolve.
TEST_F(ResolveSystem, SeventeenthFetchOfOneCallExhaustsTheBudget) {
  Json items = Json::array();
  for (int i = 0; i < 17; ++i) items.push_back(i);
  EXPECT_EQ(resolve({{"sourceId", "budget"}, {"params", {{"items", items}}}}),
            R"({"error":"http error: request budget exhausted","ok":false})");
  EXPECT_EQ(requests_to("/item"), 16u);
  // The budget belongs to one call: the next call starts afresh.
  items.erase(16);
  // With index 16 erased, sixteen items remain and just fit the budget. The site's count goes from
  // 16 to 32, and the recipe reaches its output, the literal "x".
  EXPECT_EQ(resolve({{"sourceId", "budget"}, {"params", {{"items", items}}}}),
            R"({"headers":{},"ok":true,"sessionId":null,"sourceId":"budget","upstreamUrl":"x","url":"x"})");
  EXPECT_EQ(requests_to("/item"), 32u);
}
