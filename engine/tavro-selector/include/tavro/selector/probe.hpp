#pragma once
// Probes: measure one candidate variant. Direct variants are fetched from their hosts hop by hop
// (every hop screened, redirects followed here, one shared per-host limit); variants that need a
// plugin decoder are fetched through a session of the local media proxy, exactly as the player
// will fetch them. A probe never fails as a call: every outcome is a ProbeResult.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tavro/base/url.hpp"
#include "tavro/http/client.hpp"
#include "tavro/selector/async.hpp"
#include "tavro/selector/records.hpp"

namespace tavro::selector {

// ---------------------------------------------------------------------------------------------
// Errors and measured reads

class ProbeError {
 public:
  enum class Kind : std::uint8_t { Cancelled, Network, Blocked, BodyTooLarge };
  static ProbeError cancelled() { return {Kind::Cancelled, {}}; }
  static ProbeError network(std::string text) { return {Kind::Network, std::move(text)}; }
  static ProbeError blocked(std::string text) { return {Kind::Blocked, std::move(text)}; }
  static ProbeError body_too_large(std::uint64_t cap) { return {Kind::BodyTooLarge, std::to_string(cap)}; }

  Kind kind() const noexcept { return m_kind; }
  const std::string& detail() const noexcept { return m_detail; }
  // "probe cancelled", "network error: {}", "blocked upstream URL: {}",
  // "response body exceeds max_response_bytes={}".
  std::string to_string() const;
  friend bool operator==(const ProbeError&, const ProbeError&) = default;

 private:
  ProbeError(Kind kind, std::string detail) : m_kind(kind), m_detail(std::move(detail)) {}
  Kind m_kind;
  std::string m_detail;
};

struct FetchOutcome {
  std::string prefix;  // the first bytes, never more than the target
  std::optional<Duration> first_byte_latency;
  std::uint64_t bytes_received = 0;  // every chunk counted whole
  std::uint16_t status = 0;
  bool body_complete = true;  // the body ended before the target was reached
};

ProbeResult probe_result_from_fetch(const VariantSpec& variant, std::string url, const FetchOutcome& outcome,
                                    Captures captures, Clock::time_point probe_start);
ProbeResult probe_result_cancelled(const VariantSpec& variant, std::string url, Clock::time_point probe_start);

// "bytes=0-{target - 1}" ("bytes=0-0" for 0).
std::string range_value(std::uint64_t target);

// ---------------------------------------------------------------------------------------------
// URL helpers shared by the probes

// Cookie, Authorization, Proxy-Authorization (ASCII case ignored): sent only to the variant's own
// origin.
bool is_credential_header(std::string_view name) noexcept;
bool same_origin(const base::Url& a, const base::Url& b) noexcept;
// The joined URL, or the reference unchanged when the base or the join fails.
std::string resolve_reference(std::string_view base, std::string_view reference);
std::optional<std::string> normalize_url(std::string_view text);
std::optional<std::string> path_and_query(std::string_view text);
// The upstream URL a local proxy URL carries in its "u" query parameter (URL-safe base64).
std::optional<std::string> upstream_from_local_url(std::string_view local_url);

// ---------------------------------------------------------------------------------------------
// Transport of one request hop (the HTTPS hop client in the engine, a scripted fake in tests)

class HopBody {
 public:
  virtual ~HopBody() = default;
  // The next chunk of the body; nullopt at its end; an error text when reading failed.
  virtual Task<std::expected<std::optional<std::string>, std::string>> next_chunk() = 0;
};

struct HopResponse {
  std::uint16_t status = 0;
  HeaderPairs headers;  // in the order received
  std::unique_ptr<HopBody> body;
};

struct HopRequest {
  base::Url url;                               // the hop URL
  std::vector<http::SocketAddress> addresses;  // the screened addresses to connect to
  HeaderPairs headers;                         // in sending order
};

// One hop's transport. A hop holds one slot of the shared client's per-host limiter from before it
// connects until its response (body included) is dropped; no free slot fails the hop at once with
// the limiter's text, before anything is sent. The client's time-out bounds the whole hop.
class HopTransport {
 public:
  virtual ~HopTransport() = default;
  // Name resolution that never blocks the runtime's workers and ends at once when the probe is
  // cancelled or dropped; an error text on failure.
  virtual Task<std::expected<std::vector<http::IpAddress>, std::string>> resolve(std::string host,
                                                                                 std::uint16_t port) = 0;
  // One GET without redirects to one of the given addresses; the head, with the body still to read.
  virtual Task<std::expected<HopResponse, std::string>> send(HopRequest request) = 0;
};

// The engine's transport: the asynchronous HTTPS hop client over the client's settings and limiter.
std::shared_ptr<HopTransport> make_hop_transport(std::shared_ptr<http::HttpClient> client);

struct ProbeResponse {
  HopResponse response;  // holds the final hop's per-host slot until dropped
  std::string final_url;
};

// One GET, redirects followed hop by hop. The variant's credential headers go only to hops on the
// origin of `credential_origin` (the variant's own URL; none at all when it does not parse), so a
// playlist cannot send them to a host of its choosing.
Task<std::expected<ProbeResponse, ProbeError>> probe_get(std::optional<std::string> range,
                                                         const http::HttpClient& client, HopTransport& transport,
                                                         std::string url, const HeaderPairs& headers,
                                                         std::string_view credential_origin, CancellationToken cancel);
Task<std::expected<std::string, ProbeError>> read_capped_body(HopResponse& response, CancellationToken cancel,
                                                              std::uint64_t cap);
Task<std::expected<FetchOutcome, ProbeError>> read_probe_bytes(HopResponse& response, CancellationToken cancel,
                                                               std::uint64_t target, Clock::time_point fetch_start);

// ---------------------------------------------------------------------------------------------
// The local media proxy, as selection sees it. The engine adapts its proxy to this; keeping it an
// interface keeps the proxy component out of selection's dependencies.

struct SessionSpec {
  std::string upstream_url;
  HeaderPairs headers;
  std::string decoder_params = "{}";
  std::optional<std::string> decoder_id;
  SessionKind kind = SessionKind::HlsMaster;
};

struct ProbeSession {
  std::string session_id;
  std::string local_url;
  friend bool operator==(const ProbeSession&, const ProbeSession&) = default;
};

class ProxyAccess {
 public:
  virtual ~ProxyAccess() = default;
  // "http://127.0.0.1:{port}" (port 0 while not started).
  virtual std::string base_url() = 0;
  // The proxy error's display text on failure.
  virtual std::expected<ProbeSession, std::string> open_session(const SessionSpec& spec) = 0;
  virtual std::expected<void, std::string> store_warm_entry(const std::string& session_id, const std::string& key,
                                                            const std::string& body,
                                                            const std::string& content_type) = 0;
  virtual bool remove_session(const std::string& session_id) = 0;
};

// ---------------------------------------------------------------------------------------------
// The context every probe of one run shares

class ProbeContext {
 public:
  ProbeContext(std::shared_ptr<http::HttpClient> http_client, std::shared_ptr<ProxyAccess> proxy,
               std::shared_ptr<HopTransport> transport);

  const base::Url& proxy_origin() const noexcept { return m_proxy_origin; }
  const http::HttpClient& http_client() const noexcept { return *m_http_client; }
  HopTransport& transport() const noexcept { return *m_transport; }
  ProxyAccess& proxy() const noexcept { return *m_proxy; }

  std::optional<ProbeSession> find_session(const std::string& variant_url) const;
  void record_session(const std::string& variant_url, ProbeSession session);
  // Removes every recorded session except the one under `keep`, from the map and the proxy.
  void release_probe_sessions(const std::optional<std::string>& keep);
  std::size_t recorded_sessions() const;

  // The lock of one stream host, created on first use.
  std::shared_ptr<AsyncMutex> host_lock(const std::string& key);

 private:
  base::Url m_proxy_origin;
  std::shared_ptr<http::HttpClient> m_http_client;
  std::shared_ptr<ProxyAccess> m_proxy;
  std::shared_ptr<HopTransport> m_transport;
  // Held only for a look-up or an insert, and while release_probe_sessions calls the proxy.
  mutable std::mutex m_sessions_mutex;
  std::unordered_map<std::string, ProbeSession> m_sessions;
  std::mutex m_host_locks_mutex;
  std::unordered_map<std::string, std::shared_ptr<AsyncMutex>> m_host_locks;
};

// The host of the variant URL in lower case, or the whole text when it has none.
std::string host_lock_key(std::string_view variant_url);

// Measures one variant; proxied variants go through the proxy (start_url is then not used).
Task<ProbeResult> probe_variant(std::shared_ptr<ProbeContext> context, VariantSpec variant, CancellationToken cancel,
                                std::uint64_t target, std::optional<std::string> start_url);

Task<ProbeResult> probe_proxied_variant(std::shared_ptr<ProbeContext> context, VariantSpec variant,
                                        CancellationToken cancel, std::uint64_t target, Clock::time_point start);

}  // namespace tavro::selector
