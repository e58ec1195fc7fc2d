#pragma once
// The guarded HTTP client: the only way engine code fetches from the network.
//
// An HttpClient is a small shared object (settings + per-host limiter); it holds no connections.
// http_execute() runs one request end to end: budget, URL screening, DNS resolution with every
// address screened, a fresh transport per hop pinned to the screened addresses, redirects followed
// by hand (each hop screened again), a body cap and anti-bot challenge detection.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "tavro/base/url.hpp"
#include "tavro/http/resolver.hpp"
#include "tavro/http/security.hpp"

namespace tavro::http {

// ---------------------------------------------------------------------------------------------
// Settings and client

struct HttpSettings {
  std::uint64_t max_redirects = 5;
  std::uint64_t per_host_concurrency = 6;  // 0 is treated as 1
  std::uint64_t max_response_bytes = 16 * 1024 * 1024;
  std::chrono::milliseconds timeout{30'000};

  friend bool operator==(const HttpSettings&, const HttpSettings&) = default;
};

class HttpError;
class HostPermit;
struct TestSeams;

// Counts in-flight hops per host key. An entry exists only while its count is above zero.
class HostLimiter {
 public:
  explicit HostLimiter(std::uint64_t limit) : m_limit(limit == 0 ? 1 : limit) {}
  HostLimiter(const HostLimiter&) = delete;
  HostLimiter& operator=(const HostLimiter&) = delete;

  std::uint64_t limit() const noexcept { return m_limit; }
  // Current in-flight count for a key (already normalised with host_key), 0 when absent.
  std::uint64_t in_flight(std::string_view key) const;
  // Number of keys with hops in flight.
  std::size_t active_hosts() const;

 private:
  friend std::expected<HostPermit, HttpError> try_acquire(const std::shared_ptr<HostLimiter>&, std::string key);
  friend class HostPermit;
  void release(const std::string& key) noexcept;

  mutable std::mutex m_mutex;
  std::unordered_map<std::string, std::uint64_t> m_counts;
  std::uint64_t m_limit;
};

class HttpClient {
 public:
  explicit HttpClient(HttpSettings settings = {})
      : m_host_limiter(std::make_shared<HostLimiter>(settings.per_host_concurrency)),
        m_resolver(std::make_shared<NameResolver>()),
        m_settings(settings) {}
  // The shared form every component receives.
  static std::shared_ptr<HttpClient> new_(HttpSettings settings = {}) {
    return std::make_shared<HttpClient>(settings);
  }

  const std::shared_ptr<HostLimiter>& host_limiter() const noexcept { return m_host_limiter; }
  // Every look-up of this client's hops, blocking or asynchronous (its thread starts with the first).
  const std::shared_ptr<NameResolver>& resolver() const noexcept { return m_resolver; }
  const HttpSettings& settings() const noexcept { return m_settings; }

#ifdef TAVRO_HTTP_TEST_SEAMS
  // Test builds only (the tavro_http_testing library); see test_seams.hpp.
  void set_test_seams(std::shared_ptr<const TestSeams> seams) { m_test_seams = std::move(seams); }
  const TestSeams* test_seams() const noexcept { return m_test_seams.get(); }
#endif

 private:
  std::shared_ptr<HostLimiter> m_host_limiter;
  std::shared_ptr<NameResolver> m_resolver;
  HttpSettings m_settings;
#ifdef TAVRO_HTTP_TEST_SEAMS
  std::shared_ptr<const TestSeams> m_test_seams;
#endif
};

// One in-flight hop to one host. Move-only; dropping it gives the slot back.
class HostPermit {
 public:
  HostPermit(HostPermit&& other) noexcept = default;
  HostPermit& operator=(HostPermit&& other) noexcept;
  HostPermit(const HostPermit&) = delete;
  HostPermit& operator=(const HostPermit&) = delete;
  ~HostPermit();

  const std::string& key() const noexcept { return m_key; }
  const std::shared_ptr<HostLimiter>& limiter() const noexcept { return m_limiter; }

 private:
  friend std::expected<HostPermit, HttpError> try_acquire(const std::shared_ptr<HostLimiter>&, std::string key);
  HostPermit(std::string key, std::shared_ptr<HostLimiter> limiter)
      : m_key(std::move(key)), m_limiter(std::move(limiter)) {}
  std::string m_key;
  std::shared_ptr<HostLimiter> m_limiter;
};

// Limiter key of a host: trimmed of white space, lower case, trailing dots removed.
std::string host_key(std::string_view host);

// Takes a slot for one hop to `host`, or fails at once with PerHostLimit. Never waits.
std::expected<HostPermit, HttpError> acquire_host_permit(const HttpClient& client, std::string_view host);

// ---------------------------------------------------------------------------------------------
// Budget

// Requests one engine call may still start. Shared by every fetch of the call; a unit spent is
// never returned.
class RequestBudget {
 public:
  explicit RequestBudget(std::uint64_t allowed) : m_remaining(allowed) {}
  static std::shared_ptr<RequestBudget> new_(std::uint64_t allowed) { return std::make_shared<RequestBudget>(allowed); }

  // Takes one unit, or fails with BudgetExhausted at zero.
  std::expected<void, HttpError> charge();
  std::uint64_t remaining() const noexcept { return m_remaining.load(std::memory_order_acquire); }

 private:
  std::atomic<std::uint64_t> m_remaining;
};

// Requests per resolve or invoke call.
inline constexpr std::uint64_t kCallRequestBudget = 16;

// ---------------------------------------------------------------------------------------------
// Requests, responses, errors

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HeaderList headers;                // sent in this order, repeated names repeated
  std::optional<std::string> body;   // bytes
  std::optional<std::string> referer;
  bool forward_referer = false;      // Referer is sent only when true and `referer` is set
  // An end the whole request must keep to, redirects included (a plugin's guest call has one):
  // each hop's time-out is cut to what is left, and none starts after it.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

enum class CloudSignal : std::uint8_t { None, CfMitigated, Challenge };

// "none", "cf-mitigated", "challenge".
std::string_view wire_name(CloudSignal signal) noexcept;

struct HttpResponse {
  std::uint16_t status = 0;
  HeaderList headers;  // names lower case; a value that is not visible ASCII is empty
  std::string body;    // bytes, at most max_response_bytes
  std::string final_url;
  bool cloud_blocked = false;
  CloudSignal cloud_signal = CloudSignal::None;
};

enum class HttpErrorKind : std::uint8_t {
  Security,
  BudgetExhausted,
  TooManyRedirects,
  PerHostLimit,
  BodyTooLarge,
  Network,
  InvalidRequest,  // the last kind: client.cpp's table of texts is indexed by kind
};

class HttpError {
 public:
  using Payload = std::variant<std::monostate, SecurityError, std::uint64_t, std::string>;

  static HttpError security(SecurityError error) { return {HttpErrorKind::Security, std::move(error)}; }
  static HttpError budget_exhausted() { return {HttpErrorKind::BudgetExhausted, std::monostate{}}; }
  static HttpError too_many_redirects(std::uint64_t max) { return {HttpErrorKind::TooManyRedirects, max}; }
  static HttpError per_host_limit(std::string key) { return {HttpErrorKind::PerHostLimit, std::move(key)}; }
  static HttpError body_too_large(std::uint64_t max) { return {HttpErrorKind::BodyTooLarge, max}; }
  static HttpError network(std::string text) { return {HttpErrorKind::Network, std::move(text)}; }
  static HttpError invalid_request(std::string text) { return {HttpErrorKind::InvalidRequest, std::move(text)}; }

  HttpErrorKind kind() const noexcept { return m_kind; }
  const Payload& payload() const noexcept { return m_payload; }
  // The embedded guard error of a Security failure, else null.
  const SecurityError* security_error() const noexcept { return std::get_if<SecurityError>(&m_payload); }
  // The text payload (PerHostLimit, Network, InvalidRequest), else empty.
  std::string_view text() const noexcept;

  // The display text, e.g. "SSRF/security rejection: blocked host: localhost".
  std::string to_string() const;

  friend bool operator==(const HttpError&, const HttpError&) = default;

 private:
  HttpError(HttpErrorKind kind, Payload payload) : m_kind(kind), m_payload(std::move(payload)) {}
  HttpErrorKind m_kind;
  Payload m_payload;
};

std::string to_string(const HttpError& error);

// ---------------------------------------------------------------------------------------------
// Header rules

// The 12 names that never follow a request to another origin (exact match, ASCII case ignored).
bool is_sensitive_header(std::string_view name) noexcept;
// Removes every sensitive pair in place, keeping the order of the others.
void strip_sensitive_headers(HeaderList& headers);

// ---------------------------------------------------------------------------------------------
// Execution

struct SocketAddress {
  IpAddress ip;
  std::uint16_t port = 0;
  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

struct ScreenedUrl {
  base::Url url;
  std::vector<SocketAddress> addresses;  // every resolved address, resolver order, all screened
};

// check_url, then resolve the host with the client's resolver (at most `time_limit`) and screen
// every address; one refused address rejects the host.
std::expected<ScreenedUrl, HttpError> resolve_and_screen(const HttpClient& client, const base::Url& url,
                                                         std::chrono::milliseconds time_limit);

// "cf-mitigated" for a CF-Mitigated header, "challenge" for a challenge page body, else "none".
CloudSignal detect_challenge_page(const HeaderList& headers, std::string_view body) noexcept;

// Performs one request end to end; blocks until the body is read or the request failed. Status
// codes are not judged. `budget` may be null (requests that are not counted).
std::expected<HttpResponse, HttpError> http_execute(const HttpClient& client, const HttpRequest& request,
                                                    RequestBudget* budget = nullptr);

}  // namespace tavro::http
