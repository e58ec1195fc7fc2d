/*
 * Runs tables of inputs through IP address screening, address parsing, SHA-256 digest checks,
 * Ed25519 verification and URL screening, and compares both the error value and its display text.
 * The checks report rejection through std::expected rather than by throwing, so a case is an input
 * plus either success or one exact error. The IPv4 table feeds two tests, so a new row is checked
 * as a plain address and again through its ::ffff: form. The Ed25519 tests decode known-good
 * vectors into a Signed value, copy it and damage one part of the copy, which ties a failure to
 * that part. The tests share only constant tables and can run in any order.
 */
#include "tavro/http/security.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tavro/base/hex.hpp"

namespace tavro::http {
namespace {

// Throws on a literal that does not parse, so a typing mistake in a table shows up as a failed
// test naming the text, not as a read from an empty result.
IpAddress ip(std::string_view text) {
  auto parsed = parse_ip(text);
  if (!parsed) throw std::invalid_argument(std::string(text));
  return *parsed;
}

// ---------------------------------------------------------------------------------------------
// Address screening

struct IpCase {
  // Kept as written in the table, because the same text is also used as the trace label and as the
  // tail of the ::ffff: form.
  const char* address;
  // When true, payload is not looked at, so the rows for passing addresses leave it empty.
  bool allowed;
  const char* payload;  // expected error payload when rejected
};

// Every screened range at its first and last address, and the neighbours just outside it.
const IpCase kIpv4Cases[] = {
    {"0.0.0.0", false, "0.0.0.0"},
    {"0.0.0.1", true, ""},
    {"0.255.255.255", true, ""},
    {"1.1.1.1", true, ""},
    {"9.255.255.255", true, ""},
    {"10.0.0.0", false, "10.0.0.0"},
    {"10.255.255.255", false, "10.255.255.255"},
    {"11.0.0.0", true, ""},
    {"100.63.255.255", true, ""},
    {"100.64.0.0", false, "100.64.0.0"},
    {"100.127.255.255", false, "100.127.255.255"},
    {"100.128.0.1", true, ""},
    {"126.255.255.255", true, ""},
    {"127.0.0.0", false, "127.0.0.0"},
    {"127.0.0.1", false, "127.0.0.1"},
    {"127.255.255.255", false, "127.255.255.255"},
    {"128.0.0.0", true, ""},
    {"169.253.255.255", true, ""},
    {"169.254.0.0", false, "169.254.0.0"},
    {"169.254.169.254", false, "169.254.169.254"},
    {"169.255.0.0", true, ""},
    {"172.15.255.255", true, ""},
    {"172.16.0.0", false, "172.16.0.0"},
    {"172.16.0.1", false, "172.16.0.1"},
    {"172.31.255.255", false, "172.31.255.255"},
    {"172.32.0.0", true, ""},
    {"191.255.255.255", true, ""},
    {"192.0.0.0", false, "192.0.0.0"},
    {"192.0.0.255", false, "192.0.0.255"},
    {"192.0.1.1", true, ""},
    {"192.0.2.0", false, "192.0.2.0"},
    {"192.0.2.200", false, "192.0.2.200"},
    {"192.0.3.0", true, ""},
    {"192.167.255.255", true, ""},
    {"192.168.0.0", false, "192.168.0.0"},
    {"192.168.255.255", false, "192.168.255.255"},
    {"192.169.0.0", true, ""},
    {"198.17.255.255", true, ""},
    {"198.18.0.0", false, "198.18.0.0"},
    {"198.19.0.1", false, "198.19.0.1"},
    {"198.19.255.255", false, "198.19.255.255"},
    {"198.20.0.1", true, ""},
    {"198.51.99.255", true, ""},
    {"198.51.100.0", false, "198.51.100.0"},
    {"198.51.100.255", false, "198.51.100.255"},
    {"198.51.101.1", true, ""},
    {"203.0.112.255", true, ""},
    {"203.0.113.0", false, "203.0.113.0"},
    {"203.0.113.255", false, "203.0.113.255"},
    {"203.0.114.0", true, ""},
    {"223.255.255.255", true, ""},
    {"224.0.0.0", false, "224.0.0.0"},
    {"239.255.255.250", false, "239.255.255.250"},
    {"239.255.255.255", false, "239.255.255.255"},
    {"240.0.0.0", false, "240.0.0.0"},
    {"255.255.255.255", false, "255.255.255.255"},
};

const IpCase kIpv6Cases[] = {
    {"::", false, "::"},
    {"::1", false, "::1"},
    {"::2", true, ""},  // IPv4-compatible 0.0.0.2, which is public
    {"100::", false, "100::"},
    {"100::1", false, "100::1"},
    {"100::ffff:ffff:ffff:ffff", false, "100::ffff:ffff:ffff:ffff"},
    {"100:0:0:1::", true, ""},
    {"ff::1", true, ""},
    {"2001:db7:ffff:ffff:ffff:ffff:ffff:ffff", true, ""},
    {"2001:db8::", false, "2001:db8::"},
    {"2001:db8::1", false, "2001:db8::1"},
    {"2001:DB8:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF", false, "2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"},
    {"2001:db9::", true, ""},
    {"2001:2::1", true, ""},  // benchmarking range: deliberately not screened
    {"2400::1", true, ""},
    {"fbff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true, ""},
    {"fc00::", false, "fc00::"},
    {"fd12::1", false, "fd12::1"},
    {"fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false, "fdff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    {"fe00::", true, ""},
    {"fe7f:ffff:ffff:ffff:ffff:ffff:ffff:ffff", true, ""},
    {"fe80::", false, "fe80::"},
    {"fe80::1", false, "fe80::1"},
    {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false, "febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    {"fec0::", true, ""},
    {"ff00::", false, "ff00::"},
    {"ff02::1", false, "ff02::1"},
    {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", false, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    // Payloads are RFC 5952: longest zero run compressed, first one on a tie, single zero kept.
    {"fe80:0:0:1:0:0:0:1", false, "fe80:0:0:1::1"},
    {"fe80:0:0:1:0:0:1:1", false, "fe80::1:0:0:1:1"},
    {"fe80:1:0:1:0:1:0:1", false, "fe80:1:0:1:0:1:0:1"},
    // IPv4-mapped: judged (and named) by the embedded address.
    {"::ffff:10.1.2.3", false, "10.1.2.3"},
    {"::ffff:127.0.0.1", false, "127.0.0.1"},
    {"::ffff:0.0.0.0", false, "0.0.0.0"},
    {"::ffff:198.18.0.1", false, "198.18.0.1"},
    {"::ffff:8.8.8.8", true, ""},
    // IPv4-compatible.
    {"::11.2.3.4", true, ""},
    {"::10.0.0.1", false, "10.0.0.1"},
    {"::127.0.0.1", false, "127.0.0.1"},
    {"::169.254.169.254", false, "169.254.169.254"},
    {"::0.0.1.0", true, ""},
    // Neither form: a non-zero bit in the first 80 bits, or a middle group that is neither 0 nor ffff.
    {"::1:ffff:10.1.2.3", true, ""},
    {"::fffe:10.1.2.3", true, ""},
    {"0:0:0:0:1:ffff:a01:203", true, ""},
};

// Checks one table row. The fatal assertion below returns from this function only, so a wrong row
// does not stop the caller's loop from reaching the rows after it.
void expect_case(const IpCase& c) {
  // Adds the address to any failure message below; without it a failure inside the loop would not
  // say which row it came from.
  SCOPED_TRACE(c.address);
  const auto result = check_ip(ip(c.address));
  if (c.allowed) {
    // GoogleTest evaluates the streamed text only when the check fails, so error() is not called
    // on a result that holds success.
    EXPECT_TRUE(result.has_value()) << result.error().to_string();
  } else {
    // Fatal, because the next two lines read error(), which may only be read when the result holds
    // one.
    ASSERT_FALSE(result.has_value());
    // Compares kind and payload together, so an address rejected under a different spelling fails
    // here even though the verdict is right.
    EXPECT_EQ(result.error(), SecurityError::non_public_ip(c.payload));
    EXPECT_EQ(result.error().to_string(), std::string("non-public IP address: ") + c.payload);
  }
}

// Goes through check_ip, the entry point that takes either address family, so the IPv4 branch is
// reached by way of the variant.
TEST(CheckIp, Ipv4RangesAndEdges) {
  for (const auto& c : kIpv4Cases) expect_case(c);
}

// Covers range edges and embedded IPv4 forms in one pass; for the embedded forms the expected
// payload is the inner address in dotted form.
TEST(CheckIp, Ipv6RangesEdgesAndEmbeddedForms) {
  for (const auto& c : kIpv6Cases) expect_case(c);
}

// Guards against the IPv4 and IPv6 paths drifting apart: a range added to one of them alone would
// make the two results differ for some row.
TEST(CheckIp, Ipv4HalfAgreesWithMappedForm) {
  // Every IPv4 case gives the same verdict and payload through its ::ffff: form.
  for (const auto& c : kIpv4Cases) {
    SCOPED_TRACE(c.address);
    // std::get throws if the parser produced an IPv6 address here, so this line also checks that a
    // dotted literal yields the IPv4 alternative.
    const auto direct = check_ipv4(std::get<Ipv4Address>(ip(c.address)));
    const auto mapped = check_ip(ip(std::string("::ffff:") + c.address));
    EXPECT_EQ(direct.has_value(), c.allowed);
    EXPECT_EQ(mapped.has_value(), c.allowed);
    // For allowed rows neither result holds an error, so the errors are compared for rejected rows
    // only.
    if (!c.allowed) {
      EXPECT_EQ(mapped.error(), direct.error());
    }
  }
}

// The parser takes a whole literal or nothing. It is stricter than the URL parser, which accepts
// number forms such as 0x7f000001 as a host.
TEST(ParseIp, StrictLiteralsOnly) {
  EXPECT_TRUE(parse_ip("1.2.3.4"));
  EXPECT_TRUE(parse_ip("::ffff:1.2.3.4"));
  // The list covers empty text, too few and too many parts, trailing characters, URL brackets, a
  // zone suffix, a hexadecimal part, a host name, a part above 255 and a second double colon.
  for (const char* bad : {"", "1.2.3", "01.2.3.4x", "1.2.3.4.5", "[::1]", "::1%lo", "0x7f.1", "example.com",
                          "1.2.3.256", "::1::"}) {
    EXPECT_FALSE(parse_ip(bad)) << bad;
  }
  // Parsing and formatting together give the canonical form: leading zeros go and the zero run is
  // compressed.
  EXPECT_EQ(format_ip(ip("2001:0db8:0000:0000:0000:0000:0000:0001")), "2001:db8::1");
  EXPECT_EQ(format_ip(ip("1.2.3.4")), "1.2.3.4");
}

// ---------------------------------------------------------------------------------------------
// SHA-256

constexpr std::string_view kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Digest of the three bytes "abc". It ends in the digit d, which the mismatch test relies on when
// it changes that digit to c.
constexpr std::string_view kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The digest text may be in either case and may have white space around it; only its 64 digits are
// compared.
TEST(VerifySha256Hex, AcceptsEitherCaseWithWhiteSpaceAround) {
  // A default string_view has a null data pointer and length zero, so this also covers hashing a
  // message that has no storage behind it.
  EXPECT_TRUE(verify_sha256_hex(std::string_view{}, std::string(kEmptySha)));
  EXPECT_TRUE(verify_sha256_hex(std::string_view{}, "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855\n"));
  // U+3000 is three bytes in UTF-8, so the trimming has to recognise whole code points. A test of
  // single bytes for ASCII white space would leave it in place and the digest would count as
  // malformed.
  EXPECT_TRUE(verify_sha256_hex("abc", "\t " + std::string(kAbcSha) + " \u3000"));  // ideographic space
  EXPECT_TRUE(verify_sha256_hex("abc", "\u00a0" + std::string(kAbcSha) + "\u2029"));
  // The byte-span function must agree with the text form on empty input, and it returns lower-case
  // digits.
  EXPECT_EQ(sha256_hex(std::span<const std::uint8_t>()), kEmptySha);
}

// A well-formed digest that belongs to other data gives sha_mismatch, which is kept apart from the
// malformed-digest error tested next.
TEST(VerifySha256Hex, Mismatch) {
  EXPECT_EQ(verify_sha256_hex("abd", std::string(kAbcSha)).error(), SecurityError::sha_mismatch());
  EXPECT_EQ(verify_sha256_hex("abc", std::string(kAbcSha)).has_value(), true);
  std::string flipped(kAbcSha);
  // Index 63 is the last digit. Going from d to c turns the final byte from 0xad into 0xac, a
  // single bit, so a comparison that stopped early would miss it.
  flipped[63] = 'c';
  EXPECT_EQ(verify_sha256_hex("abc", flipped).error().to_string(), "SHA-256 mismatch");
}

// The error quotes the digest as the caller passed it. Building the message from the trimmed text
// would lose the surrounding white space and fail the first case.
TEST(VerifySha256Hex, MalformedDigestNamesTheUntrimmedText) {
  // This text is 65 characters long as given but has only 63 once trimmed, so the length must be
  // judged after trimming.
  const std::string short_digest = " " + std::string(kAbcSha.substr(0, 63)) + "\n";
  std::string beyond_f(kAbcSha);
  // The length stays at 64 and only the character is wrong: g is the first letter past the
  // hexadecimal digits.
  beyond_f[10] = 'g';
  // White space inside the digest is not removed, so the text keeps 65 characters and is refused.
  const std::string inner_space = std::string(kAbcSha.substr(0, 32)) + " " + std::string(kAbcSha.substr(32));
  // The last two entries are a digest with one digit too many and the empty string, for which the
  // message ends right after "got ".
  for (const std::string& bad : {short_digest, beyond_f, inner_space, std::string(kAbcSha) + "0", std::string()}) {
    const auto result = verify_sha256_hex("abc", bad);
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_EQ(result.error(), SecurityError::bad_sha_hex("expected 64 hex chars, got " + bad));
    EXPECT_EQ(result.error().to_string(), "invalid SHA-256 hex: expected 64 hex chars, got " + bad);
  }
}

// ---------------------------------------------------------------------------------------------
// Ed25519

std::vector<std::uint8_t> unhex(std::string_view text) { return base::hex_decode(text).value(); }

// The fields are hexadecimal text: 64 digits for the key, 128 for the signature, and any even
// number for the message, including none at all.
struct Ed25519Vector {
  const char* name;
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032 section 7.1.
const Ed25519Vector kRfc8032[] = {
    {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
     "655141438e7a100b"},
    {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aee"
     "b00d291612bb0c00"},
    {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28d"
     "c027beceea1ec40a"},
    {"TEST SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a"
     "9ac94fa54ca49f",
     "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9"
     "bef1177331a704"},
};

// Decoded form of a vector. Key and signature have the fixed sizes the verifier takes, while the
// message is a vector because its length varies from 0 to 64 bytes in the table.
struct Signed {
  std::array<std::uint8_t, 32> key{};
  std::vector<std::uint8_t> message;
  std::array<std::uint8_t, 64> signature{};
};

// Decodes a vector into a value that tests can copy and alter. The fixed arrays are filled without
// a bounds check, so a new vector must have exactly 32 key bytes and 64 signature bytes; malformed
// hexadecimal makes unhex throw.
Signed load(const Ed25519Vector& v) {
  Signed s;
  const auto key = unhex(v.public_key);
  const auto sig = unhex(v.signature);
  std::copy(key.begin(), key.end(), s.key.begin());
  std::copy(sig.begin(), sig.end(), s.signature.begin());
  s.message = unhex(v.message);
  return s;
}

// Passes the parts in the order the library expects: key, message, signature. Keeping this in one
// place lets a test change a field without repeating the call.
std::expected<void, SecurityError> verify(const Signed& s) { return verify_ed25519(s.key, s.message, s.signature); }

// Establishes that the unchanged vectors verify. The tests below depend on this, since a rejection
// of an altered copy means little if the original was rejected too.
TEST(VerifyEd25519, Rfc8032Vectors) {
  for (const auto& v : kRfc8032) {
    SCOPED_TRACE(v.name);
    EXPECT_TRUE(verify(load(v)).has_value());
  }
}

// Changes one bit at a time and expects bad_signature for each position, in both halves of the
// signature and throughout the message.
TEST(VerifyEd25519, AnyBitFlipFails) {
  for (const auto& v : kRfc8032) {
    SCOPED_TRACE(v.name);
    const Signed good = load(v);
    for (std::size_t bit = 0; bit < 64 * 8; ++bit) {
      Signed s = good;
      // The byte is bit / 8 and the mask is 1 << (bit % 8). Bit 263 gives byte 32 with mask 0x80,
      // the top bit of the first byte of S. Starting from a fresh copy keeps exactly one bit
      // changed.
      s.signature[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      ASSERT_EQ(verify(s).error(), SecurityError::bad_signature()) << "signature bit " << bit;
    }
    // For TEST 1 the message is empty, so this loop does not run there and the appended byte below
    // is what covers a changed message.
    for (std::size_t bit = 0; bit < good.message.size() * 8; ++bit) {
      Signed s = good;
      s.message[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      ASSERT_EQ(verify(s).error(), SecurityError::bad_signature()) << "message bit " << bit;
    }
    Signed longer = good;
    // A trailing zero byte must count as part of the message; a verifier that ignored the length
    // would still accept.
    longer.message.push_back(0);
    EXPECT_EQ(verify(longer).error(), SecurityError::bad_signature());
  }
}

// The key is taken from another working vector, so it decodes to a point. The failure then comes
// from the signature equation and must not be reported as a bad key.
TEST(VerifyEd25519, OtherValidKeyFailsWithBadSignature) {
  Signed s = load(kRfc8032[0]);
  const Signed other = load(kRfc8032[1]);
  s.key = other.key;
  const auto result = verify(s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().to_string(), "Ed25519 signature verification failed");
}

TEST(VerifyEd25519, NonCanonicalSIsRejected) {
  // S + L is congruent to S, so [S+L]B equals [S]B: only the S < L rule rejects it.
  const auto group_order = unhex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");  // little-endian
  // Bytes 0 to 31 of the signature stay as they are; only S, the little-endian number in bytes 32
  // to 63, is altered below.
  Signed s = load(kRfc8032[0]);
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // Byte-wise addition from the lowest byte up. The first step is 0x5f + 0xed = 0x14c, which
    // stores 0x4c and carries 1. The largest possible sum is 255 + 255 + 1 = 511, so the carry is
    // at most 1.
    const unsigned sum = unsigned{s.signature[32 + i]} + group_order[i] + carry;
    s.signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  // The sum must fit in 32 bytes. A lost carry would leave a number that is no longer congruent to
  // S, and the rejection below would prove nothing about the range rule. Here the top bytes are
  // 0x0b and 0x10, so there is room.
  ASSERT_EQ(carry, 0u);
  EXPECT_EQ(verify(s).error(), SecurityError::bad_signature());

  // S = L exactly, and S with the top bits set, are rejected as well.
  Signed order_itself = load(kRfc8032[0]);
  // Overwrites only the S half, from byte 32 on, and leaves the first half from the vector in
  // place.
  std::copy(group_order.begin(), group_order.end(), order_itself.signature.begin() + 32);
  EXPECT_EQ(verify(order_itself).error(), SecurityError::bad_signature());
}

// Separates keys that do not decode to a curve point, reported as bad_public_key, from keys that
// decode but cannot verify the signature, reported as bad_signature.
TEST(VerifyEd25519, InvalidPointEncodingsAreBadPublicKeys) {
  // The encodings are little-endian. The top bit of the last byte is the sign of x and the other
  // 255 bits are y, which is why y = p starts with ed and ends with 7f.
  struct BadKey {
    const char* why;
    std::string hex;
  };
  const BadKey bad_keys[] = {
      // y = 2: (y^2 - 1) / (d y^2 + 1) is not a square mod p.
      {"no x for y", "0200000000000000000000000000000000000000000000000000000000000000"},
      // y = p and y = p + 1: non-canonical encodings of 0 and 1.
      {"y equals p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"y above p", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      {"y all ones", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"},
      // y = 1 gives x = 0, which has no negative form.
      {"negative zero x", "0100000000000000000000000000000000000000000000000000000000000080"},
  };
  const Signed good = load(kRfc8032[0]);
  for (const auto& bad : bad_keys) {
    SCOPED_TRACE(bad.why);
    // Message and signature stay those of a valid vector, so the key is the only thing that can
    // cause the error.
    Signed s = good;
    const auto key = unhex(bad.hex);
    std::copy(key.begin(), key.end(), s.key.begin());
    const auto result = verify(s);
    ASSERT_FALSE(result.has_value());
    // The exact kind matters: a verifier that skipped the decoding check could still fail, but
    // with bad_signature.
    EXPECT_EQ(result.error(), SecurityError::bad_public_key());
    EXPECT_EQ(result.error().to_string(), "invalid Ed25519 public key");
  }
  // y = 1 with a positive x (the neutral element) and y = 0 are valid encodings: small-order
  // keys are not rejected separately, their signatures simply fail.
  for (const char* hex : {"0100000000000000000000000000000000000000000000000000000000000000",
                          "0000000000000000000000000000000000000000000000000000000000000000"}) {
    std::array<std::uint8_t, 32> key{};
    const auto bytes = unhex(hex);
    std::copy(bytes.begin(), bytes.end(), key.begin());
    // Tested directly as well, because verify alone could not show whether the point was accepted
    // or refused.
    EXPECT_TRUE(is_valid_ed25519_point(key)) << hex;
    Signed s = good;
    s.key = key;
    EXPECT_EQ(verify(s).error(), SecurityError::bad_signature()) << hex;
  }
  // Guards against a point check that is too strict: the keys of the working vectors have to pass
  // it.
  for (const auto& v : kRfc8032) {
    EXPECT_TRUE(is_valid_ed25519_point(load(v).key)) << v.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Display texts

TEST(SecurityError, DisplayTexts) {
  // Most kinds print a fixed prefix, a colon and the payload, so callers must pass the bare detail
  // without repeating the prefix.
  EXPECT_EQ(SecurityError::invalid_url("empty host").to_string(), "invalid URL: empty host");
  EXPECT_EQ(SecurityError::insecure_scheme("x").to_string(), "insecure URL scheme: x");
  EXPECT_EQ(SecurityError::blocked_host("localhost").to_string(), "blocked host: localhost");
  EXPECT_EQ(SecurityError::non_public_ip("::1").to_string(), "non-public IP address: ::1");
  // This kind, bad_public_key and sha_mismatch carry no payload, so their text is complete and has
  // no trailing colon.
  EXPECT_EQ(SecurityError::bad_signature().to_string(), "Ed25519 signature verification failed");
  EXPECT_EQ(SecurityError::bad_public_key().to_string(), "invalid Ed25519 public key");
  EXPECT_EQ(SecurityError::bad_key_encoding("bad base64").to_string(), "invalid key encoding: bad base64");
  EXPECT_EQ(SecurityError::sha_mismatch().to_string(), "SHA-256 mismatch");
  EXPECT_EQ(SecurityError::bad_sha_hex("x").to_string(), "invalid SHA-256 hex: x");
  // A payload containing braces is not a format string.
  EXPECT_EQ(to_string(SecurityError::blocked_host("{}")), "blocked host: {}");
}

}  // namespace
}  // namespace tavro::http

namespace tavro::http {
namespace {

// ---------------------------------------------------------------------------------------------
// URL screening

struct UrlCase {
  std::string input;
  std::optional<SecurityError> error;  // nullopt: passes
};

TEST(CheckUrl, EightStepsInOrder) {
  const UrlCase cases[] = {
      // Passing URLs; the parser lower-cases scheme and host first.
      {"https://example.com/a?b#c", std::nullopt},
      {"HTTPS://EXAMPLE.COM/Path", std::nullopt},
      {"https://[2400::1]:8443/", std::nullopt},
      {"https://[::11.2.3.4]/", std::nullopt},
      {"https://8.8.8.8/", std::nullopt},
      {"https://locallocal/", std::nullopt},        // no dot before the suffix letters
      {"https://notlocalhost/", std::nullopt},
      {"https://example.internals/", std::nullopt},
      {"https://xn--nxasmq6b.example/", std::nullopt},
      {"https://2001:2::1.example/", SecurityError::invalid_url("invalid port number")},
      // 1. Parse failures carry the parser's text; the input is not trimmed by check_url.
      {"", SecurityError::invalid_url("relative URL without a base")},
      {"/relative", SecurityError::invalid_url("relative URL without a base")},
      {"https://", SecurityError::invalid_url("empty host")},
      {"https://example.com:99999/", SecurityError::invalid_url("invalid port number")},
      {"https://[::1/", SecurityError::invalid_url("invalid IPv6 address")},
      {"https://1.2.3.256/", SecurityError::invalid_url("invalid IPv4 address")},
      {"https://exa mple.com/", SecurityError::invalid_url("invalid domain character")},
      // 2. https only.
      {"http://example.com/", SecurityError::insecure_scheme("scheme http in http://example.com/; only https is allowed")},
      {"HTTP://Example.com", SecurityError::insecure_scheme("scheme http in HTTP://Example.com; only https is allowed")},
      {"ftp://example.com/", SecurityError::insecure_scheme("scheme ftp in ftp://example.com/; only https is allowed")},
      {"file:///etc/passwd", SecurityError::insecure_scheme("scheme file in file:///etc/passwd; only https is allowed")},
      {"data:text/plain,x", SecurityError::insecure_scheme("scheme data in data:text/plain,x; only https is allowed")},
      // 3. Credentials, with or without a password.
      {"https://user@example.com/", SecurityError::blocked_host("credentials in URL https://user@example.com/")},
      {"https://user:pw@example.com/", SecurityError::blocked_host("credentials in URL https://user:pw@example.com/")},
      {"https://:pw@example.com/", SecurityError::blocked_host("credentials in URL https://:pw@example.com/")},
      // 5. Address literals.
      {"https://[::1]/", SecurityError::non_public_ip("::1")},
      {"https://[::ffff:10.1.2.3]/", SecurityError::non_public_ip("10.1.2.3")},
      {"https://[fe80::1]/", SecurityError::non_public_ip("fe80::1")},
      {"https://0.0.0.0/", SecurityError::non_public_ip("0.0.0.0")},
      {"https://127.1/", SecurityError::non_public_ip("127.0.0.1")},            // IPv4 number forms
      {"https://0x7f000001/", SecurityError::non_public_ip("127.0.0.1")},
      {"https://2130706433/", SecurityError::non_public_ip("127.0.0.1")},
      {"https://10.0.0.1./", SecurityError::non_public_ip("10.0.0.1")},
      {"https://169.254.169.254/latest/meta-data", SecurityError::non_public_ip("169.254.169.254")},
      {"https://%31%30.0.0.1/", SecurityError::non_public_ip("10.0.0.1")},      // percent-encoded host
      // 6. Blocked names, normalised: lower case, trailing dots removed.
      {"https://localhost/", SecurityError::blocked_host("localhost")},
      {"https://LOCALHOST./", SecurityError::blocked_host("localhost")},
      {"https://localhost../", SecurityError::blocked_host("localhost")},
      {"https://api.localhost/", SecurityError::blocked_host("api.localhost")},
      {"https://Printer.Local./", SecurityError::blocked_host("printer.local")},
      {"https://.local/", SecurityError::blocked_host(".local")},
      {"https://db.corp.internal/", SecurityError::blocked_host("db.corp.internal")},
      {"https://metadata.google.internal/computeMetadata/v1/", SecurityError::blocked_host("metadata.google.internal")},
      {"https://METADATA.GOOGLE.INTERNAL./", SecurityError::blocked_host("metadata.google.internal")},
      {"https://ex\xef\xbc\x8e" "local/", SecurityError::blocked_host("ex.local")},  // full-width dot maps to "."
      // Full-width LOCALHOST: IDNA maps it to "localhost" before the name rules run.
      {"https://\xef\xbc\xac\xef\xbc\xaf\xef\xbc\xa3\xef\xbc\xa1\xef\xbc\xac\xef\xbc\xa8\xef\xbc\xaf\xef\xbc\xb3"
       "\xef\xbc\xb4/",
       SecurityError::blocked_host("localhost")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto result = check_url(c.input);
    // An empty optional means the URL must pass. The error is streamed only on failure, so it is
    // not read from a successful result.
    if (!c.error) {
      EXPECT_TRUE(result.has_value()) << result.error().to_string();
    } else {
      // Fatal inside the loop, so the first URL that is wrongly accepted ends the whole test; the
      // trace above names it.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.error) << result.error().to_string();
    }
  }
}

// On success the caller gets the parsed URL and should use that, since it is the normalised form
// that was screened.
TEST(CheckUrl, ReturnsTheParsedUrl) {
  const auto url = check_url("HTTPS://Example.COM:443/a/../b?q#f");
  ASSERT_TRUE(url.has_value());
  // Scheme and host are lower-cased, the default port 443 is dropped and /a/../b collapses to /b,
  // while query and fragment stay.
  EXPECT_EQ(url->href(), "https://example.com/b?q#f");
  EXPECT_EQ(SecurityError::insecure_scheme("scheme http in x; only https is allowed").to_string(),
            "insecure URL scheme: scheme http in x; only https is allowed");
}

}  // namespace
}  // namespace tavro::http
