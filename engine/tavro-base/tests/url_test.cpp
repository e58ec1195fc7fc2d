/*
 * Tests URL parsing, joining, host parsing and address formatting through the public interface.
 * Most tests are tables: each input is parsed, usually through parse_ok, and its href, components
 * or error are compared with fixed values. The accessors are checked against the normalised href
 * and not the input, so lower-casing, dropped default ports and rewritten addresses show up in
 * them. Later tests reparse an href, copy a Url and compare origins.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/base/url.hpp"

using namespace tavro::base;

namespace {

// A failed parse is recorded with its error text and an empty Url is returned, so the calling test
// runs on and reports its other cases instead of reading a value that is not there.
Url parse_ok(std::string_view input, const Url* base = nullptr) {
  auto url = parse_url(input, base);
  EXPECT_TRUE(url.has_value()) << input << ": " << (url ? "" : to_string(url.error()));
  return url ? *url : Url{};
}

}  // namespace

TEST(Url, ComponentAccessorsFrameTheirParts) {
  // Scheme and host are lower-cased, while the user name and password keep their case. 8443 is not
  // the default for https, so it stays in the href.
  const Url url = parse_ok("HTTPS://User:Pw@Example.COM:8443/a/b?q=1#frag");
  EXPECT_EQ(url.href(), "https://User:Pw@example.com:8443/a/b?q=1#frag");
  EXPECT_EQ(url.scheme(), "https");
  EXPECT_EQ(url.protocol(), "https:");
  EXPECT_EQ(url.username(), "User");
  EXPECT_EQ(url.password(), "Pw");
  // host() includes the port and hostname() does not; the origin further down keeps the port but
  // drops the credentials.
  EXPECT_EQ(url.host(), "example.com:8443");
  EXPECT_EQ(url.hostname(), "example.com");
  EXPECT_EQ(url.port(), std::optional<std::uint16_t>(8443));
  EXPECT_EQ(url.port_or_default(), 8443);
  EXPECT_EQ(url.pathname(), "/a/b");
  EXPECT_EQ(url.search(), "?q=1");
  EXPECT_EQ(url.hash(), "#frag");
  EXPECT_EQ(url.query(), std::optional<std::string_view>("q=1"));
  EXPECT_EQ(url.fragment(), std::optional<std::string_view>("frag"));
  EXPECT_EQ(url.without_fragment(), "https://User:Pw@example.com:8443/a/b?q=1");
  EXPECT_EQ(url.origin(), "https://example.com:8443");
  EXPECT_EQ(url.host_kind(), HostKind::Domain);
  EXPECT_TRUE(url.is_special());
  EXPECT_FALSE(url.has_opaque_path());
}

TEST(Url, EmptyQueryAndFragmentDifferFromAbsentOnes) {
  struct Case {
    std::string_view input;
    // nullopt means the delimiter was missing; an empty view means it was there with nothing after
    // it.
    std::optional<std::string_view> query, fragment;
  } cases[] = {
      {"http://h/", std::nullopt, std::nullopt},
      {"http://h/?", "", std::nullopt},
      {"http://h/#", std::nullopt, ""},
      {"http://h/?#", "", ""},
      {"http://h/?a#b", "a", "b"},
      {"sc:x?#", "", ""},
  };
  for (const auto& c : cases) {
    const Url url = parse_ok(c.input);
    EXPECT_EQ(url.query(), c.query) << c.input;
    EXPECT_EQ(url.fragment(), c.fragment) << c.input;
    // search() hides an empty query, so only query() tells "?" from nothing.
    EXPECT_EQ(url.search(), c.query && !c.query->empty() ? "?" + std::string(*c.query) : "") << c.input;
    // hash() hides an empty fragment in the same way.
    EXPECT_EQ(url.hash(), c.fragment && !c.fragment->empty() ? "#" + std::string(*c.fragment) : "") << c.input;
  }
}

TEST(Url, PortsAndDefaults) {
  struct Case {
    std::string_view input;
    std::optional<std::uint16_t> port;
    std::uint16_t port_or_default;
  } cases[] = {
      {"http://h/", std::nullopt, 80},     {"http://h:80/", std::nullopt, 80},  {"https://h/", std::nullopt, 443},
      {"ws://h/", std::nullopt, 80},       {"wss://h/", std::nullopt, 443},     {"ftp://h/", std::nullopt, 21},
      {"file:///x", std::nullopt, 0},      {"sc://h/", std::nullopt, 0},        {"sc://h:0/", 0, 0},
      {"http://h:0/", 0, 0},               {"https://h:80/", 80, 80},           {"http://h:65535/", 65535, 65535},
  };
  for (const auto& c : cases) {
    const Url url = parse_ok(c.input);
    EXPECT_EQ(url.port(), c.port) << c.input;
    EXPECT_EQ(url.port_or_default(), c.port_or_default) << c.input;
  }
}

TEST(Url, HostKindsAndAddresses) {
  // The last part of a short IPv4 address fills all the remaining bytes: 0x7f is the first byte,
  // and 1 becomes 0.0.1.
  const Url v4 = parse_ok("http://0x7f.1/");
  EXPECT_EQ(v4.host_kind(), HostKind::Ipv4);
  EXPECT_EQ(v4.ipv4(), (std::array<std::uint8_t, 4>{127, 0, 0, 1}));

  const Url v6 = parse_ok("http://[::ffff:10.1.2.3]:8080/");
  EXPECT_EQ(v6.host_kind(), HostKind::Ipv6);
  EXPECT_EQ(v6.ipv6(), (std::array<std::uint8_t, 16>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 10, 1, 2, 3}));
  // The dotted tail is stored as bytes and written back as hex groups: 10.1 is 0x0a01 and prints
  // as a01, 2.3 is 0x0203 and prints as 203. The brackets belong to the hostname.
  EXPECT_EQ(v6.hostname(), "[::ffff:a01:203]");

  EXPECT_EQ(parse_ok("file:///x").host_kind(), HostKind::Empty);
  EXPECT_EQ(parse_ok("file://localhost/x").host_kind(), HostKind::Empty);
  EXPECT_EQ(parse_ok("sc://").host_kind(), HostKind::Empty);
  // With a scheme that is not special the host is kept as opaque text and not treated as a domain.
  EXPECT_EQ(parse_ok("sc://H%41/").host_kind(), HostKind::Opaque);
  EXPECT_EQ(parse_ok("sc:/x").host_kind(), HostKind::None);
  EXPECT_EQ(parse_ok("mailto:a@b").host_kind(), HostKind::None);
  EXPECT_TRUE(parse_ok("mailto:a@b").has_opaque_path());
  EXPECT_FALSE(parse_ok("mailto:a@b").is_special());

  // Relative references keep the base's host and its addresses.
  const Url base = parse_ok("http://[2001:db8::1]:81/a/b");
  // The reference replaces the last path segment, b, and brings its own query.
  const Url joined = parse_ok("c?d", &base);
  EXPECT_EQ(joined.href(), "http://[2001:db8::1]:81/a/c?d");
  EXPECT_EQ(joined.host_kind(), HostKind::Ipv6);
  EXPECT_EQ(joined.ipv6(), base.ipv6());
  EXPECT_EQ(joined.port(), std::optional<std::uint16_t>(81));
}

TEST(Url, ErrorsMapToTheirKindsAndTexts) {
  // Several inputs sit just past a limit: port 65536, a last IPv4 part of 256, and 0x100000000,
  // which is 2^32. "foo.09" fails as an address, not a name, because its last label is numeric,
  // and the leading zero makes it octal, where 9 is no digit.
  struct Case {
    // Percent escapes in a special host are decoded before the checks: %25 becomes a forbidden
    // "%", and %C3 becomes a lone lead byte that fails as IDNA. A file URL takes no port, so the
    // colon in "h:1" is a bad host character.
    std::string_view input;
    UrlError error;
    std::string_view text;
  } cases[] = {
      {"http://", UrlError::EmptyHost, "empty host"},
      {"http://u@/", UrlError::EmptyHost, "empty host"},
      {"http://:80/", UrlError::EmptyHost, "empty host"},
      {"sc://:80/", UrlError::EmptyHost, "empty host"},
      {"http://\xC2\xAD/", UrlError::EmptyHost, "empty host"},  // a soft hyphen maps to nothing
      {"http://xn--/", UrlError::IdnaError, "invalid international domain name"},
      {"http://%C3.com/", UrlError::IdnaError, "invalid international domain name"},
      {"http://h:65536/", UrlError::InvalidPort, "invalid port number"},
      {"http://h:8o/", UrlError::InvalidPort, "invalid port number"},
      {"http://1.2.3.256/", UrlError::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://0x100000000/", UrlError::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://foo.09/", UrlError::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://1.2.3.4.5/", UrlError::InvalidIpv4Address, "invalid IPv4 address"},
      {"http://[::1/", UrlError::InvalidIpv6Address, "invalid IPv6 address"},
      {"http://[1::2::3]/", UrlError::InvalidIpv6Address, "invalid IPv6 address"},
      {"http://a b/", UrlError::InvalidDomainCharacter, "invalid domain character"},
      {"http://a%25b/", UrlError::InvalidDomainCharacter, "invalid domain character"},
      {"sc://a<b/", UrlError::InvalidDomainCharacter, "invalid domain character"},
      {"file://h:1/", UrlError::InvalidDomainCharacter, "invalid domain character"},
      {"x", UrlError::RelativeUrlWithoutBase, "relative URL without a base"},
      {"//h/x", UrlError::RelativeUrlWithoutBase, "relative URL without a base"},
  };
  for (const auto& c : cases) {
    auto url = parse_url(c.input);
    // Stops here on an unexpected success, because error() may only be read from a failed result.
    ASSERT_FALSE(url.has_value()) << c.input;
    EXPECT_EQ(url.error(), c.error) << c.input;
    EXPECT_EQ(to_string(url.error()), c.text) << c.input;
  }
  const Url opaque = parse_ok("sc:opaque");
  // An opaque path has no segments to resolve "x" against, so the join fails even though the base
  // itself is a valid URL.
  auto rel = join_url(opaque, "x");
  ASSERT_FALSE(rel.has_value());
  EXPECT_EQ(rel.error(), UrlError::RelativeUrlWithOpaqueBase);
  EXPECT_EQ(to_string(rel.error()), "relative URL with a cannot-be-a-base base");
  EXPECT_EQ(to_string(UrlError::Overflow), "URLs more than 4 GB are not supported");
}

TEST(Url, InputOver4GiBIsRefusedBeforeItIsRead) {
  // Offsets into the href are 32-bit; the length check comes before any byte is touched, so a
  // view that claims more than 4 GiB over a tiny buffer is safe to pass.
  const char tiny[] = "http://h/";
  // The length is 4294967297. The shift needs a 64-bit std::size_t.
  const std::string_view huge(tiny, (std::size_t{1} << 32) + 1);
  auto url = parse_url(huge);
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), UrlError::Overflow);
}

TEST(Url, IllFormedUtf8ReadsAsReplacementCharacter) {
  // One U+FFFD per maximal ill-formed subpart; the breaking byte starts the next sequence.
  EXPECT_EQ(parse_ok("http://h/\xFF?\xC3#\xE2\x82").href(), "http://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  // Traced through: E2 82 is cut short and gives one replacement, E2 82 AC is a valid euro sign,
  // the surrogate ED A0 80 gives three, and the unfinished F0 9F 98 gives one.
  EXPECT_EQ(parse_ok("sc:\xE2\x82\xE2\x82\xAC\xED\xA0\x80\xF0\x9F\x98").href(),
            "sc:%EF%BF%BD%E2%82%AC%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // In a domain the replacement character is not percent-encoded as in a path; it makes the name
  // invalid.
  EXPECT_EQ(parse_url("http://\xFF.com/").error(), UrlError::IdnaError);
}

TEST(Url, SameOriginComparesSchemeHostAndPort) {
  // The comparison uses normalised parts, so an explicit default port, host case, credentials and
  // the short form 127.1 make no difference. A blob URL takes the origin of the URL inside it. An
  // opaque origin is not even equal to itself, so the file, sc and data rows are false for
  // identical text.
  struct Case {
    std::string_view a, b;
    bool same;
  } cases[] = {
      {"https://h/a", "https://h:443/b?c", true},
      {"https://H/", "https://h/", true},
      {"https://u:p@h/", "https://h/", true},
      {"http://127.1/", "http://127.0.0.1/", true},
      {"https://h/", "http://h/", false},
      {"https://h/", "https://h:8443/", false},
      {"https://h/", "https://g/", false},
      {"https://h/", "wss://h/", false},
      {"blob:https://h/x", "https://h/", true},
      {"file:///x", "file:///x", false},  // opaque origins equal nothing
      {"sc://h/", "sc://h/", false},
      {"data:x", "data:x", false},
  };
  for (const auto& c : cases) {
    const Url a = parse_ok(c.a), b = parse_ok(c.b);
    EXPECT_EQ(a.same_origin(b), c.same) << c.a << " vs " << c.b;
    // Both directions are checked because the relation must be symmetric.
    EXPECT_EQ(b.same_origin(a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(Url, JoinResolvesAgainstTheBase) {
  // The base has a query and a fragment, so the table shows what each reference keeps: "?"
  // replaces the query alone, "#" keeps the query, and an empty reference keeps path and query but
  // loses the fragment.
  const Url base = parse_ok("https://cdn.example/hls/720p/index.m3u8?token=abc#t");
  struct Case {
    std::string_view reference, href;
  } cases[] = {
      {"seg_001.ts", "https://cdn.example/hls/720p/seg_001.ts"},
      {"../1080p/index.m3u8", "https://cdn.example/hls/1080p/index.m3u8"},
      {"/keys/k1", "https://cdn.example/keys/k1"},
      {"//other.example/x", "https://other.example/x"},
      {"?token=def", "https://cdn.example/hls/720p/index.m3u8?token=def"},
      {"#t2", "https://cdn.example/hls/720p/index.m3u8?token=abc#t2"},
      {"", "https://cdn.example/hls/720p/index.m3u8?token=abc"},
      {"http://plain.example/", "http://plain.example/"},
  };
  for (const auto& c : cases) {
    auto url = join_url(base, c.reference);
    ASSERT_TRUE(url.has_value()) << c.reference;
    EXPECT_EQ(url->href(), c.href) << c.reference;
  }
}

TEST(Url, SerialisationIsIdempotent) {
  // Each input needs some normalising. In "sc:/.//x" the path is "//x"; without the "/." in front,
  // the href would read back with x as its host.
  for (std::string_view input :
       {"HTTP://U:P@[::FFFF:1.2.3.4]:080/./a/%2E%2E/b?c'd#e f", "sc:/.//x", "sc:a ?b", "file://C|/x/../y",
        "http://\xEF\xBC\xA5xample\xE3\x80\x82" "com/\xC3\xBC", "web+x://h/\\a", "http://h/a\tb c"}) {
    const Url once = parse_ok(input);
    const Url twice = parse_ok(once.href());
    EXPECT_EQ(twice.href(), once.href()) << input;
    // Equal hrefs do not prove equal component boundaries, so the path is compared separately.
    EXPECT_EQ(twice.pathname(), once.pathname()) << input;
  }
}

TEST(Url, CopiesKeepTheirComponents) {
  // The original is destroyed before the copy is read, so the accessors must work from the copy's
  // own text; a view into the source would dangle here.
  std::optional<Url> original = parse_ok("https://u@h:1/p?q#f");
  const Url copy = *original;
  original.reset();
  EXPECT_EQ(copy.username(), "u");
  EXPECT_EQ(copy.host(), "h:1");
  EXPECT_EQ(copy.pathname(), "/p");
  EXPECT_EQ(copy.search(), "?q");
  EXPECT_EQ(copy.hash(), "#f");
}

TEST(Url, FormatIpv6FollowsRfc5952) {
  using A = std::array<std::uint8_t, 16>;
  // Splits each 16-bit group into two bytes, high byte first: 0x2001 becomes 20 01.
  auto pieces = [](std::array<std::uint16_t, 8> p) {
    A a{};
    for (int i = 0; i < 8; ++i) {
      a[2 * i] = static_cast<std::uint8_t>(p[i] >> 8);
      a[2 * i + 1] = static_cast<std::uint8_t>(p[i]);
    }
    return a;
  };
  // The run of zeros to shorten may stand at the start, in the middle or at the end, and it needs
  // at least two groups. In the last row the single leading zero is written out because the
  // six-group run after it is longer.
  struct Case {
    std::array<std::uint16_t, 8> p;
    std::string_view text;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
      {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{1, 0, 0, 0, 0, 0, 0, 0}, "1::"},
      {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},        // first of two equal runs
      {{0x2001, 0xdb8, 0, 0, 0, 1, 0, 0}, "2001:db8::1:0:0"},          // longest run wins
      {{0x2001, 0xdb8, 0, 1, 1, 1, 1, 1}, "2001:db8:0:1:1:1:1:1"},     // one zero group stays
      {{0x2001, 0xDB8, 0xABCD, 0x12, 0, 0, 0, 0xF}, "2001:db8:abcd:12::f"},
      {{0, 0, 0, 0, 0, 0xffff, 0x0a01, 0x0203}, "::ffff:a01:203"},
      {{1, 0, 2, 0, 3, 0, 4, 0}, "1:0:2:0:3:0:4:0"},
      {{0xfe80, 0, 0, 0, 0, 0, 0, 0}, "fe80::"},
      {{0, 1, 0, 0, 0, 0, 0, 0}, "0:1::"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_ipv6(pieces(c.p)), c.text);
  EXPECT_EQ(format_ipv4({0, 0, 0, 0}), "0.0.0.0");
  EXPECT_EQ(format_ipv4({255, 10, 100, 9}), "255.10.100.9");
}

TEST(Url, ParseHostTellsIpLiteralsFromNames) {
  struct Case {
    std::string_view input;
    bool special;
    HostKind kind;
    std::string_view serialized;
  } cases[] = {
      {"127.1", true, HostKind::Ipv4, "127.0.0.1"},
      {"0x7F000001", true, HostKind::Ipv4, "127.0.0.1"},
      {"1.2.3.4.", true, HostKind::Ipv4, "1.2.3.4"},
      {"[::1]", true, HostKind::Ipv6, "[::1]"},
      {"[::ffff:127.0.0.1]", true, HostKind::Ipv6, "[::ffff:7f00:1]"},
      {"Example.COM", true, HostKind::Domain, "example.com"},
      {"localhost", true, HostKind::Domain, "localhost"},
      {"1.2.3.4x", true, HostKind::Domain, "1.2.3.4x"},
      {"\xC3\xBC.de", true, HostKind::Domain, "xn--tda.de"},
      {"1.2.3.4", false, HostKind::Opaque, "1.2.3.4"},
      {"[::1]", false, HostKind::Ipv6, "[::1]"},
      {"", false, HostKind::Empty, ""},
  };
  for (const auto& c : cases) {
    auto host = parse_host(c.input, c.special);
    ASSERT_TRUE(host.has_value()) << c.input;
    EXPECT_EQ(host->kind, c.kind) << c.input;
    EXPECT_EQ(host->serialized, c.serialized) << c.input;
  }
  // Without the second argument the host is read as for a special scheme: "127.1" becomes an
  // address here, and the empty host below is an error although the table accepts it with the flag
  // off.
  EXPECT_EQ(parse_host("127.1")->ipv4, (std::array<std::uint8_t, 4>{127, 0, 0, 1}));
  EXPECT_EQ(parse_host("[::1]")->ipv6[15], 1);
  EXPECT_EQ(parse_host("::1").error(), UrlError::InvalidDomainCharacter);  // IPv6 needs brackets
  EXPECT_EQ(parse_host("1.2.3.256").error(), UrlError::InvalidIpv4Address);
  EXPECT_EQ(parse_host("[::1").error(), UrlError::InvalidIpv6Address);
  EXPECT_EQ(parse_host("").error(), UrlError::EmptyHost);
}
