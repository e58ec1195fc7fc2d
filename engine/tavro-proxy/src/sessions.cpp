// The session registry: creation, lookup with least-recently-used order, stored entries.

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "tavro/proxy/proxy.hpp"

namespace tavro::proxy {

namespace {

// Keeps the table of live proxy sessions and the bodies stored in them. create_session checks a
// spec, builds a Session and records it under sessions_mutex in a map, for finding it by id, and
// in a deque ordered from least to most recently used; the two must change together. A successful
// lookup moves the id to the back, and a full table drops sessions from the front. Storing a body
// goes through lookup_session first, then takes the session's own mutex and leaves the size limits
// to store_entry. The server must already have a port, because the returned URL contains it.
constexpr std::uint32_t kDecodeCapabilities = 1 | 2 | 4;  // playlist, key, segment

// Scans the whole deque, so the cost grows with the number of sessions. The caller must hold
// sessions_mutex. An id that is not in the deque leaves it unchanged.
void erase_from_lru(std::deque<std::string>& lru, std::string_view id) {
  std::erase_if(lru, [&](const std::string& entry) { return entry == id; });
}

// SipHash-1-3 with a 64-bit result over the message, through OpenSSL's MAC interface.
std::uint64_t siphash13(const std::array<std::uint8_t, 16>& key, const std::uint8_t* data, std::size_t size) {
  struct MacDeleter {
    void operator()(EVP_MAC* m) const { EVP_MAC_free(m); }
    void operator()(EVP_MAC_CTX* c) const { EVP_MAC_CTX_free(c); }
  };
  // Fetched once and kept for the life of the process, so later calls only create a context.
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  if (mac == nullptr) throw std::runtime_error("SipHash is not available");
  std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx(EVP_MAC_CTX_new(mac));
  // These variables must outlive the EVP_MAC_init call, since params holds their addresses and not
  // their values. They are set because OpenSSL's SipHash otherwise uses 2 and 4 rounds and a
  // 16-byte result, which would not fit out.
  unsigned int out_size = 8, c_rounds = 1, d_rounds = 3;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_SIZE, &out_size),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_end(),
  };
  std::array<std::uint8_t, 8> out{};
  std::size_t written = 0;
  if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), data, size) != 1 || EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) != 1 ||
      written != 8) {
    throw std::runtime_error("SipHash failed");
  }
  std::uint64_t value = 0;
  // Reads the bytes as little-endian, from the last to the first, so out[0] ends up lowest: 01 02
  // followed by six zero bytes gives 0x0201, or 513, on any host.
  for (int i = 7; i >= 0; --i) value = (value << 8) | out[static_cast<std::size_t>(i)];
  return value;
}

template <class T>
void put_le(std::vector<std::uint8_t>& out, T value) {
  // Writes the lowest byte first whatever the host's byte order: a 32-bit 0x0102 becomes 02 01 00
  // 00. T should be unsigned, so that the shifts bring in zeros.
  for (std::size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// Gives the last path segment of the URL that create_session returns. The return after the switch
// covers a value outside the listed kinds.
std::string_view session_file_name(SessionKind kind) noexcept {
  switch (kind) {
    case SessionKind::HlsMaster: return "master.m3u8";
    case SessionKind::Mp4: return "stream.mp4";
    case SessionKind::StaticPlaylist: return "rewritten.m3u8";
  }
  return "master.m3u8";
}

StoredEntry make_static_entry(std::string_view body, std::optional<std::string> content_type) {
  // The body is copied once into an immutable shared string, so later copies of the entry share
  // it. Without a content type the entry counts as an HLS playlist.
  return StoredEntry{std::make_shared<const std::string>(body),
                     content_type ? std::move(*content_type) : std::string("application/vnd.apple.mpegurl")};
}

std::string generate_session_id() {
  // A per-thread random key pair (the first key moves on at every use), a process-wide counter,
  // the time and the process id: ids never repeat within a process and are not guessable.
  struct KeyPair {
    std::uint64_t k0 = 0, k1 = 0;
    KeyPair() {
      std::array<std::uint8_t, 16> random{};
      // A throw here leaves the thread's key pair unconstructed, so the next call on that thread
      // tries again instead of running with zero keys.
      if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1) {
        throw std::runtime_error("no system randomness for session ids");
      }
      std::memcpy(&k0, random.data(), 8);
      std::memcpy(&k1, random.data() + 8, 8);
    }
  };
  thread_local KeyPair keys;
  static std::atomic<std::uint64_t> counter{1};
  // Takes the current value and then advances it, so two calls on one thread hash under different
  // keys. No lock is needed because the pair belongs to the thread.
  const std::uint64_t k0 = keys.k0++;
  std::array<std::uint8_t, 16> key{};
  for (std::size_t i = 0; i < 8; ++i) {
    key[i] = static_cast<std::uint8_t>(k0 >> (8 * i));
    key[8 + i] = static_cast<std::uint8_t>(keys.k1 >> (8 * i));
  }
  std::vector<std::uint8_t> message;
  message.reserve(28);
  // Relaxed order is enough: the increment is atomic, so each call gets its own number, and no
  // other data depends on its order.
  put_le(message, counter.fetch_add(1, std::memory_order_relaxed));
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 gives a negative count, which would turn into a huge unsigned number;
  // it is replaced by zero. The 128-bit type makes this field 16 bytes, so the message is 8 + 16 +
  // 4 = 28 bytes, as reserved above.
  const auto nanos = since_epoch.count() < 0
                         ? static_cast<unsigned __int128>(0)
                         : static_cast<unsigned __int128>(
                               std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  put_le(message, nanos);
  put_le(message, static_cast<std::uint32_t>(::getpid()));
  // Padding keeps the id at 16 lower-case hex digits even for small hashes: 255 becomes
  // 00000000000000ff.
  return fmt::format("{:016x}", siphash13(key, message.data(), message.size()));
}

// Adds or replaces one entry within two limits, one per entry and one for the whole map. The
// caller must hold the mutex that guards the map. On failure the map is unchanged, so an older
// entry under the same key survives.
std::expected<void, ProxyError> store_entry(std::map<std::string, StoredEntry>& entries, const std::string& key,
                                            StoredEntry entry, std::string_view label) {
  if (entry.size() > kEntryByteCap) {
    return std::unexpected(ProxyError::invalid_config(fmt::format("{} exceeds {} byte cap", label, kEntryByteCap)));
  }
  std::uint64_t total = 0;
  for (const auto& [k, e] : entries) total += e.size();
  // The entry being replaced does not count towards the new total. With entries of 10 and 20
  // bytes, replacing the second by one of 5 gives 30 - 20 + 5 = 15. The subtraction cannot go
  // below zero, as that size was just added.
  if (const auto it = entries.find(key); it != entries.end()) total -= it->second.size();
  total += entry.size();
  if (total > kSessionByteCap) {
    return std::unexpected(
        ProxyError::invalid_config(fmt::format("{} exceeds {} byte per-session cap", label, kSessionByteCap)));
  }
  entries.insert_or_assign(key, std::move(entry));
  return {};
}

std::expected<OpenedSession, ProxyError> open_session(ProxyShared& proxy, SessionSpec spec) {
  return create_session(proxy, std::nullopt, std::move(spec));
}

// Checks everything before touching the table, so a refused spec evicts nothing. A given
// session_id replaces a live session of the same id; without one, a new id is generated.
std::expected<OpenedSession, ProxyError> create_session(ProxyShared& proxy, std::optional<std::string> session_id,
                                                        SessionSpec spec) {
  auto url = base::parse_url(spec.upstream_url);
  // Only http and https URLs with a host are accepted, and a user name or password inside the URL
  // is refused.
  if (!url || (url->scheme() != "https" && url->scheme() != "http") || url->host_kind() == base::HostKind::None ||
      url->hostname().empty() || !url->username().empty() || !url->password().empty()) {
    return std::unexpected(ProxyError::invalid_config("upstreamUrl"));
  }
  if (spec.decoder_id) {
    // Refuses a decoder that is found but has none of the three bits: capabilities 8 fail because
    // 8 & 7 is 0, while 10 pass because 10 & 7 is 2. An id that find_decoder does not know passes
    // this check, and session_decoder_caps later reports it as not found.
    if (const auto caps = find_decoder(proxy, *spec.decoder_id); caps && (*caps & kDecodeCapabilities) == 0) {
      return std::unexpected(ProxyError::invalid_config("decoderId"));
    }
  }
  if (spec.static_body && spec.static_body->size() > kEntryByteCap) {
    return std::unexpected(ProxyError::invalid_config(fmt::format("staticBody exceeds {} byte cap", kEntryByteCap)));
  }
  std::uint16_t port = 0;
  {
    // The port is copied out and the lock released before sessions_mutex is taken, so the two are
    // not held together here.
    std::lock_guard lock(proxy.server_mutex);
    port = proxy.server.port;
  }
  if (port == 0) return std::unexpected(ProxyError::not_started());

  auto session = std::make_shared<Session>();
  session->id = session_id ? std::move(*session_id) : generate_session_id();
  session->upstream_url = std::move(*url);
  session->headers = std::move(spec.headers);
  session->params = spec.params.empty() ? std::string("{}") : std::move(spec.params);
  session->decoder_id = std::move(spec.decoder_id);
  if (spec.static_body) session->static_body = make_static_entry(*spec.static_body, std::move(spec.static_content_type));
  session->forward_referer = spec.forward_referer;
  session->kind = spec.kind;

  // Ended sessions are cancelled after the lock is released: cancelling runs wake-up callbacks.
  std::vector<std::shared_ptr<Session>> ended;
  {
    std::lock_guard lock(proxy.sessions_mutex);
    auto& table = proxy.sessions;
    // Replacing comes before the size check, so reusing an id in a full table does not push out an
    // unrelated session.
    if (auto it = table.map.find(session->id); it != table.map.end()) {
      ended.push_back(std::move(it->second));
      table.map.erase(it);
      erase_from_lru(table.lru, session->id);
    }
    // Stops one below the limit to leave room for the new session: at kMaxSessions entries, one
    // goes and the insertion brings the count back to the limit. The empty check ends the loop
    // when there is no id left to evict.
    while (table.map.size() >= kMaxSessions && !table.lru.empty()) {
      // The id is moved out before pop_front destroys the element, because the map lookup still
      // needs it.
      const std::string oldest = std::move(table.lru.front());
      table.lru.pop_front();
      if (auto it = table.map.find(oldest); it != table.map.end()) {
        ended.push_back(std::move(it->second));
        table.map.erase(it);
      }
    }
    table.lru.push_back(session->id);
    table.map.emplace(session->id, session);
  }
  for (auto& old : ended) old->cancel->cancel();
  return OpenedSession{session->id,
                       fmt::format("http://127.0.0.1:{}/s/{}/{}", port, session->id, session_file_name(session->kind))};
}

// A successful lookup counts as use and moves the id to the back of the eviction order. The
// returned shared_ptr keeps the session alive even if it is evicted or removed straight
// afterwards.
std::expected<std::shared_ptr<Session>, ProxyError> lookup_session(ProxyShared& proxy, std::string_view session_id) {
  std::lock_guard lock(proxy.sessions_mutex);
  auto& table = proxy.sessions;
  const auto it = table.map.find(std::string(session_id));
  if (it == table.map.end()) return std::unexpected(ProxyError::unknown_session());
  erase_from_lru(table.lru, session_id);
  table.lru.emplace_back(session_id);
  return it->second;
}

bool remove_session(ProxyShared& proxy, std::string_view session_id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(proxy.sessions_mutex);
    auto it = proxy.sessions.map.find(std::string(session_id));
    if (it == proxy.sessions.map.end()) return false;
    // Taking the pointer out first keeps the session alive past the erase, so it can be cancelled
    // once the lock is released, as in create_session.
    session = std::move(it->second);
    proxy.sessions.map.erase(it);
    erase_from_lru(proxy.sessions.lru, session_id);
  }
  session->cancel->cancel();
  return true;
}

std::expected<void, ProxyError> store_warm_entry(ProxyShared& proxy, std::string_view session_id, std::string_view key,
                                                 std::string_view body, std::string_view content_type) {
  if (key.empty()) return std::unexpected(ProxyError::invalid_config("key"));
  auto session = lookup_session(proxy, session_id);
  if (!session) return std::unexpected(session.error());
  StoredEntry entry{std::make_shared<const std::string>(body), std::string(content_type)};
  // The lookup has already released sessions_mutex, so storing does not hold up other sessions.
  // The local session pointer outlives this guard, which keeps the mutex valid until it is
  // unlocked.
  std::lock_guard lock((*session)->warm_mutex);
  return store_entry((*session)->warm_entries, std::string(key), std::move(entry), "warm entry");
}

std::expected<void, ProxyError> set_static_playlist(ProxyShared& proxy, std::string_view session_id,
                                                    std::string_view file_name, std::string_view body,
                                                    std::string_view content_type) {
  // The name has to be a single path segment, so an empty one or one with a slash is refused
  // before the lookup and does not refresh the session's place in the eviction order.
  if (file_name.empty() || file_name.find('/') != std::string_view::npos) {
    return std::unexpected(ProxyError::invalid_config("pathKey"));
  }
  auto session = lookup_session(proxy, session_id);
  if (!session) return std::unexpected(session.error());
  StoredEntry entry{std::make_shared<const std::string>(body), std::string(content_type)};
  std::lock_guard lock((*session)->static_mutex);
  return store_entry((*session)->static_entries, std::string(file_name), std::move(entry), "static body");
}

std::optional<StoredEntry> find_warm_entry(Session& session, const std::vector<std::string>& keys) {
  std::lock_guard lock(session.warm_mutex);
  // The order of keys sets the priority: the first one present wins. The entry is returned as a
  // copy that shares the body, so it stays valid after the lock is released.
  for (const auto& key : keys) {
    if (const auto it = session.warm_entries.find(key); it != session.warm_entries.end()) return it->second;
  }
  return std::nullopt;
}

// The flag tells a decoder with no capabilities, {true, 0}, from a missing or unknown one, {false,
// 0}.
std::pair<bool, std::uint32_t> session_decoder_caps(ProxyShared& proxy, const Session& session) {
  if (!session.decoder_id) return {false, 0};
  const auto caps = find_decoder(proxy, *session.decoder_id);
  return {caps.has_value(), caps.value_or(0)};
}

}  // namespace tavro::proxy
