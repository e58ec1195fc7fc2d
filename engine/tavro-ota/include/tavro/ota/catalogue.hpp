#pragma once
// Catalogue folders: loading a domain's verified manifest (cache first, then the built-in copy),
// loading content-addressed artifacts, and the source listing.
//
// Nothing is cached in memory: every call reads and verifies the files again, so a completed sync
// is visible to the next call.

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include <tavro/base/json.hpp>
#include <tavro/ota/manifest.hpp>

namespace tavro::ota {

// The domains, in the order every walk over both visits them.
inline constexpr std::array<std::string_view, 2> kCatalogueDomains{"vod", "sports"};

inline constexpr std::string_view kManifestFileName = "manifest.json";
inline constexpr std::string_view kRevisionFloorFileName = "revision-floor";

struct CatalogueDirs {
  std::filesystem::path cache_dir;
  std::filesystem::path bundled_dir;
};

// Absent (nullopt) when the folder has no "manifest.json"; a file that is there but cannot be read
// is an `Io` error.
std::expected<std::optional<V3Manifest>, ManifestError> load_cached_manifest(const CatalogueDirs& dirs,
                                                                             const PinnedKeys& keys,
                                                                             std::string_view domain);
// Does not check the label; its callers have.
std::expected<std::optional<V3Manifest>, ManifestError> load_bundled_manifest(const CatalogueDirs& dirs,
                                                                              const PinnedKeys& keys,
                                                                              std::string_view domain);
// A verifiable cached manifest, else the built-in one; the cache's content errors are dropped, its
// read errors (`Io`) and every error of the built-in folder are the result.
std::expected<V3Manifest, ManifestError> load_domain_manifest(const CatalogueDirs& dirs, const PinnedKeys& keys,
                                                              std::string_view domain);

// Artifact bytes from the cache, else the built-in folder, verified against the digest on every
// call. A copy whose digest does not match falls back to the other folder; a read failure or a
// content failure does not.
std::expected<Bytes, ManifestError> load_artifact(const CatalogueDirs& dirs, std::string_view domain,
                                                  std::string_view file, std::string_view sha256);
std::expected<Bytes, ManifestError> load_resolver_artifact(const CatalogueDirs& dirs, std::string_view domain,
                                                           const ResolverEntry& entry);
std::expected<Bytes, ManifestError> load_decoder_artifact(const CatalogueDirs& dirs, std::string_view domain,
                                                          const ModuleEntry& entry);

struct SourceFilter {
  std::optional<std::string> kind;        // exact match of the entry's kind
  std::optional<std::string> media_type;  // one element of mediaTypes equal to it
};

// Filters from a listing request: a "kind" or "mediaType" that is not a string sets no filter; a
// request that is not an object sets none.
SourceFilter source_filter_from_request(const base::Json& request);

// One listing object for a resolver entry (id, domain and the nine public fields).
base::Json listing_object(std::string_view domain, std::string_view id, const ResolverEntry& entry);

// The "sources" array: "vod" then "sports", each in id order; a domain without a verifiable
// manifest contributes nothing, but a catalogue file that cannot be read (`Io`) fails the listing.
std::expected<base::Json, ManifestError> list_sources(const CatalogueDirs& dirs, const PinnedKeys& keys,
                                                      const SourceFilter& filter);

}  // namespace tavro::ota
