// Catalogue sync as the engine runs it: the guarded client over real name resolution, TLS and
// sockets against a fixture edge server, inside a private network namespace (netns-run.sh maps
// a.tavro.test to 2001:2::a and trusts the test CA).

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>

#include <tavro/http/client.hpp>
#include <tavro/ota/sync.hpp>
#include <tavro/test_net/fixture_server.hpp>

#include "fixture.hpp"

namespace tavro::ota {
namespace {

using test_net::FixtureRequest;
using test_net::FixtureResponse;
using test_net::FixtureServer;

// What the C boundary does to error texts before they reach the application (URLs only here).
std::string redact_urls(std::string_view text) {
  static const std::regex url(R"(https?://[^\s]+)");
  return std::regex_replace(std::string(text), url, "<url>");
}

class EdgeSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* dir = std::getenv("TAVRO_TEST_PKI_DIR");
    ASSERT_NE(dir, nullptr) << "system tests must run through netns-run.sh";
    pki = test_net::TestPki::load(dir);
    server = std::make_unique<FixtureServer>(pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::a", 443}});
    server->route("/*", [this](const FixtureRequest& request) {
      std::lock_guard lock(mutex);
      auto it = files.find(request.path);
      if (it == files.end()) return FixtureResponse{404, {}, "not found"};
      return FixtureResponse{it->second.first, {}, it->second.second};
    });
  }

  void publish(const testkit::DomainFixture& f) {
    std::lock_guard lock(mutex);
    files["/" + f.domain + "/manifest.json"] = {200, f.envelope(keys)};
    for (const auto& a : f.artifacts) files["/" + f.domain + "/" + a.file] = {200, a.bytes};
  }
  void serve(const std::string& path, unsigned status, std::string body) {
    std::lock_guard lock(mutex);
    files[path] = {status, std::move(body)};
  }
  int requests_for(std::string_view path) const {
    int n = 0;
    for (const auto& r : server->requests()) n += r.path == path;
    return n;
  }
  std::string sync_all_text(bool force = false) {
    return base::write_json(sync_all(context, "https://a.tavro.test/", force, redact_urls));
  }

  test_net::TestPki pki;
  std::unique_ptr<FixtureServer> server;
  std::mutex mutex;
  std::map<std::string, std::pair<unsigned, std::string>> files;

  testkit::TestKeyring keys;
  PinnedKeys pinned = keys.pinned();
  testkit::TempDir tmp;
  SyncCoordinator coordinator;
  SyncContext context{{tmp / "cache", tmp / "bundled"}, &pinned, make_http_fetch(http::HttpClient::new_()),
                      &coordinator};
};

TEST_F(EdgeSystem, SyncCycle) {
  const testkit::DomainFixture vod = testkit::vod_fixture(6);
  const testkit::DomainFixture sports = testkit::sports_fixture(3);
  publish(vod);
  publish(sports);

  // First sync: both domains, every artifact fetched once, the envelope stored byte for byte.
  EXPECT_EQ(sync_all_text(), R"([{"domain":"vod","ok":true,"resolverCount":3,"revision":6},)"
                             R"({"domain":"sports","ok":true,"resolverCount":2,"revision":3}])");
  EXPECT_EQ(testkit::read_text(tmp / "cache" / "vod" / "manifest.json"), vod.envelope(keys));
  for (const auto& a : vod.artifacts) EXPECT_EQ(requests_for("/vod/" + a.file), 1) << a.file;

  // Re-sync with everything cached: manifests again, no artifact.
  EXPECT_EQ(sync_all_text(), R"([{"domain":"vod","ok":true,"resolverCount":3,"revision":6},)"
                             R"({"domain":"sports","ok":true,"resolverCount":2,"revision":3}])");
  EXPECT_EQ(requests_for("/vod/manifest.json"), 2);
  for (const auto& a : vod.artifacts) EXPECT_EQ(requests_for("/vod/" + a.file), 1) << a.file;

  // An older revision is refused; forced it is stored while the floor stays.
  publish(testkit::vod_fixture(5));
  EXPECT_EQ(sync_all_text(),
            R"([{"domain":"vod","error":"anti-replay rejection: incoming revision 5 < stored 6","ok":false},)"
            R"({"domain":"sports","ok":true,"resolverCount":2,"revision":3}])");
  EXPECT_EQ(sync_all_text(true), R"([{"domain":"vod","ok":true,"resolverCount":3,"revision":5},)"
                                 R"({"domain":"sports","ok":true,"resolverCount":2,"revision":3}])");
  EXPECT_EQ(testkit::read_text(tmp / "cache" / "vod" / "revision-floor"), "6\n");
  EXPECT_EQ(sync_all_text(),
            R"([{"domain":"vod","error":"anti-replay rejection: incoming revision 5 < stored 6","ok":false},)"
            R"({"domain":"sports","ok":true,"resolverCount":2,"revision":3}])");
}

TEST_F(EdgeSystem, RefusalsLeaveTheCacheUntouched) {
  publish(testkit::vod_fixture(6));
  publish(testkit::sports_fixture(3));
  ASSERT_EQ(sync_all_text(), R"([{"domain":"vod","ok":true,"resolverCount":3,"revision":6},)"
                             R"({"domain":"sports","ok":true,"resolverCount":2,"revision":3}])");
  const auto before = testkit::snapshot(tmp / "cache");

  // A bad artifact: the digest does not match; nothing of the sync is written.
  testkit::DomainFixture next = testkit::vod_fixture(7);
  next.add_resolver("zeta", "video", {"tv"}, true);
  publish(next);
  const testkit::Artifact& fresh = next.artifacts.back();
  serve("/vod/" + fresh.file, 200, "\0asm\1\0\0\0tampered");
  EXPECT_EQ(sync_all_text(), R"([{"domain":"vod","error":"SHA-256 mismatch for )" + fresh.file +
                                 R"(","ok":false},{"domain":"sports","ok":true,"resolverCount":2,"revision":3}])");
  EXPECT_EQ(testkit::snapshot(tmp / "cache"), before);

  // 304 and 204 are failures, not empty successes.
  serve("/vod/manifest.json", 304, "");
  serve("/sports/manifest.json", 204, "");
  EXPECT_EQ(sync_all_text(), R"([{"domain":"vod","error":"fetch of <url> failed with HTTP 304","ok":false},)"
                             R"({"domain":"sports","error":"fetch of <url> failed with HTTP 204","ok":false}])");
  EXPECT_EQ(testkit::snapshot(tmp / "cache"), before);
  EXPECT_EQ(load_domain_manifest(context.dirs, pinned, "vod")->manifest_revision, 6u);
}

TEST_F(EdgeSystem, UnreachableEdge) {
  // nothing.tavro.test resolves to an address nobody listens on.
  const std::string text = base::write_json(sync_all(context, "https://nothing.tavro.test", false, redact_urls));
  const base::Json results = base::Json::parse(text);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& r : results) {
    EXPECT_EQ(r["ok"], false);
    EXPECT_TRUE(r["error"].get<std::string>().starts_with("http error: network error: ")) << r;
  }
}

}  // namespace
}  // namespace tavro::ota
