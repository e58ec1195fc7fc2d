#pragma once
// Proxy sessions: what the engine hands the player (and stream selection probes) as a local URL.
//
// A session binds a random id to one upstream stream (URL, request headers, optional plugin
// decoder and its parameters) and to bodies kept in memory. The registry holds at most 32
// sessions; creating one more evicts the least recently used (a lookup or a store counts as a
// use). Ending a session in any way (remove, evict, replace, stop_proxy) cancels its token, so the
// requests still being served for it end with 499 "request cancelled".
//
// Every operation here is synchronous, never waits on the network and may be called from any
// thread. The registry lives in ProxyShared (proxy.hpp).

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/base/url.hpp"
#include "tavro/proxy/cancel.hpp"
#include "tavro/proxy/error.hpp"

namespace tavro::proxy {

struct ProxyShared;

enum class SessionKind : std::uint8_t {
  HlsMaster = 0,       // "master.m3u8"
  Mp4 = 1,             // "stream.mp4"
  StaticPlaylist = 2,  // "rewritten.m3u8"
};

// The file name a session's local URL ends in.
std::string_view session_file_name(SessionKind kind) noexcept;

// Largest body one stored entry (or a static body) may hold, and the most one session's entries of
// one kind (warm or static) may hold together.
inline constexpr std::uint64_t kEntryByteCap = 16'777'216;
inline constexpr std::uint64_t kSessionByteCap = 33'554'432;
inline constexpr std::size_t kMaxSessions = 32;

// A body kept in memory. Copies share the bytes; serving an entry never copies them.
struct StoredEntry {
  std::shared_ptr<const std::string> body;  // bytes
  std::string content_type;                 // may be empty: the route supplies a default

  std::size_t size() const noexcept { return body ? body->size() : 0; }
};

// A copy of the body; an absent content type becomes "application/vnd.apple.mpegurl".
StoredEntry make_static_entry(std::string_view body, std::optional<std::string> content_type);

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// What a session is made from.
struct SessionSpec {
  SessionSpec(SessionKind kind_, std::string upstream_url_) : upstream_url(std::move(upstream_url_)), kind(kind_) {}

  std::string upstream_url;                  // absolute http or https URL
  HeaderPairs headers;                       // sent upstream in this order
  std::string params = "{}";                 // decoder parameters as JSON
  std::optional<std::string> decoder_id;
  std::optional<std::string> static_body;    // bytes, at most kEntryByteCap
  std::optional<std::string> static_content_type;
  bool forward_referer = false;              // send "referer" on hops after a redirect too
  SessionKind kind;
};

struct Session {
  std::string id;
  base::Url upstream_url;
  HeaderPairs headers;
  std::string params;
  std::optional<std::string> decoder_id;
  std::optional<StoredEntry> static_body;
  bool forward_referer = false;
  SessionKind kind = SessionKind::HlsMaster;
  std::shared_ptr<CancelToken> cancel = std::make_shared<CancelToken>();

  std::mutex static_mutex;
  std::map<std::string, StoredEntry> static_entries;  // file name -> body (set_static_playlist)
  std::mutex warm_mutex;
  std::map<std::string, StoredEntry> warm_entries;  // absolute upstream URL or request path -> body
};

struct SessionTable {
  std::map<std::string, std::shared_ptr<Session>> map;
  std::deque<std::string> lru;  // least recently used first
};

struct OpenedSession {
  std::string id;
  std::string local_url;  // "http://127.0.0.1:{port}/s/{id}/{file of the kind}"
};

// Creates a session under a new id. Errors: InvalidConfig "upstreamUrl" (not an absolute http(s)
// URL with a host and without user info), "decoderId" (a registered decoder without any of the
// playlist/key/segment capabilities), "staticBody exceeds 16777216 byte cap"; NotStarted.
std::expected<OpenedSession, ProxyError> open_session(ProxyShared& proxy, SessionSpec spec);
// The same under a given id; an existing session of that id is replaced (and cancelled).
std::expected<OpenedSession, ProxyError> create_session(ProxyShared& proxy, std::optional<std::string> session_id,
                                                        SessionSpec spec);

// The session, marked most recently used; UnknownSession when none has the id.
std::expected<std::shared_ptr<Session>, ProxyError> lookup_session(ProxyShared& proxy, std::string_view session_id);

// Takes the session out of the registry and cancels its token. True when a session had the id.
bool remove_session(ProxyShared& proxy, std::string_view session_id);

// Stores a copy of a body the caller already fetched (key: the resource's absolute upstream URL),
// so that the player's request for it is answered from memory. Errors: InvalidConfig "key" (empty
// key), UnknownSession, InvalidConfig for a body over 16 MiB or the session's warm entries over
// 32 MiB ("warm entry exceeds ..."). A stored key is replaced.
std::expected<void, ProxyError> store_warm_entry(ProxyShared& proxy, std::string_view session_id, std::string_view key,
                                                 std::string_view body, std::string_view content_type);

// Stores a body served under a file name of the session before any route. Errors: InvalidConfig
// "pathKey" (empty or containing '/'), UnknownSession, the caps as for warm entries ("static body").
std::expected<void, ProxyError> set_static_playlist(ProxyShared& proxy, std::string_view session_id,
                                                    std::string_view file_name, std::string_view body,
                                                    std::string_view content_type);

// The first warm entry found under the keys, in order.
std::optional<StoredEntry> find_warm_entry(Session& session, const std::vector<std::string>& keys);

// Whether the session's decoder is registered, with its capability bits; (false, 0) when the
// session has no decoder.
std::pair<bool, std::uint32_t> session_decoder_caps(ProxyShared& proxy, const Session& session);

// 16 lower-case hexadecimal digits, distinct for every call in a process.
std::string generate_session_id();

// Inserts into one entry map under the caps (the caller holds the map's lock).
std::expected<void, ProxyError> store_entry(std::map<std::string, StoredEntry>& entries, const std::string& key,
                                            StoredEntry entry, std::string_view label);

}  // namespace tavro::proxy
