#pragma once
// URL parsing, joining, serialisation and origins by the WHATWG URL Standard.
//
// The parser is the single authority on what a URL means inside the engine: the security guard
// screens the parsed host, and the transport connects to exactly that host, so the two can never
// disagree about a URL.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tavro::base {

enum class UrlError {
  EmptyHost,                // "empty host"
  IdnaError,                // "invalid international domain name"
  InvalidPort,              // "invalid port number"
  InvalidIpv4Address,       // "invalid IPv4 address"
  InvalidIpv6Address,       // "invalid IPv6 address"
  InvalidDomainCharacter,   // "invalid domain character"
  RelativeUrlWithoutBase,   // "relative URL without a base"
  RelativeUrlWithOpaqueBase,  // "relative URL with a cannot-be-a-base base"
  Overflow,                 // "URLs more than 4 GB are not supported"  (last: url.cpp's table follows this order)
};

// The display text.
std::string_view to_string(UrlError error) noexcept;

enum class HostKind {
  None,    // no host at all (e.g. "mailto:x", "file:" paths without a host are Empty)
  Empty,   // the empty host ("file:///x")
  Domain,  // an ASCII domain after IDNA processing, lower case
  Ipv4,
  Ipv6,
  Opaque,  // the percent-encoded host of a non-special scheme
};

class Url {
 public:
  // The serialised URL.
  const std::string& href() const noexcept { return m_href; }

  // Components, with the WHATWG API's framing: protocol() includes ':', search() includes '?',
  // hash() includes '#', each of the last two empty when the component is empty or absent.
  std::string_view scheme() const noexcept;  // without ':', lower case
  std::string_view protocol() const noexcept;
  std::string_view username() const noexcept;
  std::string_view password() const noexcept;
  std::string_view host() const noexcept;      // host with ":port" when a non-default port is set
  std::string_view hostname() const noexcept;  // serialised host ("[::1]" for IPv6)
  std::optional<std::uint16_t> port() const noexcept;  // absent when default or not given
  std::uint16_t port_or_default() const noexcept;       // known default port of special schemes, else 0
  std::string_view pathname() const noexcept;
  std::string_view search() const noexcept;
  std::string_view hash() const noexcept;
  std::optional<std::string_view> query() const noexcept;     // without '?', absent when no query
  std::optional<std::string_view> fragment() const noexcept;  // without '#', absent when no fragment

  // Serialised origin: "scheme://host[:port]" for http(s), ws(s), ftp (and blob's inner URL);
  // "null" for opaque origins.
  std::string origin() const;
  // Same origin in the tuple sense (scheme, host, port); opaque origins equal nothing.
  bool same_origin(const Url& other) const;

  HostKind host_kind() const noexcept { return m_host_kind; }
  // Valid when host_kind() is Ipv4 / Ipv6.
  std::array<std::uint8_t, 4> ipv4() const noexcept { return m_ipv4; }
  std::array<std::uint8_t, 16> ipv6() const noexcept { return m_ipv6; }
  bool is_special() const noexcept;
  bool has_opaque_path() const noexcept { return m_opaque_path; }

  // Everything before the fragment (the request target's URL form).
  std::string_view without_fragment() const noexcept;

 private:
  friend class UrlParser;
  std::string m_href;
  // Offsets into m_href (end positions of each component), set by the parser.
  std::uint32_t m_scheme_end = 0;      // index of ':'
  std::uint32_t m_username_begin = 0, m_username_end = 0;
  std::uint32_t m_password_begin = 0, m_password_end = 0;
  std::uint32_t m_host_begin = 0, m_host_end = 0;
  std::uint32_t m_port_begin = 0, m_port_end = 0;  // digits only, empty when no port
  std::uint32_t m_path_begin = 0, m_path_end = 0;
  std::optional<std::uint32_t> m_query_begin;     // index of '?'
  std::optional<std::uint32_t> m_fragment_begin;  // index of '#'
  std::optional<std::uint16_t> m_port;
  HostKind m_host_kind = HostKind::None;
  std::array<std::uint8_t, 4> m_ipv4{};
  std::array<std::uint8_t, 16> m_ipv6{};
  bool m_opaque_path = false;
};

// Parses `input` (leading/trailing C0 control or space stripped, tab and newlines removed, as the
// standard says), optionally against a base URL.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

// Resolves a possibly relative reference against a base URL.
inline std::expected<Url, UrlError> join_url(const Url& base, std::string_view reference) {
  return parse_url(reference, &base);
}

// Serialises an IPv6 address in the RFC 5952 compressed form (no brackets).
std::string format_ipv6(const std::array<std::uint8_t, 16>& address);
std::string format_ipv4(const std::array<std::uint8_t, 4>& address);

// Parses a host string the way the URL parser would for a special scheme (domain to ASCII,
// IPv4 number forms, bracketed IPv6). Used to ask "does this name read as an IP literal?".
struct ParsedHost {
  HostKind kind = HostKind::None;
  std::string serialized;
  std::array<std::uint8_t, 4> ipv4{};
  std::array<std::uint8_t, 16> ipv6{};
};
std::expected<ParsedHost, UrlError> parse_host(std::string_view input, bool is_special = true);

}  // namespace tavro::base
