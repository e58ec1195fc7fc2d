/*
 * Generates small catalogues and puts them on disk for the tests. A fixture starts as an empty
 * manifest from make_domain(), gains entries and their artifacts together through the add methods,
 * and is signed only when envelope() is called, so edits made before that are covered by the
 * signature. Artifacts are named by the hash of their own bytes, which keeps file name, manifest
 * entry and content in agreement.
 */
#include "fixture.hpp"

#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <openssl/sha.h>
#include <stdlib.h>

#include <tavro/base/hex.hpp>

namespace tavro::ota::testkit {

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return base::hex_lower(digest);
}

Artifact wasm_artifact(std::string_view folder, std::string_view salt) {
  // The explicit length is needed because the first byte is zero, and a plain C string would end
  // there. The eight bytes are the WebAssembly magic and version 1.
  std::string bytes("\0asm\1\0\0\0", 8);
  bytes.append(salt);
  // Hashed after the salt is added, since the digest must cover the complete file.
  const std::string sha = sha256_hex(bytes);
  return {std::string(folder) + "/" + sha + ".wasm", sha, bytes};
}

Artifact recipe_artifact(std::string_view id) {
  const std::string bytes = base::write_json({{"schemaVersion", 1}, {"id", id}, {"steps", base::Json::array()}});
  // The bytes depend on the id alone, so the same id gives the same file name in any domain.
  const std::string sha = sha256_hex(bytes);
  return {"recipes/" + sha + ".json", sha, bytes};
}

DomainFixture make_domain(std::string_view domain, std::uint64_t revision) {
  DomainFixture f;
  f.domain = domain;
  // The key id goes into the manifest and also selects the signing key in envelope(), so the two
  // agree unless a test changes one of them.
  f.key_id = domain == "sports" ? "sports-2026-01" : "2026-01";
  f.manifest = {{"schemaVersion", 2},  {"domain", domain},   {"manifestRevision", revision},
                {"publishedAt", "2026-01-15T10:00:00Z"}, {"keyId", f.key_id}, {"decoders", base::Json::object()},
                {"resolvers", base::Json::object()}};
  return f;
}

// Creates the artifact and its manifest entry in one step. The returned reference points into the
// manifest, so a change made through it is part of the next payload().
base::Json& DomainFixture::add_resolver(std::string_view id, std::string_view kind,
                                        std::vector<std::string> media_types, bool wasm) {
  Artifact a = wasm ? wasm_artifact("modules", id) : recipe_artifact(id);
  base::Json entry = {{"kind", kind},
                      {"runtime", wasm ? "wasm" : "recipe"},
                      {"version", "1.0.0"},
                      {"displayName", std::string("Source ") + std::string(id)},
                      {"description", "A test source"},
                      {"mediaTypes", std::move(media_types)},
                      {"priority", 10},
                      {"file", a.file},
                      {"sha256", a.sha256}};
  // The entry has copied the file name and hash by now, so the artifact can be moved away.
  artifacts.push_back(std::move(a));
  return manifest["resolvers"][std::string(id)] = std::move(entry);
}

// Decoders are wasm modules here, salted with the id so that different ids get different files.
base::Json& DomainFixture::add_decoder(std::string_view id) {
  Artifact a = wasm_artifact("decoders", id);
  base::Json entry = {{"version", "2.1"}, {"file", a.file}, {"sha256", a.sha256}};
  artifacts.push_back(std::move(a));
  return manifest["decoders"][std::string(id)] = std::move(entry);
}

// Covers the variations in one catalogue: recipe and wasm sources, an id with a capital letter, a
// source that needs the decoder, and one that is disabled.
DomainFixture vod_fixture(std::uint64_t revision) {
  DomainFixture f = make_domain("vod", revision);
  f.add_decoder("hls-aes");
  f.add_resolver("alpha", "video", {"movie", "tv"});
  f.add_resolver("Beta", "video", {"anime"}, true)["requiredDecoder"] = "hls-aes";
  f.add_resolver("catalog", "html", {"movie"}, true)["enabled"] = false;
  return f;
}

DomainFixture sports_fixture(std::uint64_t revision) {
  DomainFixture f = make_domain("sports", revision);
  f.add_resolver("arena", "video", {"sports"});
  // The id "alpha" also exists in the vod fixture, so the two domains share an id while their
  // entries differ.
  f.add_resolver("alpha", "video", {"sports", "tv"});
  return f;
}

// Creates missing parent folders and replaces an existing file. A failed open also ends in the
// exception, because the stream stays in its failed state.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_domain(const std::filesystem::path& base, const DomainFixture& fixture, const TestKeyring& keys) {
  write_file(base / fixture.domain / "manifest.json", fixture.envelope(keys));
  for (const Artifact& a : fixture.artifacts) write_file(base / fixture.domain / a.file, a.bytes);
}

std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  // The directory iterator would throw on a missing folder, so that case returns an empty map.
  if (!std::filesystem::exists(folder)) return files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[std::filesystem::relative(e.path(), folder).string()] = read_text(e.path());
  }
  return files;
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tavro-ota-XXXXXX").string();
  // mkdtemp replaces the X characters in the string's own buffer, so tmpl holds the real path
  // afterwards.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  m_path = tmpl;
}

// Uses the error_code forms because a destructor must not throw. Owner rights are restored on the
// top folder first, since a test may have made it read-only and its entries could not be removed
// then.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(m_path, ec);
}

}  // namespace tavro::ota::testkit
