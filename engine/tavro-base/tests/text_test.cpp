#include <gtest/gtest.h>

#include "tavro/base/hex.hpp"
#include "tavro/base/text.hpp"

using namespace tavro::base;

TEST(Text, TrimRemovesEveryUnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r\n", "x"},
      {"\xC2\xA0" "a" "\xC2\x85", "a"},                    // NBSP, NEL
      {"\xE3\x80\x80" "a" "\xE2\x80\x8A", "a"},            // ideographic space, hair space
      {"\xE2\x80\xA8\xE2\x80\xA9" "a" "\xE2\x81\x9F", "a"},  // line/paragraph separators, medium math space
      {"\xE2\x80\x8B" "a", "\xE2\x80\x8B" "a"},            // zero-width space is not White_Space
      {"\xEF\xBB\xBF" "a", "\xEF\xBB\xBF" "a"},            // nor is the byte-order mark
      {"a\xFF ", "a\xFF"},                                 // invalid bytes stay
      {" \xC3", "\xC3"},                                    // truncated sequence stays
  };
  for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Text, RemoveWhiteSpaceEverywhere) {
  EXPECT_EQ(remove_white_space(" a\tb\xC2\xA0" "c\n"), "abc");
}

TEST(Text, Utf8Validation) {
  struct Case {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"plain ascii text that is long enough for the fast path", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\x80", false},
      {"abc\xE2\x82", false},  // truncated
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

// One U+FFFD per maximal ill-formed subpart: a truncated sequence counts once, and the byte that
// broke it is read again.
TEST(Text, LossyDecodingReplacesMaximalSubparts) {
  const std::string_view r = "\xEF\xBF\xBD";
  struct Case {
    std::string_view in;
    std::string out;
  } cases[] = {
      {"\xE2\x82" "A", std::string(r) + "A"},
      {"\xE2\x82", std::string(r)},
      {"\xF0\x9F\x98" "x\xF0\x9F\x98\x80", std::string(r) + "x\xF0\x9F\x98\x80"},
      {"\xC0\xAF", std::string(r) + std::string(r)},              // overlong lead byte, then a lone continuation
      {"\xED\xA0\x80", std::string(r) + std::string(r) + std::string(r)},  // surrogate: no valid prefix
      {"\xF4\x90", std::string(r) + std::string(r)},               // above U+10FFFF
      {"\xE2\xE2\x82\xAC", std::string(r) + "\xE2\x82\xAC"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.in), c.out) << testing::PrintToString(std::string(c.in));
}

// Full Unicode upper case, multi-character mappings included.
TEST(Text, UnicodeUppercase) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"get", "GET"},   {"poſt", "POST"},          {"\xC3\x9F", "SS"},         {"\xEF\xAC\x81x", "FIX"},
      {"ıi", "II"},     {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"}, {"\xCF\x83", "\xCE\xA3"},
      {"\xE1\xBE\x80", "\xE1\xBC\x88\xCE\x99"},  // alpha with psili and ypogegrammeni
      {"A1-_", "A1-_"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(to_uppercase(c.in), c.out) << c.in;
}

TEST(Text, AsciiCaseHelpers) {
  EXPECT_TRUE(iequals_ascii("HtTpS", "https"));
  EXPECT_FALSE(iequals_ascii("\xC3\x89", "\xC3\xA9"));  // only ASCII folds
  EXPECT_TRUE(starts_with_icase("Authorization: x", "authorization"));
  EXPECT_EQ(ascii_lowercase("MiXeD-123"), "mixed-123");
}

TEST(Hex, RoundTripAndRejects) {
  const std::uint8_t bytes[] = {0x00, 0xAB, 0xFF, 0x10};
  EXPECT_EQ(hex_lower(bytes), "00abff10");
  auto back = hex_decode("00ABff10");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes)));
  EXPECT_FALSE(hex_decode("abc"));
  EXPECT_FALSE(hex_decode("zz"));
}
