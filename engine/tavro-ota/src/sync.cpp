// Domain sync from the edge server into the cache folder.

#include <tavro/ota/sync.hpp>

#include <cerrno>
#include <charconv>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <tavro/base/text.hpp>

#include "files.hpp"
#include "guard.hpp"

namespace tavro::ota {
namespace {

using K = ManifestErrorKind;

std::unexpected<ManifestError> io_error(std::string text) {
  return std::unexpected(ManifestError::make(K::Io, std::move(text)));
}

std::string errno_text(int err) { return std::generic_category().message(err); }

// Loops because `write` may accept fewer bytes than asked: with 100 bytes and a first result of
// 60, the next call starts at offset 60. An interrupted call is repeated. `err` is set only on
// failure, which `write_atomic` uses to tell this failure from its other steps.
bool write_all(int fd, std::span<const std::uint8_t> bytes, int& err) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the rename itself durable; a failure here is not an error of the write, which is complete.
void sync_folder(const std::filesystem::path& folder) {
  // An empty folder means the path had no parent part, so the current directory is the one to
  // flush.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Holds pointers and a view into the manifest's map entries, so the manifest must stay in place
// while the work list is in use. `resolver_id` is empty for decoders, which turns off the recipe
// id comparison.
struct WorkItem {
  const std::string* file;
  const std::string* sha256;
  std::optional<std::string_view> resolver_id;
};

// Bytes that passed digest and content checks but are not on disk yet. `item` points into the work
// list, which must not grow once the first of these exists.
struct PendingWrite {
  const WorkItem* item;
  Bytes bytes;
};

}  // namespace

// The map's mutex is held only for the lookup and is released before waiting on the domain's
// mutex, so a long sync of one domain does not hold up another. The mutexes sit behind
// `unique_ptr`, so their addresses survive changes to the map. The returned lock must not outlive
// the coordinator.
std::unique_lock<std::mutex> SyncCoordinator::lock_domain(std::string_view domain) {
  std::mutex* m = nullptr;
  {
    std::lock_guard guard(m_map_mutex);
    auto it = m_domains.find(domain);
    if (it == m_domains.end()) it = m_domains.emplace(std::string(domain), std::make_unique<std::mutex>()).first;
    m = it->second.get();
  }
  return std::unique_lock<std::mutex>(*m);
}

// Returns a view into the caller's text, so that text must outlive the result. " edge// " becomes
// "edge", and a text of slashes alone becomes empty, which `sync_domain` refuses.
std::string_view sync_origin(std::string_view edge_base_url) {
  std::string_view origin = base::trim_white_space(edge_base_url);
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  return origin;
}

std::filesystem::path revision_floor_path(const std::filesystem::path& cache_dir, std::string_view domain) {
  return cache_dir / domain / kRevisionFloorFileName;
}

// Text that is not one whole unsigned 64-bit number counts as 0, meaning no floor. "12\n" and
// "+12" give 12, while "12x", "-1", an empty text and a number too large for 64 bits give 0.
std::uint64_t parse_revision_floor(std::string_view text) {
  if (!base::is_valid_utf8(text)) return 0;
  text = base::trim_white_space(text);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return 0;
  return value;
}

// Takes the highest revision known from three places: the floor file, the cached manifest and the
// bundled one. With a floor of 7, a cached 5 and a bundled 10 the result is 10. A source that is
// missing or does not load adds nothing, and with none of them the result is 0.
std::uint64_t stored_revision(const CatalogueDirs& dirs, const PinnedKeys& keys, std::string_view domain) {
  std::uint64_t revision = 0;
  if (auto text = detail::read_file(revision_floor_path(dirs.cache_dir, domain))) {
    revision = parse_revision_floor(detail::as_text(*text));
  }
  if (auto cached = load_cached_manifest(dirs, keys, domain); cached && *cached) {
    revision = std::max(revision, (*cached)->manifest_revision);
  }
  if (auto bundled = load_bundled_manifest(dirs, keys, domain); bundled && *bundled) {
    revision = std::max(revision, (*bundled)->manifest_revision);
  }
  return revision;
}

// Used for artifacts as well as for the manifest. A failure of the fetch itself becomes an Http
// error, while a reply with a status other than 200 gets its own error carrying status and URL.
std::expected<std::string, ManifestError> fetch_manifest(const SyncContext& context, const std::string& url) {
  auto response = context.fetch(url);
  if (!response) return std::unexpected(ManifestError::make(K::Http, std::move(response.error())));
  // Only a full 200 carries the file: 204, 206 or 304 would otherwise pass as an empty or partial one.
  if (response->status != 200) return std::unexpected(ManifestError::fetch_status(response->status, url));
  return std::move(response->body);
}

// Writes a temporary file beside the target, flushes it, then renames it over the target. Being in
// the same folder keeps the rename within one file system. Readers therefore find either the old
// file or the complete new one, and each failure before the rename removes the temporary file.
std::expected<void, ManifestError> write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return io_error(ec.message());
  }
  // The temporary sibling gets a unique middle part: two writers of one cache (two engines, or two
  // processes) each write their own file, and the last rename wins with a complete one.
  std::string tmp_name = path.string();
  tmp_name += ".XXXXXX.tmp";
  // The 4 is the length of ".tmp", which tells the call where the six X characters end. It
  // replaces them in place, so `tmp` may only be built from `tmp_name` afterwards.
  const int fd = ::mkostemps(tmp_name.data(), 4, O_CLOEXEC);
  if (fd < 0) return io_error(errno_text(errno));
  const std::filesystem::path tmp(tmp_name);
  int err = 0;
  // The file is created readable by its owner only, hence the change to 0644. The flush must
  // precede the rename, or a crash could leave the final name on incomplete data.
  if (::fchmod(fd, 0644) != 0 || !write_all(fd, bytes, err) || ::fsync(fd) != 0) {
    // Zero means `write_all` did not fail, so the cause is `fchmod` or `fsync` and still sits in
    // `errno`. It is saved before `close` and `unlink`, which may overwrite it.
    if (err == 0) err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return io_error(errno_text(err));
  }
  if (::close(fd) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return io_error(errno_text(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return io_error(errno_text(err));
  }
  sync_folder(parent);
  return {};
}

std::expected<void, ManifestError> write_atomic(const std::filesystem::path& path, std::string_view bytes) {
  return write_atomic(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size()));
}

std::expected<V3Manifest, ManifestError> sync_domain(const SyncContext& context, std::string_view origin_text,
                                                     std::string_view domain, bool force) {
  // The label goes into both the URL and the cache path, so it is checked before either is built.
  if (auto ok = validate_domain_label(domain); !ok) return std::unexpected(std::move(ok.error()));
  const std::string_view origin = sync_origin(origin_text);
  if (origin.empty()) return std::unexpected(ManifestError::make(K::Path, "empty origin URL"));

  // One sync per domain at a time within this engine: a manifest and floor from one sync never
  // meet artifacts or a floor from another.
  std::unique_lock<std::mutex> domain_lock;
  if (context.coordinator) domain_lock = context.coordinator->lock_domain(domain);

  const PinnedKeys& keys = *context.keys;
  auto body = fetch_manifest(context, fmt::format("{}/{}/manifest.json", origin, domain));
  if (!body) return std::unexpected(std::move(body.error()));
  auto envelope = read_envelope(*body);
  if (!envelope) {
    return std::unexpected(ManifestError::make(K::Envelope, fmt::format("origin manifest: {}", envelope.error())));
  }
  auto manifest = verify_envelope(*envelope, keys);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  if (manifest->domain != domain) {
    return std::unexpected(ManifestError::make(
        K::Invalid, fmt::format("manifest domain {} != requested {}", manifest->domain, domain)));
  }
  const std::uint64_t stored = stored_revision(context.dirs, keys, domain);
  // An equal revision passes, so syncing again at the same revision can fetch artifacts missing
  // from the cache. With 10 stored, 10 is accepted and 9 is refused unless `force` is set.
  if (!force && manifest->manifest_revision < stored) {
    return std::unexpected(ManifestError::anti_replay(manifest->manifest_revision, stored));
  }

  std::vector<WorkItem> work;
  work.reserve(manifest->decoders.size() + manifest->resolvers.size());
  for (const auto& [id, d] : manifest->decoders) work.push_back({&d.file, &d.sha256, std::nullopt});
  for (const auto& [id, r] : manifest->resolvers) work.push_back({&r.file, &r.sha256, std::string_view(id)});

  const std::filesystem::path domain_dir = context.dirs.cache_dir / domain;
  // Nothing is written until every artifact has been fetched and checked, so a download that fails
  // halfway leaves the cache folder as it was.
  std::vector<PendingWrite> pending;
  for (const WorkItem& item : work) {
    // The manifest passed the artifact path rule: `file` is "<folder>/<hex>.<ext>".
    if (auto cached = detail::read_file(domain_dir / *item.file);
        cached && detail::guard_verify_sha256_hex(*cached, *item.sha256) &&
        check_artifact_bytes(*item.file, *cached, item.resolver_id)) {
      continue;
    }
    auto downloaded = fetch_manifest(context, fmt::format("{}/{}/{}", origin, domain, *item.file));
    if (!downloaded) return std::unexpected(std::move(downloaded.error()));
    Bytes bytes(downloaded->begin(), downloaded->end());
    if (!detail::guard_verify_sha256_hex(bytes, *item.sha256)) {
      return std::unexpected(ManifestError::make(K::Sha, *item.file));
    }
    if (auto ok = check_artifact_bytes(*item.file, bytes, item.resolver_id); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    pending.push_back({&item, std::move(bytes)});
  }

  // Artifacts first, then the envelope that names them, then the floor: a reader that sees the new
  // manifest finds every artifact it names.
  for (const PendingWrite& write : pending) {
    if (auto ok = write_atomic(domain_dir / *write.item->file, write.bytes); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  // Stores the envelope exactly as received rather than writing it out anew, so later loads verify
  // the same signed payload.
  if (auto ok = write_atomic(domain_dir / kManifestFileName, *body); !ok) return std::unexpected(std::move(ok.error()));
  // A forced step back does not lower the floor: installing 4 with 10 stored writes 10, and the
  // next unforced sync still refuses 4.
  const std::uint64_t floor = std::max(stored, manifest->manifest_revision);
  if (auto ok = write_atomic(revision_floor_path(context.dirs.cache_dir, domain), fmt::format("{}\n", floor)); !ok) {
    return std::unexpected(std::move(ok.error()));
  }
  // Moving the manifest out is fine here because the work list and pending writes, which point
  // into it, are no longer used.
  return std::move(*manifest);
}

// Success gives "revision" and "resolverCount", failure gives "error" instead; "domain" and "ok"
// are in both. An empty `redact` leaves the error text unchanged.
base::Json sync_result_object(std::string_view domain, const std::expected<V3Manifest, ManifestError>& result,
                              const std::function<std::string(std::string_view)>& redact) {
  base::Json o = base::Json::object();
  o["domain"] = std::string(domain);
  if (result) {
    o["ok"] = true;
    o["revision"] = result->manifest_revision;
    o["resolverCount"] = static_cast<std::uint64_t>(result->resolvers.size());
  } else {
    const std::string text = result.error().to_string();
    o["ok"] = false;
    o["error"] = redact ? redact(text) : text;
  }
  return o;
}

// Domains are synced one after another, and a failed one becomes an entry with "ok" false without
// stopping the rest.
base::Json sync_all(const SyncContext& context, std::string_view edge_base_url, bool force,
                    const std::function<std::string(std::string_view)>& redact) {
  base::Json domains = base::Json::array();
  for (std::string_view domain : kCatalogueDomains) {
    domains.push_back(sync_result_object(domain, sync_domain(context, edge_base_url, domain, force), redact));
  }
  return domains;
}

}  // namespace tavro::ota
