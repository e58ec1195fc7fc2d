// The probe fetch: one GET followed hop by hop, every hop screened, under the shared per-host
// limit; the two ways of reading its body; and the URL helpers the probes share.

#include <array>

#include <fmt/format.h>

#include "tavro/base/base64.hpp"
#include "tavro/base/text.hpp"
#include "tavro/http/security.hpp"
#include "tavro/selector/probe.hpp"

namespace tavro::selector {

namespace {

// The display texts in the order of ProbeError::Kind; "{}" takes the detail.
constexpr std::array<std::string_view, 4> kProbeErrorTexts{
    "probe cancelled",
    "network error: {}",
    "blocked upstream URL: {}",
    "response body exceeds max_response_bytes={}",
};
// BodyTooLarge must stay the last kind. A kind added without its text breaks the build here
// instead of indexing past the table at run time.
static_assert(kProbeErrorTexts.size() == static_cast<std::size_t>(ProbeError::Kind::BodyTooLarge) + 1);

}  // namespace

std::string ProbeError::to_string() const {
  // The text is chosen at run time, so the format string cannot be checked at compile time. The
  // cancelled text has no placeholder, and its detail is simply ignored.
  return fmt::format(fmt::runtime(kProbeErrorTexts[static_cast<std::size_t>(m_kind)]), m_detail);
}

// Turns a finished fetch into a result. Any status outside 200 to 299 becomes an error such as
// "HTTP 404" with bytes left at 0, so the body of an error page never counts as throughput;
// latency and captures are kept either way.
ProbeResult probe_result_from_fetch(const VariantSpec& variant, std::string url, const FetchOutcome& outcome,
                                    Captures captures, Clock::time_point probe_start) {
  ProbeResult result;
  result.elapsed = Clock::now() - probe_start;
  result.variant = variant;
  result.probed_url = std::move(url);
  result.captures = std::move(captures);
  result.first_byte_latency = outcome.first_byte_latency;
  result.status = outcome.status;
  if (outcome.status >= 200 && outcome.status <= 299) {
    result.bytes = outcome.bytes_received;
  } else {
    result.error = fmt::format("HTTP {}", outcome.status);
  }
  return result;
}

// A cancelled probe keeps status 0 and zero bytes, and is told apart from other failures only by
// its error text.
ProbeResult probe_result_cancelled(const VariantSpec& variant, std::string url, Clock::time_point probe_start) {
  ProbeResult result;
  result.elapsed = Clock::now() - probe_start;
  result.variant = variant;
  result.probed_url = std::move(url);
  result.error = "cancelled";
  return result;
}

// The end of a byte range is inclusive: a target of 1000 gives "bytes=0-999". Zero is handled
// separately because subtracting 1 would wrap to the largest 64-bit value; it asks for one byte.
std::string range_value(std::uint64_t target) { return fmt::format("bytes=0-{}", target == 0 ? 0 : target - 1); }

// -------------------------------------------------------------------------------------------------
// URL helpers

bool is_credential_header(std::string_view name) noexcept {
  // Headers that probe_get sends only to the variant's own origin. A new header that carries a
  // secret must be added here, or it will follow redirects to other hosts.
  return base::iequals_ascii(name, "cookie") || base::iequals_ascii(name, "authorization") ||
         base::iequals_ascii(name, "proxy-authorization");
}

bool same_origin(const base::Url& a, const base::Url& b) noexcept {
  // Serialised hosts are canonical, so equal addresses serialise equally; a missing default port
  // is 0 on both sides.
  return a.scheme() == b.scheme() && a.hostname() == b.hostname() && a.port_or_default() == b.port_or_default();
}

// Never fails: if either part cannot be parsed, the reference comes back as written, and a later
// fetch of it has to judge it.
std::string resolve_reference(std::string_view base, std::string_view reference) {
  auto parsed = base::parse_url(base);
  if (!parsed) return std::string(reference);
  auto joined = base::join_url(*parsed, reference);
  if (!joined) return std::string(reference);
  return joined->href();
}

std::optional<std::string> normalize_url(std::string_view text) {
  auto parsed = base::parse_url(text);
  if (!parsed) return std::nullopt;
  return parsed->href();
}

// The fragment is left out: "/a/b?x=1#t" as the tail of a URL gives "/a/b?x=1".
std::optional<std::string> path_and_query(std::string_view text) {
  auto parsed = base::parse_url(text);
  if (!parsed) return std::nullopt;
  std::string out(parsed->pathname());
  if (auto query = parsed->query()) {
    out += '?';
    out += *query;
  }
  return out;
}

// Recovers the upstream URL that a local proxy URL carries in its "u" parameter, as URL-safe
// base64. Nullopt means that there is no such parameter or that its value is not a URL.
std::optional<std::string> upstream_from_local_url(std::string_view local_url) {
  const std::size_t question = local_url.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view rest = local_url.substr(question + 1);
  while (true) {
    const std::size_t amp = rest.find('&');
    // For the last pair amp is npos, and substr then takes everything that remains.
    const std::string_view pair = rest.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // The name must match exactly, and the first "u" decides: if its value cannot be decoded, the
    // search does not go on to a later one.
    if (eq != std::string_view::npos && pair.substr(0, eq) == "u") {
      const std::string_view value = pair.substr(eq + 1);
      auto bytes = base::base64_decode(value, base::kBase64UrlSafeNoPad);
      // Unpadded text is tried first; the second attempt accepts the same alphabet with padding.
      if (!bytes) bytes = base::base64_decode(value, base::kBase64UrlSafe);
      if (!bytes) return std::nullopt;
      const std::string text(bytes->begin(), bytes->end());
      if (!base::is_valid_utf8(text)) return std::nullopt;
      return normalize_url(text);
    }
    if (amp == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(amp + 1);
  }
}

// -------------------------------------------------------------------------------------------------
// probe_get

namespace {

// Other 3xx statuses, such as 304, are not followed and reach the caller as the final response.
bool is_redirect_status(std::uint16_t status) noexcept {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The first Location header's value when it is usable: visible ASCII and tabs only.
std::optional<std::string> usable_location(const HeaderPairs& headers) {
  // Only the first Location counts. If it is unusable the answer is nullopt even when another
  // follows, and probe_get then treats the redirect as the final response. The unsigned type
  // matters: bytes from 0x80 up would be negative in a signed char.
  for (const auto& [name, value] : headers) {
    if (!base::iequals_ascii(name, "location")) continue;
    for (unsigned char c : value)
      if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

bool has_header(const HeaderPairs& headers, std::string_view name) {
  for (const auto& pair : headers)
    if (base::iequals_ascii(pair.first, name)) return true;
  return false;
}

// The addresses one hop may connect to, every one screened.
Task<std::expected<std::vector<http::SocketAddress>, ProbeError>> screened_addresses(HopTransport& transport,
                                                                                     const base::Url& url) {
  const std::string host(url.hostname());
  const std::uint16_t port = url.port().value_or(443);
  // An IP-literal host connects to itself (IPv6 literals are written in brackets).
  std::string_view literal = host;
  if (literal.size() >= 2 && literal.front() == '[' && literal.back() == ']') literal = literal.substr(1, literal.size() - 2);
  // A literal address needs no lookup but passes the same check as a resolved one.
  if (auto ip = http::parse_ip(literal)) {
    if (auto screened = http::check_ip(*ip); !screened) co_return std::unexpected(ProbeError::blocked(screened.error().to_string()));
    co_return std::vector<http::SocketAddress>{{*ip, port}};
  }
  auto resolved = co_await transport.resolve(host, port);
  if (!resolved) co_return std::unexpected(ProbeError::network(fmt::format("DNS lookup failed for {}: {}", host, resolved.error())));
  if (resolved->empty()) co_return std::unexpected(ProbeError::network(fmt::format("DNS lookup returned no addresses for {}", host)));
  std::vector<http::SocketAddress> addresses;
  // One refused address rejects the whole host, even if others are acceptable, so the list handed
  // to the transport holds screened addresses only.
  for (const http::IpAddress& ip : *resolved) {
    if (auto screened = http::check_ip(ip); !screened) co_return std::unexpected(ProbeError::blocked(screened.error().to_string()));
    addresses.push_back({ip, port});
  }
  co_return addresses;
}

}  // namespace

// The client, transport, headers and credential origin are held by reference or view across
// suspensions, so the caller must keep them alive until the task ends. Success means that a final
// response arrived, whatever its status; the body has not been read yet.
Task<std::expected<ProbeResponse, ProbeError>> probe_get(std::optional<std::string> range,
                                                         const http::HttpClient& client, HopTransport& transport,
                                                         std::string url, const HeaderPairs& headers,
                                                         std::string_view credential_origin, CancellationToken cancel) {
  auto parsed = base::parse_url(url);
  if (!parsed) co_return std::unexpected(ProbeError::blocked(std::string(base::to_string(parsed.error()))));
  base::Url current = *parsed;
  // Judged against the variant, not against this fetch's first URL: a playlist names the URLs of
  // later fetches, and would otherwise choose who receives the variant's credentials.
  const std::optional<base::Url> owner = [&]() -> std::optional<base::Url> {
    auto origin = base::parse_url(credential_origin);
    // Without a readable origin no hop counts as the same, and credential headers are sent
    // nowhere.
    if (!origin) return std::nullopt;
    return std::move(*origin);
  }();
  // Starts as true when the caller brings a User-Agent of its own; that one is copied on every hop
  // with the other headers.
  bool user_agent_sent = has_header(headers, "user-agent");
  const bool has_accept = has_header(headers, "accept");
  const http::HttpSettings& settings = client.settings();
  std::uint64_t redirects = 0;

  while (true) {
    // Repeated for each hop, because after a redirect the URL was chosen by the server that
    // answered.
    if (auto checked = http::check_url(current.href()); !checked)
      co_return std::unexpected(ProbeError::blocked(checked.error().to_string()));
    if (current.hostname().empty()) co_return std::unexpected(ProbeError::blocked("missing host"));
    auto addresses = co_await screened_addresses(transport, current);
    if (!addresses) co_return std::unexpected(std::move(addresses.error()));

    // The transport takes the hop's per-host slot before it connects (and refuses at once when
    // the host has none free), and gives it back when the response is dropped.
    HopRequest request;
    request.url = current;
    request.addresses = std::move(*addresses);
    // Decided afresh on each hop: a redirect to another origin drops the credentials, and one that
    // leads back restores them.
    const bool same = owner && same_origin(current, *owner);
    for (const auto& [name, value] : headers) {
      if (base::iequals_ascii(name, "range")) continue;  // only the measured fetch's own range goes out
      if (!same && is_credential_header(name)) continue;
      request.headers.emplace_back(name, value);
    }
    if (!user_agent_sent) {
      // Only the first hop carries the default: the hops after a redirect carry none.
      request.headers.emplace_back("User-Agent", "tavro-engine/0.1");
      user_agent_sent = true;
    }
    if (range) request.headers.emplace_back("Range", *range);
    if (!has_accept) request.headers.emplace_back("Accept", "*/*");

    // Index 1 means that the token fired first; index 0 holds the transport's answer, which may
    // itself be an error.
    auto sent = co_await race_cancel(cancel, transport.send(std::move(request)));
    if (sent.index() == 1) co_return std::unexpected(ProbeError::cancelled());
    auto& response = std::get<0>(sent);
    if (!response) co_return std::unexpected(ProbeError::network(std::move(response.error())));

    std::optional<std::string> location;
    if (is_redirect_status(response->status)) location = usable_location(response->headers);
    // The URL returned is that of the last hop, so relative references in the body can be resolved
    // against where it really came from.
    if (!location) co_return ProbeResponse{std::move(*response), current.href()};

    // With a maximum of 3, three redirects are followed and the fourth fails; with 0 the first one
    // fails.
    if (redirects == settings.max_redirects)
      co_return std::unexpected(ProbeError::network(fmt::format("too many redirects (max {})", settings.max_redirects)));
    ++redirects;
    // A relative Location is resolved against the hop that sent it, not against the URL the fetch
    // began with.
    auto next = base::join_url(current, *location);
    if (!next) co_return std::unexpected(ProbeError::blocked(std::string(base::to_string(next.error()))));
    current = std::move(*next);
    // The response, its connection and its slot end here, before the next hop starts.
  }
}

namespace {

// The next body chunk, raced against the token; nullopt at the end of the body.
Task<std::expected<std::optional<std::string>, ProbeError>> next_chunk(HopResponse& response,
                                                                       const CancellationToken& cancel) {
  // Three outcomes are kept apart: an error for cancellation or a failed read, an empty optional
  // for the end of the body, and otherwise a chunk.
  auto next = co_await race_cancel(cancel, response.body->next_chunk());
  if (next.index() == 1) co_return std::unexpected(ProbeError::cancelled());
  auto& chunk = std::get<0>(next);
  if (!chunk) co_return std::unexpected(ProbeError::network(std::move(chunk.error())));
  co_return std::move(*chunk);
}

}  // namespace

// For bodies that are needed whole: exceeding the cap is an error, and on any failure the part
// already read is discarded.
Task<std::expected<std::string, ProbeError>> read_capped_body(HopResponse& response, CancellationToken cancel,
                                                              std::uint64_t cap) {
  std::string body;
  while (true) {
    auto chunk = co_await next_chunk(response, cancel);
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    if (!*chunk) co_return body;
    // Checked before appending, so body never grows past the cap. With a cap of 10, chunks of 6
    // and 4 bytes pass, while 6 and 5 fail.
    if (body.size() + (*chunk)->size() > cap) co_return std::unexpected(ProbeError::body_too_large(cap));
    body += **chunk;
  }
}

// For measuring: reaching the target ends the read successfully, which also bounds the download
// when a server ignores the Range header and sends everything.
Task<std::expected<FetchOutcome, ProbeError>> read_probe_bytes(HopResponse& response, CancellationToken cancel,
                                                               std::uint64_t target, Clock::time_point fetch_start) {
  FetchOutcome outcome;
  outcome.status = response.status;
  while (true) {
    auto chunk = co_await next_chunk(response, cancel);
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    if (!*chunk) co_return outcome;
    const std::string& bytes = **chunk;
    if (!outcome.first_byte_latency) outcome.first_byte_latency = Clock::now() - fetch_start;
    // The whole chunk counts as received, but the prefix is cut at the target. With a target of
    // 1000, chunks of 600 and 700 bytes give 1300 received and a prefix of 1000.
    outcome.bytes_received += bytes.size();
    if (outcome.prefix.size() < target)
      outcome.prefix.append(bytes, 0, std::min<std::uint64_t>(target - outcome.prefix.size(), bytes.size()));
    // Reaching the target exactly also marks the body as incomplete, since no further read is made
    // to see whether it has ended. With a target of 0 the first chunk ends the read and the prefix
    // stays empty.
    if (outcome.bytes_received >= target) {
      outcome.body_complete = false;
      co_return outcome;
    }
  }
}

}  // namespace tavro::selector
