// The policy both resolution calls share: header lists and default parameters.
#include <gtest/gtest.h>

#include "tavro/sources/source.hpp"

namespace tavro::sources {
namespace {

// Covers both accepted shapes, then each rejection message, then the limits at their exact edges.
TEST(HeaderList, FormsAndLimits) {
  auto parse = [](const Json& v) { return parse_header_list(&v); };
  EXPECT_TRUE(parse_header_list(nullptr)->empty());
  EXPECT_TRUE(parse(Json(nullptr))->empty());
  // Names differing only in case stay separate entries.
  EXPECT_EQ(*parse(Json{{"a", "1"}, {"A", "2"}}), (HeaderListMap{{"A", "2"}, {"a", "1"}}));
  // The later X wins, and an empty name is accepted.
  EXPECT_EQ(*parse(Json::parse(R"([["X","1"],["X","2"],["","e"]])")), (HeaderListMap{{"", "e"}, {"X", "2"}}));

  const std::pair<Json, std::string> errors[] = {
      {Json(5), "\"headers\" must be an object or an array of [name, value] pairs"},
      {Json("x"), "\"headers\" must be an object or an array of [name, value] pairs"},
      {Json{{"A", 1}}, "header \"A\" must be a string"},
      {Json::parse(R"([["A","1"],["B"]])"), "header entries must be [name, value] pairs"},
      {Json::parse(R"([["A","1","2"]])"), "header entries must be [name, value] pairs"},
      {Json::parse(R"(["A"])"), "header entries must be [name, value] pairs"},
      {Json::parse(R"([[1,"v"]])"), "header name must be a string"},
      {Json::parse(R"([["N",null]])"), "header \"N\" must be a string"},
  };
  for (const auto& [value, message] : errors) EXPECT_EQ(parse(value).error(), message) << value.dump();

  // 32 entries pass, the 33rd fails, replaced names included.
  Json many = Json::array();
  // All 32 entries share one name, so the map ends with a single element while the entry count
  // stands at its limit.
  for (int i = 0; i < 32; ++i) many.push_back({"same", std::to_string(i)});
  EXPECT_EQ(parse(many)->size(), 1u);
  many.push_back({"other", "x"});
  EXPECT_EQ(parse(many).error(), "too many headers (max 32)");
  // Name and value sizes, then the running total.
  EXPECT_TRUE(parse(Json{{std::string(128, 'n'), "v"}}));
  EXPECT_EQ(parse(Json{{std::string(129, 'n'), "v"}}).error(), "header name exceeds 128 bytes");
  // The empty name lets the value use the whole total: 0 + 8192 meets both limits exactly.
  EXPECT_TRUE(parse(Json{{"", std::string(8192, 'v')}}));
  // This also exceeds the total, but the value limit is checked first and decides the message.
  EXPECT_EQ(parse(Json{{"V", std::string(8193, 'v')}}).error(), "header \"V\" value exceeds 8192 bytes");
  // The value alone is allowed; the one-byte name lifts the total to 8193.
  EXPECT_EQ(parse(Json{{"V", std::string(8192, 'v')}}).error(), "headers exceed 8192 total bytes");
  // The second entry replaces the first, yet both count: 5001 + 4001 = 9002. The surviving entry
  // alone would fit.
  EXPECT_EQ(parse(Json::parse(R"([["a",")" + std::string(5000, 'v') + R"("],["a",")" + std::string(4000, 'v') + R"("]])"))
                .error(),
            "headers exceed 8192 total bytes");
}

// A non-object is left untouched, and a present key keeps its value even if its type differs from
// the default's.
TEST(DefaultParams, OnlyObjectsAndOnlyAbsentKeys) {
  Json not_object = Json::array();
  inject_default_params(not_object);
  EXPECT_EQ(not_object, Json::array());
  Json params{{"timestampOverride", "keep"}};
  inject_default_params(params);
  EXPECT_EQ(params["timestampOverride"], "keep");
  EXPECT_TRUE(params["nowMs"].is_number_unsigned());
  // Guards against a constant seed: two calls in a row must differ.
  EXPECT_NE(entropy_seed_hex(), entropy_seed_hex());
}

}  // namespace
}  // namespace tavro::sources
