// Guarded request execution over libcurl.
//
// Every hop gets its own easy handle (no connection reuse), automatic redirects off, proxies off
// whatever the environment says, https only, and a connection that can reach nothing but the
// addresses this code resolved and screened: the name is pre-resolved to them (CURLOPT_RESOLVE)
// and the open-socket callback refuses any other address, so even a disagreement between curl's
// URL reading and ours cannot open a connection to an unscreened address.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

#include "tavro/base/text.hpp"
#include "tavro/http/client.hpp"
#include "detail.hpp"
#ifdef TAVRO_HTTP_TEST_SEAMS
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "tavro/http/test_seams.hpp"
#endif

namespace tavro::http {

namespace {

constexpr std::string_view kDefaultUserAgent = "tavro-engine/0.1";

}  // namespace

namespace detail {

// ---------------------------------------------------------------------------------------------
// Header validation (before anything is sent)

bool is_token_char(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view text) noexcept {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return is_token_char(c); });
}

// A field value may hold visible bytes, obs-text and tab; CR, LF, NUL and other controls would
// let a value start a new header line or end the head.
bool is_valid_header_value(std::string_view value) noexcept {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

bool is_visible_ascii(std::string_view v) noexcept {
  return std::all_of(v.begin(), v.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 0x20 && c <= 0x7E) || c == '\t';
  });
}

}  // namespace detail

using detail::is_token;
using detail::is_valid_header_value;

namespace {

// ---------------------------------------------------------------------------------------------
// One hop over one easy handle

struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

bool append(CurlSlist& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  (void)list.release();
  list.reset(next);
  return true;
}

void ensure_curl_initialised() {
  // Once-initialised: curl's global state must exist before the first handle, on any thread.
  static const bool initialised = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)initialised;
}

struct HopState {
  const std::vector<SocketAddress>* allowed = nullptr;
  const TestSeams* seams = nullptr;  // always null in the released library
  std::uint64_t max_body = 0;

  std::uint16_t status = 0;
  HeaderList headers;
  // The first Location of the head, when it could be read (visible ASCII): only then is a redirect
  // followed. An unreadable one is kept empty in `headers`, and an empty reference would resolve to
  // the URL itself: following it would repeat the same request until the redirect limit.
  std::optional<std::string> location;
  bool location_seen = false;
  bool stopped_for_redirect = false;
  bool body_too_large = false;
  std::string body;
};

bool is_redirect_status(std::uint16_t status) noexcept {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

using detail::is_visible_ascii;

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<HopState*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    // A new status line: an interim (1xx) head before it is forgotten.
    hop->headers.clear();
    hop->status = 0;
    hop->location.reset();
    hop->location_seen = false;
    const auto space = line.find(' ');
    if (space != std::string_view::npos && space + 4 <= line.size()) {
      unsigned code = 0;
      for (std::size_t i = space + 1; i < space + 4; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
        code = code * 10 + static_cast<unsigned>(line[i] - '0');
      }
      hop->status = static_cast<std::uint16_t>(code);
    }
    return length;
  }
  const std::string_view content = trim_ows(line);
  if (content.empty()) {
    // End of a head. A redirect's body is never read: stop the transfer here.
    if (is_redirect_status(hop->status) && hop->location) {
      hop->stopped_for_redirect = true;
      return 0;
    }
    return length;
  }
  if (line.front() == ' ' || line.front() == '\t') return length;  // obsolete line folding: ignored
  const auto colon = content.find(':');
  if (colon == std::string_view::npos) return length;
  std::string name = base::ascii_lowercase(content.substr(0, colon));
  const std::string_view value = trim_ows(content.substr(colon + 1));
  const bool readable = is_visible_ascii(value);
  if (name == "location" && !hop->location_seen) {
    hop->location_seen = true;
    if (readable) hop->location = std::string(value);
  }
  hop->headers.emplace_back(std::move(name), readable ? std::string(value) : std::string());
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<HopState*>(user);
  const std::size_t length = size * count;
  if (hop->body.size() + length > hop->max_body) {
    hop->body_too_large = true;
    return 0;  // aborts the transfer: nothing beyond the cap is buffered
  }
  hop->body.append(data, length);
  return length;
}

bool same_socket_address(const sockaddr* sa, const SocketAddress& allowed) {
  if (sa->sa_family == AF_INET) {
    const auto* a = std::get_if<Ipv4Address>(&allowed.ip);
    if (a == nullptr) return false;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
    return ntohs(sin->sin_port) == allowed.port && std::memcmp(&sin->sin_addr, a->data(), 4) == 0;
  }
  if (sa->sa_family == AF_INET6) {
    const auto* a = std::get_if<Ipv6Address>(&allowed.ip);
    if (a == nullptr) return false;
    const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
    return ntohs(sin6->sin6_port) == allowed.port && std::memcmp(&sin6->sin6_addr, a->data(), 16) == 0;
  }
  return false;
}

#ifdef TAVRO_HTTP_TEST_SEAMS
// Rewrites an already screened address with the seam's connect map. curl connects to the address
// the open-socket callback leaves behind; its storage is large enough for any socket address.
void redirect_connection(const TestSeams& seams, curl_sockaddr* address) {
  for (const auto& [from, to] : seams.connect) {
    if (!same_socket_address(&address->addr, from)) continue;
    auto* storage = reinterpret_cast<sockaddr_storage*>(&address->addr);
    std::memset(storage, 0, sizeof(sockaddr_storage));
    if (const auto* a4 = std::get_if<Ipv4Address>(&to.ip)) {
      auto* sin = reinterpret_cast<sockaddr_in*>(storage);
      sin->sin_family = AF_INET;
      sin->sin_port = htons(to.port);
      std::memcpy(&sin->sin_addr, a4->data(), 4);
      address->family = AF_INET;
      address->addrlen = sizeof(sockaddr_in);
    } else {
      auto* sin6 = reinterpret_cast<sockaddr_in6*>(storage);
      sin6->sin6_family = AF_INET6;
      sin6->sin6_port = htons(to.port);
      std::memcpy(&sin6->sin6_addr, std::get<Ipv6Address>(to.ip).data(), 16);
      address->family = AF_INET6;
      address->addrlen = sizeof(sockaddr_in6);
    }
    return;
  }
}

CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* seams = static_cast<const TestSeams*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  return X509_STORE_load_file(store, seams->extra_ca_file.c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}
#endif

curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* hop = static_cast<HopState*>(user);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  const bool screened = std::any_of(hop->allowed->begin(), hop->allowed->end(),
                                    [&](const SocketAddress& a) { return same_socket_address(&address->addr, a); });
  if (!screened) return CURL_SOCKET_BAD;
#ifdef TAVRO_HTTP_TEST_SEAMS
  if (hop->seams != nullptr) redirect_connection(*hop->seams, address);
#endif
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string resolve_entry(const base::Url& url, const std::vector<SocketAddress>& addresses) {
  std::string entry = fmt::format("{}:{}:", url.hostname(), addresses.front().port);
  bool first = true;
  for (const auto& a : addresses) {
    if (!first) entry += ',';
    first = false;
    if (std::holds_alternative<Ipv6Address>(a.ip)) {
      entry += '[' + format_ip(a.ip) + ']';
    } else {
      entry += format_ip(a.ip);
    }
  }
  return entry;
}

// Performs one hop. Returns the hop state, or a Network error.
std::expected<HopState, HttpError> run_hop(const HttpSettings& settings, const TestSeams* seams,
                                           const ScreenedUrl& target,
                                           const std::string& method, const HeaderList& headers,
                                           const std::optional<std::string>& referer,
                                           const std::optional<std::string>& body) {
  // Refuse malformed headers before a connection exists.
  for (const auto& [name, value] : headers) {
    if (!is_token(name)) return std::unexpected(HttpError::network("invalid HTTP header name"));
    if (!is_valid_header_value(value)) {
      return std::unexpected(HttpError::network(fmt::format("invalid HTTP header value for {}", name)));
    }
  }
  if (referer && !is_valid_header_value(*referer)) {
    return std::unexpected(HttpError::network("invalid HTTP header value for Referer"));
  }

  ensure_curl_initialised();
  std::unique_ptr<CURL, CurlEasyDeleter> easy(curl_easy_init());
  if (!easy) throw std::runtime_error("curl_easy_init failed");
  CURL* h = easy.get();

  HopState hop;
  hop.allowed = &target.addresses;
  hop.seams = seams;
  hop.max_body = settings.max_response_bytes;

  CurlSlist header_lines;
  CurlSlist resolve_lines;
  bool has_user_agent = false, has_content_type = false, has_expect = false, has_accept = false;
  bool built = true;
  for (const auto& [name, value] : headers) {
    has_user_agent = has_user_agent || base::iequals_ascii(name, "user-agent");
    has_content_type = has_content_type || base::iequals_ascii(name, "content-type");
    has_expect = has_expect || base::iequals_ascii(name, "expect");
    has_accept = has_accept || base::iequals_ascii(name, "accept");
    // "Name;" is curl's spelling of a header with an empty value ("Name:" would remove it).
    built = built && append(header_lines, value.empty() ? name + ";" : name + ": " + value);
  }
  if (referer) built = built && append(header_lines, referer->empty() ? "Referer;" : "Referer: " + *referer);
  if (!has_user_agent) built = built && append(header_lines, "User-Agent: " + std::string(kDefaultUserAgent));
  // curl would add these on its own ("Accept: */*" always, the other two for a request body); the
  // request is sent as the caller wrote it.
  if (!has_accept) built = built && append(header_lines, "Accept:");
  if (!has_content_type) built = built && append(header_lines, "Content-Type:");
  if (!has_expect) built = built && append(header_lines, "Expect:");
  if (target.url.host_kind() == base::HostKind::Domain) {
    built = built && append(resolve_lines, resolve_entry(target.url, target.addresses));
  }
  if (!built) throw std::bad_alloc();

  char error_buffer[CURL_ERROR_SIZE] = {};
  const std::string url_text(target.url.without_fragment());
  const auto timeout_ms = static_cast<long>(std::max<std::int64_t>(1, settings.timeout.count()));

  CURLcode setup = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (setup == CURLE_OK) setup = curl_easy_setopt(h, option, value);
  };
  set(CURLOPT_URL, url_text.c_str());
  set(CURLOPT_PROTOCOLS_STR, "https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PROXY, "");
  set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_TIMEOUT_MS, timeout_ms);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_FORBID_REUSE, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_HTTPHEADER, header_lines.get());
  if (resolve_lines) set(CURLOPT_RESOLVE, resolve_lines.get());
  set(CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
  set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(&hop));
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&hop));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&hop));
  if (method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && !body) {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_CUSTOMREQUEST, method.c_str());
    if (body || method == "POST" || method == "PUT" || method == "PATCH") {
      static const char kEmpty[] = "";
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
      set(CURLOPT_POSTFIELDS, body ? body->data() : kEmpty);
    }
  }
#ifdef TAVRO_HTTP_TEST_SEAMS
  if (seams != nullptr && !seams->extra_ca_file.empty()) {
    set(CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
    set(CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(seams)));
  }
#endif
  if (setup != CURLE_OK) throw std::runtime_error(fmt::format("curl setup failed: {}", curl_easy_strerror(setup)));

  // The transfer runs on a short-lived thread of its own while the caller waits.
  CURLcode rc = CURLE_OK;
  std::thread transfer([&] { rc = curl_easy_perform(h); });
  transfer.join();

  if (hop.body_too_large) return std::unexpected(HttpError::body_too_large(settings.max_response_bytes));
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && hop.stopped_for_redirect)) {
    const std::string detail = error_buffer[0] != '\0' ? std::string(error_buffer) : curl_easy_strerror(rc);
    return std::unexpected(HttpError::network(detail));
  }
  return hop;
}

}  // namespace

namespace detail {

std::expected<ScreenedUrl, HttpError> screen_resolved(base::Url url, const std::string& host,
                                                      NameResolver::Result resolved) {
  if (!resolved) {
    return std::unexpected(HttpError::network(fmt::format("DNS lookup failed for {}: {}", host, resolved.error())));
  }
  if (resolved->empty()) {
    return std::unexpected(HttpError::network(fmt::format("DNS lookup returned no addresses for {}", host)));
  }
  ScreenedUrl out{std::move(url), {}};
  const std::uint16_t port = out.url.port().value_or(443);
  for (const auto& ip : *resolved) {
    if (auto ok = check_ip(ip); !ok) return std::unexpected(HttpError::security(std::move(ok).error()));
    out.addresses.push_back({ip, port});
  }
  return out;
}

std::expected<ScreenedUrl, HttpError> screen(const HttpClient& client, const base::Url& url,
                                             std::chrono::milliseconds time_limit) {
  auto checked = check_url(url.href());
  if (!checked) return std::unexpected(HttpError::security(std::move(checked).error()));
  const base::Url& u = *checked;
  if (u.host_kind() == base::HostKind::None || u.hostname().empty()) {
    return std::unexpected(HttpError::invalid_request(fmt::format("missing host in {}", u.href())));
  }
  const std::uint16_t port = u.port().value_or(443);
  if (u.host_kind() == base::HostKind::Ipv4) return ScreenedUrl{std::move(*checked), {{u.ipv4(), port}}};  // screened by check_url
  if (u.host_kind() == base::HostKind::Ipv6) return ScreenedUrl{std::move(*checked), {{u.ipv6(), port}}};
  const std::string host(u.hostname());
#ifdef TAVRO_HTTP_TEST_SEAMS
  if (const TestSeams* seams = client.test_seams()) {
    if (const auto it = seams->resolver.find(host); it != seams->resolver.end()) {
      return screen_resolved(std::move(*checked), host, it->second);
    }
  }
#endif
  return screen_resolved(std::move(*checked), host, resolve_name(*client.resolver(), host, time_limit));
}

const TestSeams* seams_of(const HttpClient& client) {
#ifdef TAVRO_HTTP_TEST_SEAMS
  return client.test_seams();
#else
  (void)client;
  return nullptr;
#endif
}

}  // namespace detail

using detail::screen;
using detail::seams_of;

std::expected<ScreenedUrl, HttpError> resolve_and_screen(const HttpClient& client, const base::Url& url,
                                                         std::chrono::milliseconds time_limit) {
  return screen(client, url, time_limit);
}

std::expected<HttpResponse, HttpError> http_execute(const HttpClient& client, const HttpRequest& request,
                                                    RequestBudget* budget) {
  const HttpSettings& settings = client.settings();
  const TestSeams* seams = seams_of(client);
  // 1. Budget first: a request that fails later has still used its unit.
  if (budget != nullptr) {
    if (auto charged = budget->charge(); !charged) return std::unexpected(charged.error());
  }
  // 2. URL text.
  const std::string_view url_text = base::trim_white_space(request.url);
  if (url_text.empty()) return std::unexpected(HttpError::invalid_request("empty URL"));
  // 3. Method.
  std::string method(base::trim_white_space(request.method));
  for (char& c : method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (!is_token(method)) return std::unexpected(HttpError::invalid_request("invalid HTTP method"));
  // 4. Parse.
  auto parsed = base::parse_url(url_text);
  if (!parsed) {
    return std::unexpected(
        HttpError::security(SecurityError::invalid_url(std::string(base::to_string(parsed.error())))));
  }
  // The time a step may take: the hop time-out, cut to what is left before the request's deadline.
  auto time_left = [&]() -> std::expected<std::chrono::milliseconds, HttpError> {
    if (request.deadline == std::chrono::steady_clock::time_point::max()) return settings.timeout;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(request.deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::unexpected(HttpError::network("request deadline passed"));
    return std::min(settings.timeout, left);
  };
  // 5. Screen.
  auto first_limit = time_left();
  if (!first_limit) return std::unexpected(std::move(first_limit).error());
  auto current = screen(client, *parsed, *first_limit);
  if (!current) return std::unexpected(std::move(current).error());

  // 6. Working state; the request itself is never changed.
  HeaderList headers = request.headers;
  std::optional<std::string> referer;
  if (request.forward_referer && request.referer) referer = request.referer;
  std::optional<std::string> body = request.body;
  std::uint64_t redirects = 0;

  // 7. Hops.
  for (;;) {
    auto permit = acquire_host_permit(client, current->url.hostname());
    if (!permit) return std::unexpected(std::move(permit).error());

    auto hop_limit = time_left();
    if (!hop_limit) return std::unexpected(std::move(hop_limit).error());
    HttpSettings hop_settings = settings;
    hop_settings.timeout = *hop_limit;
    auto hop = run_hop(hop_settings, seams, *current, method, headers, referer, body);
    if (!hop) return std::unexpected(std::move(hop).error());

    if (hop->stopped_for_redirect) {
      if (redirects >= settings.max_redirects) {
        return std::unexpected(HttpError::too_many_redirects(settings.max_redirects));
      }
      auto next_url = base::join_url(current->url, *hop->location);
      if (!next_url) {
        return std::unexpected(
            HttpError::security(SecurityError::invalid_url(std::string(base::to_string(next_url.error())))));
      }
      auto next_limit = time_left();
      if (!next_limit) return std::unexpected(std::move(next_limit).error());
      auto next = screen(client, *next_url, *next_limit);
      if (!next) return std::unexpected(std::move(next).error());
      if (!next->url.same_origin(current->url)) strip_sensitive_headers(headers);
      ++redirects;
      const std::uint16_t status = hop->status;
      if (status == 303 || ((status == 301 || status == 302) && method == "POST")) {
        method = "GET";
        body.reset();
      }
      current = std::move(next);
      continue;  // the permit and the handle of this hop are released here
    }

    HttpResponse response;
    response.status = hop->status;
    response.headers = std::move(hop->headers);
    response.body = std::move(hop->body);
    response.final_url = current->url.href();
    response.cloud_signal = detect_challenge_page(response.headers, response.body);
    response.cloud_blocked = response.cloud_signal != CloudSignal::None;
    return response;
  }
}

}  // namespace tavro::http
