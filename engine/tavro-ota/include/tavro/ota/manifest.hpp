#pragma once
// Signed catalogue manifests: the envelope and manifest records, their strict readers, signature
// verification against the pinned keys, content validation (including the public-field leak check)
// and the content-addressed artifact rules.
//
// Every function here is pure: no file is read and nothing is kept between calls.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavro/base/json.hpp>
#include <tavro/ota/error.hpp>

namespace tavro::ota {

using Bytes = std::vector<std::uint8_t>;

// Map from key id to a 32-byte Ed25519 public key, looked up byte for byte.
using PinnedKeys = std::map<std::string, std::array<std::uint8_t, 32>, std::less<>>;

// The keys fixed into this build: the publisher's "2026-01" and "sports-2026-01", always, and in a
// development build that signed its own built-in catalogue also that key, under its own key id. A
// malformed built-in constant is a broken build and throws std::logic_error.
PinnedKeys pinned_manifest_keys();

struct ModuleEntry {
  std::string version;
  std::string file;
  std::string sha256;
  bool operator==(const ModuleEntry&) const = default;
};

struct ResolverEntry {
  std::string kind;
  std::string runtime;
  std::string version;
  std::string min_engine;
  std::string display_name;
  std::string description;
  std::vector<std::string> platforms;
  std::vector<std::string> media_types;
  std::int32_t priority = 0;
  bool enabled = true;
  bool requires_catalog_match = false;
  std::optional<std::string> catalog_resolver;
  std::optional<std::string> required_decoder;
  std::string file;
  std::string sha256;
  base::Json config = base::Json::object();  // an explicit null stays null
  bool operator==(const ResolverEntry&) const = default;
};

// Maps keyed by id; std::less<> on std::string orders by unsigned byte value.
struct V3Manifest {
  std::uint32_t schema_version = 0;
  std::string domain;
  std::uint64_t manifest_revision = 0;
  std::string published_at;
  std::string key_id;
  std::map<std::string, ModuleEntry, std::less<>> decoders;
  std::map<std::string, ResolverEntry, std::less<>> resolvers;
};

struct V3ManifestEnvelope {
  std::uint32_t envelope_version = 0;
  std::string key_id;
  std::string signature;
  std::string payload_b64;
};

// Strict readers: unknown members skipped, known members at most once, positional array form,
// integer widths enforced, 127 nesting levels. The error is the JSON reader's message; callers
// add their own prefix.
std::expected<V3ManifestEnvelope, std::string> read_envelope(std::string_view bytes);
std::expected<V3Manifest, std::string> read_manifest(std::string_view bytes);

// Envelope checks, signature, payload read, key-id binding and validate_manifest, in that order.
std::expected<V3Manifest, ManifestError> verify_envelope(const V3ManifestEnvelope& envelope, const PinnedKeys& keys);
std::expected<void, ManifestError> validate_manifest(const V3Manifest& manifest);
std::expected<void, ManifestError> check_public_fields(const V3Manifest& manifest);
std::string normalize_leak_text(std::string_view text);

// The provider names the leak check looks for, in the order checked (fixed at build time).
std::span<const std::string_view> leak_provider_names();

std::expected<void, ManifestError> validate_domain_label(std::string_view label);

struct ArtifactLocation {
  std::string_view folder;
  std::string_view extension;
};
inline constexpr ArtifactLocation kDecoderLocation{"decoders", "wasm"};
inline constexpr ArtifactLocation kModuleLocation{"modules", "wasm"};
inline constexpr ArtifactLocation kRecipeLocation{"recipes", "json"};
inline constexpr std::array<ArtifactLocation, 3> kAllArtifactLocations{kDecoderLocation, kModuleLocation,
                                                                       kRecipeLocation};

std::expected<void, ManifestError> check_artifact_path(std::string_view file, std::string_view sha256,
                                                       std::span<const ArtifactLocation> allowed);
std::expected<void, ManifestError> check_artifact_bytes(std::string_view file, std::span<const std::uint8_t> bytes,
                                                        std::optional<std::string_view> resolver_id);
std::expected<void, ManifestError> check_recipe_artifact(std::span<const std::uint8_t> bytes,
                                                         std::optional<std::string_view> resolver_id);

}  // namespace tavro::ota
