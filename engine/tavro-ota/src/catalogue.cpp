// Loading a domain's manifest and artifacts from the cache and built-in folders, and the listing.

#include <tavro/ota/catalogue.hpp>

#include <fmt/format.h>

#include "files.hpp"
#include "guard.hpp"

namespace tavro::ota {
namespace {

using K = ManifestErrorKind;

// Serves both folders and keeps three outcomes apart: nullopt only when nothing is at the path,
// `Io` when the file system fails, other kinds when the content is rejected. load_domain_manifest
// and list_sources choose between falling back and failing by that `Io` kind, so a read failure
// must not be reported under a content kind.
std::expected<std::optional<V3Manifest>, ManifestError> load_folder_manifest(const std::filesystem::path& base,
                                                                             const PinnedKeys& keys,
                                                                             std::string_view domain,
                                                                             std::string_view which) {
  const std::filesystem::path path = base / domain / kManifestFileName;
  auto present = detail::path_present(path);
  if (!present) return std::unexpected(ManifestError::make(K::Io, std::move(present.error())));
  if (!*present) return std::optional<V3Manifest>{};
  auto bytes = detail::read_file(path);
  if (!bytes) return std::unexpected(ManifestError::make(K::Io, std::move(bytes.error())));
  auto envelope = read_envelope(detail::as_text(*bytes));
  if (!envelope) {
    // `which` appears only in this text. For the cache folder the error displays as "invalid
    // manifest envelope: cached manifest: " followed by the reader's message; errors from
    // verify_envelope pass through without naming the folder.
    return std::unexpected(ManifestError::make(K::Envelope, fmt::format("{} manifest: {}", which, envelope.error())));
  }
  auto manifest = verify_envelope(*envelope, keys);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return std::optional<V3Manifest>(std::move(*manifest));
}

}  // namespace

std::expected<std::optional<V3Manifest>, ManifestError> load_cached_manifest(const CatalogueDirs& dirs,
                                                                             const PinnedKeys& keys,
                                                                             std::string_view domain) {
  // The label becomes a path component in load_folder_manifest, so it is checked before any path
  // is built from it.
  if (auto ok = validate_domain_label(domain); !ok) return std::unexpected(std::move(ok.error()));
  return load_folder_manifest(dirs.cache_dir, keys, domain, "cached");
}

std::expected<std::optional<V3Manifest>, ManifestError> load_bundled_manifest(const CatalogueDirs& dirs,
                                                                              const PinnedKeys& keys,
                                                                              std::string_view domain) {
  return load_folder_manifest(dirs.bundled_dir, keys, domain, "bundled");
}

std::expected<V3Manifest, ManifestError> load_domain_manifest(const CatalogueDirs& dirs, const PinnedKeys& keys,
                                                              std::string_view domain) {
  if (auto ok = validate_domain_label(domain); !ok) return std::unexpected(std::move(ok.error()));
  // A damaged or tampered cache never blocks the catalogue: its error is dropped. A cache that could
  // not be read at all (descriptors exhausted, permissions, a FIFO) says nothing about its content,
  // so that error is the result rather than a silent switch to the older built-in catalogue.
  auto cached = load_cached_manifest(dirs, keys, domain);
  // Two layers are tested: the expected holds no error, and the optional inside it holds a
  // manifest. An absent file passes the first test and fails the second.
  if (cached && *cached) return std::move(**cached);
  // What gets past this line is an absent cache file or one whose content was rejected; both go on
  // to the built-in folder.
  if (!cached && cached.error().kind == K::Io) return std::unexpected(std::move(cached.error()));
  auto bundled = load_bundled_manifest(dirs, keys, domain);
  if (!bundled) return std::unexpected(std::move(bundled.error()));
  if (*bundled) return std::move(**bundled);
  // Reached when the built-in folder has no manifest and the cache gave none either. The kind is
  // `Invalid`, not `Io`, so list_sources skips the domain instead of failing the whole listing.
  return std::unexpected(ManifestError::make(
      K::Invalid, fmt::format("no verifiable manifest for domain {} in cache or bundled dir", domain)));
}

std::expected<Bytes, ManifestError> load_artifact(const CatalogueDirs& dirs, std::string_view domain,
                                                  std::string_view file, std::string_view sha256) {
  if (auto ok = validate_domain_label(domain); !ok) return std::unexpected(std::move(ok.error()));
  // Runs before `file` is joined to a folder. All three locations are accepted because resolver
  // and decoder artifacts both load through here.
  if (auto ok = check_artifact_path(file, sha256, kAllArtifactLocations); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  // Remembers that some copy was found but had the wrong digest, so the final error can tell a bad
  // copy from a missing one.
  bool mismatch_seen = false;
  for (const std::filesystem::path* base : {&dirs.cache_dir, &dirs.bundled_dir}) {
    // The path rule above guarantees `file` is exactly "<folder>/<hex>.<ext>": no "..", no root.
    const std::filesystem::path path = *base / domain / file;
    auto present = detail::path_present(path);
    if (!present) return std::unexpected(ManifestError::make(K::Io, std::move(present.error())));
    if (!*present) continue;
    auto bytes = detail::read_file(path);
    if (!bytes) return std::unexpected(ManifestError::make(K::Io, std::move(bytes.error())));
    // The guard's own error text is dropped here; only the fact of the mismatch is kept, and the
    // loop moves on to the next folder.
    if (!detail::guard_verify_sha256_hex(*bytes, sha256)) {
      mismatch_seen = true;
      continue;
    }
    // Runs only on bytes whose digest already matched. A failure ends the search, since a copy in
    // the other folder would have to match the same digest and so hold the same content. No
    // resolver id is passed because this function is given only the file and its digest.
    if (auto ok = check_artifact_bytes(file, *bytes, std::nullopt); !ok) return std::unexpected(std::move(ok.error()));
    return std::move(*bytes);
  }
  // With a damaged cache copy and no built-in copy, the result is `Sha` naming the file; with no
  // copy in either folder, it is the `Io` error below.
  if (mismatch_seen) return std::unexpected(ManifestError::make(K::Sha, std::string(file)));
  return std::unexpected(ManifestError::make(
      K::Io, fmt::format("no artifact {} for domain {} in cache or bundled dir", file, domain)));
}

std::expected<Bytes, ManifestError> load_resolver_artifact(const CatalogueDirs& dirs, std::string_view domain,
                                                           const ResolverEntry& entry) {
  return load_artifact(dirs, domain, entry.file, entry.sha256);
}

std::expected<Bytes, ManifestError> load_decoder_artifact(const CatalogueDirs& dirs, std::string_view domain,
                                                          const ModuleEntry& entry) {
  return load_artifact(dirs, domain, entry.file, entry.sha256);
}

// A filter left unset matches every entry in list_sources. An empty string is still a string, so
// it sets a filter that only an equal value satisfies.
SourceFilter source_filter_from_request(const base::Json& request) {
  SourceFilter filter;
  if (!request.is_object()) return filter;
  if (auto it = request.find("kind"); it != request.end() && it->is_string()) filter.kind = it->get<std::string>();
  if (auto it = request.find("mediaType"); it != request.end() && it->is_string()) {
    filter.media_type = it->get<std::string>();
  }
  return filter;
}

base::Json listing_object(std::string_view domain, std::string_view id, const ResolverEntry& e) {
  base::Json o = base::Json::object();
  o["id"] = std::string(id);
  o["domain"] = std::string(domain);
  o["kind"] = e.kind;
  o["runtime"] = e.runtime;
  o["version"] = e.version;
  o["displayName"] = e.display_name;
  o["description"] = e.description;
  o["mediaTypes"] = e.media_types;
  o["priority"] = e.priority;
  o["enabled"] = e.enabled;
  // Written as null when absent rather than left out, so every listing object has the same eleven
  // keys.
  o["requiredDecoder"] = e.required_decoder ? base::Json(*e.required_decoder) : base::Json(nullptr);
  return o;
}

// Both filters must hold for an entry to be listed. Disabled entries are listed too, with their
// `enabled` value, so a caller that wants only active ones has to check it.
std::expected<base::Json, ManifestError> list_sources(const CatalogueDirs& dirs, const PinnedKeys& keys,
                                                      const SourceFilter& filter) {
  base::Json sources = base::Json::array();
  for (std::string_view domain : kCatalogueDomains) {
    // An `Io` error on the second domain also discards the entries gathered from the first: the
    // caller gets a full result or an error, not a partial list.
    auto manifest = load_domain_manifest(dirs, keys, domain);
    if (!manifest) {
      // A domain without a verifiable manifest lists nothing; one whose files could not be read
      // fails the listing, so the caller never takes a read failure for an empty catalogue.
      if (manifest.error().kind == K::Io) return std::unexpected(std::move(manifest.error()));
      continue;
    }
    // The map supplies the id order, by byte value, so "B" comes before "a". No sorting is done
    // here.
    for (const auto& [id, entry] : manifest->resolvers) {
      if (filter.kind && entry.kind != *filter.kind) continue;
      if (filter.media_type &&
          std::find(entry.media_types.begin(), entry.media_types.end(), *filter.media_type) == entry.media_types.end()) {
        continue;
      }
      sources.push_back(listing_object(domain, id, entry));
    }
  }
  return sources;
}

}  // namespace tavro::ota
