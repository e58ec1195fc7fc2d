#pragma once
// Domain sync: fetch a domain's signed envelope from the edge server, verify it, refuse replays,
// fetch the artifacts the cache lacks, and only then write artifacts, envelope and anti-replay
// floor, each file atomically.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <tavro/base/json.hpp>
#include <tavro/http/client.hpp>
#include <tavro/ota/catalogue.hpp>
#include <tavro/ota/manifest.hpp>

namespace tavro::ota {

struct FetchResponse {
  std::uint16_t status = 0;
  std::string body;
};

// One GET of an https URL through the catalogue-sync HTTP client. The error is the client's
// display text (it becomes "http error: {}").
using FetchFn = std::function<std::expected<FetchResponse, std::string>(const std::string& url)>;

// GET through the engine's catalogue-sync client (`http_execute`, no request budget).
FetchFn make_http_fetch(std::shared_ptr<const http::HttpClient> client);

// Serialises syncs of the same domain within one engine, so two concurrent syncs never interleave
// their writes (each file is atomic on its own, but a manifest and the floor written by different
// syncs could otherwise disagree). Owned by the engine; one mutex per domain label, created on
// first use and kept for the engine's lifetime.
class SyncCoordinator {
 public:
  std::unique_lock<std::mutex> lock_domain(std::string_view domain);

 private:
  std::mutex m_map_mutex;
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> m_domains;
};

struct SyncContext {
  CatalogueDirs dirs;
  const PinnedKeys* keys = nullptr;
  FetchFn fetch;
  SyncCoordinator* coordinator = nullptr;
};

// Origin text of the edge base URL: white space trimmed, then every trailing "/" removed.
std::string_view sync_origin(std::string_view edge_base_url);

std::expected<V3Manifest, ManifestError> sync_domain(const SyncContext& context, std::string_view origin,
                                                     std::string_view domain, bool force);

// Largest of the floor file, the cached manifest's revision and the built-in manifest's revision;
// anything unreadable counts as 0.
std::uint64_t stored_revision(const CatalogueDirs& dirs, const PinnedKeys& keys, std::string_view domain);
std::filesystem::path revision_floor_path(const std::filesystem::path& cache_dir, std::string_view domain);
// Floor file text to a revision; 0 for anything malformed.
std::uint64_t parse_revision_floor(std::string_view text);

// GET through the context's fetch; only status 200 yields the body.
std::expected<std::string, ManifestError> fetch_manifest(const SyncContext& context, const std::string& url);

// Writes "<path>.tmp", flushes it to stable storage, renames it over the path (and syncs the
// folder), so a reader sees the old file or the new one, never a part.
std::expected<void, ManifestError> write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
std::expected<void, ManifestError> write_atomic(const std::filesystem::path& path, std::string_view bytes);

// One result object per sync: {"domain","ok":true,"revision","resolverCount"} or
// {"domain","error","ok":false}; `redact` turns the error's display text into what may be shown.
base::Json sync_result_object(std::string_view domain, const std::expected<V3Manifest, ManifestError>& result,
                              const std::function<std::string(std::string_view)>& redact);

// Syncs "vod" then "sports" (the second whatever the first's outcome) and returns the array of
// result objects.
base::Json sync_all(const SyncContext& context, std::string_view edge_base_url, bool force,
                    const std::function<std::string(std::string_view)>& redact);

}  // namespace tavro::ota
