// Reading recipe documents and steps: what is accepted, what rejects the whole document, and the
// values a parsed document holds.
#include <gtest/gtest.h>

#include <string>

#include "tavro/recipe/spec.hpp"

using namespace tavro::recipe;

namespace {

// These members have no enclosing braces or trailing comma, so a test can open an object, insert
// them and append its own members after a comma.
constexpr std::string_view kHead = R"("schemaVersion":1,"id":"demo","kind":"video")";

// A document with the required head, an empty output and the given extra members.
std::string doc(std::string_view extra) {
  // The output is included because it is required, so doc("") is the smallest accepted document.
  // `extra` must not repeat a head member or "output", since a repeated known member rejects the
  // document.
  std::string out = "{";
  out += kHead;
  out += R"(,"output":{})";
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

// A document whose top-level steps list holds exactly `step`.
std::string with_step(std::string_view step) { return doc(R"("steps":[)" + std::string(step) + "]"); }

RecipeStep only_step(std::string_view step) {
  auto spec = parse_recipe_spec(with_step(step));
  // The streamed text is evaluated only when the check fails, so spec.error() is not read from a
  // spec that holds a value.
  EXPECT_TRUE(spec) << step << ": " << spec.error();
  // A document that fails to parse or does not hold exactly one step yields a default step, which
  // keeps the index below in range.
  if (!spec || spec->steps.size() != 1) return {};
  return spec->steps[0];
}

// nested(3) gives [[[]]]. With 0 levels the result is empty text, which is not a JSON value, so
// callers need at least one level.
std::string nested(std::size_t levels) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    open += "[";
    close += "]";
  }
  return open + close;
}

}  // namespace

TEST(RecipeDocument, MinimalDocumentHasNoStepsModesOrDefaults) {
  auto spec = parse_recipe_spec(doc(""));
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(spec->schema_version, 1);
  EXPECT_EQ(spec->id, "demo");
  EXPECT_EQ(spec->kind, RecipeKind::Video);
  EXPECT_TRUE(spec->steps.empty());
  EXPECT_TRUE(spec->modes.empty());
  // Absent defaults are unset optionals, not empty values. The difference matters for modes, where
  // an empty header map replaces the top-level one and an unset map leaves it in place.
  EXPECT_FALSE(spec->defaults.base_url);
  EXPECT_FALSE(spec->defaults.headers);
  EXPECT_TRUE(spec->output.is_empty());
}

TEST(RecipeDocument, AcceptsAndRejectsTable) {
  struct Case {
    std::string text;
    bool accepted;
  };
  // Null counts as absent for canResolvePattern and for the members inside defaults and output,
  // but not for defaults, steps, modes or output themselves. Skipped members may repeat and nest
  // 300 deep, yet they must still be valid JSON, so "note":[1,] rejects the document.
  const Case cases[] = {
      // Required members, with null counted as missing.
      {R"({"schemaVersion":1,"id":"a","kind":"video"})", false},
      {R"({"schemaVersion":1,"id":"a","kind":"video","output":null})", false},
      {R"({"id":"a","kind":"video","output":{}})", false},
      {R"({"schemaVersion":1,"kind":"video","output":{}})", false},
      {R"({"schemaVersion":1,"id":"a","output":{}})", false},
      {R"({"schemaVersion":null,"id":"a","kind":"video","output":{}})", false},
      {R"({"schemaVersion":1,"id":null,"kind":"video","output":{}})", false},
      // schemaVersion is an unsigned 8-bit integer; 2 reads (evaluation refuses it).
      {R"({"schemaVersion":2,"id":"a","kind":"html","output":{}})", true},
      {R"({"schemaVersion":255,"id":"a","kind":"board","output":{}})", true},
      {R"({"schemaVersion":256,"id":"a","kind":"video","output":{}})", false},
      {R"({"schemaVersion":-1,"id":"a","kind":"video","output":{}})", false},
      {R"({"schemaVersion":1.0,"id":"a","kind":"video","output":{}})", false},
      {R"({"schemaVersion":1e0,"id":"a","kind":"video","output":{}})", false},
      {R"({"schemaVersion":"1","id":"a","kind":"video","output":{}})", false},
      // kind is case-sensitive.
      {R"({"schemaVersion":1,"id":"a","kind":"Video","output":{}})", false},
      {R"({"schemaVersion":1,"id":"a","kind":7,"output":{}})", false},
      // Optional members: null is absent only where the format allows it.
      {doc(R"("canResolvePattern":null)"), true},
      {doc(R"("canResolvePattern":"^x")"), true},
      {doc(R"("defaults":null)"), false},
      {doc(R"("steps":null)"), false},
      {doc(R"("modes":null)"), false},
      {doc(R"("defaults":{"baseUrl":null,"headers":null})"), true},
      {doc(R"("defaults":{"headers":{"A":1}})"), false},
      {doc(R"("defaults":{"headers":{"A":null}})"), false},
      {doc(R"("modes":{"m":{"defaults":null}})"), false},
      {doc(R"("modes":{"m":{"steps":null}})"), false},
      {doc(R"("modes":{"m":{"output":null}})"), false},
      {doc(R"("modes":{"m":7})"), false},
      // Repeated known members reject; unknown members of any depth are skipped.
      {R"({"schemaVersion":1,"id":"a","id":"b","kind":"video","output":{}})", false},
      {doc(R"("note":)" + nested(300)), true},
      {doc(R"("note":{"a":[1,{"b":null}]},"note":"again")"), true},
      {doc(R"("note":[1,])"), false},
      // Output members.
      {doc(R"("modes":{"m":{"output":{"headers":{"A":2}}}})"), false},
      {doc(R"("modes":{"m":{"output":{"url":null,"proxy":null,"template":null,"value":null,"headers":null}}})"),
       true},
      // Only whitespace may follow the root value.
      {doc("") + "\n", true},
      {doc("") + " \t\r\n", true},
      {doc("") + "}", false},
      {doc("") + "{}", false},
      {"\xEF\xBB\xBF" + doc(""), false},
      // Records are objects.
      {R"([1,"a","video"])", false},
      {"", false},
      {"null", false},
  };
  for (const Case& c : cases) {
    auto spec = parse_recipe_spec(c.text);
    // The parser's error is added to the message only when there is one, so a wrongly rejected row
    // explains itself and a wrongly accepted one prints just its text.
    EXPECT_EQ(spec.has_value(), c.accepted) << c.text << (spec ? "" : " -> " + spec.error());
  }
}

TEST(RecipeDocument, NestingLimitCountsOnlyWhatTheReaderDescendsInto) {
  // A proxy value is read: root (1), output (2), proxy array (3...). 125 arrays reach level 127.
  auto proxy = [](std::size_t levels) {
    return std::string(R"({"schemaVersion":1,"id":"a","kind":"video","output":{"proxy":)") + nested(levels) + "}}";
  };
  // With 125 arrays the innermost sits at level 2 + 125 = 127, the deepest accepted. One more
  // reaches 128 and is refused.
  EXPECT_TRUE(parse_recipe_spec(proxy(125)));
  EXPECT_FALSE(parse_recipe_spec(proxy(126)));
  // Step member values continue the count: root (1), steps (2), step (3), ForEach steps (4), ...
  std::string deep = R"({"op":"Template","template":"x"})";
  // The innermost Template step already sits at level 3, below the root and the steps array.
  std::size_t levels = 3;
  // Each wrap adds two levels, the ForEach object and its steps array. Starting from 3, the loop
  // makes 62 wraps and stops at exactly 127, so the single extra wrap tested below reaches 129.
  while (levels + 2 <= 127) {
    deep = R"({"op":"ForEach","as":"x","steps":[)" + deep + "]}";
    levels += 2;
  }
  EXPECT_TRUE(parse_recipe_spec(with_step(deep)));
  EXPECT_FALSE(parse_recipe_spec(with_step(R"({"op":"ForEach","as":"y","steps":[)" + deep + "]}")));
  // A skipped annotation inside a step does not count.
  EXPECT_TRUE(parse_recipe_spec(with_step(R"({"op":"Template","template":"x","note":)" + nested(200) + "}")));
}

TEST(RecipeDocument, MapsKeepTheLastDuplicateAndSortByBytes) {
  // The second "b" replaces the first outright, so its one step is gone and not merged in. This
  // differs from known members such as "id", where a repeat is an error. Byte order puts "" first,
  // then "B" (42 hex), then "b" (62 hex).
  auto spec = parse_recipe_spec(doc(
      R"("modes":{"b":{"steps":[{"op":"Template","template":"1"}]},"a":{},"b":{}},)"
      R"("defaults":{"baseUrl":"https://x.example","headers":{"b":"1","B":"2","b":"3","":"e"}})"));
  ASSERT_TRUE(spec) << spec.error();
  ASSERT_EQ(spec->modes.size(), 2u);
  EXPECT_EQ(spec->modes.begin()->first, "a");
  EXPECT_TRUE(spec->modes.at("b").steps.empty()) << "the second \"b\" wins";
  const HeaderMap expected{{"", "e"}, {"B", "2"}, {"b", "3"}};
  EXPECT_EQ(*spec->defaults.headers, expected);
  EXPECT_EQ(*spec->defaults.base_url, "https://x.example");
}

TEST(RecipeDocument, OutputFieldsAreKept) {
  // doc() cannot be used here, because it already writes an empty output and a second one would
  // reject the document.
  auto spec = parse_recipe_spec(
      std::string("{") + std::string(kHead) +
      R"(,"output":{"url":"u","headers":{"H":"v"},"proxy":{"decoderId":"d","n":[1,true]},"template":"t","value":"v"}})");
  ASSERT_TRUE(spec) << spec.error();
  EXPECT_EQ(*spec->output.url, "u");
  EXPECT_EQ(spec->output.headers->at("H"), "v");
  // The proxy is kept as the JSON it was given, including the nested array with its mixed number
  // and boolean, while the other output fields are read as strings or a map of strings.
  EXPECT_EQ(*spec->output.proxy, (Json{{"decoderId", "d"}, {"n", {1, true}}}));
  EXPECT_EQ(*spec->output.template_, "t");
  EXPECT_EQ(*spec->output.value, "v");
}

TEST(RecipeStepFormat, AcceptsAndRejectsTable) {
  struct Case {
    std::string step;
    bool accepted;
  };
  // `from` is another name for `input`, so giving both counts as a repeated member. A member that
  // the step's own operation does not use is skipped whatever its type, as with "path":7 on a
  // Fetch. A null group is accepted but a null keyBase64 is not. The largest group is
  // 18446744073709551615, the top of 64 bits, and one more is refused.
  const Case cases[] = {
      {R"({"op":"Base64Decode"})", true},
      {R"({"url":"https://x","op":"Fetch"})", true},
      {R"({"op":"Fetch"})", false},
      {R"({"url":"x"})", false},
      {R"({"op":"Fetch","op":"Fetch","url":"x"})", false},
      {R"({"op":"fetch","url":"x"})", false},
      {R"({"op":" Fetch","url":"x"})", false},
      {R"({"op":0,"url":"x"})", false},
      {R"({"op":null,"url":"x"})", false},
      {R"("Fetch")", false},
      {R"(["Fetch","x"])", false},
      {R"({"op":"Regex","pattern":"a","group":null})", true},
      {R"({"op":"Regex","pattern":"a","group":0})", true},
      {R"({"op":"Regex","pattern":"a","group":18446744073709551615})", true},
      {R"({"op":"Regex","pattern":"a","group":18446744073709551616})", false},
      {R"({"op":"Regex","pattern":"a","group":-1})", false},
      {R"({"op":"Regex","pattern":"a","group":1.5})", false},
      {R"({"op":"Regex","pattern":"a","group":"1"})", false},
      {R"({"op":"Regex","pattern":null})", false},
      {R"({"op":"Xor","key":"k","keyBase64":null})", false},
      {R"({"op":"Xor","key":"k","keyBase64":"true"})", false},
      {R"({"op":"ForEach","as":"x"})", true},
      {R"({"op":"ForEach","as":"x","steps":null})", false},
      {R"({"op":"ForEach","steps":[]})", false},
      {R"({"op":"ForEach","as":"x","steps":[{"op":"ForEach","as":"y","steps":[{"op":"Nope"}]}]})", false},
      {R"({"op":"ForEach","as":"x","steps":[{"op":"ForEach","as":"y","steps":[{"op":"Template","template":"t","into":"a","into":"b"}]}]})",
       false},
      {R"({"op":"JsonPath","path":"a","from":"x","input":"y"})", false},
      {R"({"op":"JsonPath","path":"a","from":"x","from":"y"})", false},
      {R"({"op":"Template","template":"t","input":[1,{"a":[]}],"note":{"n":[[]]},"note":1})", true},
      {R"({"op":"Fetch","url":"x","path":7,"from":null,"input":[]})", true},
      {R"({"op":"Fetch","url":"x","headers":{"A":1}})", false},
      {R"({"op":"Fetch","url":"x","headers":null,"method":null,"body":null,"into":null})", true},
      {R"({"op":"Fetch","url":"x","url":"y"})", false},
      {R"({"op":"Fetch","url":"x","note":[1,})", false},
      {R"({"op":"HtmlSelect","selector":"a","attr":5})", false},
  };
  for (const Case& c : cases) {
    // A step has no parser entry point of its own here, so each row is read inside a full
    // document. A bad step, even two ForEach levels down, must therefore reject the whole
    // document.
    auto spec = parse_recipe_spec(with_step(c.step));
    EXPECT_EQ(spec.has_value(), c.accepted) << c.step << (spec ? "" : " -> " + spec.error());
  }
  // Steps of a mode are read the same way.
  EXPECT_FALSE(parse_recipe_spec(doc(R"("modes":{"m":{"steps":[{"op":3}]}})")));
}

TEST(RecipeStepFormat, FieldsAndDefaults) {
  {
    // The step is kept in a named variable because the reference taken on the next line points
    // into it.
    const RecipeStep s = only_step(R"({"op":"Base64Decode"})");
    const auto& b = std::get<Base64DecodeStep>(s.kind);
    EXPECT_FALSE(b.input);
    EXPECT_FALSE(b.into);
  }
  {
    const RecipeStep s = only_step(R"({"url":"","op":"Fetch","into":"","headers":{"A":"1","a":"2","A":"3"}})");
    const auto& f = std::get<FetchStep>(s.kind);
    // Reading accepts an empty URL, as it is a present string. Refusing it is left to recipe
    // validation, which runs later.
    EXPECT_EQ(f.url, "");
    ASSERT_TRUE(f.into);
    EXPECT_EQ(*f.into, "") << "an empty into is set";
    // The last "A" wins with "3", while "a" stays a separate entry because names differing in case
    // are different keys.
    EXPECT_EQ(*f.headers, (HeaderMap{{"A", "3"}, {"a", "2"}}));
    EXPECT_FALSE(f.method);
    EXPECT_FALSE(f.body);
  }
  {
    const RecipeStep s = only_step(R"({"op":"JsonPath","from":"page","path":""})");
    // A step written with `from` ends up with the same field as one written with `input`, so later
    // code has one place to look.
    EXPECT_EQ(*std::get<JsonPathStep>(s.kind).input, "page");
  }
  {
    const RecipeStep s = only_step(R"({"op":"Regex","pattern":"a","group":0})");
    // Group 0 must stay distinct from no group at all: 0 asks for the whole match, whereas leaving
    // it out selects the first capture when the step runs.
    EXPECT_EQ(std::get<RegexStep>(s.kind).group, std::optional<std::uint64_t>(0));
    EXPECT_FALSE(std::get<RegexStep>(only_step(R"({"op":"Regex","pattern":"a"})").kind).group);
  }
  {
    // Unlike the group, keyBase64 is a plain flag, so leaving it out cannot be told apart from
    // writing false.
    EXPECT_FALSE(std::get<XorStep>(only_step(R"({"op":"Xor","key":""})").kind).key_base64);
    EXPECT_TRUE(std::get<XorStep>(only_step(R"({"op":"Xor","key":"","keyBase64":true})").kind).key_base64);
  }
  {
    // Nested steps are read by the same rules and keep their order. The inner ForEach has no
    // "steps" member, which gives an empty list and not an error.
    const RecipeStep s = only_step(
        R"({"op":"ForEach","as":"a","template":"{{a}}","steps":[{"op":"UrlDecode"},{"op":"ForEach","as":"b"}]})");
    const auto& f = std::get<ForEachStep>(s.kind);
    EXPECT_EQ(f.as, "a");
    EXPECT_EQ(*f.template_, "{{a}}");
    // The checks below index both nested steps, so a wrong count has to end the test here.
    ASSERT_EQ(f.steps.size(), 2u);
    EXPECT_EQ(step_op(f.steps[0]), "UrlDecode");
    EXPECT_TRUE(std::get<ForEachStep>(f.steps[1].kind).steps.empty());
  }
}
