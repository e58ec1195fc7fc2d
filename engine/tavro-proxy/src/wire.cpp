// Query codec, origin rule, content types and response builders.

#include "tavro/proxy/wire.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "tavro/base/base64.hpp"
#include "tavro/base/text.hpp"

namespace tavro::proxy {

// Translates between the proxy's own types and HTTP text. On the way in, parse_query splits a
// query into a map without percent-decoding, and decode_upstream_param and parse_seq read their
// values from that map. On the way out, most builders end in bytes_response, which derives the
// length from the body, while passthrough_response picks its own headers from an upstream answer.
// The functions share no state.
std::map<std::string, std::string> parse_query(std::optional<std::string_view> query) {
  std::map<std::string, std::string> out;
  if (!query) return out;
  std::string_view rest = *query;
  for (;;) {
    const auto amp = rest.find('&');
    const std::string_view piece = rest.substr(0, amp);
    // A piece without an equals sign is dropped, and a repeated name keeps its last value:
    // a=1&b&a=2 gives only a=2. The split is at the first equals sign, so later ones stay in the
    // value.
    if (const auto eq = piece.find('='); eq != std::string_view::npos) {
      out.insert_or_assign(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

// The URL-safe alphabet without padding needs no percent-encoding, which matters because
// parse_query does not undo any.
std::string encode_upstream_param(std::string_view url_text) {
  return base::base64_encode(url_text, base::Base64Alphabet::UrlSafe, false);
}

std::expected<base::Url, ProxyError> decode_upstream_param(const std::map<std::string, std::string>& query) {
  const auto it = query.find("u");
  if (it == query.end()) return std::unexpected(ProxyError::invalid_config("missing u"));
  auto bytes = base::base64_decode(it->second, base::kBase64UrlSafeNoPad);
  // Second attempt, for a value that still carries its padding. It arrives whole because
  // parse_query splits only at the first equals sign.
  if (!bytes) bytes = base::base64_decode(it->second, base::kBase64UrlSafe);
  if (!bytes) return std::unexpected(ProxyError::invalid_config("u"));
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // Base64 can decode to any bytes, so the text is checked before it reaches the URL parser. It is
  // a view into bytes, which must stay alive until parsing is done.
  if (!base::is_valid_utf8(text)) return std::unexpected(ProxyError::invalid_config("u"));
  auto url = base::parse_url(text);
  if (!url) return std::unexpected(ProxyError::invalid_config("u"));
  return std::move(*url);
}

bool same_origin(const base::Url& a, const base::Url& b) {
  if (a.scheme() != b.scheme()) return false;
  if (a.host_kind() != b.host_kind()) return false;
  if (a.hostname() != b.hostname()) return false;  // serialised forms: lower case, canonical addresses
  return a.port().value_or(a.port_or_default()) == b.port().value_or(b.port_or_default());
}

bool is_credential_header(std::string_view name) noexcept {
  return base::iequals_ascii(name, "cookie") || base::iequals_ascii(name, "authorization") ||
         base::iequals_ascii(name, "proxy-authorization");
}

// A declared type containing mp4, in any letter case, decides at once. Otherwise the body is
// examined, and whatever is not recognised counts as an MPEG transport stream.
std::string_view detect_segment_content_type(std::string_view body, std::optional<std::string_view> content_type) {
  if (content_type && base::ascii_lowercase(*content_type).find("mp4") != std::string::npos) return "video/mp4";
  if (body.size() >= 8) {
    static constexpr std::array<std::string_view, 6> kBoxes = {"ftyp", "styp", "sidx", "moof", "moov", "mdat"};
    // An MP4 box starts with a four-byte size followed by its four-letter type, so the type sits
    // at offset 4. Bodies under 8 bytes cannot hold both.
    const std::string_view tag = body.substr(4, 4);
    if (std::find(kBoxes.begin(), kBoxes.end(), tag) != kBoxes.end()) return "video/mp4";
  }
  return "video/mp2t";
}

// Returns 0 for anything unusable, so callers cannot tell that from a real 0. One leading plus is
// allowed: +7 gives 7, while ++7, -1 and 18446744073709551616, one above the 64-bit maximum, give
// 0.
std::uint64_t parse_seq(const std::map<std::string, std::string>& query) {
  const auto it = query.find("seq");
  if (it == query.end()) return 0;
  std::string_view text = it->second;
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Accepts printable ASCII and tab, and also an empty value. Carriage return and line feed fail, so
// an accepted value cannot start a new header line.
bool is_header_text(std::string_view value) noexcept {
  return std::all_of(value.begin(), value.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 0x20 && c <= 0x7E) || c == '\t';
  });
}

Response bytes_response(unsigned status, std::string_view content_type, std::shared_ptr<const std::string> body,
                        std::string_view cache_control) {
  Response r;
  r.status = status;
  // Read before the body is moved into the response below. A null body is allowed and gives a
  // length of 0.
  const std::size_t length = body ? body->size() : 0;
  r.headers = {{"Content-Type", std::string(content_type)},
               {"Content-Length", std::to_string(length)},
               {"Cache-Control", std::string(cache_control)}};
  r.body = std::move(body);
  return r;
}

Response full_response(unsigned status, std::string_view content_type, std::string body) {
  return bytes_response(status, content_type, std::make_shared<const std::string>(std::move(body)));
}

Response plain_text_response(unsigned status, std::string_view text) {
  return full_response(status, "text/plain; charset=utf-8", std::string(text));
}

Response ok_response(std::string body, std::string_view content_type) {
  return full_response(200, content_type, std::move(body));
}

Response stored_entry_response(const StoredEntry& entry) {
  // The conditional yields a temporary string that lives until the call returns, and
  // bytes_response copies it. The body itself is shared with the stored entry, not copied.
  return bytes_response(200, entry.content_type.empty() ? "application/vnd.apple.mpegurl" : entry.content_type,
                        entry.body);
}

Response passthrough_response(unsigned upstream_status,
                              const std::vector<std::pair<std::string, std::string>>& headers, std::string body) {
  Response r;
  // A status outside three digits cannot go on a status line, so 0 or 1000 becomes 502.
  r.status = upstream_status >= 100 && upstream_status <= 999 ? upstream_status : 502;
  r.headers = {{"Cache-Control", "no-store"}, {"Content-Length", std::to_string(body.size())}};
  // Only these two upstream headers are passed on, each from its first match. The length is
  // computed from the body held here, not taken from upstream.
  for (const std::string_view name : {"content-type", "retry-after"}) {
    const auto it = std::find_if(headers.begin(), headers.end(),
                                 [&](const auto& h) { return base::iequals_ascii(h.first, name); });
    if (it != headers.end()) r.headers.emplace_back(name == "content-type" ? "Content-Type" : "Retry-After", it->second);
  }
  r.body = std::make_shared<const std::string>(std::move(body));
  return r;
}

Response error_response(const ProxyError& error) { return plain_text_response(error.status(), error.to_string()); }

}  // namespace tavro::proxy
