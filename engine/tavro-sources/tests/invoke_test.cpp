// Reading a WebAssembly resolver's output: JSON rules, stream URL keys and the decoder fallback.
#include <gtest/gtest.h>

#include "tavro/sources/invoke.hpp"

namespace tavro::sources {
namespace {

// Valid JSON of any shape passes at this stage; a top-level array is rejected only when the URL is
// looked up.
TEST(ResolverOutput, ParsesWithTheRequestRules) {
  EXPECT_EQ(parse_resolver_output(R"([1,"a"])").value(), Json::parse(R"([1,"a"])"));
  // The explicit length of 5 keeps the NUL and the second object in the view; without it the text
  // would end at the NUL and be valid. The last case is a byte that is not valid UTF-8.
  for (std::string_view bad : {std::string_view("{"), std::string_view(""), std::string_view("{}\0{}", 5),
                               std::string_view("\"\xff\"")}) {
    const auto r = parse_resolver_output(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "resolver returned invalid JSON");
  }
}

// Keys are tried in the order url, streamUrl, src. Empty strings and other types are passed over
// instead of ending the search.
TEST(ResolverOutput, StreamUrlTakesTheFirstNonEmptyString) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"url":"u","streamUrl":"s","src":"r"})", "u"},
      {R"({"url":"","streamUrl":"s"})", "s"},
      {R"({"url":5,"streamUrl":null,"src":"r"})", "r"},
      {R"({"url":"","streamUrl":"","src":""})", nullptr},
      {R"({"other":"x"})", nullptr},
      {R"(["https://x"])", nullptr},
  };
  for (const auto& [text, expected] : cases) {
    const auto url = resolver_stream_url(Json::parse(text));
    if (expected) {
      EXPECT_EQ(url.value_or("(error)"), expected) << text;
    } else {
      EXPECT_EQ(url.error(), "resolver output missing stream url") << text;
    }
  }
}

TEST(ResolverOutput, DecoderIdFallsBackToTheEntrysRequiredDecoder) {
  const std::optional<std::string> fallback = "required";
  EXPECT_EQ(resolver_proxy_decoder_id(R"({"proxy":{"decoderId":"aes"}})", fallback), "aes");
  EXPECT_EQ(resolver_proxy_decoder_id(R"({"proxy":{"decoderId":""}})", fallback), "required");
  EXPECT_EQ(resolver_proxy_decoder_id(R"({"proxy":{"decoderId":7}})", fallback), "required");
  EXPECT_EQ(resolver_proxy_decoder_id(R"({"proxy":"aes"})", fallback), "required");
  // Without a fallback, an empty id gives no decoder at all, not an empty name.
  EXPECT_EQ(resolver_proxy_decoder_id(R"({"proxy":{"decoderId":""}})", std::nullopt), std::nullopt);
  // The function takes raw text, so unparsable output also yields the fallback.
  EXPECT_EQ(resolver_proxy_decoder_id("not json", fallback), "required");
}

}  // namespace
}  // namespace tavro::sources
