/*
 * Tests the two ways of reading JSON, parse_json into a whole value and JsonReader with
 * read_record straight into a struct, and also write_json. The parser cases pin the grammar, the
 * nesting limit and the number range. The record cases go through read_sample, which reads fields
 * by index, then checks the required ones and the end of input. The reader holds the error of
 * whichever step failed, and the tests compare the start of that message.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tavro/base/json.hpp"

using namespace tavro::base;

namespace {
// The depth is the number of containers: nested(2, '[', ']') gives "[[]]", and the innermost one
// is empty.
std::string nested(std::size_t depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}
}  // namespace

TEST(JsonParse, AcceptsAnyValueWithSurroundingWhiteSpace) {
  for (std::string_view text : {"null", " 42 ", "\t[1,2]\r\n", "\"s\"", "{}", "-0", "1e3", "true"}) {
    EXPECT_TRUE(parse_json(text)) << text;
  }
}

TEST(JsonParse, RejectsMalformedInput) {
  // Most texts break the grammar, among them a form feed, which is not JSON white space, and
  // either surrogate half alone. "1e999" is well formed and fails only because no double can hold
  // it.
  for (std::string_view text : {"", "[1", "{\"a\":1,}", "[1,]", "01", "1.", ".5", "+1", "nul", "\"\\x\"",
                                "\"a\x01\"", "[1] x", "[1]\f", "{\"a\" 1}", "{1:2}", "\"\\ud800\"",
                                "\"\\udc00\"", "\"\xff\"", "NaN", "1e999"}) {
    EXPECT_FALSE(parse_json(text)) << text;
  }
}

TEST(JsonParse, NestingLimitIs127Levels) {
  EXPECT_TRUE(parse_json(nested(127, '[', ']')));
  EXPECT_FALSE(parse_json(nested(128, '[', ']')));
  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  // The innermost 1 is a scalar and adds no level, so these are exactly 127 objects; the extra
  // wrapper below makes 128.
  objects += "1" + std::string(127, '}');
  EXPECT_TRUE(parse_json(objects));
  EXPECT_FALSE(parse_json("{\"a\":" + objects + "}"));
  // Hostile depth never overflows the native stack.
  EXPECT_FALSE(parse_json(nested(1'000'000, '[', ']')));
}

TEST(JsonParse, DuplicateMemberKeepsLastAndNumbersKeepTheirKind) {
  // "big" is 2^64-1, the largest unsigned 64-bit value, and "huge" is one more, so it falls back
  // to a double. "neg" is -2^63, the smallest signed value. The second "a" replaces both the value
  // and the kind of the first.
  auto v = parse_json(R"({"a":1,"a":2.5,"big":18446744073709551615,"neg":-9223372036854775808,"huge":18446744073709551616})");
  ASSERT_TRUE(v);
  EXPECT_TRUE((*v)["a"].is_number_float());
  EXPECT_EQ((*v)["a"].get<double>(), 2.5);
  EXPECT_TRUE((*v)["big"].is_number_unsigned());
  EXPECT_EQ((*v)["big"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_TRUE((*v)["neg"].is_number_integer());
  EXPECT_TRUE((*v)["huge"].is_number_float());
}

// A number beyond every double is refused however it is written; one too small for a double is
// zero. Written out in full, a 400-digit integer must not pass as 0.
TEST(JsonParse, NumbersBeyondADoubleAreRefusedUnderflowIsZero) {
  // The text is 10^400 written out. The variants reach the same refusal by other routes: five
  // zeros after the point and then 1e400 is still 1e394, and the twenty-digit exponent does not
  // fit in 64 bits itself.
  const std::string digits = "1" + std::string(400, '0');
  for (const std::string& text : std::vector<std::string>{digits, "-" + digits, digits + ".5", "0." + std::string(5, '0') + "1e400",
                                  "1e400", "-1E+400", "1e99999999999999999999", "1" + std::string(309, '0')}) {
    auto v = parse_json("[" + text + "]");
    ASSERT_FALSE(v) << text;
    EXPECT_TRUE(v.error().starts_with("number out of range")) << text << " -> " << v.error();
  }
  // Only the final magnitude counts, not the digit count or the exponent alone: 10^400 with e-800
  // is 10^-400 and underflows, while a zero mantissa stays zero under any exponent.
  struct Case {
    std::string text;
    double value;
  } zeros[] = {{"1e-400", 0.0}, {"-1e-400", -0.0}, {"0." + std::string(400, '0') + "1", 0.0},
               {"1" + std::string(400, '0') + "e-800", 0.0}, {"0e400", 0.0}, {"0.000e99999", 0.0}};
  for (const auto& c : zeros) {
    auto v = parse_json(c.text);
    ASSERT_TRUE(v) << c.text << " -> " << v.error();
    EXPECT_EQ(v->get<double>(), 0.0) << c.text;
    // 0.0 and -0.0 compare equal, so the sign needs its own check; "-1e-400" must give negative
    // zero.
    EXPECT_EQ(std::signbit(v->get<double>()), std::signbit(c.value)) << c.text;
  }
  // 1e308 is the largest power of ten a double can hold; one more zero is refused in the first
  // list.
  EXPECT_EQ(parse_json("1" + std::string(308, '0'))->get<double>(), 1e308);
}

TEST(JsonParse, DecodesEscapesAndSurrogatePairs) {
  // The raw string leaves the escapes for the parser. The pair d83d, de00 combines to U+1F600,
  // which is F0 9F 98 80 in UTF-8.
  auto v = parse_json(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->get<std::string>(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(JsonWrite, SortsKeysByByteAndEscapesControls) {
  Json v = Json::object();
  v["b"] = 1;
  v["a"] = Json::array({nullptr, true, "x\ny\x01"});
  v["\xC3\xA9"] = "\xC3\xA9";  // non-ASCII sorts after ASCII and is written raw
  v["B"] = 1.5;
  // The keys go in as b, a, é, B and come out by byte value: 42, 61, 62, then C3.
  EXPECT_EQ(write_json(v), "{\"B\":1.5,\"a\":[null,true,\"x\\ny\\u0001\"],\"b\":1,\"\xC3\xA9\":\"\xC3\xA9\"}");
  EXPECT_EQ(write_json(Json("bad\xFF")), "\"bad\xEF\xBF\xBD\"");
}

// A small record in the style of our catalogue files: two required fields, one optional map.
struct Sample {
  std::uint32_t version = 0;
  std::string name;
  // Stays empty when the field is absent. An explicit null does not count as absent; read_sample
  // refuses it.
  std::optional<Json> extra;
};

static std::expected<Sample, std::string> read_sample(std::string_view text) {
  // The position in this array is the index passed to the callback, the bit in the presence mask
  // and the place in the positional form, so reordering it means changing the switch and the mask
  // too.
  static constexpr std::array<std::string_view, 3> kFields{"version", "name", "extra"};
  JsonReader r(text);
  Sample s;
  // The callback must consume the value of field i. It returns false on failure, with the message
  // already held by the reader.
  auto present = read_record(r, kFields, 2, [&](std::size_t i) {
    switch (i) {
      case 0: {
        // The limit makes the cast below lossless, and the name "u32" is what the error message
        // says was expected.
        auto v = r.read_unsigned(UINT32_MAX, "u32");
        if (v) s.version = static_cast<std::uint32_t>(*v);
        return v.has_value();
      }
      case 1: {
        auto v = r.read_string();
        if (v) s.name = *v;
        return v.has_value();
      }
      default: {
        // read_value would accept any kind of value, so the kind has to be checked before it is
        // consumed.
        if (r.peek() != JsonReader::Token::Object) {
          r.fail_type("a map");
          return false;
        }
        s.extra = r.read_value();
        return s.extra.has_value();
      }
    }
  }, "struct Sample");
  // Mask 0b011 requires version (bit 0) and name (bit 1) but not extra (bit 2). The order matters:
  // the mask is dereferenced only once it is known to exist, and finish() comes last to catch text
  // after the record.
  if (!present || !require_fields(r, kFields, *present, 0b011) || !r.finish()) return std::unexpected(r.error());
  return s;
}

TEST(JsonRecord, ReadsObjectAndPositionalForms) {
  // Members may come in any order, and the unknown "skip" is passed over with everything nested in
  // it.
  auto a = read_sample(R"({"name":"x","skip":{"deep":[1,{"z":null}]},"version":7})");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->version, 7u);
  EXPECT_EQ(a->name, "x");
  EXPECT_FALSE(a->extra);
  auto b = read_sample(R"([7,"x",{"k":1}])");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ((*b->extra)["k"], 1);
}

TEST(JsonRecord, RejectsWithMessages) {
  // The unsigned field is strict about spelling as well as value: 1.0 and -0 are refused although
  // both equal integers in range. 4294967296 is UINT32_MAX + 1, the first value too large.
  struct Case {
    std::string_view text;
    std::string_view prefix;
  } cases[] = {
      {R"({"version":1,"name":"a","name":"a"})", "duplicate field `name`"},
      {R"({"name":"a"})", "missing field `version`"},
      {R"({"version":1.0,"name":"a"})", "invalid type: floating point"},
      {R"({"version":-1,"name":"a"})", "invalid value: integer `-1`"},
      {R"({"version":-0,"name":"a"})", "invalid value: integer `-0`, expected u32"},
      {R"({"version":4294967296,"name":"a"})", "invalid value: integer `4294967296`"},
      {R"({"version":"1","name":"a"})", "invalid type: string, expected u32"},
      {R"({"version":1,"name":null})", "invalid type: null, expected a string"},
      {R"({"version":1,"name":"a","extra":null})", "invalid type: null, expected a map"},
      {R"([1])", "invalid length 1"},
      {R"([1,"a",{},4])", "invalid length 4"},
      {R"({"version":1,"name":"a"} x)", "trailing characters"},
      {R"(5)", "invalid type: integer, expected struct Sample"},
  };
  for (const auto& c : cases) {
    auto r = read_sample(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().substr(0, c.prefix.size()), c.prefix) << c.text << " -> " << r.error();
    // Each input is a single line, so the line number is fixed; the column is left open.
    EXPECT_NE(r.error().find(" at line 1 column "), std::string::npos) << r.error();
  }
}

TEST(JsonRecord, SkippedValuesDoNotCountTowardTheDepthLimit) {
  std::string deep = R"({"version":1,"name":"a","ignored":)" + nested(5000, '[', ']') + "}";
  EXPECT_TRUE(read_sample(deep));
  std::string deep_known = R"({"version":1,"name":"a","extra":{"x":)" + nested(126, '[', ']') + "}}";
  EXPECT_FALSE(read_sample(deep_known));  // root, extra and x already use three levels
  // The root and "extra" objects take two levels, so 125 arrays reach exactly 127, while the 126
  // above make 128.
  std::string fits = R"({"version":1,"name":"a","extra":{"x":)" + nested(125, '[', ']') + "}}";
  EXPECT_TRUE(read_sample(fits));
}
