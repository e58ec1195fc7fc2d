/*
 * Tests the conversion of SRT and ASS subtitles to WebVTT by exact output, first with tables of
 * small documents and then with generated text. The tables go through convert, which calls
 * subtitle_to_webvtt under kSubtitleCap, and run_cases compares the results. The timestamp
 * readers, the SRT block reader and the writer are also called directly. Two further tests hold
 * the library against naive_ass_time and naive_clean, plain versions of the same rules, on 50,000
 * strings each; the generator's fixed seed makes a failure repeat.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavro/base/text.hpp"
#include "tavro/media/subtitles.hpp"

using namespace tavro::media;

namespace {

std::string convert(std::string_view input, std::string_view hint = "") {
  auto result = subtitle_to_webvtt(input, hint, kSubtitleCap);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().to_string());
  // The expectation above does not stop the test, so a failed conversion returns a marker that
  // differs from the expected texts and the remaining rows still run.
  return result.value_or("<error>");
}

// Holds views, not copies. The tables fill them from string literals, which outlive the call; a
// temporary std::string here would leave a dangling view.
struct Case {
  const char* name;
  std::string_view input;
  std::string_view hint;
  std::string_view expected;
};

void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(convert(c.input, c.hint), c.expected) << c.name;
}

}  // namespace

// Without a hint, SRT is recognised by a comma before the milliseconds; with the srt hint a dot
// will do. A short fraction counts as decimal places, so 3.4 becomes 03.400. A block that cannot
// be used is dropped alone, and cues are sorted by start, then end, with equal ones left in input
// order. The result has no newline after its last cue, but an empty document is "WEBVTT" with one.
TEST(SubtitleSrt, ConvertsByteForByte) {
  run_cases({
      {"crlf and two cues",
       "1\r\n00:00:01,000 --> 00:00:02,500\r\nHello\r\nworld\r\n\r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nBye\r\n",
       "", "WEBVTT\n\n00:00:01.000 --> 00:00:02.500\nHello\nworld\n\n00:00:03.000 --> 00:00:04.000\nBye"},
      {"lone CR line endings", "1\r00:00:01,000 --> 00:00:02,000\rA\r\r", "",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA"},
      {"missing blank line: the second timing line is text of the first cue",
       "1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB\n", "",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB"},
      {"unsorted and overlapping cues sort stably by start then end",
       "1\n00:00:05,000 --> 00:00:06,000\nlate\n\n2\n00:00:01,000 --> 00:00:09,000\nlong\n\n"
       "3\n00:00:01,000 --> 00:00:03,000\nshort\n\n4\n00:00:01,000 --> 00:00:03,000\nshort twin\n",
       "",
       "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\nshort\n\n00:00:01.000 --> 00:00:03.000\nshort twin\n\n"
       "00:00:01.000 --> 00:00:09.000\nlong\n\n00:00:05.000 --> 00:00:06.000\nlate"},
      {"end before start and end equal to start drop only their block",
       "1\n00:00:02,000 --> 00:00:01,000\nbad\n\n2\n00:00:03,000 --> 00:00:03,000\nempty span\n\n"
       "3\n00:00:03,000 --> 00:00:04,000\ngood\n",
       "", "WEBVTT\n\n00:00:03.000 --> 00:00:04.000\ngood"},
      {"settings after the end time, spaces before the arrow, cue text trimmed",
       "00:00:01,000   \t-->  00:00:02,000 X1:40 line:0\n   spaced text   \n", "",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nspaced text"},
      {"blocks without timing, text or a usable time are dropped",
       "no timing here\n\n00:00:01,000 -->\ntext\n\n00:00:01,000 --> 00:00:02,000\n\n"
       "00:00:0x,000 --> 00:00:02,000\nbad time\n\n00:00:05,000 --> 00:00:06,000\nok",
       "", "WEBVTT\n\n00:00:05.000 --> 00:00:06.000\nok"},
      {"blank line made of Unicode white space closes a block",
       "00:00:01,000 --> 00:00:02,000\nA\n\xC2\xA0\t\n00:00:03,000 --> 00:00:04,000\nB", "",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nA\n\n00:00:03.000 --> 00:00:04.000\nB"},
      {"one-digit fields and a dot convert with the srt hint", "1:2:3.4 --> 1:2:4.5\nx", "srt",
       "WEBVTT\n\n01:02:03.400 --> 01:02:04.500\nx"},
      {"a dot before the milliseconds is not detected as SRT",
       "00:00:01.000 --> 00:00:02.000\nx", "", "WEBVTT\n"},
      {"hint with blanks, dot and capitals selects SRT", "00:00:01.000 --> 00:00:02.000\nx", " .SRT ",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nx"},
      {"several leading dots", "00:00:01.000 --> 00:00:02.000\nx", "..srt",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nx"},
      {"detection allows tabs between the time and the arrow", "00:00:01,000\t\t-->00:00:02,000\nx", "",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nx"},
      {"hours not wrapped", "100:00:00,000 --> 100:00:01,000\nlong film", "srt",
       "WEBVTT\n\n100:00:00.000 --> 100:00:01.000\nlong film"},
      {"a negative start is written as zero, a cue ending at or before zero is left out",
       "-1:00:00,000 --> 00:00:02,000\nfrom zero\n\n-1:00:00,000 --> 00:00:00,000\nnever shown", "srt",
       "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nfrom zero"},
  });
}

// Here a fraction is a count of hundredths, not decimal places: 0:00:01.5 becomes 00:00:01.050.
// The text is the last column, so its commas stay. A Format line applies to the whole section even
// when it comes after the events, and a second [Events] line discards the cues and the Format of
// the first.
TEST(SubtitleAss, ConvertsByteForByte) {
  run_cases({
      {"no Format line: default columns, override block and \\N",
       "[Script Info]\nTitle: x\n\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Hello\\Nworld\n",
       "", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\nworld"},
      {"Format with Start first: the time is found after the event prefix",
       "[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:03.00,Hi, there\n", "ass",
       "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\nHi, there"},
      {"a Format line after the events still decides their columns",
       "[Events]\nDialogue: 0:00:01.00,0:00:02.00,First\nFormat: Start, End, Text\n", "ssa",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nFirst"},
      {"vector drawings dropped, \\p0 kept, \\h and \\n",
       "[Events]\n"
       "Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,{\\p1}m 0 0 l 100 0{\\p0}\n"
       "Dialogue: 0,0:00:02.00,0:00:03.00,D,,0,0,0,,{\\p0}a\\hb\\nc\n",
       "", "WEBVTT\n\n00:00:02.000 --> 00:00:03.000\na b\nc"},
      {"an unclosed override block stays with what follows",
       "[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,{\\b1}bold {unclosed text\n", "",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nbold {unclosed text"},
      {"comments, empty text, equal times and too few fields are skipped",
       "[Events]\n"
       "Comment: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,not shown\n"
       "Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,{\\an8};note\n"
       "Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,{\\an8}   \n"
       "Dialogue: 0,0:00:02.00,0:00:02.00,D,,0,0,0,,same time\n"
       "Dialogue: 0,0:00:02.00,0:00:03.00,D\n"
       "  dialogue: 0,0:00:04.00,0:00:05.00,D,,0,0,0,,kept, with, commas\n",
       "", "WEBVTT\n\n00:00:04.000 --> 00:00:05.000\nkept, with, commas"},
      {"events out of order come out sorted",
       "[Events]\nDialogue: 0,0:00:05.00,0:00:06.00,D,,0,0,0,,second\n"
       "Dialogue: 0,0:00:01.5,0:00:02.00,D,,0,0,0,,first\n",
       "", "WEBVTT\n\n00:00:01.050 --> 00:00:02.000\nfirst\n\n00:00:05.000 --> 00:00:06.000\nsecond"},
      {"the next section closes the events, comments and blank lines do not",
       "[V4+ Styles]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,styles\n[EVENTS]\n; comment\n\n"
       "Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,inside\n[Fonts]\n"
       "Dialogue: 0,0:00:03.00,0:00:04.00,D,,0,0,0,,after\n",
       "", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\ninside"},
      {"a second [Events] line opens the section again after it",
       "[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,gone\n[Events]\n"
       "Dialogue: 0,0:00:03.00,0:00:04.00,D,,0,0,0,,defaults\n",
       "", "WEBVTT\n\n00:00:03.000 --> 00:00:04.000\ndefaults"},
      {"no events section", "[Script Info]\nTitle: nothing\n", "", "WEBVTT\n"},
      {"[Events] as the very last line", "[Events]", "", "WEBVTT\n"},
      {"CRLF endings", "[Events]\r\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,a\\Nb\r\n", "",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\na\nb"},
  });
}

// The order of steps matters in these rows: the byte-order mark goes before the format is
// detected, and broken UTF-8 is replaced even in text that is otherwise passed through. Bytes F0
// 9F 98 begin a valid character and give one replacement; ED A0 80 gives three, because A0 cannot
// follow ED.
TEST(SubtitleDetection, PassThroughBomAndInvalidUtf8) {
  run_cases({
      {"empty input", "", "", "WEBVTT\n"},
      {"WEBVTT keeps leading white space and CRLF", "\r\n  WEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\nx\r\n", "",
       "\r\n  WEBVTT\r\n\r\n00:01.000 --> 00:02.000\r\nx\r\n"},
      {"webvtt in lower case is not WebVTT", "webvtt\n", "", "WEBVTT\n"},
      {"vtt hint returns SRT unchanged", "1\n00:00:01,000 --> 00:00:02,000\nx\n", "vtt",
       "1\n00:00:01,000 --> 00:00:02,000\nx\n"},
      {"BOM removed before detection", "\xEF\xBB\xBFWEBVTT\n\nx", "", "WEBVTT\n\nx"},
      {"BOM before SRT", "\xEF\xBB\xBF" "00:00:01,000 --> 00:00:02,000\nx", "",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nx"},
      {"a second BOM is removed by the reader", "\xEF\xBB\xBF\xEF\xBB\xBF[Events]\n"
       "Dialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,x", "ass", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nx"},
      {"invalid UTF-8: one U+FFFD per maximal ill-formed subpart",
       "00:00:01,000 --> 00:00:02,000\ncaf\xE9 \xE2\x82! \xF0\x9F\x98 \xC0\xAF \xED\xA0\x80 \xF4\x90 ok\xFF", "",
       "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\ncaf\xEF\xBF\xBD \xEF\xBF\xBD! \xEF\xBF\xBD "
       "\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD ok\xEF\xBF\xBD"},
      {"invalid UTF-8 passes through WebVTT replaced", "WEBVTT\n\xFF", "vtt", "WEBVTT\n\xEF\xBF\xBD"},
  });
}

TEST(SubtitleCap, PlainInputAboveTheCapIsRefusedUnread) {
  std::string input(kSubtitleCap, 'x');
  // The caller's cap is taken as at most 16 MiB.
  auto ok = subtitle_to_webvtt(input, "", SIZE_MAX);
  ASSERT_TRUE(ok.has_value());
  // Input of exactly the cap is accepted. A run of x matches no format, so only the header comes
  // out.
  EXPECT_EQ(*ok, "WEBVTT\n");
  // One byte more crosses the limit, which shows that the bound is inclusive and that SIZE_MAX did
  // not raise it.
  input.push_back('x');
  auto too_large = subtitle_to_webvtt(input, "srt", SIZE_MAX);
  // Must stop the test here: reading error() from a result that holds a value is undefined.
  ASSERT_FALSE(too_large.has_value());
  EXPECT_EQ(too_large.error(), SubtitleError::output_too_large(kSubtitleCap));
  EXPECT_EQ(too_large.error().to_string(), "subtitle output exceeds 16777216 byte cap");
  // A smaller cap is honoured and named.
  auto small = subtitle_to_webvtt("12345", "", 4);
  ASSERT_FALSE(small.has_value());
  EXPECT_EQ(small.error().to_string(), "subtitle output exceeds 4 byte cap");
}

// The fraction is read as decimal places, so ",5" is 500 ms and ",05" is 50 ms. Hours may carry a
// sign, minutes may not. The last two rows sit on the edge of the range: one gives exactly
// INT64_MAX milliseconds, and one millisecond more gives no value.
TEST(SubtitleTime, SrtTimestamps) {
  struct T {
    std::string_view in;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"00:00:01,5", 1500},       {"00:00:01,05", 1050},       {"1:2:3.4", 3723400},
      {"01:02:03,004", 3723004},  {"+1:00:00,000", 3600000},   {"-1:00:00,000", -3600000},
      {"00:00:01,2.5", std::nullopt},  // "2.5" is not a fraction
      {"00:60:00,000", std::nullopt}, {"00:00:60,000", std::nullopt}, {"00:00:01", std::nullopt},
      {"00:00:01,1234", std::nullopt}, {"00:00:01,", std::nullopt},   {" 0:00:01,000", std::nullopt},
      {"0:00:01,00a", std::nullopt},   {"1:2", std::nullopt},           {"0:+:01,000", std::nullopt},
      {"9223372036854775807:00:00,000", std::nullopt},
      {"2562047788015:12:55,807", INT64_MAX}, {"2562047788015:12:55,808", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_srt_timestamp(c.in), c.ms) << c.in;
}

// This reader searches the text for a time and does not need it at the start. In "x12:5:7.1y" it
// finds 12 h, 5 min, 7 s and one hundredth, which is 43,507,010 ms. A match with 60 minutes or too
// many hours is passed over and the search goes on behind it.
TEST(SubtitleTime, AssTimestamps) {
  struct T {
    std::string_view in;
    std::optional<std::int64_t> ms;
  } cases[] = {
      {"0:00:01.5", 1050},   {"0:00:01.05", 1050},  {"0:00:01.50", 1500},   {"0:00:01.505", 1500},
      {" 1:02:03:04 ", 3723040},  {"Dialogue: 0:00:01.00", 1000},  {"x12:5:7.1y", 43507010},
      {"1:60:00.00", std::nullopt},  {"1:60:00.00 0:00:02.00", 2000},  {"0:00:61.00", std::nullopt},
      {"99999999999999999999:00:00.00", std::nullopt},  {"99999999999999999999:00:00.00 0:00:00.01", 10},
      {"abc", std::nullopt},  {"12", std::nullopt},  {"1:2:3", std::nullopt},  {"111:22:", std::nullopt},
      {"1:234:5.6", std::nullopt},  // three-digit minutes never match
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ass_timestamp(c.in), c.ms) << c.in;
}

TEST(SubtitleWriter, FormatsTimesAndDocument) {
  EXPECT_EQ(format_webvtt_time(3'723'004), "01:02:03.004");
  EXPECT_EQ(format_webvtt_time(0), "00:00:00.000");
  // Two digits are the least width for hours, not the most: 100 hours keep all three.
  EXPECT_EQ(format_webvtt_time(360'000'000), "100:00:00.000");
  EXPECT_EQ(write_webvtt({}), "WEBVTT\n");
  // The cues are given out of order and with trailing blanks, so this covers sorting and trimming
  // in the writer itself.
  EXPECT_EQ(write_webvtt({Cue{"b  \n", 2000, 3000}, Cue{"a", 1000, 4000}}),
            "WEBVTT\n\n00:00:01.000 --> 00:00:04.000\na\n\n00:00:02.000 --> 00:00:03.000\nb");
}

TEST(SubtitleSrt, BlockToCueAndLineEndings) {
  const std::string_view block[] = {"7", "00:00:01,000 --> 00:00:02,000 align:start", " a", "b "};
  // The index line and the settings after the end time are left out, and the text is trimmed as a
  // whole. The extra parentheses keep the macro from splitting the braces at their commas.
  EXPECT_EQ(srt_block_to_cue(block), (Cue{"a\nb", 1000, 2000}));
  const std::string_view no_arrow[] = {"1", "00:00:01,000 00:00:02,000", "x"};
  EXPECT_EQ(srt_block_to_cue(no_arrow), std::nullopt);
  const std::string_view no_text[] = {"00:00:01,000 --> 00:00:02,000"};
  EXPECT_EQ(srt_block_to_cue(no_text), std::nullopt);
  // CRLF counts as one line end and a lone CR as one too, so the tail after c, which is LF, CRLF,
  // CR, CRLF, becomes four newlines.
  EXPECT_EQ(normalize_line_endings("a\r\nb\rc\n\r\n\r\r\n"), "a\nb\nc\n\n\n\n");
}

namespace {

// The obvious forms of two readers' inner loops, to check the linear ones against.
std::optional<std::int64_t> naive_ass_time(std::string_view s) {
  // Checks the bound itself, so the code below may ask about a position at or past the end.
  auto digit = [&](std::size_t p) { return p < s.size() && s[p] >= '0' && s[p] <= '9'; };
  std::size_t i = 0;
  while (i < s.size()) {
    // Try the pattern at i exactly as written: digits+ ':' d{1,2} ':' d{1,2} [:.] d{1,2}.
    std::size_t p = i;
    if (!digit(p)) {
      ++i;
      continue;
    }
    std::string hours;
    while (digit(p)) hours.push_back(s[p++]);
    int parts[3] = {0, 0, 0};
    bool ok = true;
    // Separators allowed before minutes, seconds and fraction; only the last may be a dot.
    const char* seps[3] = {":", ":", ":."};
    for (int k = 0; k < 3 && ok; ++k) {
      if (p >= s.size() || std::string_view(seps[k]).find(s[p]) == std::string_view::npos) ok = false;
      else ++p;
      if (ok && !digit(p)) ok = false;
      if (ok) {
        parts[k] = s[p++] - '0';
        // The second digit is optional and a third is not taken. After minutes or seconds a third
        // digit then fails as a separator, while after the fraction it is simply left over: 1.505
        // reads as 1.50.
        if (digit(p)) parts[k] = parts[k] * 10 + (s[p++] - '0');
      }
    }
    if (!ok) {
      ++i;
      continue;
    }
    std::int64_t h = 0, t = 0;
    bool overflow = false;
    // Once the flag is set the rest of the digits are skipped, so a later step cannot clear it.
    for (char c : hours) overflow = overflow || __builtin_mul_overflow(h, 10, &h) || __builtin_add_overflow(h, c - '0', &h);
    // For 1:02:03.04 the sum is 3,600,000 + 120,000 + 3,000 + 40 = 3,723,040 ms. The overflow
    // tests cover hours that fit 64 bits but not once turned into milliseconds.
    if (!overflow && parts[0] < 60 && parts[1] < 60 && !__builtin_mul_overflow(h, 3'600'000, &t) &&
        !__builtin_add_overflow(t, std::int64_t{parts[0]} * 60'000 + parts[1] * 1000 + parts[2] * 10, &t))
      return t;
    // The pattern matched but its value is unusable, so the scan resumes behind the whole match.
    // Moving on by one character would find 60:00:00:01 inside 1:60:00:00:01, where the rule gives
    // no time.
    i = p;
  }
  return std::nullopt;
}

std::string naive_clean(std::string text) {
  auto replace_all = [&](std::string_view from, std::string_view to) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
      if (text.compare(i, from.size(), from) == 0) {
        out += to;
        i += from.size();
      } else {
        out += text[i++];
      }
    }
    text = out;
  };
  // Escapes are replaced before the blocks are removed. In "\{b}N" the backslash and the N meet
  // only after the removal, so they stay as text and do not become a newline.
  replace_all("\\N", "\n");
  replace_all("\\n", "\n");
  replace_all("\\h", " ");
  // Removes from the first opening brace to the next closing one, so "{a{b}c" leaves "c". An
  // opening brace without a closing one ends the loop and stays in the text.
  while (true) {
    const std::size_t open = text.find('{');
    if (open == std::string::npos) break;
    const std::size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    text.erase(open, close - open + 1);
  }
  return text;
}

struct Lcg {
  std::uint32_t x = 2024;
  std::uint32_t next(std::uint32_t n) {
    x = x * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are shifted out before
    // the remainder is taken. n must not be zero.
    return (x >> 8) % n;
  }
};

}  // namespace

TEST(SubtitleAss, TimeSearchMatchesTheObviousScan) {
  // Digits and separators are repeated to raise the chance of a full time, or of one that just
  // misses, in at most 16 characters.
  constexpr std::string_view alphabet = "000155999::.a ";
  Lcg rng;
  for (int n = 0; n < 50'000; ++n) {
    std::string s(1 + rng.next(16), ' ');
    for (char& c : s) c = alphabet[rng.next(alphabet.size())];
    // One string in four gets a run of 20 digits, too large for 64 bits, to reach the overflow
    // path. The string has at least one character, so next() is not given zero.
    if (rng.next(4) == 0) s.insert(rng.next(s.size()), "99999999999999999999");
    ASSERT_EQ(parse_ass_timestamp(s), naive_ass_time(s)) << '"' << s << '"';
  }
}

TEST(SubtitleAss, CleaningMatchesTheObviousReplacements) {
  constexpr std::string_view alphabet = "{}{}\\\\NnhpP1a ;";
  Lcg rng;
  for (int n = 0; n < 50'000; ++n) {
    std::string s(rng.next(14), ' ');
    for (char& c : s) c = alphabet[rng.next(alphabet.size())];
    // Cleaning is tested through the whole converter, with fixed times and the string as the text
    // column. The alphabet has no line ends, so the string stays within its event.
    const std::string vtt = ass_to_webvtt("[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,," + s);
    std::string expected = "WEBVTT\n";
    // A block that opens with \p and a digit from 1 to 9 marks a vector drawing and drops the
    // event, wherever it stands in the text. \p0 and a capital P do not count.
    const bool drawing = [&] {
      for (std::size_t p = s.find("{\\p"); p != std::string::npos; p = s.find("{\\p", p + 1))
        if (p + 3 < s.size() && s[p + 3] >= '1' && s[p + 3] <= '9') return true;
      return false;
    }();
    const std::string cleaned(tavro::base::trim_white_space(naive_clean(s)));
    // The header alone stays expected for drawings, for text that is empty once cleaned and
    // trimmed, and for text that then starts with a semicolon. So "{}; a" gives no cue, though its
    // raw text starts with a brace.
    if (!drawing && !cleaned.empty() && cleaned[0] != ';')
      expected = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n" + cleaned;
    ASSERT_EQ(vtt, expected) << '"' << s << '"';
  }
}
