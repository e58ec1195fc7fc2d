// The WHATWG basic URL parser, written as a single forward pass that builds the serialised URL
// (href) directly and records where each component lies in it.
//
// The standard describes the parser as a state machine with a "buffer" and a URL record whose
// components are serialised at the end. Here the components are appended to the href in their
// serialised order as soon as they are known, because every state writes (or copies from the
// base) components in exactly that order: scheme, authority, path, query, fragment. Path
// segments are written in place and dot segments are undone by truncating the href, which is
// always safe because the path is the last thing written while the path is being parsed.

#include <algorithm>
#include <array>
#include <string>
#include <limits>

#include "tavro/base/hex.hpp"
#include "tavro/base/text.hpp"
#include "tavro/base/url.hpp"
#include "url_idna.hpp"

namespace tavro::base {

namespace {

// The display texts in the order of UrlError.
constexpr std::array<std::string_view, 9> kUrlErrorTexts{
    "empty host",
    "invalid international domain name",
    "invalid port number",
    "invalid IPv4 address",
    "invalid IPv6 address",
    "invalid domain character",
    "relative URL without a base",
    "relative URL with a cannot-be-a-base base",
    "URLs more than 4 GB are not supported",
};
// Ties the number of texts to the enum, whose last value is taken to be Overflow. It cannot notice
// two texts in the wrong order, so the table must be kept in step by hand.
static_assert(kUrlErrorTexts.size() == static_cast<std::size_t>(UrlError::Overflow) + 1);

}  // namespace

std::string_view to_string(UrlError error) noexcept { return kUrlErrorTexts[static_cast<std::size_t>(error)]; }

namespace {

// ---- Character classes -------------------------------------------------------------------------

// Percent-encode sets, one bit each; bytes >= 0x80 are in every set (they are UTF-8 of non-ASCII
// code points, which every set encodes).
enum : std::uint16_t {
  // A table entry can carry several of these bits. A parser state can thus combine encode sets and
  // stop characters into one mask and find the next byte that needs attention with a single lookup
  // per byte.
  kC0Set = 1 << 0,
  kFragmentSet = 1 << 1,
  kQuerySet = 1 << 2,
  kSpecialQuerySet = 1 << 3,
  kPathSet = 1 << 4,
  kUserinfoSet = 1 << 5,
  // Not encode sets: characters that end a run in some state.
  kSlash = 1 << 8,       // '/'
  kBackslash = 1 << 9,   // '\'
  kQuestion = 1 << 10,   // '?'
  kHash = 1 << 11,       // '#'
  kSpace = 1 << 12,      // ' '
  kForbiddenHost = 1 << 13,
  kForbiddenDomain = 1 << 14,
};

// Builds the lookup table at compile time. No set includes another by itself, so each add call
// must name all the sets that want the character. '%' is in no encode set, which lets escapes
// already present in the input pass through instead of becoming %25.
constexpr std::array<std::uint16_t, 256> make_classes() {
  std::array<std::uint16_t, 256> t{};
  auto add = [&](std::string_view chars, std::uint16_t bits) {
    for (char c : chars) t[static_cast<unsigned char>(c)] |= bits;
  };
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E) {
      t[c] |= kC0Set | kFragmentSet | kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet;
    }
  }
  add(" \"<>`", kFragmentSet);
  add(" \"#<>", kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet);
  add("'", kSpecialQuerySet);
  add("?^`{}", kPathSet | kUserinfoSet);
  add("/:;=@[\\]^|", kUserinfoSet);
  add("/", kSlash);
  add("\\", kBackslash);
  add("?", kQuestion);
  add("#", kHash);
  add(" ", kSpace);
  // The length is spelled out because the list starts with a NUL, at which a plain literal would
  // be cut to nothing.
  std::string_view forbidden_host{"\0\t\n\r #/:<>?@[\\]^|", 17};
  add(forbidden_host, kForbiddenHost | kForbiddenDomain);
  // A domain refuses more than an opaque host does: the remaining controls, DEL and '%'. A '%'
  // still present after decoding came from a malformed escape or from "%25".
  for (int c = 0; c < 0x20; ++c) t[c] |= kForbiddenDomain;
  t[0x7F] |= kForbiddenDomain;
  t['%'] |= kForbiddenDomain;
  return t;
}

constexpr auto kClass = make_classes();

inline std::uint16_t cls(char c) noexcept { return kClass[static_cast<unsigned char>(c)]; }
// Setting bit 0x20 folds A-Z onto a-z and brings no other character into that range: '@' becomes
// '`' and '[' becomes '{', both just outside it.
inline bool is_alpha(char c) noexcept { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) noexcept {
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

inline void append_percent(std::string& out, unsigned char b) { append_percent_encoded(out, b); }

// Appends `text` percent-encoding the bytes of `set`, copying unencoded runs in one go.
void append_encoded(std::string& out, std::string_view text, std::uint16_t set) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t run = i;
    while (run < n && !(cls(text[run]) & set)) ++run;
    out.append(text.data() + i, run - i);
    if (run == n) break;
    append_percent(out, static_cast<unsigned char>(text[run]));
    i = run + 1;
  }
}

// ---- Schemes -----------------------------------------------------------------------------------

enum class Scheme : std::uint8_t { Other, Http, Https, Ws, Wss, Ftp, File };

// Expects lower-case text, which run() ensures for the scheme it stores in the href. Other stands
// for all non-special schemes, and set_scheme derives m_special from that.
Scheme classify_scheme(std::string_view s) noexcept {
  switch (s.size()) {
    case 2: return s == "ws" ? Scheme::Ws : Scheme::Other;
    case 3:
      if (s == "wss") return Scheme::Wss;
      if (s == "ftp") return Scheme::Ftp;
      return Scheme::Other;
    case 4:
      if (s == "http") return Scheme::Http;
      if (s == "file") return Scheme::File;
      return Scheme::Other;
    case 5: return s == "https" ? Scheme::Https : Scheme::Other;
    default: return Scheme::Other;
  }
}

// 0 means that the scheme has no default port, as with file and the non-special schemes;
// authority_state and port_or_default rely on it.
std::uint16_t default_port(Scheme s) noexcept {
  switch (s) {
    case Scheme::Http:
    case Scheme::Ws: return 80;
    case Scheme::Https:
    case Scheme::Wss: return 443;
    case Scheme::Ftp: return 21;
    default: return 0;
  }
}

// ---- Path helpers ------------------------------------------------------------------------------

bool is_single_dot(std::string_view s) noexcept {
  // The segment is tested as it stands in the href. Since the path set never escapes '%', a typed
  // "%2E" is still there and counts as a dot; the | 0x20 accepts either case of the E.
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// Accepts two dots, each plain or escaped: "..", ".%2e", "%2E." and "%2e%2e". dot_at moves i past
// one dot, and the final i == s.size() turns down "...", where two dots are found but a character
// remains.
bool is_double_dot(std::string_view s) noexcept {
  auto dot_at = [&](std::size_t& i) {
    if (i < s.size() && s[i] == '.') {
      i += 1;
      return true;
    }
    if (i + 3 <= s.size() && s[i] == '%' && s[i + 1] == '2' && (s[i + 2] | 0x20) == 'e') {
      i += 3;
      return true;
    }
    return false;
  };
  if (s.size() < 2 || s.size() > 6) return false;
  std::size_t i = 0;
  return dot_at(i) && dot_at(i) && i == s.size();
}

// The '|' form is accepted as input; path_state rewrites it to ':' at the start of a file path, so
// the normalized test below is the one for paths already parsed.
bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

// The letter pair must be a whole segment: "C|/x" qualifies, "C|x" does not.
bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// ---- IPv4 --------------------------------------------------------------------------------------

constexpr std::uint64_t kIpv4NumberCap = std::uint64_t{1} << 33;  // anything above 2^32 fails

// Parses one dotted part in decimal, octal ("0" prefix) or hex ("0x" prefix). Values above 2^32
// saturate: every caller rejects them anyway.
bool parse_ipv4_number(std::string_view s, std::uint64_t& value) noexcept {
  if (s.empty()) return false;
  unsigned radix = 10;
  // A bare "0x" leaves no digits after its prefix and yields 0. "010" yields 8, and "08" fails
  // because 8 is not below the radix.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t v = 0;
  for (char c : s) {
    unsigned d;
    if (radix == 16) {
      if (!is_hex(c)) return false;
      d = static_cast<unsigned>(hex_digit_value(c));
    } else {
      if (!is_digit(c)) return false;
      d = static_cast<unsigned>(c - '0');
      if (d >= radix) return false;
    }
    v = v * radix + d;
    // Clamping after each digit keeps v * radix + d far from 64-bit overflow however many digits
    // come: 2^33 * 16 + 15 is below 2^38. The clamped value still exceeds the largest limit in
    // parse_ipv4, 2^32.
    if (v > kIpv4NumberCap) v = kIpv4NumberCap;
  }
  value = v;
  return true;
}

bool ends_in_a_number(std::string_view s) noexcept {
  if (s.empty()) return false;
  if (s.back() == '.') s.remove_suffix(1);
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  // An all-digit label counts even if it is no valid number, such as "09", so that host is
  // reported as a bad address and not taken for a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  std::uint64_t ignored;
  return parse_ipv4_number(last, ignored);
}

// Accepts one to four parts, the last of which fills all the bytes that the others leave. address
// is written only on success.
bool parse_ipv4(std::string_view s, std::uint32_t& address) noexcept {
  if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  std::uint64_t numbers[4];
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Tested before the store below, since numbers has room for four parts.
    if (count == 4) return false;
    if (!parse_ipv4_number(part, numbers[count])) return false;
    ++count;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  const std::uint64_t last = numbers[count - 1];
  // With count parts, the last one spans 5 - count bytes. For "1.2" it must be below 2^24, and the
  // result is (1 << 24) + 2, which is 1.0.0.2.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return false;
  std::uint64_t v = last;
  for (std::size_t i = 0; i + 1 < count; ++i) v += numbers[i] << (8 * (3 - i));
  address = static_cast<std::uint32_t>(v);
  return true;
}

void append_ipv4(std::string& out, const std::array<std::uint8_t, 4>& a) {
  for (int i = 0; i < 4; ++i) {
    if (i) out += '.';
    const unsigned v = a[i];
    if (v >= 100) out += char('0' + v / 100);
    if (v >= 10) out += char('0' + v / 10 % 10);
    out += char('0' + v % 10);
  }
}

// ---- IPv6 --------------------------------------------------------------------------------------

bool parse_ipv6(std::string_view s, std::array<std::uint16_t, 8>& address) noexcept {
  // Fills the pieces from the left. piece is the next one to write; compress holds the index just
  // after the "::", or -1 while none was seen, and the gap is opened at the end. On failure
  // address may hold partial results.
  address = {};
  const std::size_t n = s.size();
  std::size_t p = 0;
  int piece = 0;
  int compress = -1;
  if (p < n && s[p] == ':') {
    if (p + 1 >= n || s[p + 1] != ':') return false;
    p += 2;
    // The "::" stands for at least one zero piece, so piece moves past it without a write; address
    // started out zeroed.
    ++piece;
    compress = piece;
  }
  while (p < n) {
    if (piece == 8) return false;
    // The separator after a piece is consumed with that piece, so a ':' here is the second half of
    // a "::". Two of them would leave the size of each gap undecided, so the second one fails.
    if (s[p] == ':') {
      if (compress != -1) return false;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && is_hex(s[p])) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(s[p]));
      ++p;
      ++length;
    }
    if (p < n && s[p] == '.') {
      if (length == 0) return false;
      // The hex loop has already eaten the first decimal number; step back and read it again as
      // decimal. The embedded address fills two pieces, so it cannot start after piece 6.
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return false;
      int numbers_seen = 0;
      while (p < n) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (s[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (p >= n || !is_digit(s[p])) return false;
        while (p < n && is_digit(s[p])) {
          const int number = s[p] - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return false;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return false;
          ++p;
        }
        // Two numbers share one piece: 192 and then 168 give 192 * 0x100 + 168 = 0xC0A8. piece
        // moves on after the second and the fourth number.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return false;
      break;
    }
    if (p < n && s[p] == ':') {
      ++p;
      // A single ':' at the end fails. A final "::" passes, because its second ':' is still unread
      // here and is handled at the top of the loop.
      if (p >= n) return false;
    } else if (p < n) {
      return false;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress != -1) {
    // Moves the pieces written after the "::" to the right end, last one first, swapping zeros
    // into the gap. For "1::2", piece is 3 and compress is 2, so one swap exchanges address[7] and
    // address[2] and gives 1:0:0:0:0:0:0:2.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

void append_ipv6(std::string& out, const std::array<std::uint8_t, 16>& bytes) {
  std::array<std::uint16_t, 8> a;
  for (int i = 0; i < 8; ++i) a[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    // The strict comparison keeps the earlier of two equal runs: 1:0:0:2:0:0:3:4 becomes
    // 1::2:0:0:3:4. Starting best_len at 1 leaves a lone zero piece as "0".
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // Past the start, the previous piece has already written one ':', so only the second is
      // added. The loop's own ++i completes the skip over best_len pieces.
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    const unsigned v = a[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 15;
      // Drops leading zeros but keeps the last digit, so 0 prints as "0" and 0x00A0 as "a0".
      if (d || started || shift == 0) {
        out += kHexLower[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
}

std::array<std::uint8_t, 16> ipv6_bytes(const std::array<std::uint16_t, 8>& a) {
  std::array<std::uint8_t, 16> b{};
  for (int i = 0; i < 8; ++i) {
    b[2 * i] = static_cast<std::uint8_t>(a[i] >> 8);
    b[2 * i + 1] = static_cast<std::uint8_t>(a[i] & 0xFF);
  }
  return b;
}

// ---- Host parser -------------------------------------------------------------------------------

struct HostOut {
  // kind tells which of the two arrays below has meaning; for a domain, an opaque or an empty host
  // both stay zero.
  HostKind kind = HostKind::None;
  std::array<std::uint8_t, 4> ipv4{};
  std::array<std::uint8_t, 16> ipv6{};
};

void percent_decode_into(std::string& out, std::string_view s) {
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is kept literally. The decoded result can be any
    // bytes, so the caller has to check it as UTF-8.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out += static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
}

// Parses `input` as the host of a URL (special or not) and appends its serialisation to `out`.
std::expected<void, UrlError> parse_host_into(std::string_view input, bool special,
                                              std::string& out, HostOut& host) {
  // A host starting with '[' is an IPv6 address or an error, for special and other schemes alike.
  // On a failure further down, out may keep partial text; the callers drop it together with the
  // error.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::unexpected(UrlError::InvalidIpv6Address);
    std::array<std::uint16_t, 8> pieces;
    if (!parse_ipv6(input.substr(1, input.size() - 2), pieces)) {
      return std::unexpected(UrlError::InvalidIpv6Address);
    }
    host.kind = HostKind::Ipv6;
    host.ipv6 = ipv6_bytes(pieces);
    out += '[';
    append_ipv6(out, host.ipv6);
    out += ']';
    return {};
  }
  // An opaque host is not lower-cased, decoded or read as IPv4. Forbidden characters fail, and
  // control and non-ASCII bytes are escaped; '%' is allowed, so existing escapes survive.
  if (!special) {
    for (char c : input) {
      if (cls(c) & kForbiddenHost) return std::unexpected(UrlError::InvalidDomainCharacter);
    }
    append_encoded(out, input, kC0Set);
    host.kind = input.empty() ? HostKind::Empty : HostKind::Opaque;
    return {};
  }
  if (input.empty()) return std::unexpected(UrlError::EmptyHost);

  // out may already hold the scheme and credentials, so the host is addressed from start onwards,
  // and the IPv4 branch cuts back to it to replace the text.
  const std::size_t start = out.size();
  // Punycode labels written by libidn2 itself need no second look; labels that arrive in "xn--"
  // form get the full round trip. (A label that only becomes "xn--..." through the mapping, say
  // from full-width letters, gets libidn2's own punycode check but not the round trip: that costs
  // two more IDNA passes per name, and the name the transport sees is the same one the guard
  // screened either way.)
  bool check_a_labels = true;
  const bool has_percent = input.find('%') != std::string_view::npos;
  bool ascii = true;
  for (char c : input) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii && !has_percent) {
    // The common case: an ASCII name is lower-cased in place; only "xn--" labels need IDNA.
    out.resize(start + input.size());
    char* dst = out.data() + start;
    for (std::size_t i = 0; i < input.size(); ++i) dst[i] = lower(input[i]);
  } else {
    std::string decoded;
    percent_decode_into(decoded, input);
    // Escapes can spell broken UTF-8 in a plain ASCII input, as "%FF" does. Such a name fails here
    // and is not repaired with U+FFFD.
    if (!is_valid_utf8(decoded)) return std::unexpected(UrlError::IdnaError);
    bool decoded_ascii = true;
    for (char c : decoded) {
      if (static_cast<unsigned char>(c) >= 0x80) {
        decoded_ascii = false;
        break;
      }
    }
    if (decoded_ascii) {
      for (char c : decoded) out += lower(c);
    } else {
      if (decoded.find('\0') != std::string::npos) {
        return std::unexpected(UrlError::InvalidDomainCharacter);
      }
      check_a_labels = false;
      for (std::size_t i = 0; i + 4 <= decoded.size(); ++i) {
        // Looks at any position, not just at label starts. A hit inside a label costs only the
        // loop below, which tests each label's start itself.
        if (lower(decoded[i]) == 'x' && lower(decoded[i + 1]) == 'n' && decoded[i + 2] == '-' &&
            decoded[i + 3] == '-') {
          check_a_labels = true;
          break;
        }
      }
      if (!detail::idna_to_ascii(decoded, out)) return std::unexpected(UrlError::IdnaError);
    }
  }
  // Each path above has left the name's ASCII form in out. domain is a view of out, so out must
  // not change until parse_ipv4 has read it.
  const std::string_view domain(out.data() + start, out.size() - start);
  if (domain.empty()) return std::unexpected(UrlError::EmptyHost);
  for (char c : domain) {
    if (cls(c) & kForbiddenDomain) return std::unexpected(UrlError::InvalidDomainCharacter);
  }
  // Labels in punycode must decode to a label that encodes back to the same text.
  if (check_a_labels && domain.find("xn--") != std::string_view::npos) {
    std::size_t label_start = 0;
    // The <= lets an empty last label after a trailing dot be visited; dot is then the size of the
    // domain, and dot + 1 ends the loop.
    while (label_start <= domain.size()) {
      std::size_t dot = domain.find('.', label_start);
      if (dot == std::string_view::npos) dot = domain.size();
      const std::string_view label = domain.substr(label_start, dot - label_start);
      if (label.starts_with("xn--") && !detail::idna_valid_a_label(label)) {
        return std::unexpected(UrlError::IdnaError);
      }
      label_start = dot + 1;
    }
  }
  if (ends_in_a_number(domain)) {
    std::uint32_t v;
    if (!parse_ipv4(domain, v)) return std::unexpected(UrlError::InvalidIpv4Address);
    host.kind = HostKind::Ipv4;
    host.ipv4 = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    // The canonical address replaces what was typed: "0x7f.1" ends up as 127.0.0.1.
    out.resize(start);
    append_ipv4(out, host.ipv4);
    return {};
  }
  host.kind = HostKind::Domain;
  return {};
}

}  // namespace

// ---- The state machine -------------------------------------------------------------------------

class UrlParser {
 public:
  // input must already be trimmed and free of tabs and newlines, as parse_url leaves it, and input
  // and base must outlive run(). Call run() once per parser, since it moves m_url out.
  UrlParser(std::string_view input, const Url* base) : m_in(input), m_base(base), m_out(m_url.m_href) {}

  std::expected<Url, UrlError> run();

 private:
  using Result = std::expected<void, UrlError>;

  bool at_end() const noexcept { return m_p >= m_in.size(); }
  // Gives '\0' at the end, just as for a NUL in the input; at_end and cur_is tell the two apart.
  char cur() const noexcept { return m_p < m_in.size() ? m_in[m_p] : '\0'; }
  bool cur_is(char c) const noexcept { return m_p < m_in.size() && m_in[m_p] == c; }
  // The answer depends on m_special, so the scheme must be set before this is used.
  bool cur_is_slash() const noexcept {
    return m_p < m_in.size() && (m_in[m_p] == '/' || (m_special && m_in[m_p] == '\\'));
  }
  std::string_view remaining_from(std::size_t p) const noexcept {
    return p < m_in.size() ? m_in.substr(p) : std::string_view{};
  }

  // Must be called when m_out holds just the scheme and its ':', because m_scheme_end is taken as
  // the position of that colon.
  void set_scheme(Scheme s) {
    m_scheme = s;
    m_special = s != Scheme::Other;
    m_url.m_scheme_end = static_cast<std::uint32_t>(m_out.size() - 1);
  }
  // Marks every authority offset at the current end (no credentials, host not yet written).
  void mark_authority_start() {
    const auto pos = static_cast<std::uint32_t>(m_out.size());
    m_url.m_username_begin = m_url.m_username_end = pos;
    m_url.m_password_begin = m_url.m_password_end = pos;
    m_url.m_host_begin = m_url.m_host_end = pos;
    m_url.m_port_begin = m_url.m_port_end = pos;
  }
  // The port range starts out empty at the host's end, and authority_state moves it if a port is
  // written. host() relies on this, as it runs from m_host_begin to m_port_end.
  void mark_host_end() {
    const auto pos = static_cast<std::uint32_t>(m_out.size());
    m_url.m_host_end = m_url.m_port_begin = m_url.m_port_end = pos;
  }
  // Kept as size_t in the parser; finish narrows it to 32 bits after checking the total length.
  void mark_path_begin() { m_path_begin = m_out.size(); }

  // Copies the base's credentials, host and port; the scheme is the same, so offsets carry over.
  void copy_base_authority() {
    const Url& b = *m_base;
    m_url.m_host_kind = b.m_host_kind;
    m_url.m_ipv4 = b.m_ipv4;
    m_url.m_ipv6 = b.m_ipv6;
    m_url.m_port = b.m_port;
    // A base without a host has no "//" to copy, so the authority offsets collapse to the point
    // after the scheme.
    if (b.m_host_kind == HostKind::None) {
      mark_authority_start();
      return;
    }
    // m_out holds just "scheme:" here, the same text as the start of the base href. Appending from
    // m_out.size() up to m_port_end therefore continues it exactly, with "//", credentials, host
    // and port.
    m_out.append(b.m_href, m_out.size(), b.m_port_end - m_out.size());
    m_url.m_username_begin = b.m_username_begin;
    m_url.m_username_end = b.m_username_end;
    m_url.m_password_begin = b.m_password_begin;
    m_url.m_password_end = b.m_password_end;
    m_url.m_host_begin = b.m_host_begin;
    m_url.m_host_end = b.m_host_end;
    m_url.m_port_begin = b.m_port_begin;
    m_url.m_port_end = b.m_port_end;
  }
  void copy_base_host_only() {
    const Url& b = *m_base;
    // The file states have already written "//", so a missing host is recorded as an empty one to
    // match the href.
    m_url.m_host_kind = b.m_host_kind == HostKind::None ? HostKind::Empty : b.m_host_kind;
    m_url.m_ipv4 = b.m_ipv4;
    m_url.m_ipv6 = b.m_ipv6;
    m_out.append(b.hostname());
    mark_host_end();
  }
  // pathname() leaves out a "/." that finish put in front of the path, so the copy does not carry
  // it; finish adds it again if the new path needs it.
  void copy_base_path() { m_out.append(m_base->pathname()); }
  void copy_base_query() {
    // query() tells a bare '?' from no query at all, so an empty query is inherited too.
    if (auto q = m_base->query()) {
      m_query_begin = m_out.size();
      m_out += '?';
      m_out.append(*q);
    }
  }

  Result no_scheme_state();
  Result special_authority_ignore_slashes_state();
  Result relative_state();
  Result relative_slash_state();
  Result authority_state();
  Result path_start_state();
  Result path_state(std::string_view first_segment_prefix = {});
  Result opaque_path_state();
  Result query_state();
  Result fragment_state();
  Result file_state();
  Result file_slash_state();
  Result file_host_state();
  void shorten_path();
  Result finish();

  std::string_view m_in;
  std::size_t m_p = 0;
  const Url* m_base;
  Url m_url;
  // Refers to the href inside m_url, so appends build the result in place. m_url must be declared,
  // and so constructed, before this member.
  std::string& m_out;
  Scheme m_scheme = Scheme::Other;
  bool m_special = false;
  std::size_t m_path_begin = 0;
  // Positions of the '?' and '#' themselves, unset while the part is absent.
  std::optional<std::size_t> m_query_begin;
  std::optional<std::size_t> m_fragment_begin;
};

std::expected<Url, UrlError> UrlParser::run() {
  m_out.reserve(m_in.size() + (m_base ? m_base->href().size() : 0) + 8);
  // Scheme start and scheme states: letters, digits, '+', '-', '.' up to ':'.
  if (!m_in.empty() && is_alpha(m_in[0])) {
    std::size_t q = 1;
    while (q < m_in.size()) {
      const char c = m_in[q];
      if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        ++q;
      } else {
        break;
      }
    }
    // Without the ':' the letters were no scheme, and nothing has been written yet: "foo/bar" is
    // read again from position 0 as a relative reference.
    if (q < m_in.size() && m_in[q] == ':') {
      m_out.resize(q + 1);
      for (std::size_t i = 0; i < q; ++i) m_out[i] = lower(m_in[i]);
      m_out[q] = ':';
      set_scheme(classify_scheme(std::string_view(m_out).substr(0, q)));
      m_p = q + 1;
      Result r;
      if (m_scheme == Scheme::File) {
        r = file_state();
      } else if (m_special) {
        if (m_base && m_base->scheme() == m_url.scheme()) {
          // Special relative or authority state.
          if (cur_is('/') && m_p + 1 < m_in.size() && m_in[m_p + 1] == '/') {
            m_p += 2;
            r = special_authority_ignore_slashes_state();
          } else {
            r = relative_state();
          }
        } else {
          // Special authority slashes state.
          if (cur_is('/') && m_p + 1 < m_in.size() && m_in[m_p + 1] == '/') m_p += 2;
          r = special_authority_ignore_slashes_state();
        }
      } else if (cur_is('/')) {
        // Path or authority state.
        ++m_p;
        if (cur_is('/')) {
          ++m_p;
          r = authority_state();
        } else {
          mark_authority_start();
          mark_path_begin();
          r = path_state();
        }
      } else {
        // A non-special scheme with no slash after the colon: the rest is one opaque string, as in
        // "mailto:a@b".
        mark_authority_start();
        r = opaque_path_state();
      }
      if (!r) return std::unexpected(r.error());
      if (auto f = finish(); !f) return std::unexpected(f.error());
      // m_url is a member, so a return without std::move would copy the href.
      return std::move(m_url);
    }
  }
  m_p = 0;
  if (auto r = no_scheme_state(); !r) return std::unexpected(r.error());
  if (auto f = finish(); !f) return std::unexpected(f.error());
  return std::move(m_url);
}

UrlParser::Result UrlParser::no_scheme_state() {
  if (!m_base) return std::unexpected(UrlError::RelativeUrlWithoutBase);
  const Url& b = *m_base;
  if (b.m_opaque_path) {
    // A base such as mailto:a@b has no segments to resolve against, so only a new fragment can be
    // applied to it.
    if (!cur_is('#')) return std::unexpected(UrlError::RelativeUrlWithOpaqueBase);
    // Same scheme, path and query as the base, new fragment.
    const std::string_view keep = b.without_fragment();
    m_out.assign(keep);
    m_url.m_scheme_end = b.m_scheme_end;
    m_scheme = classify_scheme(b.scheme());
    m_special = m_scheme != Scheme::Other;
    m_url.m_username_begin = b.m_username_begin;
    m_url.m_username_end = b.m_username_end;
    m_url.m_password_begin = b.m_password_begin;
    m_url.m_password_end = b.m_password_end;
    m_url.m_host_begin = b.m_host_begin;
    m_url.m_host_end = b.m_host_end;
    m_url.m_port_begin = b.m_port_begin;
    m_url.m_port_end = b.m_port_end;
    m_url.m_port = b.m_port;
    m_url.m_host_kind = b.m_host_kind;
    m_url.m_ipv4 = b.m_ipv4;
    m_url.m_ipv6 = b.m_ipv6;
    m_url.m_opaque_path = true;
    m_path_begin = b.m_path_begin;
    // finish works out the path's end from the parser's own m_query_begin, so the base's offset
    // has to be carried over or the query would count as path.
    if (b.m_query_begin) m_query_begin = *b.m_query_begin;
    ++m_p;
    return fragment_state();
  }
  // The base's scheme stands in for the missing one. m_out must hold exactly "scheme:" before the
  // next state continues it.
  m_out.assign(b.protocol());
  set_scheme(classify_scheme(b.scheme()));
  if (m_scheme != Scheme::File) return relative_state();
  return file_state();
}

UrlParser::Result UrlParser::special_authority_ignore_slashes_state() {
  while (!at_end() && (cur() == '/' || cur() == '\\')) ++m_p;
  return authority_state();
}

UrlParser::Result UrlParser::relative_state() {
  if (cur_is_slash()) {
    ++m_p;
    return relative_slash_state();
  }
  copy_base_authority();
  mark_path_begin();
  copy_base_path();
  if (cur_is('?')) {
    ++m_p;
    return query_state();
  }
  if (cur_is('#')) {
    copy_base_query();
    ++m_p;
    return fragment_state();
  }
  if (!at_end()) {
    shorten_path();
    return path_state();
  }
  copy_base_query();
  return {};
}

UrlParser::Result UrlParser::relative_slash_state() {
  if (m_special && cur_is_slash()) {
    ++m_p;
    return special_authority_ignore_slashes_state();
  }
  if (cur_is('/')) {
    ++m_p;
    return authority_state();
  }
  // A single slash keeps the base's authority but starts the path anew, so no base path is copied.
  copy_base_authority();
  mark_path_begin();
  return path_state();
}

// Works on the slice up to the first '/', '?' or '#', or '\' for special schemes. Credentials,
// host and port are written in href order, so each offset is the size of m_out at that moment.
UrlParser::Result UrlParser::authority_state() {
  m_out += "//";
  mark_authority_start();
  const std::size_t n = m_in.size();
  std::size_t end = m_p;
  while (end < n) {
    const char c = m_in[end];
    if (c == '/' || c == '?' || c == '#' || (m_special && c == '\\')) break;
    ++end;
  }
  const std::string_view authority = m_in.substr(m_p, end - m_p);
  // The last '@' ends the credentials, and the first ':' inside them starts the password. In
  // "u:p@q@h" the user is u and the password p@q, written p%40q, which leaves one literal '@' in
  // the href.
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (at + 1 == authority.size()) return std::unexpected(UrlError::EmptyHost);
    const std::string_view credentials = authority.substr(0, at);
    const std::size_t colon = credentials.find(':');
    append_encoded(m_out, credentials.substr(0, colon), kUserinfoSet);
    m_url.m_username_end = static_cast<std::uint32_t>(m_out.size());
    std::size_t password_begin = m_out.size(), password_end = m_out.size();
    if (colon != std::string_view::npos) {
      m_out += ':';
      password_begin = m_out.size();
      append_encoded(m_out, credentials.substr(colon + 1), kUserinfoSet);
      password_end = m_out.size();
      // An empty password takes its ':' back out, so "u:@h" is stored as "u@h".
      if (password_end == password_begin) {
        m_out.pop_back();
        password_begin = password_end = m_out.size();
      }
    }
    m_url.m_password_begin = static_cast<std::uint32_t>(password_begin);
    m_url.m_password_end = static_cast<std::uint32_t>(password_end);
    // Written only if some credentials are left: "@h" and ":@h" store just the host.
    if (m_out.size() > m_url.m_username_begin) m_out += '@';
    m_p += at + 1;
  }
  m_url.m_host_begin = static_cast<std::uint32_t>(m_out.size());

  // Host state: the host ends at a ':' outside brackets or at the end of the authority.
  bool inside_brackets = false;
  std::size_t host_end = m_p;
  while (host_end < end) {
    const char c = m_in[host_end];
    if (c == ':' && !inside_brackets) break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
    ++host_end;
  }
  const std::string_view host = m_in.substr(m_p, host_end - m_p);
  if (host_end < end && host.empty()) return std::unexpected(UrlError::EmptyHost);
  if (m_special && host.empty()) return std::unexpected(UrlError::EmptyHost);
  HostOut parsed;
  if (auto r = parse_host_into(host, m_special, m_out, parsed); !r) return r;
  m_url.m_host_kind = parsed.kind;
  m_url.m_ipv4 = parsed.ipv4;
  m_url.m_ipv6 = parsed.ipv6;
  mark_host_end();

  if (host_end < end) {
    // Port state: digits only; leading zeros are dropped and the default port is elided.
    const std::string_view digits = m_in.substr(host_end + 1, end - host_end - 1);
    std::uint32_t value = 0;
    for (char c : digits) {
      if (!is_digit(c)) return std::unexpected(UrlError::InvalidPort);
      // Checking after each digit keeps value at 655359 or less, so a long run of digits cannot
      // overflow it.
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      if (value > 65535) return std::unexpected(UrlError::InvalidPort);
    }
    const std::uint16_t known_default = default_port(m_scheme);
    if (!digits.empty() && (known_default == 0 || value != known_default)) {
      m_out += ':';
      m_url.m_port_begin = static_cast<std::uint32_t>(m_out.size());
      m_out += std::to_string(value);
      m_url.m_port_end = static_cast<std::uint32_t>(m_out.size());
      m_url.m_port = static_cast<std::uint16_t>(value);
    }
  }
  m_p = end;
  return path_start_state();
}

UrlParser::Result UrlParser::path_start_state() {
  mark_path_begin();
  // path_state writes a '/' in any case, so a special URL has at least "/" as its path even when
  // the input stops after the host.
  if (m_special) {
    if (cur_is_slash()) ++m_p;
    return path_state();
  }
  if (cur_is('?')) {
    ++m_p;
    return query_state();
  }
  if (cur_is('#')) {
    ++m_p;
    return fragment_state();
  }
  if (!at_end()) {
    if (cur_is('/')) ++m_p;
    return path_state();
  }
  return {};
}

void UrlParser::shorten_path() {
  const std::size_t b = m_path_begin;
  if (m_out.size() <= b) return;
  // A file path that is just "/C:" is left alone, so ".." cannot climb above the drive.
  if (m_scheme == Scheme::File && m_out.size() - b == 3 &&
      is_normalized_windows_drive_letter(std::string_view(m_out).substr(b + 1))) {
    return;
  }
  // rfind searches the whole href, so a hit before the path, such as the authority's slashes, is
  // held at m_path_begin. "/a/b" becomes "/a".
  const std::size_t last = m_out.rfind('/');
  m_out.resize(last < b ? b : last);
}

// Writes '/' and one segment per round, so callers consume a leading separator first. For a/b/../c
// the href gains /a and /b, then /.. is cut off and shorten_path removes /b, and the last round
// makes it /a/c. first_segment_prefix goes unescaped in front of the first segment;
// file_host_state passes a drive letter through it.
UrlParser::Result UrlParser::path_state(std::string_view first_segment_prefix) {
  const std::uint16_t stop = kPathSet | kSlash | kQuestion | kHash | (m_special ? kBackslash : 0);
  const std::size_t n = m_in.size();
  for (;;) {
    const std::size_t segment = m_out.size();
    m_out += '/';
    m_out.append(first_segment_prefix);
    first_segment_prefix = {};
    // Copy the segment, encoding what the path set asks for.
    for (;;) {
      std::size_t run = m_p;
      while (run < n && !(cls(m_in[run]) & stop)) ++run;
      m_out.append(m_in.data() + m_p, run - m_p);
      m_p = run;
      if (m_p >= n) break;
      // '?' and '#' are in the path set too, so the terminators have to be tested before the
      // escape below.
      const std::uint16_t k = cls(m_in[m_p]);
      if (k & (kSlash | kQuestion | kHash)) break;
      if ((k & kBackslash) && m_special) break;
      append_percent(m_out, static_cast<unsigned char>(m_in[m_p]));
      ++m_p;
    }
    // The dot handling needs to know whether another segment follows: /a/b/.. must end as /a/,
    // with the slash added here, whereas in /a/b/../c the next round writes it.
    const bool slash = cur_is_slash();
    // A view into m_out, so it must not be read after one of the resizes below.
    const std::string_view seg = std::string_view(m_out).substr(segment + 1);
    if (is_double_dot(seg)) {
      m_out.resize(segment);
      shorten_path();
      if (!slash) m_out += '/';
    } else if (is_single_dot(seg)) {
      m_out.resize(segment);
      if (!slash) m_out += '/';
    } else if (m_scheme == Scheme::File && segment == m_path_begin && is_windows_drive_letter(seg)) {
      // Only the first segment of a file path can be a drive letter. "C|" becomes "C:" in place,
      // with no change of length.
      m_out[segment + 2] = ':';
    }
    if (slash) {
      ++m_p;
      continue;
    }
    if (cur_is('?')) {
      ++m_p;
      return query_state();
    }
    if (cur_is('#')) {
      ++m_p;
      return fragment_state();
    }
    return {};
  }
}

// Nothing is split into segments, so dots and slashes stay as typed and a later relative reference
// has no path to work on.
UrlParser::Result UrlParser::opaque_path_state() {
  m_url.m_opaque_path = true;
  mark_path_begin();
  const std::size_t n = m_in.size();
  const std::uint16_t stop = kC0Set | kQuestion | kHash | kSpace;
  for (;;) {
    std::size_t run = m_p;
    while (run < n && !(cls(m_in[run]) & stop)) ++run;
    m_out.append(m_in.data() + m_p, run - m_p);
    m_p = run;
    if (m_p >= n) return {};
    const char c = m_in[m_p];
    if (c == '?') {
      ++m_p;
      return query_state();
    }
    if (c == '#') {
      ++m_p;
      return fragment_state();
    }
    if (c == ' ') {
      // A space before the query or fragment is encoded so the path can never end in a space.
      const char next = m_p + 1 < n ? m_in[m_p + 1] : '\0';
      if (m_p + 1 < n && (next == '?' || next == '#')) {
        m_out += "%20";
      } else {
        m_out += ' ';
      }
    } else {
      append_percent(m_out, static_cast<unsigned char>(c));
    }
    ++m_p;
  }
}

UrlParser::Result UrlParser::query_state() {
  m_query_begin = m_out.size();
  m_out += '?';
  // '#' belongs to both query sets, so the loop below tests for it before escaping a byte.
  const std::uint16_t set = m_special ? kSpecialQuerySet : kQuerySet;
  const std::size_t n = m_in.size();
  for (;;) {
    std::size_t run = m_p;
    while (run < n && !(cls(m_in[run]) & (set | kHash))) ++run;
    m_out.append(m_in.data() + m_p, run - m_p);
    m_p = run;
    if (m_p >= n) return {};
    if (m_in[m_p] == '#') {
      ++m_p;
      return fragment_state();
    }
    append_percent(m_out, static_cast<unsigned char>(m_in[m_p]));
    ++m_p;
  }
}

UrlParser::Result UrlParser::fragment_state() {
  m_fragment_begin = m_out.size();
  m_out += '#';
  // Takes all the rest of the input. kFragmentSet does not hold '#', so a further one is ordinary
  // text.
  append_encoded(m_out, remaining_from(m_p), kFragmentSet);
  m_p = m_in.size();
  return {};
}

// A file URL gets "//" and a host, empty if none is named, however many slashes were typed. Parts
// of the base are inherited only if its scheme is file as well.
UrlParser::Result UrlParser::file_state() {
  m_out += "//";
  mark_authority_start();
  m_url.m_host_kind = HostKind::Empty;
  const bool base_is_file = m_base && m_base->scheme() == "file";
  if (cur_is('/') || cur_is('\\')) {
    ++m_p;
    return file_slash_state();
  }
  if (base_is_file) {
    copy_base_host_only();
    mark_path_begin();
    copy_base_path();
    if (cur_is('?')) {
      ++m_p;
      return query_state();
    }
    if (cur_is('#')) {
      copy_base_query();
      ++m_p;
      return fragment_state();
    }
    if (!at_end()) {
      if (!starts_with_windows_drive_letter(remaining_from(m_p))) {
        shorten_path();
      } else {
        m_out.resize(m_path_begin);
      }
      return path_state();
    }
    copy_base_query();
    return {};
  }
  mark_host_end();
  mark_path_begin();
  return path_state();
}

UrlParser::Result UrlParser::file_slash_state() {
  if (!at_end() && (cur() == '/' || cur() == '\\')) {
    ++m_p;
    return file_host_state();
  }
  if (m_base && m_base->scheme() == "file") {
    copy_base_host_only();
    mark_path_begin();
    if (!starts_with_windows_drive_letter(remaining_from(m_p))) {
      const std::string_view base_path = m_base->pathname();
      if (!base_path.empty()) {
        // Searching from index 1 skips the leading '/', so first is the text between the first two
        // slashes, or all the rest if there is no second.
        const std::size_t next = base_path.find('/', 1);
        const std::string_view first = base_path.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
        if (is_normalized_windows_drive_letter(first)) {
          m_out += '/';
          m_out.append(first);
        }
      }
    }
    return path_state();
  }
  mark_host_end();
  mark_path_begin();
  return path_state();
}

// The whole slice up to the separator is the host: no port or credentials are split off, and
// outside an IPv6 literal parse_host_into refuses ':' and '@' as forbidden characters.
UrlParser::Result UrlParser::file_host_state() {
  const std::size_t n = m_in.size();
  std::size_t end = m_p;
  while (end < n) {
    const char c = m_in[end];
    if (c == '/' || c == '\\' || c == '?' || c == '#') break;
    ++end;
  }
  const std::string_view buffer = m_in.substr(m_p, end - m_p);
  m_p = end;
  if (is_windows_drive_letter(buffer)) {
    // "file://C|/x": the would-be host is really the first path segment.
    mark_host_end();
    mark_path_begin();
    return path_state(buffer);
  }
  if (!buffer.empty()) {
    HostOut parsed;
    const std::size_t start = m_out.size();
    if (auto r = parse_host_into(buffer, true, m_out, parsed); !r) return r;
    if (parsed.kind == HostKind::Domain && std::string_view(m_out).substr(start) == "localhost") {
      m_out.resize(start);
      parsed.kind = HostKind::Empty;
    }
    m_url.m_host_kind = parsed.kind;
    m_url.m_ipv4 = parsed.ipv4;
    m_url.m_ipv6 = parsed.ipv6;
  }
  mark_host_end();
  return path_start_state();
}

UrlParser::Result UrlParser::finish() {
  std::size_t path_end = m_query_begin ? *m_query_begin : m_fragment_begin ? *m_fragment_begin : m_out.size();
  std::size_t path_begin = m_path_begin;
  // Without a host, a path starting with an empty segment would read back as an authority;
  // "/." in front keeps the serialisation a faithful round trip.
  if (m_url.m_host_kind == HostKind::None && !m_url.m_opaque_path && path_end - path_begin > 1 &&
      m_out[path_begin] == '/' && m_out[path_begin + 1] == '/') {
    // For web+demo:/.//x the dot segment is dropped and the path is //x. The href gets "/." back,
    // while path_begin moves past it so that pathname() still returns //x. What lies behind the
    // insertion shifts by 2; the authority offsets lie at or before it.
    m_out.insert(path_begin, "/.");
    path_begin += 2;
    path_end += 2;
    if (m_query_begin) *m_query_begin += 2;
    if (m_fragment_begin) *m_fragment_begin += 2;
  }
  // Checked on the finished href as well as on the input, because an escape turns one byte into
  // three. The authority offsets were narrowed earlier, but the path code never cuts below
  // m_path_begin, so a total that fits proves that they fitted too.
  if (m_out.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(UrlError::Overflow);
  }
  m_url.m_path_begin = static_cast<std::uint32_t>(path_begin);
  m_url.m_path_end = static_cast<std::uint32_t>(path_end);
  if (m_query_begin) m_url.m_query_begin = static_cast<std::uint32_t>(*m_query_begin);
  if (m_fragment_begin) m_url.m_fragment_begin = static_cast<std::uint32_t>(*m_fragment_begin);
  return {};
}

// ---- Public API --------------------------------------------------------------------------------

std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base) {
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(UrlError::Overflow);
  }
  // Leading and trailing C0 controls and spaces go; tabs and newlines go from everywhere.
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  input = input.substr(b, e - b);
  // Holds the text behind input whenever a slow path rewrites it, so it must live until run()
  // returns. The resulting Url has its own href and does not refer to it.
  std::string cleaned;
  // One branch-free scan decides whether either slow path below is needed.
  bool has_tab_or_newline = false, has_non_ascii = false;
  for (char c : input) {
    has_tab_or_newline |= (c == '\t') | (c == '\n') | (c == '\r');
    has_non_ascii |= static_cast<unsigned char>(c) >= 0x80;
  }
  if (has_tab_or_newline) {
    cleaned.reserve(input.size());
    for (char c : input) {
      if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    input = cleaned;
  }
  // The standard works on Unicode scalar values: ill-formed UTF-8 reads as U+FFFD.
  if (has_non_ascii && !is_valid_utf8(input)) {
    // The new string is complete before the assignment replaces cleaned, so input may point into
    // cleaned here.
    cleaned = to_valid_utf8(input);
    input = cleaned;
  }
  return UrlParser(input, base).run();
}

// The string_view getters from here on are slices of m_href, so their results must not outlive
// this Url or a change to it.
std::string_view Url::scheme() const noexcept {
  return std::string_view(m_href).substr(0, m_scheme_end);
}
std::string_view Url::protocol() const noexcept {
  return std::string_view(m_href).substr(0, m_scheme_end + 1);
}
std::string_view Url::username() const noexcept {
  return std::string_view(m_href).substr(m_username_begin, m_username_end - m_username_begin);
}
std::string_view Url::password() const noexcept {
  return std::string_view(m_href).substr(m_password_begin, m_password_end - m_password_begin);
}
std::string_view Url::host() const noexcept {
  return std::string_view(m_href).substr(m_host_begin, m_port_end - m_host_begin);
}
std::string_view Url::hostname() const noexcept {
  return std::string_view(m_href).substr(m_host_begin, m_host_end - m_host_begin);
}
std::optional<std::uint16_t> Url::port() const noexcept { return m_port; }
// Returns 0 if neither the URL nor its scheme supplies a port.
std::uint16_t Url::port_or_default() const noexcept {
  return m_port ? *m_port : default_port(classify_scheme(scheme()));
}
std::string_view Url::pathname() const noexcept {
  return std::string_view(m_href).substr(m_path_begin, m_path_end - m_path_begin);
}
// No query gives nullopt and a bare '?' gives an empty string; search() returns an empty view for
// both. The offset marks the '?' itself: in a:b?c#d it is 3 and the fragment's is 5, so the slice
// starts at 4 with length 5 - 3 - 1 = 1.
std::optional<std::string_view> Url::query() const noexcept {
  if (!m_query_begin) return std::nullopt;
  const std::size_t end = m_fragment_begin ? *m_fragment_begin : m_href.size();
  return std::string_view(m_href).substr(*m_query_begin + 1, end - *m_query_begin - 1);
}
std::optional<std::string_view> Url::fragment() const noexcept {
  if (!m_fragment_begin) return std::nullopt;
  return std::string_view(m_href).substr(*m_fragment_begin + 1);
}
std::string_view Url::search() const noexcept {
  if (!m_query_begin) return {};
  const std::size_t end = m_fragment_begin ? *m_fragment_begin : m_href.size();
  if (end - *m_query_begin <= 1) return {};
  return std::string_view(m_href).substr(*m_query_begin, end - *m_query_begin);
}
// A bare '#' gives an empty view, like no fragment; fragment() tells the two apart.
std::string_view Url::hash() const noexcept {
  if (!m_fragment_begin || m_href.size() - *m_fragment_begin <= 1) return {};
  return std::string_view(m_href).substr(*m_fragment_begin);
}
std::string_view Url::without_fragment() const noexcept {
  return std::string_view(m_href).substr(0, m_fragment_begin ? *m_fragment_begin : m_href.size());
}
bool Url::is_special() const noexcept { return classify_scheme(scheme()) != Scheme::Other; }

std::string Url::origin() const {
  switch (classify_scheme(scheme())) {
    case Scheme::Http:
    case Scheme::Https:
    case Scheme::Ws:
    case Scheme::Wss:
    case Scheme::Ftp: {
      std::string out;
      out.reserve(m_port_end);
      out.append(scheme());
      out += "://";
      out.append(host());
      return out;
    }
    case Scheme::File: return "null";
    case Scheme::Other: break;
  }
  if (scheme() == "blob") {
    // A blob URL's origin is that of the http(s) URL it wraps.
    auto inner = parse_url(pathname());
    if (inner) {
      const Scheme s = classify_scheme(inner->scheme());
      // Only http and https are passed on, so the recursion goes one level deep; a blob URL that
      // wraps another blob or a file URL gives "null".
      if (s == Scheme::Http || s == Scheme::Https) return inner->origin();
    }
  }
  return "null";
}

bool Url::same_origin(const Url& other) const {
  const std::string a = origin();
  // "null" stands for an opaque origin, which matches nothing, not even itself: two file URLs
  // never share an origin.
  if (a == "null") return false;
  return a == other.origin();
}

// Returns the address without brackets; parse_host_into adds them itself around append_ipv6.
std::string format_ipv6(const std::array<std::uint8_t, 16>& address) {
  std::string out;
  append_ipv6(out, address);
  return out;
}

std::string format_ipv4(const std::array<std::uint8_t, 4>& address) {
  std::string out;
  append_ipv4(out, address);
  return out;
}

// Runs the URL host parser on its own. It writes straight into result.serialized, which is
// discarded with result on failure. No port is recognised: "h:80" fails on the ':'.
std::expected<ParsedHost, UrlError> parse_host(std::string_view input, bool is_special) {
  ParsedHost result;
  HostOut host;
  if (auto r = parse_host_into(input, is_special, result.serialized, host); !r) {
    return std::unexpected(r.error());
  }
  result.kind = host.kind;
  result.ipv4 = host.ipv4;
  result.ipv6 = host.ipv6;
  return result;
}

}  // namespace tavro::base
