// Domain sync against an in-memory edge server.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include <tavro/ota/sync.hpp>

#include "fake_edge.hpp"
#include "fixture.hpp"
#include "result_text.hpp"

namespace tavro::ota {
namespace {

namespace fs = std::filesystem;

// What the C boundary does to error texts before they reach the application (URLs only here).
std::string redact_urls(std::string_view text) {
  static const std::regex url(R"(https?://[^\s]+)");
  return std::regex_replace(std::string(text), url, "<url>");
}

// Runs sync_domain against an in-memory edge, with a temporary cache folder and built-in
// catalogues at revision 5. A test publishes a signed domain on the edge, syncs, then compares the
// returned text, the cache contents and the request counts. Member order matters: context is built
// from the pinned keys, the temporary folder, the edge and the coordinator, so they must be
// declared before it and outlive it.
class Sync : public ::testing::Test {
 protected:
  testkit::TestKeyring keys;
  PinnedKeys pinned = keys.pinned();
  testkit::TempDir tmp;
  testkit::FakeEdge edge;
  SyncCoordinator coordinator;
  SyncContext context{{tmp / "cache", tmp / "bundled"}, &pinned, edge.fetch(), &coordinator};
  const CatalogueDirs& dirs = context.dirs;

  void SetUp() override {
    testkit::write_domain(dirs.bundled_dir, testkit::vod_fixture(5), keys);
    testkit::write_domain(dirs.bundled_dir, testkit::sports_fixture(5), keys);
  }
  // Folds both outcomes into one string, "ok 6" or the error text, so a test compares a single
  // value. Each call is a complete sync, including those placed after << in an assertion, which
  // run only when that assertion fails.
  std::string sync(std::string_view domain, bool force = false, std::string_view origin = "https://edge.test") {
    auto r = sync_domain(context, origin, domain, force);
    return r ? fmt::format("ok {}", r->manifest_revision) : r.error().to_string();
  }
  std::map<std::string, std::string> cache() { return testkit::snapshot(dirs.cache_dir); }
  std::string cached(std::string_view rel) { return testkit::read_text(dirs.cache_dir / rel); }
};

TEST_F(Sync, FirstSyncWritesArtifactsEnvelopeAndFloor) {
  const testkit::DomainFixture vod = testkit::vod_fixture(6);
  edge.publish(vod, keys);
  EXPECT_EQ(sync("vod"), "ok 6");

  std::map<std::string, std::string> expected{{"vod/manifest.json", vod.envelope(keys)}, {"vod/revision-floor", "6\n"}};
  for (const auto& a : vod.artifacts) expected["vod/" + a.file] = a.bytes;
  EXPECT_EQ(cache(), expected);  // exact envelope bytes, every artifact, the floor, no ".tmp" left over
  // The cached revision 6 is now preferred over the built-in revision 5.
  EXPECT_EQ(load_domain_manifest(dirs, pinned, "vod")->manifest_revision, 6u);
  for (const auto& a : vod.artifacts) EXPECT_EQ(edge.hits(edge.artifact_url("vod", a.file)), 1) << a.file;
}

TEST_F(Sync, ResyncDownloadsNothingAlreadyIntact) {
  const testkit::DomainFixture vod = testkit::vod_fixture(6);
  edge.publish(vod, keys);
  ASSERT_EQ(sync("vod"), "ok 6");
  // With the floor file gone, the cached manifest still supplies 6 as the stored revision. The
  // comparison refuses only lower revisions, so 6 against 6 passes.
  fs::remove(dirs.cache_dir / "vod" / "revision-floor");
  // Equal revision: accepted; artifacts stay, envelope and floor are written again.
  EXPECT_EQ(sync("vod"), "ok 6");
  EXPECT_EQ(edge.hits(edge.manifest_url("vod")), 2);
  for (const auto& a : vod.artifacts) EXPECT_EQ(edge.hits(edge.artifact_url("vod", a.file)), 1) << a.file;
  EXPECT_EQ(cached("vod/revision-floor"), "6\n");

  // A cached artifact with damaged bytes is fetched again and replaced.
  const testkit::Artifact& a = vod.artifacts[0];
  testkit::write_file(dirs.cache_dir / "vod" / a.file, "damaged");
  EXPECT_EQ(sync("vod"), "ok 6");
  EXPECT_EQ(edge.hits(edge.artifact_url("vod", a.file)), 2);
  EXPECT_EQ(cached("vod/" + a.file), a.bytes);
}

TEST_F(Sync, AntiReplayFloorNeverFalls) {
  edge.publish(testkit::vod_fixture(8), keys);
  ASSERT_EQ(sync("vod"), "ok 8");
  const testkit::DomainFixture older = testkit::vod_fixture(7);
  edge.publish(older, keys);
  const auto before = cache();
  EXPECT_EQ(sync("vod"), "anti-replay rejection: incoming revision 7 < stored 8");
  EXPECT_EQ(cache(), before);

  // Forced: the older envelope is stored, the floor keeps the higher revision.
  EXPECT_EQ(sync("vod", true), "ok 7");
  // The manifest and the floor now disagree on purpose: the cache serves revision 7 while the
  // floor stays at 8. The stored revision is the highest of floor 8, cached 7 and built-in 5, so
  // forcing a rollback does not open the way for unforced ones.
  EXPECT_EQ(cached("vod/manifest.json"), older.envelope(keys));
  EXPECT_EQ(cached("vod/revision-floor"), "8\n");
  EXPECT_EQ(stored_revision(dirs, pinned, "vod"), 8u);
  // And unforced it still refuses the older revision afterwards.
  EXPECT_EQ(sync("vod"), "anti-replay rejection: incoming revision 7 < stored 8");
}

TEST_F(Sync, BuiltInRevisionCountsTowardsTheFloor) {
  // Replaces the built-in revision 5 from SetUp. The cache is still empty, so the refusal of 9 can
  // come only from the built-in 10.
  testkit::write_domain(dirs.bundled_dir, testkit::vod_fixture(10), keys);
  edge.publish(testkit::vod_fixture(9), keys);
  EXPECT_EQ(sync("vod"), "anti-replay rejection: incoming revision 9 < stored 10");
  EXPECT_TRUE(cache().empty());
}

TEST_F(Sync, StoredRevisionSources) {
  // Adds one source at a time and expects the maximum: built-in 5, then floor 42, then cached 50.
  // When the cached manifest is spoilt its 50 drops out and the floor's 42 is the highest again.
  EXPECT_EQ(stored_revision(dirs, pinned, "vod"), 5u);
  testkit::write_file(revision_floor_path(dirs.cache_dir, "vod"), "42\n  ");
  EXPECT_EQ(stored_revision(dirs, pinned, "vod"), 42u);
  testkit::write_domain(dirs.cache_dir, testkit::vod_fixture(50), keys);
  EXPECT_EQ(stored_revision(dirs, pinned, "vod"), 50u);
  // A cached manifest that does not verify counts as 0.
  testkit::write_file(dirs.cache_dir / "vod" / "manifest.json", "{}");
  EXPECT_EQ(stored_revision(dirs, pinned, "vod"), 42u);
}

TEST(RevisionFloor, Parsing) {
  // Surrounding whitespace is dropped, including the Unicode no-break and em spaces, and one
  // leading plus is allowed. Anything else malformed gives 0, and so does 2^64, which is neither
  // clamped nor wrapped. The "\xff" "1" literal is split because a hex escape would otherwise take
  // the digit 1 as part of itself.
  const std::pair<std::string_view, std::uint64_t> cases[] = {
      {"42\n", 42}, {" 42 \n\t", 42}, {"+7", 7}, {"\u00a012\u2003", 12}, {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 0}, {"-1", 0}, {"4x", 0}, {"", 0}, {"+", 0}, {"-", 0}, {"1 2", 0}, {"0x10", 0},
      {"\xff" "1", 0}, {"++1", 0},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(parse_revision_floor(text), value) << text;
  EXPECT_EQ(revision_floor_path("/c", "vod"), fs::path("/c/vod/revision-floor"));
}

TEST_F(Sync, BadArtifactRefusedWithNothingWritten) {
  // A first good sync, so the snapshot holds a previous catalogue that must survive.
  edge.publish(testkit::vod_fixture(6), keys);
  ASSERT_EQ(sync("vod"), "ok 6");
  const auto before = cache();

  testkit::DomainFixture next = testkit::vod_fixture(7);
  next.add_resolver("zeta", "video", {"tv"}, true);
  edge.publish(next, keys);
  const testkit::Artifact& fresh = next.artifacts.back();
  // Must follow publish, whose route for this file it replaces. The signed manifest stays valid,
  // so only the digest comparison can notice the altered bytes.
  edge.route(edge.artifact_url("vod", fresh.file), 200, fresh.bytes + "tampered");
  EXPECT_EQ(sync("vod"), "SHA-256 mismatch for " + fresh.file);
  EXPECT_EQ(cache(), before);

  // The right digest but content that is not what the name promises.
  testkit::DomainFixture wrong_id = testkit::vod_fixture(7);
  // The digest matches these bytes, so the digest check passes and the refusal has to come from
  // comparing the id inside the recipe with the resolver id "alpha".
  const testkit::Artifact recipe = testkit::recipe_artifact("someone-else");
  wrong_id.manifest["resolvers"]["alpha"]["file"] = recipe.file;
  wrong_id.manifest["resolvers"]["alpha"]["sha256"] = recipe.sha256;
  // Makes the edge serve the recipe; otherwise the sync would stop at a failed download before
  // reaching the id check.
  wrong_id.artifacts.push_back(recipe);
  edge.publish(wrong_id, keys);
  EXPECT_EQ(sync("vod"), "invalid module bytes: recipe id someone-else != resolver id alpha");
  EXPECT_EQ(cache(), before);
  EXPECT_EQ(load_domain_manifest(dirs, pinned, "vod")->manifest_revision, 6u);
}

TEST_F(Sync, FetchFailures) {
  // Success codes such as 204 and 206 are failures too, as is 304: an empty or partial body must
  // not be taken for a manifest.
  const testkit::DomainFixture vod = testkit::vod_fixture(6);
  edge.publish(vod, keys);
  for (std::uint16_t status : {304, 204, 206, 404, 500}) {
    edge.route(edge.manifest_url("vod"), status, "");
    EXPECT_EQ(sync("vod"), fmt::format("fetch of https://edge.test/vod/manifest.json failed with HTTP {}", status));
  }
  // Restores the manifest route overwritten by the loop, so the next sync gets as far as the
  // artifact.
  edge.publish(vod, keys);
  const std::string artifact = edge.artifact_url("vod", vod.artifacts[0].file);
  edge.route(artifact, 204, "");
  EXPECT_EQ(sync("vod"), fmt::format("fetch of {} failed with HTTP 204", artifact));
  edge.set_unreachable(true);
  EXPECT_EQ(sync("vod"),
            "http error: transport error: Couldn't connect to server (https://edge.test/vod/manifest.json)");
  EXPECT_TRUE(cache().empty());
}

TEST_F(Sync, EnvelopeVerificationAndDomain) {
  edge.route(edge.manifest_url("vod"), 200, "<html>");
  EXPECT_TRUE(sync("vod").starts_with("invalid manifest envelope: origin manifest: ")) << sync("vod");
  testkit::DomainFixture vod = testkit::vod_fixture(6);
  // The payload is well formed but signed with the sports key under the key id "2026-01", which
  // leaves the signature as the reason for refusal.
  edge.route(edge.manifest_url("vod"), 200, testkit::sign_manifest(keys.sports, "2026-01", vod.payload()));
  EXPECT_EQ(sync("vod"), "security rejection: Ed25519 signature verification failed");

  // A sports manifest served for "vod" fails before any artifact is fetched.
  testkit::DomainFixture sports = testkit::sports_fixture(6);
  edge.publish(sports, keys);
  // This envelope carries a valid signature for its own domain, so the signature check alone would
  // accept it. The single extra request counted below is the manifest itself.
  edge.route(edge.manifest_url("vod"), 200, sports.envelope(keys));
  const int hits_before = edge.total_hits();
  EXPECT_EQ(sync("vod"), "invalid manifest: manifest domain sports != requested vod");
  EXPECT_EQ(edge.total_hits(), hits_before + 1);
  EXPECT_TRUE(cache().empty());
}

TEST_F(Sync, OriginAndLabel) {
  edge.publish(testkit::vod_fixture(6), keys);
  // Outer whitespace and trailing slashes are removed before the path is appended; otherwise the
  // URL would contain "//" and miss the edge's route. An origin of " // " has nothing left after
  // the same trimming.
  EXPECT_EQ(sync("vod", false, "  https://edge.test//\n"), "ok 6");
  EXPECT_EQ(sync("vod", false, " // "), "invalid path: empty origin URL");
  EXPECT_EQ(sync("Vod"), "invalid path: unsafe domain Vod");
  EXPECT_EQ(sync("../x"), "invalid path: unsafe domain ../x");
  // Still the one request of the successful sync: a bad origin or domain is refused before
  // fetching.
  EXPECT_EQ(edge.hits(edge.manifest_url("vod")), 1);
}

TEST_F(Sync, ArtifactNamedTwiceIsFetchedOncePerEntry) {
  testkit::DomainFixture vod = testkit::make_domain("vod", 6);
  vod.add_resolver("one", "video", {}, true);
  vod.manifest["resolvers"]["two"] = vod.manifest["resolvers"]["one"];
  edge.publish(vod, keys);
  EXPECT_EQ(sync("vod"), "ok 6");
  // Two downloads of one file: neither entry finds it in the cache, because fetched artifacts are
  // not written until all of them have been checked.
  EXPECT_EQ(edge.hits(edge.artifact_url("vod", vod.artifacts[0].file)), 2);
}

TEST_F(Sync, WriteFailureKeepsThePreviousCatalogue) {
  edge.publish(testkit::vod_fixture(6), keys);
  ASSERT_EQ(sync("vod"), "ok 6");
  testkit::DomainFixture next = testkit::vod_fixture(7);
  // The new decoder is not cached yet, so this sync has to write into the decoders folder that is
  // blocked below.
  next.add_decoder("other");
  edge.publish(next, keys);
  // A file where the artifact's folder would be created makes the write fail.
  fs::remove_all(dirs.cache_dir / "vod" / "decoders");
  testkit::write_file(dirs.cache_dir / "vod" / "decoders", "x");
  EXPECT_TRUE(sync("vod").starts_with("io error: ")) << sync("vod");
  // The old manifest and floor survive because artifacts are written before them. In the other
  // order a failed write would leave a manifest naming a file that is absent.
  EXPECT_EQ(load_domain_manifest(dirs, pinned, "vod")->manifest_revision, 6u);
  EXPECT_EQ(cached("vod/revision-floor"), "6\n");
}

TEST_F(Sync, WriteAtomic) {
  const fs::path target = tmp / "a" / "b" / "file";
  ASSERT_TRUE(write_atomic(target, std::string_view("one")));
  ASSERT_TRUE(write_atomic(target, std::string_view("two")));
  EXPECT_EQ(testkit::read_text(target), "two");
  // Just the target remains, so the temporary file was renamed and not copied. The parent folders
  // did not exist before the first write.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "a" / "b"), fs::directory_iterator()), 1);
  // Renaming over a folder fails; the temporary file is removed.
  fs::create_directories(tmp / "dir" / "sub");
  EXPECT_TRUE(error_text(write_atomic(tmp / "dir", std::string_view("x"))).starts_with("io error: "));
  for (const auto& entry : fs::directory_iterator(tmp.path())) {  // no temporary file left behind
    EXPECT_FALSE(entry.path().string().ends_with(".tmp")) << entry.path();
  }
}

// Two engines on one cache write the same files without knowing of each other: every write must
// succeed and the file must always be one writer's complete bytes.
TEST_F(Sync, WriteAtomicWithTwoWriters) {
  const fs::path target = tmp / "shared" / "manifest.json";
  // The two contents differ in both letter and length, so a mixed file and a truncated one each
  // compare unequal to both.
  const std::string a(64 * 1024, 'a'), b(48 * 1024, 'b');
  std::atomic<int> failures{0};
  auto writer = [&](const std::string& bytes) {
    for (int i = 0; i < 200; ++i) {
      if (!write_atomic(target, std::string_view(bytes))) ++failures;
    }
  };
  // A thread copies its arguments, so cref passes the strings by reference. They stay valid
  // because both threads are joined before the test returns.
  std::thread first(writer, std::cref(a)), second(writer, std::cref(b));
  for (int i = 0; i < 200; ++i) {
    // The first write may not have finished yet. Once the file exists, each replacement is a
    // rename, so the read below always finds a complete file.
    if (!fs::exists(target)) continue;
    const std::string seen = testkit::read_text(target);
    EXPECT_TRUE(seen == a || seen == b) << "a torn file of " << seen.size() << " bytes";
  }
  first.join();
  second.join();
  EXPECT_EQ(failures.load(), 0);
  const std::string last = testkit::read_text(target);
  EXPECT_TRUE(last == a || last == b);
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "shared"), fs::directory_iterator()), 1);
}

TEST_F(Sync, SyncAllResultObjectsRedacted) {
  edge.publish(testkit::vod_fixture(6), keys);
  // Only vod is published, so sports gets a 404. One failing domain becomes its own result object
  // and does not stop the others or fail the whole call.
  const base::Json results = sync_all(context, "https://edge.test/", false, redact_urls);
  EXPECT_EQ(base::write_json(results),
            R"([{"domain":"vod","ok":true,"resolverCount":3,"revision":6},)"
            R"({"domain":"sports","error":"fetch of <url> failed with HTTP 404","ok":false}])");
  edge.set_unreachable(true);
  EXPECT_EQ(base::write_json(sync_all(context, "https://edge.test", true, redact_urls)),
            R"([{"domain":"vod","error":"http error: transport error: Couldn't connect to server (<url>","ok":false},)"
            R"({"domain":"sports","error":"http error: transport error: Couldn't connect to server (<url>","ok":false}])");
  edge.set_unreachable(false);
  edge.publish(testkit::sports_fixture(9), keys);
  EXPECT_EQ(base::write_json(sync_all(context, "https://edge.test", false, redact_urls)),
            R"([{"domain":"vod","ok":true,"resolverCount":3,"revision":6},)"
            R"({"domain":"sports","ok":true,"resolverCount":2,"revision":9}])");
}

TEST_F(Sync, CoordinatorSerialisesOneDomainOnly) {
  edge.publish(testkit::vod_fixture(6), keys);
  edge.publish(testkit::sports_fixture(6), keys);
  std::atomic<bool> released{false};
  std::atomic<bool> fetched_while_locked{false};
  // Copied before context.fetch is replaced, since the wrapper would otherwise call itself without
  // end. The wrapper records any vod request made before release, which requires sync_domain to
  // take the lock before its first fetch.
  FetchFn inner = context.fetch;
  context.fetch = [&](const std::string& url) {
    if (url.find("/vod/") != std::string::npos && !released) fetched_while_locked = true;
    return inner(url);
  };
  {
    auto held = coordinator.lock_domain("vod");
    std::thread vod([&] { EXPECT_EQ(sync("vod"), "ok 6"); });
    // Another domain proceeds while "vod" is held.
    std::thread sports([&] { EXPECT_EQ(sync("sports"), "ok 6"); });
    // Joined while vod is still held: if all domains shared one lock, this join would never
    // return.
    sports.join();
    // Set before unlocking. The other way round, the waiting vod sync could fetch in between and
    // be reported as having ignored the lock.
    released = true;
    held.unlock();
    vod.join();
  }
  EXPECT_FALSE(fetched_while_locked);
}

TEST_F(Sync, ReadersNeverSeeAPartialCatalogue) {
  // Concurrent syncs of alternating revisions while readers load the manifest and its artifacts.
  std::vector<testkit::DomainFixture> versions;
  // Each revision gets a resolver of its own, r6 or r7, whose artifact the other manifest does not
  // name. Publishing both keeps all their artifacts available while the manifest route is switched
  // later.
  for (std::uint64_t rev : {6, 7}) {
    testkit::DomainFixture f = testkit::vod_fixture(rev);
    f.add_resolver(fmt::format("r{}", rev), "video", {"tv"}, true);
    edge.publish(f, keys);
    versions.push_back(std::move(f));
  }
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        // Before the first sync completes this loads the built-in revision 5, so a reader has a
        // valid manifest from the start and any failure counts.
        auto m = load_domain_manifest(dirs, pinned, "vod");
        if (!m) {
          ++failures;
          continue;
        }
        for (const auto& [id, entry] : m->resolvers) {
          // A writer may replace the manifest while this loop runs. The artifacts of the manifest
          // already loaded must remain readable, so a sync may not delete files that only the
          // previous revision names.
          if (!load_resolver_artifact(dirs, "vod", entry)) ++failures;
        }
      }
    });
  }
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    writers.emplace_back([&, i] {
      for (int round = 0; round < 10; ++round) {
        // Neighbouring writers start on different revisions and each alternates: writer 0 goes 6,
        // 7, 6 while writer 1 goes 7, 6, 7. The route is shared, so a sync may receive another
        // writer's envelope, which is equally valid.
        const auto& f = versions[(i + round) % 2];
        edge.route(edge.manifest_url("vod"), 200, f.envelope(keys));
        // Forced, because going from 7 back to 6 would otherwise be refused as a replay and
        // counted as a failure.
        auto r = sync_domain(context, "https://edge.test", "vod", true);
        if (!r) ++failures;
      }
    });
  }
  // Writers finish first and only then are readers told to stop, so reading overlaps all of the
  // writing.
  for (auto& t : writers) t.join();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(failures, 0);
  // Whichever manifest was stored last, the floor holds the highest revision seen.
  EXPECT_EQ(cached("vod/revision-floor"), "7\n");
}

}  // namespace
}  // namespace tavro::ota

namespace tavro::ota {
namespace {

// The real client refuses edge origins that the guard screens out before any connection is made.
TEST(SyncOverHttpClient, GuardRefusalsAreHttpErrors) {
  testkit::TestKeyring keys;
  const PinnedKeys pinned = keys.pinned();
  testkit::TempDir tmp;
  SyncCoordinator coordinator;
  const SyncContext context{{tmp / "cache", tmp / "bundled"}, &pinned,
                            make_http_fetch(http::HttpClient::new_()), &coordinator};
  struct Case {
    std::string_view origin;
    std::string expected;
  };
  // The three rows cover a blocked host name, a loopback address given as an IPv6 literal with a
  // port, and a plain http scheme. The last message contains the full manifest URL, so the guard
  // judges the final URL and not just the origin.
  const Case cases[] = {
      {"https://localhost", "http error: SSRF/security rejection: blocked host: localhost"},
      {"https://[::1]:8443", "http error: SSRF/security rejection: non-public IP address: ::1"},
      {"http://edge.example",
       "http error: SSRF/security rejection: insecure URL scheme: scheme http in http://edge.example/vod/manifest.json; "
       "only https is allowed"},
  };
  for (const Case& c : cases) {
    auto r = sync_domain(context, c.origin, "vod", false);
    EXPECT_EQ(r ? std::string("<ok>") : r.error().to_string(), c.expected);
  }
  EXPECT_TRUE(testkit::snapshot(tmp / "cache").empty());
}

}  // namespace
}  // namespace tavro::ota
