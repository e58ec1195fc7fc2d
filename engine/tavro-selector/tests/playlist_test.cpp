/*
 * Checks the playlist and manifest readers against tables of short texts, then against very large
 * ones. The readers are plain functions from text to a value, so rows share no state and their
 * order does not matter. Each row's name is printed on failure, because the loop gives every row
 * the same source position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tavro/selector/playlist.hpp"

namespace tavro::selector {
namespace {

// Heights rise from 360 to 1080, so a reader that merely took the first entry would fail the rows
// that expect the highest.
constexpr std::string_view kMaster =
    "#EXTM3U\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360\n"
    "low.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2000000,RESOLUTION=1280x720\n"
    "mid.m3u8\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=5000000,RESOLUTION=1920x1080,CODECS=\"avc1\"\n"
    "high.m3u8\n";

// Puts a CR before each LF. The input should hold no CRLF yet, or its CR would be doubled.
std::string crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The choice is the greatest height not above the variant's, or the greatest of all when none
// fits; on a tie the earlier entry wins. With 480 the 360 entry is taken, with 240 nothing fits
// and 1080 is.
TEST(PlaylistReading, PickRenditionByHeight) {
  struct Row {
    const char* name;
    std::string_view text;
    std::optional<std::uint32_t> height;
    std::optional<std::string> expected;
  };
  // An unreadable height counts as none. 1920X1080 has a capital X, so "small" beats it at a limit
  // of 1080, and 4294967296 is one more than 32 bits hold, so "five" wins. The URI must stand on
  // the line right after its tag; a comment or blank between them drops the entry.
  const Row rows[] = {
      {"exact", kMaster, 720, "mid.m3u8"},
      {"highest not above", kMaster, 480, "low.m3u8"},
      {"nothing fits: highest", kMaster, 240, "high.m3u8"},
      {"no variant height: highest", kMaster, std::nullopt, "high.m3u8"},
      {"same height: earlier, both candidates",
       "#EXT-X-STREAM-INF:RESOLUTION=1x720\na\n#EXT-X-STREAM-INF:RESOLUTION=2x720\nb\n", 1080, "a"},
      {"same height, no variant height",
       "#EXT-X-STREAM-INF:RESOLUTION=1x720\na\n#EXT-X-STREAM-INF:RESOLUTION=2x720\nb\n", std::nullopt, "a"},
      {"capital X has no height",
       "#EXT-X-STREAM-INF:RESOLUTION=1920X1080\nbig\n#EXT-X-STREAM-INF:RESOLUTION=1x360\nsmall\n", 1080, "small"},
      {"a later lower-case x counts", "#EXT-X-STREAM-INF:RESOLUTION=1920X1080,NAME=\"x480\"\nv\n", 720, "v"},
      {"no RESOLUTION ranks 0 overall", "#EXT-X-STREAM-INF:BANDWIDTH=1\nnores\n", 720, "nores"},
      {"no RESOLUTION loses to any height", "#EXT-X-STREAM-INF:BANDWIDTH=1\nnores\n#EXT-X-STREAM-INF:RESOLUTION=1x2\ntiny\n",
       std::nullopt, "tiny"},
      {"earlier zero rank stays", "#EXT-X-STREAM-INF:BANDWIDTH=1\nfirst\n#EXT-X-STREAM-INF:RESOLUTION=1x0\nsecond\n",
       std::nullopt, "first"},
      {"comment after tag skips it", "#EXT-X-STREAM-INF:RESOLUTION=1x720\n#comment\nuri\n", 720, std::nullopt},
      {"blank after tag skips it", "#EXT-X-STREAM-INF:RESOLUTION=1x720\n\nuri\n", 720, std::nullopt},
      {"tag as last line", "#EXTM3U\n#EXT-X-STREAM-INF:RESOLUTION=1x720", 720, std::nullopt},
      {"height overflow is no height",
       "#EXT-X-STREAM-INF:RESOLUTION=1x4294967296\nhuge\n#EXT-X-STREAM-INF:RESOLUTION=1x5\nfive\n", std::nullopt,
       "five"},
      {"indented URI is trimmed", "#EXT-X-STREAM-INF:RESOLUTION=1x720\n \t mid.m3u8 \n", 720, "mid.m3u8"},
      {"no stream tags", "#EXTM3U\nseg.ts\n", 720, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(pick_rendition(row.text, row.height), row.expected) << row.name;
    // Line endings must not change the choice, so each row runs again with CRLF.
    EXPECT_EQ(pick_rendition(crlf(row.text), row.height), row.expected) << row.name << " (CRLF)";
  }
}

TEST(PlaylistReading, FirstUriLine) {
  // Spaces before the URI and the CR before the LF are trimmed, and the second segment is ignored.
  EXPECT_EQ(first_uri_line("#EXTM3U\n#EXTINF:4,\n   seg-1.ts\r\n  seg-2.ts\n"), "seg-1.ts");
  EXPECT_EQ(first_uri_line("#EXTM3U\n#EXTINF:4,\n\n"), std::nullopt);
  EXPECT_EQ(first_uri_line(""), std::nullopt);
  EXPECT_EQ(first_uri_line(kMaster), "low.m3u8");
  // A lone CR is no line break.
  EXPECT_EQ(first_uri_line("#a\rb\nc"), "c");
  // A CR inside a line is kept as part of the URI.
  EXPECT_EQ(first_uri_line("x\ry\n"), "x\ry");
}

// Takes the first media attribute of whatever element has one and fills in fixed values: 0 for the
// representation id and time, 00001 for the number. Identifiers it does not know stay as written.
TEST(PlaylistReading, DashFirstSegment) {
  struct Row {
    const char* name;
    std::string_view text;
    std::optional<std::string> expected;
  };
  // Only the ampersand entity is decoded, and only once, so "&amp;amp;" becomes "&amp;" and "&lt;"
  // stays.
  const Row rows[] = {
      {"template", R"(<SegmentTemplate media="seg-$RepresentationID$-$Number%05d$.m4s?a=1&amp;b=2"/>)",
       "seg-0-00001.m4s?a=1&b=2"},
      {"other identifiers copied", R"(<S media="$Bandwidth$/$Time$/$Number$.m4s"/>)", "$Bandwidth$/0/00001.m4s"},
      {"any element", R"(<X foo="1" media="a.mp4">)", "a.mp4"},
      {"first attribute only", R"(<A media="one"/><B media="two"/>)", "one"},
      {"lone dollar copied", R"(<A media="a$b$Numb$c"/>)", "a$b$Numb$c"},
      {"unterminated Number copied", R"(<A media="a$Number"/>)", "a$Number"},
      {"other entities stay", R"(<A media="a&lt;b&amp;amp;"/>)", "a&lt;b&amp;"},
      {"SegmentBase only", "<MPD><BaseURL>v.mp4</BaseURL><SegmentBase indexRange=\"0-1\"/></MPD>", std::nullopt},
      {"no closing quote", R"(<A media="abc)", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(dash_first_segment(row.text), row.expected) << row.name;
}

// Unreadable durations are skipped without spoiling the rest: 10 + 9.5 gives 19.5 despite the
// "abc" entry. The row of odd spellings adds 4 + 10 - 2 + 0.5 + 3 = 15.5.
TEST(PlaylistReading, ExtinfTotal) {
  struct Row {
    const char* name;
    std::string_view text;
    // Tells a total of zero from no readable duration at all: 1e-400 rounds to 0 and still counts
    // as found.
    bool found;
    double total;
  };
  const Row rows[] = {
      {"example", "#EXTINF:10.0,\nseg\n#EXTINF:9.5,title\nseg\n#EXTINF:abc,\n", true, 19.5},
      {"none", "#EXTM3U\nseg.ts\n", false, 0},
      {"no comma, spaces, sign, exponent", "#EXTINF: 4 \n#EXTINF:+1e1,\n#EXTINF:-2,\n#EXTINF:.5,\n#EXTINF:3.,\n", true,
       15.5},
      {"case-sensitive tag", "#extinf:10,\n", false, 0},
      {"unreadable only", "#EXTINF:,\n#EXTINF:1.2.3,\n#EXTINF:0x10,\n#EXTINF:1e,\n", false, 0},
      {"huge exponent", "#EXTINF:1e400,\n", true, INFINITY},
      {"tiny exponent", "#EXTINF:1e-400,\n", true, 0},
  };
  for (const Row& row : rows) {
    const ExtinfTotal got = extinf_total_seconds(row.text);
    EXPECT_EQ(got.found, row.found) << row.name;
    // Exact comparison works because the finite totals are whole or half numbers, which a double
    // holds exactly.
    EXPECT_EQ(got.seconds, row.total) << row.name;
  }
  // Words are numbers too; nan poisons the sum.
  EXPECT_EQ(extinf_total_seconds("#EXTINF:Infinity,\n").seconds, INFINITY);
  EXPECT_EQ(extinf_total_seconds("#EXTINF:-inf,\n").seconds, -INFINITY);
  const ExtinfTotal nan = extinf_total_seconds("#EXTINF:1,\n#EXTINF:NaN,\n");
  EXPECT_TRUE(nan.found);
  // NaN is unequal even to itself, so it cannot be checked with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(nan.seconds));
}

TEST(PlaylistReading, HostileInputStaysLinear) {
  // Pathological shapes for each reader; a quadratic reader would take minutes here.
  std::string tags;
  // Each tag is followed by another tag instead of a URI, and its value has no "x", so the search
  // for a height runs to the end of every line without a result.
  for (int i = 0; i < 200'000; ++i) tags += "#EXT-X-STREAM-INF:RESOLUTION=" + std::string(20, 'y') + "\n";
  EXPECT_EQ(pick_rendition(tags, 720), std::nullopt);
  // Every dollar sign may open an identifier. A reader that searched the rest of the value for
  // each closing one would do millions of long scans.
  std::string dollars = "media=\"" + std::string(2'000'000, '$') + std::string(1'000'000, 'N');
  dollars += '"';
  EXPECT_TRUE(dash_first_segment(dollars));
  // Three million digits are far beyond the range of a double, so the sum is infinite rather than
  // unreadable.
  std::string digits = "#EXTINF:" + std::string(3'000'000, '1') + "\n";
  EXPECT_EQ(extinf_total_seconds(digits).seconds, INFINITY);
}

}  // namespace
}  // namespace tavro::selector
