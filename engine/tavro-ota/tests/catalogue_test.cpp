// Loading manifests and artifacts from the cache and built-in folders, and the source listing.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>

#include <tavro/ota/catalogue.hpp>

#include "fixture.hpp"
#include "result_text.hpp"

namespace tavro::ota {
namespace {

namespace fs = std::filesystem;

// Runs a catalogue call that may wrongly block on the FIFO at `fifo`; when it has not finished in
// a few seconds, a writer is opened on the FIFO to release it, so a regression fails instead of
// hanging the suite.
template <class F>
auto finishes_or_unblocks(const std::filesystem::path& fifo, F call) {
  // The explicit async policy starts a separate thread; a deferred call would run only inside
  // `get()` and could not be timed.
  auto result = std::async(std::launch::async, call);
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "catalogue call blocked on " << fifo;
    // A non-blocking open for writing succeeds only if a reader has the FIFO open or is waiting to
    // open it, so the test thread cannot hang here itself. Opening it releases a reader stuck in
    // `open`, and closing it then gives that reader end of file.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return result.get();
}

// Each test starts with an empty cache and two signed built-in domains, vod at revision 10 and
// sports at 3. Member order matters: `pinned` is made from `keys` and `dirs` from `tmp`, so those
// must be declared first.
class Catalogue : public ::testing::Test {
 protected:
  testkit::TestKeyring keys;
  PinnedKeys pinned = keys.pinned();
  testkit::TempDir tmp;
  CatalogueDirs dirs{tmp / "cache", tmp / "bundled"};
  testkit::DomainFixture vod = testkit::vod_fixture(10);
  testkit::DomainFixture sports = testkit::sports_fixture(3);

  void SetUp() override {
    testkit::write_domain(dirs.bundled_dir, vod, keys);
    testkit::write_domain(dirs.bundled_dir, sports, keys);
  }
  // On failure it records the error and returns 0, so the caller's comparison with a real revision
  // fails too instead of dereferencing an empty result.
  std::uint64_t loaded_revision(std::string_view domain) {
    auto m = load_domain_manifest(dirs, pinned, domain);
    EXPECT_TRUE(m) << m.error().to_string();
    return m ? m->manifest_revision : 0;
  }
  fs::path path(const fs::path& base, std::string_view domain, std::string_view rel) { return base / domain / rel; }
};

TEST_F(Catalogue, EmptyCacheUsesBuiltIn) {
  EXPECT_EQ(loaded_revision("vod"), 10u);
  auto cached = load_cached_manifest(dirs, pinned, "vod");
  ASSERT_TRUE(cached);
  // The outer result succeeds and the inner optional is empty: no cached manifest is an ordinary
  // state, not an error.
  EXPECT_FALSE(*cached);
}

// Revision 4 in the cache beats 10 in the built-in folder. Loading does not compare revisions;
// only sync refuses to go backwards.
TEST_F(Catalogue, VerifiableCacheWinsEvenWithLowerRevision) {
  testkit::write_domain(dirs.cache_dir, testkit::vod_fixture(4), keys);
  EXPECT_EQ(loaded_revision("vod"), 4u);
}

// The good cached envelope has revision 20 and the built-in one 10, so reading 10 from the changed
// or shortened copies shows that the cache was passed over.
TEST_F(Catalogue, DamagedCacheFallsBackSilently) {
  const std::string good = testkit::vod_fixture(20).envelope(keys);
  const fs::path cached = path(dirs.cache_dir, "vod", "manifest.json");
  std::vector<std::string> damaged;
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x01;
  damaged.push_back(flipped);                                   // one byte changed
  damaged.push_back(good.substr(0, good.size() / 2));           // truncated
  damaged.push_back("");                                        // empty
  damaged.push_back(testkit::sign_manifest(keys.sports, "2026-01", vod.payload()));  // wrong key
  for (const std::string& bytes : damaged) {
    testkit::write_file(cached, bytes);
    EXPECT_EQ(loaded_revision("vod"), 10u);
  }
}

// A catalogue file that is there but cannot be read is an error in either folder: it says nothing
// about the catalogue, so it must neither look absent nor fall back to an older copy. A FIFO must
// not block the reader.
TEST_F(Catalogue, UnreadableFilesAreErrorsNotAbsence) {
  const struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* text;
  } cases[] = {
      {"folder", [](const fs::path& p) { fs::create_directories(p); }, "io error: Is a directory"},
      {"symlink loop", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
       "io error: Too many levels of symbolic links"},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "io error: not a regular file"},
  };
  for (const Case& c : cases) {
    for (const fs::path* base : {&dirs.cache_dir, &dirs.bundled_dir}) {
      SCOPED_TRACE(fmt::format("{} in {}", c.name, base->filename().string()));
      const fs::path manifest = path(*base, "vod", "manifest.json");
      // In the built-in round this removes the valid manifest written by `SetUp`; in the cache
      // round there is normally nothing to remove.
      fs::remove_all(manifest);
      fs::create_directories(manifest.parent_path());
      c.make(manifest);
      EXPECT_EQ(error_text(finishes_or_unblocks(manifest, [&] { return load_domain_manifest(dirs, pinned, "vod"); })),
                c.text);
      fs::remove_all(manifest);
      // Puts the built-in manifest back for the next round. The cache rounds need it: only with a
      // good copy to fall back on does the error prove that no fallback took place.
      testkit::write_domain(dirs.bundled_dir, vod, keys);
    }
  }
  // Artifacts follow the same rule.
  const testkit::Artifact& a = vod.artifacts[0];
  // The built-in folder still holds a good copy of this artifact, so the expected error also shows
  // that the loader did not move on to it.
  const fs::path artifact = path(dirs.cache_dir, "vod", a.file);
  fs::create_directories(artifact.parent_path());
  ASSERT_EQ(::mkfifo(artifact.c_str(), 0600), 0);
  EXPECT_EQ(error_text(finishes_or_unblocks(artifact, [&] { return load_artifact(dirs, "vod", a.file, a.sha256); })),
            "io error: not a regular file");
}

TEST_F(Catalogue, BuiltInErrorsAreTheResult) {
  // With both folders lacking a manifest, the result is an error of its own rather than an empty
  // value, unlike `load_cached_manifest`.
  fs::remove_all(dirs.bundled_dir);
  EXPECT_EQ(error_text(load_domain_manifest(dirs, pinned, "vod")),
            "invalid manifest: no verifiable manifest for domain vod in cache or bundled dir");
  testkit::write_file(path(dirs.bundled_dir, "vod", "manifest.json"), "not json");
  EXPECT_TRUE(error_text(load_domain_manifest(dirs, pinned, "vod"))
                  .starts_with("invalid manifest envelope: bundled manifest: "));
  // A damaged cache in front of a broken built-in copy: the built-in error is reported.
  testkit::write_file(path(dirs.cache_dir, "vod", "manifest.json"), "{");
  EXPECT_TRUE(error_text(load_domain_manifest(dirs, pinned, "vod"))
                  .starts_with("invalid manifest envelope: bundled manifest: "));
  // The cache's own reader prefix.
  EXPECT_TRUE(error_text(load_cached_manifest(dirs, pinned, "vod")).starts_with("invalid manifest envelope: cached manifest: "));
  // Signed but invalid content.
  base::Json bad = vod.manifest;
  // The changed manifest is signed again with the main key, so it passes the signature check and
  // fails on the first rule of `validate_manifest`. The damaged cache file from above is still in
  // place and does not affect the message.
  bad["schemaVersion"] = 3;
  testkit::write_file(path(dirs.bundled_dir, "vod", "manifest.json"),
                      testkit::sign_manifest(keys.main, "2026-01", base::write_json(bad)));
  EXPECT_EQ(error_text(load_domain_manifest(dirs, pinned, "vod")), "invalid manifest: schemaVersion 3 != 2");
}

TEST_F(Catalogue, UnsafeLabelBeforeAnyFile) {
  // Covers an upper-case letter, a parent reference, a slash, a dot and the empty label. Both
  // loaders must return the error of `validate_domain_label` unchanged.
  for (std::string_view label : {"Vod", "..", "a/b", "v.d", ""}) {
    EXPECT_EQ(error_text(load_domain_manifest(dirs, pinned, label)), fmt::format("invalid path: unsafe domain {}", label));
    EXPECT_EQ(error_text(load_cached_manifest(dirs, pinned, label)), fmt::format("invalid path: unsafe domain {}", label));
  }
}

TEST_F(Catalogue, ManifestDomainIsNotComparedWhenLoading) {
  // The sports manifest placed under "vod" loads: only sync ties a manifest to its domain.
  testkit::write_domain(dirs.cache_dir, sports, keys);
  // The fixture writes into a folder named after its own domain, so the renamed folder holds a
  // validly signed manifest under the wrong name.
  fs::rename(dirs.cache_dir / "sports", dirs.cache_dir / "vod");
  auto m = load_domain_manifest(dirs, pinned, "vod");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->domain, "sports");
}

// Adds helpers for loading artifacts. The built-in folder has good copies from `SetUp`, so each
// test only has to place or damage what it is about.
class Artifacts : public Catalogue {
 protected:
  const testkit::Artifact& recipe() { return vod.artifacts[1]; }  // resolver "alpha"
  const ResolverEntry entry_of(std::string_view id) {
    return load_domain_manifest(dirs, pinned, "vod")->resolvers.at(std::string(id));
  }
  // Folds success and failure into one string, so a single comparison covers either the exact
  // bytes or the exact error text.
  std::string load(const testkit::Artifact& a) {
    auto bytes = load_artifact(dirs, "vod", a.file, a.sha256);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "error: " + bytes.error().to_string();
  }
};

// Walks one artifact through the combinations of good and damaged copies in order; each step
// builds on the files left by the one before.
TEST_F(Artifacts, CacheFirstThenBuiltInVerifiedEveryTime) {
  const testkit::Artifact& a = recipe();
  EXPECT_EQ(load(a), a.bytes);
  auto via_entry = load_resolver_artifact(dirs, "vod", entry_of("alpha"));
  ASSERT_TRUE(via_entry);
  const auto decoder = load_domain_manifest(dirs, pinned, "vod")->decoders.at("hls-aes");
  EXPECT_TRUE(load_decoder_artifact(dirs, "vod", decoder));

  // A good cache copy is used; the built-in one may then be anything.
  testkit::write_file(path(dirs.cache_dir, "vod", a.file), a.bytes);
  testkit::write_file(path(dirs.bundled_dir, "vod", a.file), "garbage");
  // The built-in copy is garbage at this point, so getting the right bytes proves they came from
  // the cache.
  EXPECT_EQ(load(a), a.bytes);

  // Damaged cache copy and damaged built-in copy: a mismatch, on every call.
  testkit::write_file(path(dirs.cache_dir, "vod", a.file), a.bytes + " ");
  // A trailing space does not change what a JSON document means, so it is the digest that refuses
  // the cache copy. The built-in garbage fails as well, which leaves the mismatch as the result.
  EXPECT_EQ(load(a), "error: SHA-256 mismatch for " + a.file);
  // Restoring the built-in copy: the cache's wrong digest falls back to it.
  testkit::write_file(path(dirs.bundled_dir, "vod", a.file), a.bytes);
  EXPECT_EQ(load(a), a.bytes);
}

// A wrong digest in the cache leads to the built-in copy, but a path that cannot be read does not,
// even though a good built-in copy exists here.
TEST_F(Artifacts, FolderInCacheIsAReadErrorWithoutFallback) {
  const testkit::Artifact& a = recipe();
  fs::create_directories(path(dirs.cache_dir, "vod", a.file));
  EXPECT_EQ(load(a), "error: io error: Is a directory");
}

TEST_F(Artifacts, ContentFailureDoesNotFallBack) {
  // Right digest, wrong content for the extension: the error stands even though the built-in copy is fine.
  const std::string not_a_recipe = "[1,2,3]";
  // The digest is computed from the bad content itself, so path and digest checks both pass and
  // the content check is the one that fails.
  const std::string sha = testkit::sha256_hex(not_a_recipe);
  const std::string file = "recipes/" + sha + ".json";
  testkit::write_file(path(dirs.cache_dir, "vod", file), not_a_recipe);
  EXPECT_EQ(error_text(load_artifact(dirs, "vod", file, sha)), "invalid module bytes: recipe must be a JSON object");
  // A recipe under "modules" is judged by its extension, and the folder is not tied to the runtime.
  const testkit::Artifact wasm = testkit::wasm_artifact("recipes", "x");
  // Gives module bytes a ".json" name with a matching digest. The extension sends them to the
  // recipe check, where JSON parsing fails.
  const std::string as_json = "recipes/" + wasm.sha256 + ".json";
  testkit::write_file(path(dirs.bundled_dir, "vod", as_json), wasm.bytes);
  EXPECT_TRUE(error_text(load_artifact(dirs, "vod", as_json, wasm.sha256)).starts_with("invalid module bytes: recipe is not valid JSON"));
}

// The first three cases fail on the label, the digest's form and the path, before a file is
// needed. The last has a well-formed path and fails only because neither folder holds the file.
TEST_F(Artifacts, RefusedBeforeAnyFileIsOpened) {
  const testkit::Artifact& a = recipe();
  EXPECT_EQ(error_text(load_artifact(dirs, "Vod", a.file, a.sha256)), "invalid path: unsafe domain Vod");
  std::string upper = a.sha256;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The upper-case digest is used in the path too, so the two agree with each other and the letter
  // case is the only thing wrong.
  EXPECT_EQ(error_text(load_artifact(dirs, "vod", "recipes/" + upper + ".json", upper)),
            fmt::format("invalid path: sha256 {} is not 64 lowercase hex chars", upper));
  // This path would lead to the real artifact once resolved. It is refused because the text is
  // compared as a whole, without resolving ".." first.
  EXPECT_EQ(error_text(load_artifact(dirs, "vod", "../vod/" + a.file, a.sha256)),
            fmt::format("invalid path: file ../vod/{} is not an allowed immutable artifact path for sha {}", a.file,
                        a.sha256));
  const testkit::Artifact missing = testkit::recipe_artifact("nowhere");
  EXPECT_EQ(error_text(load_artifact(dirs, "vod", missing.file, missing.sha256)),
            fmt::format("io error: no artifact {} for domain vod in cache or bundled dir", missing.file));
}

class ListSources : public Catalogue {
 protected:
  // Reduces each listed source to "domain/id" and keeps the listing's order, so the tests check
  // order as well as content.
  std::vector<std::string> ids(const SourceFilter& filter) {
    std::vector<std::string> out;
    auto sources = list_sources(dirs, pinned, filter);
    EXPECT_TRUE(sources) << sources.error().to_string();
    if (!sources) return out;
    for (const auto& o : *sources) {
      out.push_back(o["domain"].get<std::string>() + "/" + o["id"].get<std::string>());
    }
    return out;
  }
};

TEST_F(ListSources, BothDomainsInIdOrderWithFilters) {
  // Domains come in the order vod, sports. Ids are in byte order, which puts "Beta" before "alpha"
  // because upper-case letters sort before lower-case ones.
  EXPECT_EQ(ids({}), (std::vector<std::string>{"vod/Beta", "vod/alpha", "vod/catalog", "sports/alpha", "sports/arena"}));
  EXPECT_EQ(ids({.kind = "video"}),
            (std::vector<std::string>{"vod/Beta", "vod/alpha", "sports/alpha", "sports/arena"}));
  // The kind is compared with its letter case, so "Video" matches nothing, and an empty listing is
  // a success.
  EXPECT_EQ(ids({.kind = "Video"}), std::vector<std::string>{});
  EXPECT_EQ(ids({.media_type = "sports"}), (std::vector<std::string>{"sports/alpha", "sports/arena"}));
  EXPECT_EQ(ids({.media_type = "tv"}), (std::vector<std::string>{"vod/alpha", "sports/alpha"}));
  // With both filters set a source must meet both. "catalog" lists only "movie" as its media type,
  // so asking for "tv" on the next line finds nothing.
  EXPECT_EQ(ids({.kind = "html", .media_type = "movie"}), std::vector<std::string>{"vod/catalog"});
  EXPECT_EQ(ids({.kind = "html", .media_type = "tv"}), std::vector<std::string>{});
}

// A filter is set only from a string member of an object. A number, null or a request that is not
// an object leaves it unset, whereas an empty string is kept as a filter.
TEST_F(ListSources, RequestFilters) {
  auto filter = [](std::string_view request) { return source_filter_from_request(*base::parse_json(request)); };
  EXPECT_FALSE(filter(R"({"kind":7})").kind);
  EXPECT_FALSE(filter("[1]").kind);
  EXPECT_FALSE(filter(R"({"mediaType":null})").media_type);
  EXPECT_EQ(filter(R"({"kind":"video","mediaType":"tv"})").kind, "video");
  EXPECT_EQ(filter(R"({"kind":"video","mediaType":"tv"})").media_type, "tv");
  EXPECT_EQ(filter(R"({"kind":""})").kind, "");
}

TEST_F(ListSources, ListingObjectsExactly) {
  // This source is disabled and still listed: the listing reports "enabled" and does not filter on
  // it. The comparison is on the written text, so member names, their order and the explicit null
  // for requiredDecoder are all fixed.
  const base::Json sources = *list_sources(dirs, pinned, {.kind = "html"});
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(base::write_json(sources[0]),
            R"({"description":"A test source","displayName":"Source catalog","domain":"vod","enabled":false,)"
            R"("id":"catalog","kind":"html","mediaTypes":["movie"],"priority":10,"requiredDecoder":null,)"
            R"("runtime":"wasm","version":"1.0.0"})");
  const base::Json beta = *list_sources(dirs, pinned, {.media_type = "anime"});
  ASSERT_EQ(beta.size(), 1u);
  EXPECT_EQ(beta[0]["requiredDecoder"], "hls-aes");
}

// First one domain's folder is gone, then the other's manifest is an envelope with no fields.
// Neither is an error of the listing, which ends as an empty array.
TEST_F(ListSources, MissingOrBrokenDomainContributesNothing) {
  fs::remove_all(dirs.bundled_dir / "sports");
  EXPECT_EQ(ids({}), (std::vector<std::string>{"vod/Beta", "vod/alpha", "vod/catalog"}));
  testkit::write_file(path(dirs.bundled_dir, "vod", "manifest.json"), "{}");
  EXPECT_EQ(*list_sources(dirs, pinned, {}), base::Json::array());
}

// A manifest that exists but cannot be read fails the whole call, though vod is intact. This is
// the counterpart to the test above, where a missing or invalid one is merely skipped.
TEST_F(ListSources, UnreadableManifestFailsTheListing) {
  const fs::path manifest = path(dirs.bundled_dir, "sports", "manifest.json");
  fs::remove(manifest);
  fs::create_symlink("manifest.json", manifest);
  EXPECT_EQ(error_text(list_sources(dirs, pinned, {})), "io error: Too many levels of symbolic links");
}

}  // namespace
}  // namespace tavro::ota
