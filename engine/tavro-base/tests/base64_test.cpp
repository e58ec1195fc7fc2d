/*
 * Tests the base64 encoder, the strict decoder under chosen options and the lenient decoder. Each
 * decode result is flattened to one string, "ok:" plus the bytes or "err:" plus the message, so a
 * table can hold successes and failures in the same column and pin the exact error text.
 */
#include <gtest/gtest.h>

#include "tavro/base/base64.hpp"

using namespace tavro::base;

namespace {
std::string as_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The prefix keeps an empty success ("ok:") distinct from a failure, and keeps decoded bytes from
// passing for a message.
std::string decode_or_error(std::string_view text, const Base64Options& o) {
  auto r = base64_decode(text, o);
  return r ? "ok:" + as_text(*r) : "err:" + r.error();
}
}  // namespace

TEST(Base64, EncodesRfc4648Vectors) {
  // The lengths cover each remainder modulo 3: "f" needs two padding signs, "fo" one and "foo"
  // none.
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (auto [plain, encoded] : vectors) {
    EXPECT_EQ(base64_encode(plain), encoded);
    EXPECT_EQ(decode_or_error(encoded, kBase64Standard), "ok:" + std::string(plain));
  }
  // The bits of FB FF split into 62, 63 and 60. The first two are the values whose symbols differ
  // between the alphabets, "-_" against "+/", and 60 is "8" in both.
  EXPECT_EQ(base64_encode(std::string_view("\xfb\xff"), Base64Alphabet::UrlSafe, false), "-_8");
  EXPECT_EQ(base64_encode(std::string_view("\xfb\xff"), Base64Alphabet::Standard, true), "+/8=");
}

TEST(Base64, DecodingErrorsNameTheFirstFault) {
  const Base64Options lenient_pad{Base64Alphabet::Standard, Base64Padding::Optional, false};
  const Base64Options trailing_ok{Base64Alphabet::Standard, Base64Padding::Optional, true};
  struct Case {
    std::string_view text;
    Base64Options options;
    // Symbols are reported as decimal byte values with zero-based offsets. A single leftover
    // symbol is a length error ("Zm9vY"), unless that byte is itself invalid ("Zm9v\n"). In "Zh=="
    // the h is 33, binary 100001; "f" uses only its top two bits, so the low 0001 must be zero
    // unless trailing bits are allowed.
    std::string_view expected;
  } cases[] = {
      {"Zm9v", kBase64Standard, "ok:foo"},
      {"Zm8", kBase64Standard, "err:Invalid padding"},
      {"Zm8", lenient_pad, "ok:fo"},
      {"Zm8=", kBase64UrlSafeNoPad, "err:Invalid padding"},
      {"Zm8==", kBase64Standard, "err:Invalid symbol 61, offset 3."},
      {"Z", kBase64Standard, "err:Invalid input length: 1"},
      {"Zm9vY", kBase64Standard, "err:Invalid input length: 5"},
      {"Zm9v\n", kBase64Standard, "err:Invalid symbol 10, offset 4."},
      {"!m9v\n", kBase64Standard, "err:Invalid symbol 10, offset 4."},  // stray last byte reported first
      {"Zm!v", kBase64Standard, "err:Invalid symbol 33, offset 2."},
      {"Z===", kBase64Standard, "err:Invalid symbol 61, offset 1."},
      {"Zm=v", kBase64Standard, "err:Invalid symbol 61, offset 2."},
      {"Zm9=", kBase64Standard, "err:Invalid last symbol 57, offset 2."},  // the 9 leaves bits set
      {"Zh==", kBase64Standard, "err:Invalid last symbol 104, offset 1."},
      {"Zh==", trailing_ok, "ok:f"},
      {"Zm8=Zm8=", kBase64Standard, "err:Invalid symbol 61, offset 3."},
      {"-_8", kBase64UrlSafeNoPad, "ok:\xfb\xff"},
      {"-_8", kBase64Standard, "err:Invalid symbol 45, offset 0."},
      {"", kBase64Standard, "ok:"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_or_error(c.text, c.options), c.expected) << c.text;
}

TEST(Base64, LenientDecoderTriesEveryAlphabetAndPadding) {
  // The expected error shows what the caller sees when no variant accepts the text: the star is
  // named by its value 42 and its offset 4.
  struct Case {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"Zm9v YmE=", "ok:fooba"},         // white space anywhere
      {"Zm9vYmE", "ok:fooba"},           // no padding
      {" Zm9v\n\tYmFy\r\n", "ok:foobar"},
      {"-_8=", "ok:\xfb\xff"},           // URL-safe with padding
      {"-_8", "ok:\xfb\xff"},            // URL-safe without padding
      {"Zh", "ok:f"},                    // trailing bits accepted in the standard alphabet
      {"Zm9v*", "err:Invalid symbol 42, offset 4."},
  };
  for (const auto& c : cases) {
    auto r = base64_decode_lenient(c.text);
    EXPECT_EQ(r ? "ok:" + as_text(*r) : "err:" + r.error(), c.expected) << c.text;
  }
}
