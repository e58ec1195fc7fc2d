#pragma once
// The proxy's vocabulary on the wire: query splitting, the `u` parameter codec, the same-origin
// rule for credential headers, segment content types and the in-memory responses. All pure.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/base/url.hpp"
#include "tavro/proxy/error.hpp"
#include "tavro/proxy/sessions.hpp"

namespace tavro::proxy {

// Splits on '&'; a piece without '=' is skipped; names and values stay as they are (no
// percent-decoding); a later name replaces an earlier one.
std::map<std::string, std::string> parse_query(std::optional<std::string_view> query);

// The URL's text in URL-safe base64 without padding.
std::string encode_upstream_param(std::string_view url_text);
// `u` decoded (unpadded or canonically padded URL-safe base64, no stray bits, UTF-8, an absolute
// URL). InvalidConfig "missing u" or "u".
std::expected<base::Url, ProxyError> decode_upstream_param(const std::map<std::string, std::string>& query);

// Scheme, host (a name never equals an address) and port (defaults standing in) all equal.
bool same_origin(const base::Url& a, const base::Url& b);

// "cookie", "authorization", "proxy-authorization" (ASCII case ignored).
bool is_credential_header(std::string_view name) noexcept;

// "video/mp4" for a content type naming mp4 or an ISO-BMFF box tag at bytes 4..7, else "video/mp2t".
std::string_view detect_segment_content_type(std::string_view body, std::optional<std::string_view> content_type);

// `seq`: unsigned decimal with one optional '+'; anything else (or missing) is 0.
std::uint64_t parse_seq(const std::map<std::string, std::string>& query);

// Printable ASCII and tab only (the range and content-type values the routes accept).
bool is_header_text(std::string_view value) noexcept;

// A response held in memory, as the proxy sends it.
struct Response {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::shared_ptr<const std::string> body;                    // shared with a stored entry when served from one

  std::string_view body_text() const noexcept { return body ? std::string_view(*body) : std::string_view(); }
};

Response full_response(unsigned status, std::string_view content_type, std::string body);
Response plain_text_response(unsigned status, std::string_view text);
Response ok_response(std::string body, std::string_view content_type);
Response bytes_response(unsigned status, std::string_view content_type, std::shared_ptr<const std::string> body,
                        std::string_view cache_control = "no-store");
Response stored_entry_response(const StoredEntry& entry);
// Upstream status kept when in 100..999 (else 502); only Content-Type and Retry-After copied.
Response passthrough_response(unsigned upstream_status, const std::vector<std::pair<std::string, std::string>>& headers,
                              std::string body);
Response error_response(const ProxyError& error);

}  // namespace tavro::proxy
