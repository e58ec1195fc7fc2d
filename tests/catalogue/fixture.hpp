#pragma once
// Fixture catalogues generated at test time: artifacts, manifest JSON, signed envelopes and the
// folder layout of a cache or built-in catalogue.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <tavro/base/json.hpp>

#include "signer.hpp"

namespace tavro::ota::testkit {

std::string sha256_hex(std::string_view bytes);

struct Artifact {
  std::string file;  // "<folder>/<sha256>.<ext>"
  std::string sha256;
  std::string bytes;
};

// A WebAssembly header plus `salt`, so different salts give different digests.
Artifact wasm_artifact(std::string_view folder, std::string_view salt);
// A recipe head with the given id.
Artifact recipe_artifact(std::string_view id);

// A domain's catalogue: the manifest JSON (a DOM the tests edit) and the artifacts it names.
struct DomainFixture {
  std::string domain;
  std::string key_id;
  base::Json manifest;
  std::vector<Artifact> artifacts;

  // Adds a resolver with a recipe artifact (or a wasm module) and returns its entry for editing.
  base::Json& add_resolver(std::string_view id, std::string_view kind, std::vector<std::string> media_types,
                           bool wasm = false);
  base::Json& add_decoder(std::string_view id);
  std::string payload() const { return base::write_json(manifest); }
  std::string envelope(const TestKeyring& keys) const { return sign_manifest(keys.for_id(key_id), key_id, payload()); }
};

DomainFixture make_domain(std::string_view domain, std::uint64_t revision);
// A small catalogue per domain: "vod" with movie/tv/anime sources and a decoder, "sports" with
// sports sources.
DomainFixture vod_fixture(std::uint64_t revision = 5);
DomainFixture sports_fixture(std::uint64_t revision = 5);

// Writes manifest.json and every artifact into base/<domain>/.
void write_domain(const std::filesystem::path& base, const DomainFixture& fixture, const TestKeyring& keys);
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_text(const std::filesystem::path& path);

// Every regular file under a folder with its bytes, keyed by relative path.
std::map<std::string, std::string> snapshot(const std::filesystem::path& folder);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(std::string_view rel) const { return m_path / rel; }

 private:
  std::filesystem::path m_path;
};

}  // namespace tavro::ota::testkit
