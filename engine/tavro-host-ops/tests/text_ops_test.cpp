#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <tuple>
#include <vector>

#include "regex_dialect.hpp"
#include "tavro/base/json.hpp"
#include "tavro/hostops/text.hpp"
#include "test_util.hpp"

using namespace tavro::hostops;
using tavro::base::Json;
using tavro::base::write_json;

namespace {
const std::string kDoc = R"({"data":{"items":[{"url":"a","n":1},{"url":"b"}]},"1":"one","list":[10,20,30],"s":"x"})";
}

TEST(JsonPath, WalksMembersAndIndexes) {
  struct Case {
    std::string path, expected;
  };
  const Case cases[] = {
      {"data.items.0.url", R"("a")"},
      {"  data.items.0.url \n", R"("a")"},    // path trimmed
      {"\u2003data.items.1.url\u3000", R"("b")"},  // Unicode white space trimmed too
      {"data..items.0.url", R"("a")"},       // doubled dot acts as one
      {".data.items.0.url.", R"("a")"},      // leading and trailing dots skipped
      {"list.+1", "20"},                     // "+1" is index 1
      {"list.2", "30"},
      {"list.002", "30"},
      {"1", R"("one")"},                     // a digit names a member at an object
      {"data.items.0", R"({"n":1,"url":"a"})"},
  };
  for (const auto& c : cases) {
    auto value = op_json_path(kDoc, c.path);
    ASSERT_TRUE(value) << c.path << ": " << value.error().to_string();
    EXPECT_EQ(write_json(*value), c.expected) << c.path;
  }
}

TEST(JsonPath, RootPaths) {
  for (std::string_view path : {"", ".", "  ", " . "}) {
    auto value = op_json_path(kDoc, path);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, Json::parse(kDoc)) << path;
  }
}

TEST(JsonPath, NotFoundCarriesTheWholeTrimmedPath) {
  for (std::string_view path : {"list.-1", "list.1a", "list.3", "list.+", "list. 1", "list.0x1", "data.nope",
                                "s.0", "list.0.x", "Data", "list.99999999999999999999999"}) {
    auto value = op_json_path(kDoc, std::string(" ") + std::string(path) + " ");
    ASSERT_FALSE(value) << path;
    EXPECT_EQ(value.error().kind(), HostOpError::Kind::NotFound);
    EXPECT_EQ(value.error().to_string(), "not found: " + std::string(path));
  }
}

TEST(JsonPath, CorruptInputCarriesTheReaderMessage) {
  for (std::string_view doc : {"{\"a\":1} {\"b\":2}", "", "[1,", "{\"a\":}", "\xff"}) {
    auto value = op_json_path(doc, ".");
    ASSERT_FALSE(value) << doc;
    EXPECT_EQ(value.error().kind(), HostOpError::Kind::CorruptInput);
    const auto reader = tavro::base::parse_json(doc);
    ASSERT_FALSE(reader);
    EXPECT_EQ(value.error().to_string(), "corrupt input: " + reader.error());
  }
}

TEST(RegexCapture, GroupsAndFailures) {
  const std::string text = "id=42; name=Ann; id=7";
  EXPECT_EQ(op_regex_capture(text, R"(id=(\d+))", 0).value(), "id=42");  // whole first match
  EXPECT_EQ(op_regex_capture(text, R"(id=(\d+))", 1).value(), "42");
  EXPECT_EQ(op_regex_capture(text, R"(name=(?<who>\w+))", 1).value(), "Ann");  // (?<name>) groups
  EXPECT_EQ(op_regex_capture(text, R"(name=(?P<who>\w+))", 1).value(), "Ann");

  auto missing = op_regex_capture(text, R"(id=(\d+))", 2);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), R"(not found: group 2 in id=(\d+))");
  // An optional group that took no part fails the same way.
  auto optional = op_regex_capture("ab", "a(x)?b", 1);
  ASSERT_FALSE(optional);
  EXPECT_EQ(optional.error().to_string(), "not found: group 1 in a(x)?b");
  // An empty group that matched is found.
  EXPECT_EQ(op_regex_capture("ab", "a(x?)b", 1).value(), "");

  auto none = op_regex_capture(text, "zzz", 0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "not found: zzz");

  auto bad = op_regex_capture(text, "(abc", 0);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), HostOpError::Kind::InvalidPattern);
  EXPECT_TRUE(bad.error().to_string().starts_with("invalid pattern: ")) << bad.error().to_string();
}

TEST(RegexCapture, LeftmostFirstSemantics) {
  EXPECT_EQ(op_regex_capture("xabcabc", "a|ab|abc", 0).value(), "a");      // preferred alternative
  EXPECT_EQ(op_regex_capture("aaa", "a+?", 0).value(), "a");              // lazy
  EXPECT_EQ(op_regex_capture("line1\nline2", "^line2$", 0).error().kind(), HostOpError::Kind::NotFound);
  EXPECT_EQ(op_regex_capture("line1\nline2", "(?m)^line2$", 0).value(), "line2");
}

TEST(RegexCapture, UnicodeDialect) {
  struct Case {
    std::string text, pattern, expected;
  };
  const Case cases[] = {
      {"Tên: Đặng Văn", R"(\p{L}+)", "Tên"},
      {"x 名前 y", R"(\p{Han}+)", "名前"},
      {"abc ٣٤ def", R"(\d+)", "٣٤"},                 // Unicode digits
      {"a\u00a0b", R"(a\sb)", "a\u00a0b"},             // Unicode white space
      {"— Ärger", R"(\w+)", "Ärger"},                  // Unicode word characters
      {"ab12", R"([\d]+)", "12"},
      {"xé1-", R"([\w]+)", "xé1"},
      {"a-b", R"(\W)", "-"},
      {"ß", R"(\p{Letter})", "ß"},                    // long category names
      {"[x]", R"([]x[]+)", "[x]"},                     // "]" first in a class is literal
      {"a:b", R"([[:alpha:]]+)", "a"},
  };
  for (const auto& c : cases) {
    auto result = op_regex_capture(c.text, c.pattern, 0);
    ASSERT_TRUE(result) << c.pattern << ": " << result.error().to_string();
    EXPECT_EQ(*result, c.expected) << c.pattern;
  }
  // \S and \W mean the same inside a class as outside: Unicode white space and word characters.
  for (const auto& [text, in_class, outside] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"\u00a0x", R"([\S]+)", R"(\S+)"},        // no-break space is white space
           {"\u0663-", R"([\W]+)", R"(\W+)"},        // Arabic-Indic three is a digit
           {"a\u00a0b", R"([^\S]+)", R"(\s+)"},
           {"\u0663\u00a0-", R"([^\W]+)", R"(\w+)"},
           {"\u2028x", R"([\Wx]+)", R"((?:\W|x)+)"},
       }) {
    EXPECT_EQ(op_regex_capture(text, in_class, 0).value(), op_regex_capture(text, outside, 0).value())
        << in_class << " on " << text;
  }
  // Lookbehind is not mistaken for a named group.
  EXPECT_EQ(tavro::hostops::detail::translate_regex_dialect("(?<=a)b(?<n>c)"), "(?<=a)b(?P<n>c)");
  EXPECT_FALSE(op_regex_capture("ab", "(?<=a)b", 0));
}

// Unicode classes make automata larger than RE2's default memory budget allows for its fast
// engine; the slow one then needs seconds for half a megabyte. With the budget sized, searching
// 512 KiB costs little next to compiling the pattern, which every call does: compared with the
// same call on 4 KiB within this run, with wide slack (it was about 35 times before).
TEST(RegexCapture, UnicodeClassesKeepTheFastEngine) {
  auto subject_of = [](std::size_t size) {
    std::string subject;
    while (subject.size() < size) subject += "lorem ipsum dolor sit amet ";
    return subject;
  };
  const std::string small_subject = subject_of(std::size_t{1} << 12), large_subject = subject_of(std::size_t{1} << 19);
  auto search = [](const std::string& subject) {
    return [&subject] {
      EXPECT_EQ(op_regex_capture(subject, R"((?:\w+\s+){100}zz)", 0).error().kind(), HostOpError::Kind::NotFound);
    };
  };
  const auto [small, large] = hostops_test::best_cpu_times(search(small_subject), search(large_subject), 3);
  EXPECT_LT(large / small, 5.0) << "4 KiB: " << small / 1e6 << " ms, 512 KiB: " << large / 1e6 << " ms";
}

TEST(Xor, RepeatingKey) {
  std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 6, 7};
  const std::vector<std::uint8_t> key = {0x10, 0x20, 0x30};
  ASSERT_TRUE(op_xor_repeating(data, key));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x14, 0x25, 0x36, 0x17}));
  ASSERT_TRUE(op_xor_repeating(data, key));
  EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));

  std::vector<std::uint8_t> empty;
  EXPECT_TRUE(op_xor_repeating(empty, key));
  auto result = op_xor_repeating(data, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "empty key");
  EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(op_xor_repeating(empty, {}));  // empty key fails even for empty data

  std::vector<std::uint8_t> single = {0xF0, 0x0F};
  ASSERT_TRUE(op_xor_repeating(single, std::vector<std::uint8_t>{0xFF}));
  EXPECT_EQ(single, (std::vector<std::uint8_t>{0x0F, 0xF0}));
}
