/*
 * Screens IP addresses against blocked ranges, and checks SHA-256 digests and Ed25519 signatures.
 * A check returns an empty std::expected on success and a SecurityError otherwise, whose display
 * text comes from one table indexed by the error kind. IPv6 addresses that carry an IPv4 address
 * are unwrapped and judged by the IPv4 table, the rest by the IPv6 table. Signature verification
 * first proves with big-number arithmetic that the key decodes to a curve point, and only then
 * hands key, message and signature to OpenSSL. The functions share no mutable state, so they can
 * be called in any order.
 */
#include "tavro/http/security.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <memory>

#include "tavro/base/hex.hpp"
#include "tavro/base/text.hpp"
#include "tavro/base/url.hpp"

namespace tavro::http {

namespace {

// The display texts in the order of SecurityErrorKind; "{}" takes the payload.
constexpr std::array<std::string_view, 9> kSecurityErrorTexts{
    "invalid URL: {}",
    "insecure URL scheme: {}",
    "blocked host: {}",
    "non-public IP address: {}",
    "Ed25519 signature verification failed",
    "invalid Ed25519 public key",
    "invalid key encoding: {}",
    "SHA-256 mismatch",
    "invalid SHA-256 hex: {}",
};
// SecurityError::to_string indexes the table without a bounds check, so a kind added after
// BadShaHex needs its text here and this assertion moved to the new last kind. Only the size is
// checked, not the order.
static_assert(kSecurityErrorTexts.size() == static_cast<std::size_t>(SecurityErrorKind::BadShaHex) + 1);

// One screened IPv4 range: network address and prefix length.
struct Ipv4Range {
  // First octet in the top byte, as v4() builds it, with all bits beyond the prefix zero:
  // check_ipv4 compares the masked address with this value directly, so a stray host bit would
  // make the range match nothing.
  std::uint32_t network;
  unsigned prefix;
};

constexpr std::uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

constexpr std::array<Ipv4Range, 14> kBlockedIpv4{{
    {v4(0, 0, 0, 0), 32},       // unspecified (this one address)
    {v4(10, 0, 0, 0), 8},       // private
    {v4(100, 64, 0, 0), 10},    // shared address space
    {v4(127, 0, 0, 0), 8},      // loopback
    {v4(169, 254, 0, 0), 16},   // link-local
    {v4(172, 16, 0, 0), 12},    // private
    {v4(192, 0, 0, 0), 24},     // IETF protocol assignments
    {v4(192, 0, 2, 0), 24},     // documentation
    {v4(192, 168, 0, 0), 16},   // private
    {v4(198, 18, 0, 0), 15},    // benchmarking
    {v4(198, 51, 100, 0), 24},  // documentation
    {v4(203, 0, 113, 0), 24},   // documentation
    {v4(224, 0, 0, 0), 4},      // multicast
    {v4(240, 0, 0, 0), 4},      // reserved, broadcast included
}};

struct Ipv6Range {
  Ipv6Address network;
  unsigned prefix;
};

// Bytes not listed stay zero, so a table entry needs only its leading bytes.
constexpr Ipv6Address v6(std::initializer_list<std::uint8_t> head) {
  Ipv6Address a{};
  std::size_t i = 0;
  for (auto b : head) a[i++] = b;
  return a;
}

constexpr std::array<Ipv6Range, 7> kBlockedIpv6{{
    {v6({}), 128},                                                // unspecified
    {v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), 128},  // loopback
    {v6({0x01, 0x00}), 64},                                       // discard-only
    {v6({0x20, 0x01, 0x0d, 0xb8}), 32},                           // documentation
    {v6({0xfc}), 7},                                              // unique local
    {v6({0xfe, 0x80}), 10},                                       // link-local
    {v6({0xff}), 8},                                              // multicast
}};

// Compares byte by byte until the prefix is used up. For fe80::/10 the first byte is compared
// whole; the second has take = 2, and 0xFF00 >> 2 leaves 0xC0 in the low byte, so febf:: matches
// and fec0:: does not.
bool in_range(const Ipv6Address& a, const Ipv6Range& r) {
  unsigned bits = r.prefix;
  for (std::size_t i = 0; i < 16 && bits > 0; ++i) {
    const unsigned take = bits >= 8 ? 8 : bits;
    const std::uint8_t mask = static_cast<std::uint8_t>(0xFF00u >> take);
    if ((a[i] & mask) != (r.network[i] & mask)) return false;
    bits -= take;
  }
  return true;
}

// These deleters let the point check return early at any step without leaking its big numbers.
struct BnCtxDeleter {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct BnDeleter {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnDeleter>;

BnPtr bn() { return BnPtr(BN_new()); }


}  // namespace

// The format string is chosen at run time, hence fmt::runtime. The payload is passed for every
// kind; fmt ignores it where the text has no placeholder.
std::string SecurityError::to_string() const {
  return fmt::format(fmt::runtime(kSecurityErrorTexts[static_cast<std::size_t>(kind)]), payload);
}

std::string to_string(const SecurityError& error) { return error.to_string(); }

std::string format_ip(const IpAddress& address) {
  if (const auto* a4 = std::get_if<Ipv4Address>(&address)) return base::format_ipv4(*a4);
  return base::format_ipv6(std::get<Ipv6Address>(address));
}

std::optional<IpAddress> parse_ip(std::string_view text) {
  // 45 characters is the longest textual IPv6 address, one with a dotted IPv4 tail; the limit also
  // keeps the copy and its terminator inside buf.
  if (text.empty() || text.size() > 45) return std::nullopt;
  char buf[64];
  std::copy(text.begin(), text.end(), buf);
  buf[text.size()] = '\0';
  Ipv4Address a4;
  // inet_pton needs a terminated string, hence the copy, and takes only full dotted quads for
  // IPv4, so a short form such as 127.1 yields nullopt.
  if (inet_pton(AF_INET, buf, a4.data()) == 1) return a4;
  Ipv6Address a6;
  if (inet_pton(AF_INET6, buf, a6.data()) == 1) return a6;
  return std::nullopt;
}

std::expected<void, SecurityError> check_ipv4(const Ipv4Address& address) {
  const std::uint32_t value = v4(address[0], address[1], address[2], address[3]);
  for (const auto& range : kBlockedIpv4) {
    const std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
    if ((value & mask) == range.network) return std::unexpected(SecurityError::non_public_ip(base::format_ipv4(address)));
  }
  return {};
}

std::expected<void, SecurityError> check_ip(const Ipv6Address& address) {
  const bool first80_zero = std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t b) { return b == 0; });
  if (first80_zero) {
    const Ipv4Address embedded{address[12], address[13], address[14], address[15]};
    // IPv4-mapped: ::ffff:a.b.c.d
    if (address[10] == 0xFF && address[11] == 0xFF) return check_ipv4(embedded);
    // IPv4-compatible: ::a.b.c.d, apart from :: and ::1 which are screened as IPv6 below.
    const bool first96_zero = address[10] == 0 && address[11] == 0;
    const bool unspecified_or_loopback = embedded[0] == 0 && embedded[1] == 0 && embedded[2] == 0 && embedded[3] <= 1;
    if (first96_zero && !unspecified_or_loopback) return check_ipv4(embedded);
  }
  for (const auto& range : kBlockedIpv6) {
    if (in_range(address, range)) return std::unexpected(SecurityError::non_public_ip(base::format_ipv6(address)));
  }
  return {};
}

std::expected<void, SecurityError> check_ip(const IpAddress& address) {
  if (const auto* a4 = std::get_if<Ipv4Address>(&address)) return check_ipv4(*a4);
  return check_ip(std::get<Ipv6Address>(address));
}

std::string sha256_hex(std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(data.data(), data.size(), digest.data());
  return base::hex_lower(std::span<const std::uint8_t>(digest));
}

// Surrounding white space and letter case in the expected digest don't matter. A malformed digest
// is reported as such before any hashing, separately from a mismatch, and the message quotes the
// untrimmed text.
std::expected<void, SecurityError> verify_sha256_hex(std::span<const std::uint8_t> data, std::string_view expected) {
  const std::string_view trimmed = base::trim_white_space(expected);
  const bool well_formed = trimmed.size() == 64 && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
                             return base::hex_digit_value(c) >= 0;
                           });
  if (!well_formed) {
    return std::unexpected(SecurityError::bad_sha_hex(fmt::format("expected 64 hex chars, got {}", expected)));
  }
  if (!base::iequals_ascii(sha256_hex(data), trimmed)) return std::unexpected(SecurityError::sha_mismatch());
  return {};
}

std::expected<void, SecurityError> verify_sha256_hex(std::string_view data, std::string_view expected) {
  return verify_sha256_hex(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()), expected);
}

// Recovers x^2 = u/v from y and accepts the encoding if that value has a square root modulo p; x
// itself is never computed. A failed allocation or arithmetic step also gives false.
bool is_valid_ed25519_point(std::span<const std::uint8_t, 32> encoding) {
  // RFC 8032 §5.1.3: y is the little-endian value with bit 255 cleared; bit 255 is the sign of x.
  std::array<std::uint8_t, 32> y_le{};
  std::copy(encoding.begin(), encoding.end(), y_le.begin());
  const bool x_sign = (y_le[31] & 0x80) != 0;
  y_le[31] &= 0x7F;

  std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_new());
  BnPtr p = bn(), y = bn(), y2 = bn(), u = bn(), v = bn(), d = bn(), t = bn(), x2 = bn(), e = bn(), one = bn();
  if (!ctx || !p || !y || !y2 || !u || !v || !d || !t || !x2 || !e || !one) return false;
  // Once a step fails, the short-circuit skips the later ones; the early returns keep comparisons
  // from reading numbers that were not computed.
  bool ok = true;
  // p = 2^255 - 19
  ok = ok && BN_set_bit(p.get(), 255) && BN_sub_word(p.get(), 19);
  ok = ok && BN_lebin2bn(y_le.data(), 32, y.get()) != nullptr;
  if (!ok) return false;
  // 255 bits leave room for 19 values from p upwards, which would be second spellings of 0 to 18.
  if (BN_cmp(y.get(), p.get()) >= 0) return false;  // non-canonical y
  // d = -121665 / 121666 mod p
  ok = ok && BN_set_word(t.get(), 121666) && BN_mod_inverse(t.get(), t.get(), p.get(), ctx.get()) != nullptr;
  // p - 121665 stands for -121665 modulo p, keeping the operand non-negative.
  ok = ok && BN_set_word(d.get(), 121665) && BN_sub(d.get(), p.get(), d.get());
  ok = ok && BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get());
  // u = y^2 - 1, v = d*y^2 + 1
  ok = ok && BN_one(one.get());
  ok = ok && BN_mod_sqr(y2.get(), y.get(), p.get(), ctx.get());
  ok = ok && BN_mod_sub(u.get(), y2.get(), one.get(), p.get(), ctx.get());
  ok = ok && BN_mod_mul(v.get(), d.get(), y2.get(), p.get(), ctx.get());
  ok = ok && BN_mod_add(v.get(), v.get(), one.get(), p.get(), ctx.get());
  if (!ok) return false;
  // v is never zero because d is not a square; guard anyway so a bug cannot turn into a crash.
  if (BN_is_zero(v.get())) return false;
  ok = ok && BN_mod_inverse(t.get(), v.get(), p.get(), ctx.get()) != nullptr;
  ok = ok && BN_mod_mul(x2.get(), u.get(), t.get(), p.get(), ctx.get());
  if (!ok) return false;
  // Happens when u is 0, as for y = 1. It must be settled before Euler's criterion, where zero to
  // any positive power is 0 and would be taken for a non-square.
  if (BN_is_zero(x2.get())) return !x_sign;  // x = 0 has no negative form
  // Euler's criterion: x2 is a square iff x2^((p-1)/2) == 1.
  ok = ok && BN_sub(e.get(), p.get(), one.get()) && BN_rshift1(e.get(), e.get());
  ok = ok && BN_mod_exp(t.get(), x2.get(), e.get(), p.get(), ctx.get());
  return ok && BN_is_one(t.get());
}

std::expected<void, SecurityError> verify_ed25519(std::span<const std::uint8_t, 32> public_key,
                                                  std::span<const std::uint8_t> message,
                                                  std::span<const std::uint8_t, 64> signature) {
  // Checked first so that an undecodable key is reported as a bad key, not as a failed signature.
  if (!is_valid_ed25519_point(public_key)) return std::unexpected(SecurityError::bad_public_key());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()), &EVP_PKEY_free);
  if (!key) return std::unexpected(SecurityError::bad_public_key());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; OpenSSL takes the whole message in
  // one call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return std::unexpected(SecurityError::bad_signature());
  }
  // OpenSSL rejects S >= L itself (the tests hold it to that).
  const int rc = EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size());
  // Only 1 means verified; errors can be negative, so a plain truth test would accept them.
  if (rc != 1) return std::unexpected(SecurityError::bad_signature());
  return {};
}

}  // namespace tavro::http
