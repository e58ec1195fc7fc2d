// The proxy's pure pieces: query codec, origin rule, content types, responses, playlist rewriting
// and the HEVC sample-entry fix-up.
#include <gtest/gtest.h>

#include "tavro/base/base64.hpp"
#include "tavro/proxy/hls.hpp"
#include "tavro/proxy/wire.hpp"

namespace tavro::proxy {
namespace {

// The result is unwrapped at once, so callers must pass text that parses; bad URLs are exercised
// through decode_upstream_param below instead.
base::Url url(std::string_view text) { return base::parse_url(text).value(); }

TEST(Query, SplitsAndDecodesTheUpstreamParameter) {
  // Empty pieces and a name with no '=' are dropped, and only the first '=' splits, so "b=2=3"
  // yields "2=3".
  EXPECT_EQ(parse_query("a=1&&b=2=3&c"), (std::map<std::string, std::string>{{"a", "1"}, {"b", "2=3"}}));
  // A repeated name keeps its last value.
  EXPECT_EQ(parse_query("u=x&u=y"), (std::map<std::string, std::string>{{"u", "y"}}));
  // An empty name still counts when '=' is present, and '+' and "%20" come back untouched: values
  // stay raw at this stage.
  EXPECT_EQ(parse_query("=&k=+%20"), (std::map<std::string, std::string>{{"", ""}, {"k", "+%20"}}));
  EXPECT_TRUE(parse_query(std::nullopt).empty());

  const std::string target = "https://cdn.example/v/a.ts?x=12";  // 31 bytes: padding would be "=="
  const std::string unpadded = encode_upstream_param(target);
  ASSERT_EQ(unpadded.find('='), std::string::npos);
  struct Case {
    std::string value;
    std::string expected;  // href, or the error message
  } cases[] = {
      {unpadded, target},
      {unpadded + "==", target},                                       // canonical padding
      {base::base64_encode("https://a.example/xyz", base::Base64Alphabet::UrlSafe, false) + "==", "invalid configuration: u"},  // 21 bytes: no padding belongs
      {base::base64_encode("https://a.example/?>>>", base::Base64Alphabet::Standard, false), "invalid configuration: u"},  // '+' / '/'
      {"aHR0cHM6Ly9hLmV4YW1wbGUvYQ", "https://a.example/a"},
      {"aHR0cHM6Ly9hLmV4YW1wbGUvYR", "invalid configuration: u"},  // non-zero trailing bits
      {encode_upstream_param("/relative/path"), "invalid configuration: u"},
      {encode_upstream_param("https://a.example/\xff"), "invalid configuration: u"},
  };
  for (const auto& c : cases) {
    // Success and failure collapse into one string, so a row that should fail also fails the test
    // if it decodes, and the error text is pinned exactly. The last two accepted-looking inputs
    // differ only in their final letter: Q is 010000 and R is 010001, and the low four bits lie
    // beyond the last whole byte, so they must be zero.
    const auto decoded = decode_upstream_param({{"u", c.value}});
    EXPECT_EQ(decoded ? decoded->href() : decoded.error().to_string(), c.expected) << c.value;
  }
  // An absent parameter has its own message, distinct from one that is present but malformed.
  EXPECT_EQ(decode_upstream_param({}).error().to_string(), "invalid configuration: missing u");
}

TEST(Query, SequenceNumbers) {
  // One leading '+' is allowed. A sign without digits, a minus, a hex prefix or a value one past
  // UINT64_MAX gives 0 rather than an error or a wrapped number, so callers cannot tell a bad
  // value from a real 0.
  const std::pair<std::optional<std::string>, std::uint64_t> cases[] = {
      {"+7", 7}, {"-1", 0}, {"", 0}, {"+", 0}, {"0x10", 0}, {"18446744073709551616", 0},
      {"18446744073709551615", UINT64_MAX}, {std::nullopt, 0},
  };
  for (const auto& [value, expected] : cases) {
    std::map<std::string, std::string> query;
    // Leaving the key out for nullopt keeps "missing" a separate case from "present but empty".
    if (value) query["seq"] = *value;
    EXPECT_EQ(parse_seq(query), expected) << value.value_or("(missing)");
  }
}

TEST(Origin, SchemeHostAndPortWithDefaults) {
  // An omitted port equals the scheme's default, here 443, and the path plays no part.
  EXPECT_TRUE(same_origin(url("https://cdn.example/a"), url("https://cdn.example:443/b")));
  EXPECT_FALSE(same_origin(url("https://cdn.example/a"), url("http://cdn.example/a")));
  EXPECT_FALSE(same_origin(url("https://cdn.example/a"), url("https://sub.cdn.example/a")));
  EXPECT_FALSE(same_origin(url("https://cdn.example/a"), url("https://cdn.example:8443/a")));
  // IPv6 hosts compare by address, not spelling: both forms compress the same run of zero groups.
  EXPECT_TRUE(same_origin(url("https://[2001:2::a]/"), url("https://[2001:2:0::a]:443/x")));
  // Header names match without regard to case, but as whole names, so "cookie2" is not taken for
  // "cookie".
  EXPECT_TRUE(is_credential_header("Proxy-Authorization"));
  EXPECT_FALSE(is_credential_header("cookie2"));
}

TEST(Responses, ContentTypesAndPassthrough) {
  EXPECT_EQ(detect_segment_content_type("", "VIDEO/MP4"), "video/mp4");
  // The explicit length 12 is needed because the literal starts with NUL bytes. The box claims
  // 0x10 = 16 bytes while only 12 are present, so detection must work on a truncated prefix, and
  // it overrides the generic declared type.
  EXPECT_EQ(detect_segment_content_type(std::string("\0\0\0\x10moofxxxx", 12), "application/octet-stream"), "video/mp4");
  EXPECT_EQ(detect_segment_content_type("1234567", std::nullopt), "video/mp2t");

  const std::vector<std::pair<std::string, std::string>> upstream = {
      {"x-other", "1"}, {"retry-after", "5"}, {"content-type", "text/html"}, {"content-type", "second"}};
  // Statuses outside the usable range, such as 99 and 1000, become 502, while 429 passes through.
  // Only the first pair is spelled out because the element type is deduced from it.
  for (const auto& [status, expected] : {std::pair{1000u, 502u}, {99u, 502u}, {429u, 429u}}) {
    const Response r = passthrough_response(status, upstream, "slow down");
    EXPECT_EQ(r.status, expected);
    EXPECT_EQ(r.body_text(), "slow down");
    // The vector comparison pins header order as well as content. Unlisted headers such as x-other
    // are dropped, the first of two content types wins, and the length is that of "slow down", 9
    // bytes.
    EXPECT_EQ(r.headers, (std::vector<std::pair<std::string, std::string>>{
                             {"Cache-Control", "no-store"}, {"Content-Length", "9"}, {"Content-Type", "text/html"},
                             {"Retry-After", "5"}}));
  }
  const StoredEntry entry = make_static_entry("#EXTM3U\n", std::string());
  const Response stored = stored_entry_response(entry);
  EXPECT_EQ(stored.headers.front().second, "application/vnd.apple.mpegurl");
  // Comparing pointers rather than text proves that the response shares the entry's buffer.
  EXPECT_EQ(stored.body.get(), entry.body.get()) << "served without copying";
}

RewriteContext context(bool keys, bool segments) { return {"http://127.0.0.1:5000/", "abc", keys, segments}; }

// Expected segment URLs come from segment_url itself, so the playlist cases check which target and
// number are used, not the URL's format.
std::string seg(std::string_view absolute, std::uint64_t n) { return segment_url(context(true, true), absolute, n); }
// Here the path is spelled out by hand, so a change to the route layout shows up as a failure. The
// base in context() already ends in '/', which must not be doubled.
std::string proxied(std::string_view route, std::string_view absolute) {
  return "http://127.0.0.1:5000/s/abc/" + std::string(route) + "?u=" + encode_upstream_param(absolute);
}

// Segment numbering starts at 0 and is reset by a valid media sequence: with 12, a.ts gets 12 and
// b.ts 13. An invalid value leaves the count running, so after +3 the segments get 3, 4 and 5. At
// UINT64_MAX the counter stays put instead of wrapping to 0.
TEST(Rewriter, GoldenPlaylists) {
  const base::Url base = url("https://cdn.example/v/index.m3u8");
  // A stream-inf tag marks the next URI as a playlist; a plain comment preserves that mark, but
  // another tag clears it, so hi.ts is numbered as segment 0. A map URI takes the current number
  // without using it up, which is why init.mp4 and s.m4s both get 0.
  struct Case {
    const char* name;
    // Line endings survive as given, and no newline is added after a last line that lacks one.
    std::string input;
    std::string expected;
    // Rows that omit this get both flags on. With both off, URIs are still resolved against the
    // base, so "/k" becomes an absolute URL on the CDN host, but they bypass the proxy.
    RewriteContext ctx = context(true, true);
  } cases[] = {
      {"media sequence and CR LF kept",
       "#EXTM3U\r\n#EXT-X-MEDIA-SEQUENCE: 12 \r\n#EXTINF:4,\r\na.ts\r\n#EXTINF:4,\r\nb.ts",
       "#EXTM3U\r\n#EXT-X-MEDIA-SEQUENCE: 12 \r\n#EXTINF:4,\r\n" + seg("https://cdn.example/v/a.ts", 12) +
           "\r\n#EXTINF:4,\r\n" + seg("https://cdn.example/v/b.ts", 13)},
      {"bad sequence values keep the count", "#EXT-X-MEDIA-SEQUENCE:+3\na.ts\n#EXT-X-MEDIA-SEQUENCE:-1\nb.ts\n"
       "#EXT-X-MEDIA-SEQUENCE:18446744073709551616\nc.ts\n",
       "#EXT-X-MEDIA-SEQUENCE:+3\n" + seg("https://cdn.example/v/a.ts", 3) + "\n#EXT-X-MEDIA-SEQUENCE:-1\n" +
           seg("https://cdn.example/v/b.ts", 4) + "\n#EXT-X-MEDIA-SEQUENCE:18446744073709551616\n" +
           seg("https://cdn.example/v/c.ts", 5) + "\n"},
      {"counter saturates", "#EXT-X-MEDIA-SEQUENCE:18446744073709551615\na.ts\nb.ts",
       "#EXT-X-MEDIA-SEQUENCE:18446744073709551615\n" + seg("https://cdn.example/v/a.ts", UINT64_MAX) + "\n" +
           seg("https://cdn.example/v/b.ts", UINT64_MAX)},
      {"stream-inf through a comment, but not through another tag",
       "#EXT-X-STREAM-INF:BANDWIDTH=1\n# comment\nlow/index.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\n#EXT-X-FOO\nhi.ts",
       "#EXT-X-STREAM-INF:BANDWIDTH=1\n# comment\n" + proxied("p.m3u8", "https://cdn.example/v/low/index.m3u8") +
           "\n#EXT-X-STREAM-INF:BANDWIDTH=2\n#EXT-X-FOO\n" + seg("https://cdn.example/v/hi.ts", 0)},
      {"media, key and map URIs",
       "#EXT-X-MEDIA:TYPE=AUDIO,URI=\" audio/en.m3u8 \",NAME=\"en\"\n#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS\n"
       "#EXT-X-KEY:METHOD=AES-128,URI=\"k.bin\"\n#EXT-X-KEY:METHOD=NONE\n#EXT-X-MAP:URI=\"init.mp4\"\ns.m4s\n"
       "#EXT-X-KEY:METHOD=AES-128,URI=\"\"",
       "#EXT-X-MEDIA:TYPE=AUDIO,URI=\"" + proxied("p.m3u8", "https://cdn.example/v/audio/en.m3u8") +
           "\",NAME=\"en\"\n#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS\n#EXT-X-KEY:METHOD=AES-128,URI=\"" +
           proxied("key.bin", "https://cdn.example/v/k.bin") + "\"\n#EXT-X-KEY:METHOD=NONE\n#EXT-X-MAP:URI=\"" +
           seg("https://cdn.example/v/init.mp4", 0) + "\"\n" + seg("https://cdn.example/v/s.m4s", 0) +
           "\n#EXT-X-KEY:METHOD=AES-128,URI=\"\""},
      {"keys and segments left absolute", "#EXT-X-KEY:METHOD=AES-128,URI=\"/k\"\n#EXT-X-MAP:URI=\"i.mp4\"\na.ts\n",
       "#EXT-X-KEY:METHOD=AES-128,URI=\"https://cdn.example/k\"\n#EXT-X-MAP:URI=\"https://cdn.example/v/i.mp4\"\n"
       "https://cdn.example/v/a.ts\n",
       context(false, false)},
      {"unresolvable lines are copied and not counted", "https://bad host/x.ts\n\r\na.ts\n",
       "https://bad host/x.ts\n\r\n" + seg("https://cdn.example/v/a.ts", 0) + "\n"},
      {"empty playlist", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rewrite_playlist(c.input, base, c.ctx), c.expected) << c.name;
  }
}

// Builds only the first 32 bytes of a box, whatever size it declares, so the rewriter has to
// decide from the header fields alone.
std::string sample_entry(std::uint16_t size, std::uint8_t reference_index) {
  std::string box(32, '\0');
  // The size is a big-endian 32-bit field whose upper two bytes stay zero; 120 is stored as 00 00
  // 00 78.
  box[2] = static_cast<char>(size >> 8);
  box[3] = static_cast<char>(size & 0xff);
  box.replace(4, 4, "hev1");
  // This is the low byte of a big-endian 16-bit index; byte 14 stays zero.
  box[15] = static_cast<char>(reference_index);
  return box;
}

// Feeds the stream in pieces of `piece` bytes and flushes the carry at the end.
std::string stream_through(const std::string& data, std::size_t piece) {
  std::string carry, out;
  // The carry holds bytes that cannot be judged yet and must be the same string across calls. A
  // piece of 0 would never advance the loop.
  for (std::size_t at = 0; at < data.size(); at += piece) out += rewrite_hevc_sample_entries(carry, data.substr(at, piece));
  // An empty chunk releases nothing, so the held tail has to be appended by the caller, as the
  // return does.
  EXPECT_TRUE(rewrite_hevc_sample_entries(carry, "").empty());
  return out + carry;
}

TEST(HevcEntries, RewrittenAcrossChunksAndOnlyWhenValid) {
  // The entries probe the limits: size 85 is too small, and reference indexes 0 and 17 fall
  // outside 1 to 16. Sizes 120 and 65535 with indexes 1 and 16 qualify.
  std::string stream = "moov...." + sample_entry(120, 1) + "xyz" + sample_entry(85, 1) + sample_entry(86, 0) +
                       sample_entry(86, 17) + sample_entry(65535, 16) + "tail";
  std::string expected = stream;
  // These are the type fields of the first and last entries, at offsets 12 and 143. Both names
  // have four letters, so nothing after them shifts.
  for (const std::size_t at : {std::size_t{8 + 4}, std::size_t{8 + 32 + 3 + 3 * 32 + 4}}) expected.replace(at, 4, "hvc1");
  // One-byte pieces split every header across calls, while the full size delivers everything in a
  // single call; the output must not depend on the split.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{33}, stream.size()}) {
    EXPECT_EQ(stream_through(stream, piece), expected) << piece;
  }
  // Input shorter than a box header must still come out whole.
  EXPECT_EQ(stream_through("short", 2), "short");
}

}  // namespace
}  // namespace tavro::proxy
