// WebAssembly sources through the C boundary against fixture HTTPS sites inside a private network
// namespace (see tests/net/netns-run.sh): the compiled test resolver scrapes the site
// through the host imports with the engine's own HTTP client; only the catalogue's keys are the test's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine.hpp"
#include "fixture.hpp"
#include "tavro/base/json.hpp"
#include "tavro/ota/catalogue.hpp"
#include "tavro/proxy/proxy.hpp"
#include "tavro/test_net/fixture_server.hpp"
#include "tavro_ffi.h"
#include "reply.hpp"

using namespace tavro::ota::testkit;
using tavro::base::Json;
namespace test_net = tavro::test_net;

namespace {

// Compiled WebAssembly plugins are read from disk, published in a temporary signed catalogue and
// run by the engine against a local HTTPS site. SetUp builds the routes, then the catalogue, then
// starts the engine, and that order matters because the engine is given finished folders. The
// tests call the C exports with JSON and check the replies together with the number of requests
// the site received. The last one also looks into the engine's proxy state to see that a stream
// needing a decoder got a session bound to it.
std::string plugin_bytes(std::string_view name) {
  std::ifstream in(std::string(TAVRO_TEST_PLUGIN_DIR) + "/" + std::string(name) + ".wasm", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The hash is taken before the bytes are moved: members in a braced initializer are evaluated in
// order, so sha256 must stay ahead of bytes. The file is named after its hash inside the given
// folder.
Artifact artifact(std::string_view folder, std::string bytes) {
  Artifact a{.file = "", .sha256 = sha256_hex(bytes), .bytes = std::move(bytes)};
  a.file = std::string(folder) + "/" + a.sha256 + ".wasm";
  return a;
}

// The artifact is copied, not moved, because several sources share one module and differ only in
// their config. The returned reference is for fields that just some sources have, such as
// requiredDecoder.
Json& add_wasm_source(DomainFixture& fixture, std::string_view id, const Artifact& a, Json config) {
  fixture.artifacts.push_back(a);
  Json entry = {{"kind", "video"},       {"runtime", "wasm"},         {"version", "1.0.0"},
                {"displayName", "Wasm"}, {"description", "A plugin"}, {"mediaTypes", {"movie"}},
                {"priority", 1},         {"file", a.file},            {"sha256", a.sha256},
                {"config", std::move(config)}};
  return fixture.manifest["resolvers"][std::string(id)] = std::move(entry);
}

class WasmSystem : public testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TAVRO_TEST_PKI_DIR");
    ASSERT_NE(dir, nullptr) << "system tests must run through netns-run.sh";
    m_pki = test_net::TestPki::load(dir);
    m_site = std::make_unique<test_net::FixtureServer>(
        m_pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::a", 443}}, 4);
    m_site->route("/watch", test_net::respond(200, R"(<html><body data-token="t0k">
        <a class="stream" href="https://a.tavro.test/streams?id=3">play</a></body></html>)"));
    // The token is only found in the /watch page, so a 200 here proves that the guest read the
    // page and sent the token back as a header. The 1080 variant is listed first, and the resolve
    // tests rely on that order.
    m_site->route("/streams", [](const test_net::FixtureRequest& r) -> test_net::FixtureResponse {
      if (r.header("X-Token") != "t0k") return {.status = 403, .body = "{}"};
      return {.status = 200,
              .body = R"({"data":{"variants":[{"url":"https://cdn.tavro.test/1080.m3u8","height":1080},)"
                      R"({"url":"https://cdn.tavro.test/480.m3u8","height":480}]}})"};
    });

    const Artifact resolver = artifact("modules", plugin_bytes("site_resolver"));
    // A plugin file that cannot be opened reads as an empty string; this stops the set-up before
    // such a module goes into the catalogue.
    ASSERT_GT(resolver.bytes.size(), 8u);
    DomainFixture vod = make_domain("vod", 3);
    add_wasm_source(vod, "site", resolver, {{"pageUrl", "https://a.tavro.test/watch"}});
    // Same module and page as "site"; only the required decoder differs, and that alone turns the
    // direct URL into a proxy session.
    add_wasm_source(vod, "site-decoded", resolver, {{"pageUrl", "https://a.tavro.test/watch"}})["requiredDecoder"] =
        "aes";
    // No route is set for /gone, so the site answers 404.
    add_wasm_source(vod, "site-gone", resolver, {{"pageUrl", "https://a.tavro.test/gone"}});
    const Artifact decoder = artifact("decoders", plugin_bytes("aes_decoder"));
    vod.artifacts.push_back(decoder);
    vod.manifest["decoders"]["aes"] = {{"version", "1.0.0"}, {"file", decoder.file}, {"sha256", decoder.sha256}};
    // A source of another runtime, there to be refused by the generic invoke.
    vod.add_resolver("recipe-source", "video", {"movie"});
    write_domain(m_dir / "bundled", vod, m_keys);
    write_domain(m_dir / "bundled", make_domain("sports", 3), m_keys);
    std::filesystem::create_directories(m_dir / "cache");
    {
      // Loads the manifest directly before the engine does, so a broken catalogue fails with the
      // loader's own error text instead of a bare non-zero code from the engine's start.
      auto m = tavro::ota::load_domain_manifest({m_dir / "cache", m_dir / "bundled"}, m_keys.pinned(), "vod");
      ASSERT_TRUE(m) << m.error().to_string();
    }
    const Json init{{"cacheDir", (m_dir / "cache").string()}, {"bundledDir", (m_dir / "bundled").string()}};
    // The callback reads m_keys through this fixture, so the keys must stay alive until the engine
    // is shut down in TearDown.
    ASSERT_EQ(tavro::ffi::engine_init_with_keys(tavro::base::write_json(init).c_str(), [this] { return m_keys.pinned(); }),
              0);
  }
  void TearDown() override { tavro_engine_shutdown(); }

  // Takes any export that maps a JSON string to a JSON string. The temporary request text lives
  // until the end of the full expression, so the pointer stays valid for the whole call.
  static Json call(char* (*fn)(const char*), const Json& request) {
    return tavro::base::parse_json(take(fn(tavro::base::write_json(request).c_str()))).value();
  }

  test_net::TestPki m_pki;
  std::unique_ptr<test_net::FixtureServer> m_site;
  TempDir m_dir;
  TestKeyring m_keys;
};

}  // namespace

TEST_F(WasmSystem, InvokeReturnsTheFixtureVariants) {
  const Json reply = call(tavro_engine_invoke_resolver, {{"sourceId", "site"}, {"params", {{"mode", "variants"}}}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const Json& variants = reply["result"]["variants"];
  ASSERT_EQ(variants.size(), 2u);
  // Compared as parsed JSON, so the order of the keys does not matter.
  EXPECT_EQ(variants[0], (Json{{"height", 1080}, {"url", "https://cdn.tavro.test/1080.m3u8"}}));
  EXPECT_EQ(variants[1]["url"], "https://cdn.tavro.test/480.m3u8");
  // One request for the page and one for the stream list; a retry or a repeated fetch would show
  // here.
  EXPECT_EQ(m_site->requests().size(), 2u);
}

TEST_F(WasmSystem, EachInvokeHasABudgetOfSixteenRequests) {
  const Json reply =
      call(tavro_engine_invoke_resolver, {{"sourceId", "site"}, {"params", {{"mode", "burst"}, {"n", 17}}}});
  // Running out of budget does not abort the guest: the seventeenth request returns -1 to it, and
  // it still delivers its list of results.
  EXPECT_EQ(reply["result"], Json::parse("[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,-1]")) << reply.dump();
  EXPECT_EQ(m_site->requests().size(), 16u);
  // A single request succeeds again, so the used-up budget did not carry over to the next call.
  const Json again =
      call(tavro_engine_invoke_resolver, {{"sourceId", "site"}, {"params", {{"mode", "burst"}, {"n", 1}}}});
  EXPECT_EQ(again["result"], Json::parse("[1]")) << again.dump();
}

// The request has no "params" at all, which is accepted, and the first variant in the site's list
// becomes the stream. Without a required decoder the URL is handed out directly.
TEST_F(WasmSystem, ResolveReturnsTheFirstStream) {
  EXPECT_EQ(take(tavro_engine_resolve_source(R"({"sourceId":"site"})")),
            R"({"headers":{},"ok":true,"sessionId":null,"sourceId":"site",)"
            R"("upstreamUrl":"https://cdn.tavro.test/1080.m3u8","url":"https://cdn.tavro.test/1080.m3u8"})");
}

TEST_F(WasmSystem, FailuresCarryTheirTexts) {
  // The raw string needs the delimiter x because the message itself contains a parenthesis
  // followed by a quote, which would end a plain one.
  EXPECT_EQ(take(tavro_engine_invoke_resolver(R"({"sourceId":"recipe-source"})")),
            R"x({"error":"generic invoke not supported for runtime \"recipe\" (source \"recipe-source\")","ok":false})x");
  // An array is refused even when empty; leaving "params" out is fine, as the calls around this
  // one do.
  EXPECT_EQ(take(tavro_engine_invoke_resolver(R"({"sourceId":"site","params":[]})")),
            R"({"error":"\"params\" must be an object","ok":false})");
  EXPECT_EQ(take(tavro_engine_invoke_resolver(R"({"sourceId":"absent"})")),
            R"({"error":"unknown source \"absent\"","ok":false})");
  // A 404 reaches the guest as a response; its page has no stream link, and the guest gives up
  // with its own code.
  EXPECT_EQ(take(tavro_engine_invoke_resolver(R"({"sourceId":"site-gone"})")),
            R"({"error":"guest error -23","ok":false})");
}

TEST_F(WasmSystem, ADecoderStreamRegistersItsDecoder) {
  // The decoder is loaded and registered with the proxy, and the stream is handed out as a proxy
  // session that runs it.
  const Json reply = call(tavro_engine_resolve_source, {{"sourceId", "site-decoded"}});
  ASSERT_EQ(reply["ok"], true) << reply.dump();
  const std::string session_id = reply["sessionId"];
  // The port is read from the running proxy instead of being fixed. The local path ends in
  // master.m3u8 whatever the upstream file is called, here 1080.m3u8.
  EXPECT_EQ(reply["url"], "http://127.0.0.1:" + std::to_string(tavro::proxy::proxy_stats(*tavro::ffi::take_engine()->proxy.shared).port) +
                              "/s/" + session_id + "/master.m3u8");
  EXPECT_EQ(reply["upstreamUrl"], "https://cdn.tavro.test/1080.m3u8");
  const auto engine = tavro::ffi::take_engine();
  ASSERT_TRUE(engine && engine->proxy.shared);
  // The session is looked up in the proxy's own state, so the decoder binding is checked without
  // playing or fetching the stream.
  const auto session = tavro::proxy::lookup_session(*engine->proxy.shared, session_id);
  ASSERT_TRUE(session);
  EXPECT_EQ((*session)->decoder_id, "aes");
  EXPECT_EQ(tavro::proxy::find_decoder(*engine->proxy.shared, "aes"), 7u);
}
