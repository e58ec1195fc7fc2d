// Source listing over generated catalogues of 50 and 500 resolvers per domain. Every listing reads
// and verifies both manifests again, so the parts are measured on their own beside it: reading the
// files, the Ed25519 check, the strict manifest read, validation (with the leak check), and the
// listing objects.

#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <openssl/evp.h>

#include <tavro/base/base64.hpp>
#include <tavro/http/security.hpp>
#include <tavro/ota/catalogue.hpp>

#include "fixture.hpp"

namespace {

using namespace tavro;
using namespace tavro::ota;

// Members are initialised in declaration order, and that order matters: the pinned keys come from
// the keyring and the directories from the temporary one. The keyring stays as a member because
// the signature benchmarks sign with it again. The vod texts are kept so that single steps can run
// without touching files.
struct Catalogue {
  testkit::TestKeyring keys;
  PinnedKeys pinned = keys.pinned();
  testkit::TempDir tmp;
  CatalogueDirs dirs{tmp / "cache", tmp / "bundled"};
  std::string vod_payload;
  std::string vod_envelope;

  explicit Catalogue(int resolvers) {
    for (std::string_view domain : kCatalogueDomains) {
      testkit::DomainFixture f = testkit::make_domain(domain, 1);
      // Every second resolver names this decoder as required, so it is added to the same domain
      // first.
      f.add_decoder("dec");
      for (int i = 0; i < resolvers; ++i) {
        // Entries vary by index. Number 0 is "html" with "sports" and needs the decoder, while
        // number 1 is "video" with "anime" and does not. The returned reference edits the entry
        // inside the fixture, so these changes must come before the domain is written.
        base::Json& e = f.add_resolver(fmt::format("source-{:04}", i), i % 3 ? "video" : "html",
                                       {"movie", "tv", i % 2 ? "anime" : "sports"}, i % 2 == 0);
        e["description"] = "A catalogue source with a longer description of what it offers to the viewer";
        e["config"] = {{"base", "catalogue"}, {"pages", 3}, {"flags", {1, 2, 3}}};
        if (i % 2 == 0) e["requiredDecoder"] = "dec";
      }
      // Only the bundled directory is filled here; this constructor puts nothing in the cache
      // directory.
      testkit::write_domain(dirs.bundled_dir, f, keys);
      if (domain == "vod") {
        vod_payload = f.payload();
        vod_envelope = f.envelope(keys);
      }
    }
  }
};

// Both catalogues are built on the first call, whichever size is asked for, and then shared by the
// benchmarks. Callers fetch theirs before the timed loop so that the set-up is not measured. A
// size other than 50 gets the large one.
Catalogue& catalogue(int resolvers) {
  static Catalogue small(50);
  static Catalogue large(500);
  return resolvers == 50 ? small : large;
}

void BM_ListSources(benchmark::State& state) {
  Catalogue& c = catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(*list_sources(c.dirs, c.pinned, {}));
  // The counter gives the vod payload alone, although the listing covers both domains.
  state.counters["payload_bytes"] = static_cast<double>(c.vod_payload.size());
}

void BM_LoadDomainManifest(benchmark::State& state) {
  Catalogue& c = catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(load_domain_manifest(c.dirs, c.pinned, "vod"));
}

// The parts of one domain's load.
void BM_Part_ReadEnvelopeFile(benchmark::State& state) {
  Catalogue& c = catalogue(static_cast<int>(state.range(0)));
  // The same file is read on each pass, so after the first one the figure mostly reflects reads
  // from the system's file cache.
  for (auto _ : state) benchmark::DoNotOptimize(testkit::read_text(c.dirs.bundled_dir / "vod" / "manifest.json"));
}

void BM_Part_Base64AndEnvelope(benchmark::State& state) {
  Catalogue& c = catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The envelope text is already in memory, so this measures parsing and decoding without file
    // access.
    auto env = read_envelope(c.vod_envelope);
    benchmark::DoNotOptimize(base::base64_decode(env->payload_b64, base::kBase64Standard));
  }
}

void BM_Part_VerifySignature(benchmark::State& state) {
  Catalogue& c = catalogue(static_cast<int>(state.range(0)));
  // Signing happens once, outside the loop. The pointers below borrow from this string and from
  // the catalogue's payload, so both must outlive the loop. The fixed-size spans need exactly 32
  // key bytes and 64 signature bytes.
  const std::string sig = c.keys.main.sign(c.vod_payload);
  const auto* msg = reinterpret_cast<const std::uint8_t*>(c.vod_payload.data());
  const auto* sig_bytes = reinterpret_cast<const std::uint8_t*>(sig.data());
  const auto& key = c.pinned.at("2026-01");
  for (auto _ : state) {
    benchmark::DoNotOptimize(http::verify_ed25519(std::span<const std::uint8_t, 32>(key),
                                                  std::span<const std::uint8_t>(msg, c.vod_payload.size()),
                                                  std::span<const std::uint8_t, 64>(sig_bytes, 64)));
  }
}

void BM_Part_ReadManifest(benchmark::State& state) {
  Catalogue& c = catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(read_manifest(c.vod_payload));
}

void BM_Part_ValidateManifest(benchmark::State& state) {
  Catalogue& c = catalogue(static_cast<int>(state.range(0)));
  // The manifest is read once before timing, so the loop measures validation alone.
  const V3Manifest m = *read_manifest(c.vod_payload);
  for (auto _ : state) benchmark::DoNotOptimize(validate_manifest(m));
}

void BM_Part_ListingObjects(benchmark::State& state) {
  Catalogue& c = catalogue(static_cast<int>(state.range(0)));
  const V3Manifest m = *read_manifest(c.vod_payload);
  for (auto _ : state) {
    // A new array is built on each pass, so the time includes allocating and freeing it.
    base::Json sources = base::Json::array();
    for (const auto& [id, e] : m.resolvers) sources.push_back(listing_object("vod", id, e));
    benchmark::DoNotOptimize(sources);
  }
}

// Reference: the plain DOM parse of the same payload (no strictness, no typed records).
void BM_Reference_DomParse(benchmark::State& state) {
  Catalogue& c = catalogue(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(base::Json::parse(c.vod_payload));
}

// Reference: OpenSSL's Ed25519 verification of the same signature.
void BM_Reference_OpenSslVerify(benchmark::State& state) {
  Catalogue& c = catalogue(static_cast<int>(state.range(0)));
  const std::string sig = c.keys.main.sign(c.vod_payload);
  const auto& key = c.pinned.at("2026-01");
  // The key and the context are created once and reused, which keeps their allocation out of the
  // measured time.
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  for (auto _ : state) {
    // The context is set up again for each one-shot verification. The digest argument is null
    // because Ed25519 does its own hashing.
    EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey);
    benchmark::DoNotOptimize(EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                                              reinterpret_cast<const unsigned char*>(c.vod_payload.data()),
                                              c.vod_payload.size()));
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
}

// Expands to calls chained onto each registration. The two arguments must match the sizes that
// catalogue() tells apart.
#define TAVRO_SIZES ->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ListSources) TAVRO_SIZES;
BENCHMARK(BM_LoadDomainManifest) TAVRO_SIZES;
BENCHMARK(BM_Part_ReadEnvelopeFile) TAVRO_SIZES;
BENCHMARK(BM_Part_Base64AndEnvelope) TAVRO_SIZES;
BENCHMARK(BM_Part_VerifySignature) TAVRO_SIZES;
BENCHMARK(BM_Part_ReadManifest) TAVRO_SIZES;
BENCHMARK(BM_Part_ValidateManifest) TAVRO_SIZES;
BENCHMARK(BM_Part_ListingObjects) TAVRO_SIZES;
BENCHMARK(BM_Reference_DomParse) TAVRO_SIZES;
BENCHMARK(BM_Reference_OpenSslVerify) TAVRO_SIZES;

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
