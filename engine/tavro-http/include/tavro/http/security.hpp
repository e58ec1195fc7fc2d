#pragma once
// The security guard: stateless checks that every outbound fetch and every signed or
// content-addressed artifact passes through.
//
//   check_url          may the engine fetch this URL at all?
//   check_ip/_ipv4     is this a public unicast address?
//   verify_sha256_hex  do these bytes have this SHA-256 digest?
//   verify_ed25519     does this signature over these bytes verify under this key?
//
// All functions are pure and reentrant; they allocate only for error texts.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "tavro/base/url.hpp"

namespace tavro::http {

enum class SecurityErrorKind : std::uint8_t {
  InvalidUrl,
  InsecureScheme,
  BlockedHost,
  NonPublicIp,
  BadSignature,
  BadPublicKey,
  BadKeyEncoding,
  ShaMismatch,
  BadShaHex,  // the last kind: security.cpp's table of texts is indexed by kind
};

// One guard failure. `payload` is empty for the variants without one (BadSignature,
// BadPublicKey, ShaMismatch).
struct SecurityError {
  SecurityErrorKind kind;
  std::string payload;

  static SecurityError invalid_url(std::string text) { return {SecurityErrorKind::InvalidUrl, std::move(text)}; }
  static SecurityError insecure_scheme(std::string text) { return {SecurityErrorKind::InsecureScheme, std::move(text)}; }
  static SecurityError blocked_host(std::string text) { return {SecurityErrorKind::BlockedHost, std::move(text)}; }
  static SecurityError non_public_ip(std::string address) { return {SecurityErrorKind::NonPublicIp, std::move(address)}; }
  static SecurityError bad_signature() { return {SecurityErrorKind::BadSignature, {}}; }
  static SecurityError bad_public_key() { return {SecurityErrorKind::BadPublicKey, {}}; }
  static SecurityError bad_key_encoding(std::string text) { return {SecurityErrorKind::BadKeyEncoding, std::move(text)}; }
  static SecurityError sha_mismatch() { return {SecurityErrorKind::ShaMismatch, {}}; }
  static SecurityError bad_sha_hex(std::string text) { return {SecurityErrorKind::BadShaHex, std::move(text)}; }

  // The display text, e.g. "non-public IP address: 10.0.0.1".
  std::string to_string() const;

  friend bool operator==(const SecurityError&, const SecurityError&) = default;
};

std::string to_string(const SecurityError& error);

using Ipv4Address = std::array<std::uint8_t, 4>;
using Ipv6Address = std::array<std::uint8_t, 16>;
using IpAddress = std::variant<Ipv4Address, Ipv6Address>;

// Standard text forms: dotted decimal, RFC 5952 compressed IPv6 (no brackets).
std::string format_ip(const IpAddress& address);
// Strict literal parse: dotted-quad IPv4 or IPv6 text (no brackets, no zone). nullopt otherwise.
std::optional<IpAddress> parse_ip(std::string_view text);

// Screens a URL before anything is fetched from it; returns the parsed URL.
std::expected<base::Url, SecurityError> check_url(std::string_view url);

// Succeeds for a public address; NonPublicIp with the address text otherwise. IPv4-mapped and
// IPv4-compatible IPv6 addresses are judged by their embedded IPv4 address.
std::expected<void, SecurityError> check_ip(const IpAddress& address);
std::expected<void, SecurityError> check_ip(const Ipv6Address& address);
std::expected<void, SecurityError> check_ipv4(const Ipv4Address& address);

// Compares SHA-256(data) with a 64-digit hex digest in either case; white space around the
// digest is ignored.
std::expected<void, SecurityError> verify_sha256_hex(std::span<const std::uint8_t> data, std::string_view expected);
std::expected<void, SecurityError> verify_sha256_hex(std::string_view data, std::string_view expected);

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::span<const std::uint8_t> data);

// Plain Ed25519 (no pre-hash, no context). An invalid point encoding of the key gives
// BadPublicKey; every other failure (including a non-canonical S) gives BadSignature.
std::expected<void, SecurityError> verify_ed25519(std::span<const std::uint8_t, 32> public_key,
                                                  std::span<const std::uint8_t> message,
                                                  std::span<const std::uint8_t, 64> signature);

// True when the 32 bytes are a canonical compressed Edwards25519 point encoding.
bool is_valid_ed25519_point(std::span<const std::uint8_t, 32> encoding);

}  // namespace tavro::http
