// Recipe evaluation end to end against canned pages: modes, defaults, the nine steps, ForEach
// scoping and caps, validation order and the error texts.
#include <gtest/gtest.h>

#include "fake_web.hpp"
#include "tavro/base/base64.hpp"
#include "tavro/recipe/eval.hpp"

using namespace tavro::recipe;
using tavro::recipe::testing::FakeWeb;

namespace {

// A text that does not parse is reported as a non-fatal failure and replaced by an empty
// RecipeSpec, so the calling test carries on. A later mismatch on the same text then usually
// follows from this first failure.
RecipeSpec parse(std::string_view text) {
  auto spec = parse_recipe_spec(text);
  EXPECT_TRUE(spec) << text << " -> " << (spec ? "" : spec.error());
  return spec ? *spec : RecipeSpec{};
}

// A recipe document from its steps, output and extra root members.
std::string recipe(std::string_view steps, std::string_view output, std::string_view extra = "") {
  // The pieces are spliced in as raw JSON with no quoting or escaping, so `steps` and `output`
  // must be complete JSON values. For example, recipe("[]", "{}") gives
  // {"schemaVersion":1,"id":"t","kind":"video","steps":[],"output":{}}.
  std::string out = R"({"schemaVersion":1,"id":"t","kind":"video","steps":)" + std::string(steps) +
                    R"(,"output":)" + std::string(output);
  // `extra` is a run of members without enclosing braces, such as "defaults":{...}. The comma goes
  // in only when there is something to follow it, because a trailing comma would make the document
  // invalid JSON.
  if (!extra.empty()) out += "," + std::string(extra);
  return out + "}";
}

// Holds a fake web and the outcome of the latest run. Calling go() again replaces the result but
// keeps the pages, the request log and the budget already spent, so a test that counts requests
// from one run needs a fresh Case.
struct Case {
  FakeWeb web;
  std::expected<Json, RecipeError> result = Json();

  // Returns the Case itself so that error() or value() can be chained. The function from
  // web.fetch() points back at this Case's web, which is sound here because it is used within the
  // call and not kept by the Case.
  Case& go(std::string_view text, const Json& params = Json::object(), const Json& cfg = Json::object()) {
    const RecipeSpec spec = parse(text);
    result = run_recipe(web.fetch(), spec, params, cfg);
    return *this;
  }
  // A success is turned into text instead of reading error() from a result that holds a value,
  // which would be undefined. An unexpected success therefore shows up as a readable mismatch such
  // as <ok: {}>.
  std::string error() const { return result ? "<ok: " + result->dump() + ">" : result.error().to_string(); }
  // The counterpart of error(): a failure becomes a JSON string starting with "<error: ", so a
  // comparison with the wanted value fails and prints the reason.
  Json value() const { return result ? *result : Json("<error: " + result.error().to_string() + ">"); }
};

// Names are compared byte for byte and the first match wins, so "referer" does not find "Referer".
// The "<absent>" marker keeps a missing header apart from one whose value is empty.
std::string header(const tavro::http::HttpRequest& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

}  // namespace

TEST(RecipeRun, SchemaIdAndModeChecksComeFirst) {
  Case r;
  // This document breaks two rules at once, a version of 2 and a blank id. Getting the version
  // message shows that the version is checked before the id.
  EXPECT_EQ(r.go(R"({"schemaVersion":2,"id":" ","kind":"video","output":{}})").error(),
            "unsupported recipe schemaVersion 2");
  EXPECT_EQ(r.go(R"({"schemaVersion":1,"id":" \u00a0","kind":"video","output":{}})").error(),
            "invalid recipe: empty id");

  // The top-level Fetch has a blank URL, so a run that uses the top-level steps fails visibly,
  // while a run that picks a mode does not. The modes are written b then a, yet the error lists
  // them as "a, b", in sorted order.
  const std::string modes = recipe(R"([{"op":"Fetch","url":" "}])", R"({"value":"params"})",
                                   R"("modes":{"b":{"steps":[]},"a":{"output":{"template":"A"}}})");
  EXPECT_EQ(r.go(modes, Json{{"mode", 3}}).error(), "invalid recipe: params.mode must be a string");
  EXPECT_EQ(r.go(modes, Json{{"mode", " \t"}}).error(), "invalid recipe: empty mode");
  EXPECT_EQ(r.go(modes, Json{{"mode", "c"}}).error(), "invalid recipe: unknown mode c (available: a, b)");
  // Blank names are refused, but a name is not trimmed before lookup. The leading space stays in "
  // a", misses the mode "a", and shows up as the double space in the message.
  EXPECT_EQ(r.go(modes, Json{{"mode", " a"}}).error(), "invalid recipe: unknown mode  a (available: a, b)");
  EXPECT_EQ(r.go(recipe("[]", "{}"), Json{{"mode", "x"}}).error(),
            "invalid recipe: unknown mode x (available: none)");
  // Without "mode" the top-level steps run and are validated.
  EXPECT_EQ(r.go(modes).error(), "invalid recipe: Fetch with empty url");
  // Params need not be an object. An array has no "mode" member, so it is handled as if no mode
  // had been chosen.
  EXPECT_EQ(r.go(modes, Json::array({1})).error(), "invalid recipe: Fetch with empty url");
  // A chosen mode validates and runs only its own steps; an empty mode output falls back.
  EXPECT_EQ(r.go(modes, Json{{"mode", "b"}}).value(), (Json{{"mode", "b"}}));
  // Mode "a" declares no steps and gets none: the invalid top-level Fetch is not inherited, or
  // this would fail. Its own output template replaces the top-level output.
  EXPECT_EQ(r.go(modes, Json{{"mode", "a"}}).value(), Json("A"));
  EXPECT_TRUE(r.web.requests.empty());
}

TEST(RecipeRun, ValidationStopsBeforeAnyRequest) {
  // The nested row starts with a valid Fetch and hides its empty URL inside a later ForEach, so
  // the whole tree must be checked before the first request. The last row has two bad steps and
  // expects the message of the earlier one.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"([{"op":"Fetch","url":"\u00a0"}])", "invalid recipe: Fetch with empty url"},
      {R"([{"op":"Regex","pattern":""}])", "invalid recipe: Regex with empty pattern"},
      {R"([{"op":"HtmlSelect","selector":" "}])", "invalid recipe: HtmlSelect with empty selector"},
      {R"([{"op":"Xor","key":"","keyBase64":true}])", "invalid recipe: Xor with empty key"},
      {R"([{"op":"ForEach","as":" ","steps":[{"op":"Fetch","url":""}]}])", "invalid recipe: ForEach with empty `as`"},
      {R"([{"op":"Fetch","url":"https://a.example/"},{"op":"ForEach","as":"x","steps":[{"op":"Fetch","url":""}]}])",
       "invalid recipe: Fetch with empty url"},
      {R"([{"op":"Regex","pattern":""},{"op":"Xor","key":""}])", "invalid recipe: Regex with empty pattern"},
  };
  for (const auto& [steps, expected] : cases) {
    // A fresh Case for each row ties the empty request log below to that row alone.
    Case r;
    // The output has a url, so a failure for an empty output cannot be mistaken for the failure
    // under test.
    EXPECT_EQ(r.go(recipe(steps, R"({"url":"x"})")).error(), expected) << steps;
    EXPECT_TRUE(r.web.requests.empty()) << steps;
  }
  // Members no rule examines, and blanks where only emptiness counts, pass.
  Case r;
  // The empty template stores "" in `result`, so the Regex input renders as " x". The pattern of
  // one space with group 0 then matches " " and stores it in `match`. The Xor writes elsewhere, to
  // `decoded`, so the output still renders the single space.
  EXPECT_EQ(r.go(recipe(R"([{"op":"JsonPath","path":"","input":"params"},{"op":"Template","template":""},)"
                        R"({"op":"Regex","pattern":" ","group":0,"input":"{{result}} x"},{"op":"Xor","key":"  ","input":"match"}])",
                        R"({"template":"{{match}}"})"))
                .value(),
            Json(" "));
}

TEST(RecipeRun, DefaultsAreRenderedBeforeAnyStep) {
  Case r;
  // The default header needs `response`, which does not exist until a Fetch has run. The expected
  // error, with no request logged, shows that the defaults are rendered up front and not when a
  // Fetch first uses them.
  const std::string text = recipe(R"([{"op":"Fetch","url":"/p"}])", R"({"url":"{{response}}"})",
                                  R"("defaults":{"baseUrl":"https://a.example/","headers":{"X":"{{response}}"}})");
  EXPECT_EQ(r.go(text).error(), "missing template variable: response");
  EXPECT_TRUE(r.web.requests.empty());

  // "defaults" is bound from params and cfg; the base URL is rendered once.
  r.web.page("https://a.example/v/p?k=s", "body");
  const std::string ok = recipe(R"([{"op":"Fetch","url":"/p?k={{cfg.k}}"}])",
                                R"({"url":"{{defaults.baseUrl}}|{{defaults.headers.X}}|{{response}}"})",
                                R"("defaults":{"baseUrl":"https://a.example/{{params.v}}/","headers":{"X":"{{cfg.k}}"}})");
  EXPECT_EQ(r.go(ok, Json{{"v", "v"}}, Json{{"k", "s"}}).value(), (Json{{"url", "https://a.example/v/|s|body"}}));
  // Without defaults there is no "defaults" variable.
  EXPECT_EQ(r.go(recipe("[]", R"({"url":"{{defaults}}"})")).error(), "missing template variable: defaults");
}

TEST(RecipeRun, FetchUrlsHeadersMethodAndBody) {
  Case r;
  // The fake web looks pages up by exact URL text, so the upper-case scheme used by the third step
  // needs an entry of its own.
  r.web.page("https://a.example/x/y", "one");
  r.web.page("HTTPS://a.example/x/y", "one");
  const std::string text = recipe(
      R"([{"op":"Fetch","url":"/y","into":"a"},{"op":"Fetch","url":"y","into":"b"},)"
      R"({"op":"Fetch","url":" HTTPS://a.example/x/y ","method":" post ","body":"q={{params.q}}",)"
      R"("headers":{"referer":"step","X-{{params.h}}":"{{a}}"},"into":"c"}])",
      R"({"template":"{{a}}{{b}}{{c}}"})",
      R"("defaults":{"baseUrl":"https://a.example/x//","headers":{"Referer":"default","Accept":"*/*"}})");
  EXPECT_EQ(r.go(text, Json{{"q", "1"}, {"h", "Y"}}).value(), Json("oneoneone"));
  // This must be an ASSERT, because the lines below index the log and would read past its end if a
  // request were missing.
  ASSERT_EQ(r.web.requests.size(), 3u);
  EXPECT_EQ(r.web.requests[0].url, "https://a.example/x/y");
  EXPECT_EQ(r.web.requests[1].url, "https://a.example/x/y");
  EXPECT_EQ(r.web.requests[0].method, "GET");
  EXPECT_FALSE(r.web.requests[0].body);
  const auto& third = r.web.requests[2];
  // The blanks around the URL are gone but the case of the scheme is kept. The method, by
  // contrast, is both trimmed and upper-cased, from " post " to "POST".
  EXPECT_EQ(third.url, "HTTPS://a.example/x/y");
  EXPECT_EQ(third.method, "POST");
  EXPECT_EQ(third.body, std::optional<std::string>("q=1"));
  // Names in byte order; a step header differing only in case sits beside the default.
  const tavro::http::HeaderList expected{{"Accept", "*/*"}, {"Referer", "default"}, {"X-Y", "one"}, {"referer", "step"}};
  EXPECT_EQ(third.headers, expected);
  // A Referer given by a recipe travels as an ordinary header. The request's separate referer
  // fields stay unset.
  EXPECT_FALSE(third.referer);
  EXPECT_FALSE(third.forward_referer);

  // A step header of exactly the same name replaces the default.
  Case same;
  same.web.page("https://a.example/", "ok");
  same.go(recipe(R"([{"op":"Fetch","url":"https://a.example/","headers":{"Referer":"step"}}])", R"({"url":"u"})",
                 R"("defaults":{"headers":{"Referer":"default"}})"));
  ASSERT_EQ(same.web.requests.size(), 1u);
  EXPECT_EQ(header(same.web.requests[0], "Referer"), "step");
  // The lookup above returns the first match, so it cannot reveal a second Referer further on. The
  // count of one shows that the default was replaced and not merely preceded.
  EXPECT_EQ(same.web.requests[0].headers.size(), 1u);
}

TEST(RecipeRun, FetchFailures) {
  Case r;
  // The URL text is not blank when the recipe is validated, so it passes there. It becomes blank
  // only once params.e is filled in, which is why rendering needs this second check with its own
  // message.
  EXPECT_EQ(r.go(recipe(R"([{"op":"Fetch","url":"{{params.e}}"}])", "{}"), Json{{"e", " "}}).error(),
            "invalid recipe: Fetch URL renders empty");
  EXPECT_EQ(r.go(recipe(R"([{"op":"Fetch","url":" /rel "}])", "{}")).error(),
            "invalid recipe: relative Fetch URL /rel with no defaults.baseUrl");
  // A mode without a base URL of its own keeps the top-level one; the top level has none here.
  r.web.page("https://a.example/404", "gone", 404);
  // The challenge flag decides the outcome, not the status. A flagged page fails as blocked with
  // status 200 as well as with 503, where the HTTP status text would otherwise be expected.
  r.web.page("https://a.example/blocked", "<title>Just a moment...</title>", 200, true);
  r.web.page("https://a.example/blocked503", "x", 503, true);
  // The explicit length of 4 covers "ok" and two stray bytes: FF can never occur in UTF-8, and C3
  // starts a sequence that is cut off. The body still becomes text, with each stray byte turned
  // into one U+FFFD (EF BF BD).
  r.web.page("https://a.example/bad", std::string("ok\xFF\xC3", 4));
  EXPECT_EQ(r.go(recipe(R"([{"op":"Fetch","url":"https://a.example/404"}])", "{}")).error(),
            "fetch failed with HTTP 404");
  EXPECT_EQ(r.go(recipe(R"([{"op":"Fetch","url":"https://a.example/blocked"}])", "{}")).error(),
            "fetch blocked by Cloudflare");
  EXPECT_EQ(r.go(recipe(R"([{"op":"Fetch","url":"https://a.example/blocked503"}])", "{}")).error(),
            "fetch blocked by Cloudflare");
  // No page is registered for this URL, so the fake web answers with a network error. The
  // evaluator passes that text on behind its "http error: " prefix.
  EXPECT_EQ(r.go(recipe(R"([{"op":"Fetch","url":"https://a.example/none"}])", "{}")).error(),
            "http error: network error: no route to https://a.example/none");
  EXPECT_EQ(r.go(recipe(R"([{"op":"Fetch","url":"https://a.example/bad"}])", R"({"value":"response"})")).value(),
            Json("ok\xEF\xBF\xBD\xEF\xBF\xBD"));
}

TEST(RecipeRun, BudgetEndsTheSeventeenthFetch) {
  Case r;
  r.web.page("https://a.example/i", "x");
  std::string items = "[";
  // Builds the array text [0,1,...,16], which is 17 items and so one Fetch more than the 16
  // expected to succeed.
  for (int i = 0; i < 17; ++i) items += (i ? "," : "") + std::to_string(i);
  items += "]";
  const std::string text = recipe(
      R"([{"op":"ForEach","input":"params.items","as":"i","steps":[{"op":"Fetch","url":"https://a.example/i"}]}])",
      R"({"url":"x"})");
  EXPECT_EQ(r.go(text, Json{{"items", Json::parse(items)}}).error(), "http error: request budget exhausted");
  // The fake web charges the budget before it logs a request, so the refused seventeenth Fetch
  // leaves no entry.
  EXPECT_EQ(r.web.requests.size(), 16u);
}

TEST(RecipeRun, ExtractionSteps) {
  Case r;
  r.web.page("https://a.example/page",
             R"(<html><body><a class="s" href="/one">One</a><a class="s">Two <b>2</b></a><a class="s" href="/three"> </a>)"
             R"(<script>var cfg = {"file":"aHR0cHM6Ly9jZG4uZXhhbXBsZS9zdHJlYW0ubTN1OA"};</script></body></html>)");
  // The second link has no href and is left out of `links`, while `texts` keeps all three entries,
  // the blank one as "". Regex without a group yields the first capture, so `cfgText` is the bare
  // object, and group 0 yields the whole match. The last piece uses the j delimiter because its
  // pattern contains )" and would end a plain raw string early.
  const std::string text = recipe(
      R"([{"op":"Fetch","url":"https://a.example/page","into":"page"},)"
      R"({"op":"HtmlSelect","input":"page","selector":"a.s","attr":"href","into":"links"},)"
      R"({"op":"HtmlSelect","from":"page","selector":"a.s","into":"texts"},)"
      R"({"op":"Regex","input":"page","pattern":"var cfg = (\\{.*?\\});","into":"cfgText"},)"
      R"({"op":"JsonPath","input":"cfgText","path":" file "},)"
      R"({"op":"Base64Decode","input":"json"},)"
      R"j({"op":"Regex","input":"decoded","pattern":"cdn\\.(example)","group":0,"into":"host"}])j",
      R"({"url":"{{decoded}}","headers":{"X-Links":"{{links}}","X-Texts":"{{texts}}","X-Host":"{{host}}"}})");
  // Steps without `into` store under a name set by their operation: JsonPath fills `json`, which
  // Base64Decode reads before filling `decoded`. Arrays placed in a template are rendered as
  // compact JSON text, hence ["/one","/three"] in the header.
  EXPECT_EQ(r.go(text).value(),
            (Json{{"url", "https://cdn.example/stream.m3u8"},
                  {"headers", {{"X-Links", R"(["/one","/three"])"}, {"X-Texts", R"(["One","Two 2",""])"}, {"X-Host", "cdn.example"}}}}));

  // Host operation failures arrive with their own texts.
  const std::pair<std::string, std::string> failures[] = {
      {R"([{"op":"Regex","input":"params.s","pattern":"z+"}])", "host op error: not found: z+"},
      {R"j([{"op":"Regex","input":"params.s","pattern":"(a)|(b)","group":2}])j", "host op error: not found: group 2 in (a)|(b)"},
      {R"j([{"op":"Regex","input":"params.s","pattern":"(a)","group":7}])j", "host op error: not found: group 7 in (a)"},
      {R"([{"op":"JsonPath","input":"params.s","path":"a"}])", "host op error: corrupt input: "},
      {R"([{"op":"JsonPath","input":"params.j","path":" a.b "}])", "host op error: not found: a.b"},
      {R"([{"op":"HtmlSelect","input":"params.s","selector":"a[["}])", "host op error: invalid selector: "},
      {R"([{"op":"Regex","input":"params.s","pattern":"("}])", "host op error: invalid pattern: "},
      {R"([{"op":"Regex","pattern":"a"}])", "invalid input for Regex: input variable response not found"},
      {R"([{"op":"JsonPath","from":" nope.x","path":"a"}])", "invalid input for JsonPath: input variable  nope.x not found"},
      {R"([{"op":"HtmlSelect","selector":"a"}])", "invalid input for HtmlSelect: input variable response not found"},
      {R"([{"op":"Base64Decode"}])", "invalid input for Base64Decode: input variable response not found"},
      {R"([{"op":"UrlDecode"}])", "invalid input for UrlDecode: input variable response not found"},
      {R"([{"op":"Xor","key":"k"}])", "invalid input for Xor: input variable response not found"},
      {R"([{"op":"ForEach","as":"x"}])", "invalid input for ForEach: input variable items not found"},
  };
  for (const auto& [steps, expected] : failures) {
    Case f;
    // params.j is a string holding JSON, not an object, so JsonPath has to parse it first. In the
    // group 2 row, "(a)|(b)" matches the "a" of "abc" through group 1. Group 2 takes no part in
    // the match and is reported the same way as group 7, which does not exist.
    const std::string got = f.go(recipe(steps, R"({"url":"x"})"), Json{{"s", "abc"}, {"j", R"({"a":[]})"}}).error();
    // Only the start is compared, because several expected texts stop where the wording of the
    // underlying parser begins.
    EXPECT_EQ(got.substr(0, expected.size()), expected) << steps;
  }
  // A JsonPath or Regex text holding "{{" is used literally.
  Case lit;
  // The path is looked up as a key literally named "{{x}}". Had it been rendered as a template,
  // the run would have failed on a missing variable x. The result is the number 5, not the text
  // "5".
  EXPECT_EQ(lit.go(recipe(R"([{"op":"JsonPath","input":"params.j","path":"{{x}}"}])", R"({"value":"json"})"),
                   Json{{"j", R"({"{{x}}":5})"}})
                .value(),
            Json(5));
  EXPECT_EQ(lit.go(recipe(R"([{"op":"Regex","input":"params.s","pattern":"\\{\\{(x)\\}\\}"}])", R"({"value":"match"})"),
                   Json{{"s", "a{{x}}b"}})
                .value(),
            Json("x"));
}

TEST(RecipeRun, InputTemplatesGiveTextAndBareNamesGiveValues) {
  Case r;
  // "{{params.o}}" renders the object to the text {"k":1}, which JsonPath parses again, while the
  // bare name params.o hands over the value itself. Both routes reach the same 1.
  const std::string text = recipe(
      R"([{"op":"JsonPath","input":"{{params.o}}","path":"k","into":"viaText"},)"
      R"({"op":"JsonPath","input":"params.o","path":"k","into":"viaValue"},)"
      R"({"op":"Template","template":"{{params.o}}","into":"t"}])",
      R"({"template":"{{viaText}} {{viaValue}} {{t}}"})");
  EXPECT_EQ(r.go(text, Json{{"o", {{"k", 1}}}}).value(), Json(R"(1 1 {"k":1})"));
}

TEST(RecipeRun, Base64Variants) {
  // `stored` is what the variable holds afterwards: a string when the decoded bytes are valid
  // UTF-8, otherwise an array of byte values.
  struct B64 {
    std::string input;
    Json stored;
  };
  // The URL-safe "-_8" and the standard "+/8=" carry the same sextets 62, 63 and 60. Their first
  // 16 bits are 11111011 11111111, or 251 and 255, which is not UTF-8 and so becomes an array.
  // Blanks are ignored even in the middle of the input, including line breaks, tabs and a no-break
  // space.
  const B64 cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGVsbG8", "hello"},
      {" aGV\nsb\tG8 \u00a0", "hello"},
      {"-_8=", Json{251, 255}},
      {"-_8", Json{251, 255}},
      {"+/8=", Json{251, 255}},
      {"aGVsbG9=", "hello"},  // non-zero trailing bits are accepted by the standard decoder
      {"", ""},
  };
  for (const B64& c : cases) {
    Case r;
    EXPECT_EQ(r.go(recipe(R"([{"op":"Base64Decode","input":"params.s"}])", R"({"value":"decoded"})"),
                   Json{{"s", c.input}})
                  .value(),
              c.stored)
        << c.input;
  }
  Case bad;
  // The failure names the symbol by its byte value and position: "%" is 37 and stands at
  // zero-based offset 2 of "ab%d".
  EXPECT_EQ(bad.go(recipe(R"([{"op":"Base64Decode","input":"params.s"}])", R"({"value":"decoded"})"),
                   Json{{"s", "ab%d"}})
                .error(),
            "invalid input for Base64Decode: Invalid symbol 37, offset 2.");
  // A lone symbol fails every attempt; the padded URL-safe attempt's text is reported.
  EXPECT_EQ(recipe_base64_decode("a").error(), "Invalid symbol 61, offset 1.");
}

TEST(RecipeRun, UrlDecodePercentRules) {
  // A plus becomes a space, and a percent sign is decoded only when two hex digits follow,
  // otherwise it stays as written. In "%%41" the first sign is followed by "%4" and is kept, then
  // %41 gives "A". The bytes FF 00 are not UTF-8, so they come back as numbers.
  const std::pair<std::string_view, Json> cases[] = {
      {"a+b%20c", "a b c"},
      {"%41%6a%6A", "Ajj"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"%FF%00", Json{255, 0}},
      {"%C3%A9", "\xC3\xA9"},
  };
  for (const auto& [input, stored] : cases) {
    Case r;
    EXPECT_EQ(r.go(recipe(R"([{"op":"UrlDecode","input":"params.s"}])", R"({"value":"decoded"})"),
                   Json{{"s", input}})
                  .value(),
              stored)
        << input;
  }
}

TEST(RecipeRun, XorOverDecodedBytesRoundTrips) {
  // Plain text XORed with a key, then base64: the page a recipe has to undo.
  const std::string plain = "https://cdn.example/live.m3u8";
  // The escape \xFF ends at "k", which is not a hex digit, so the key is four bytes long: 01, 80,
  // FF and 6B.
  const std::string key = "\x01\x80\xFFk";
  std::string obfuscated = plain;
  // The key repeats through the modulo, so byte 4 of the text meets key byte 0 again. XOR is its
  // own inverse, which lets the recipe below restore the text with the same key.
  for (std::size_t i = 0; i < obfuscated.size(); ++i) obfuscated[i] = static_cast<char>(obfuscated[i] ^ key[i % key.size()]);
  const std::string page = tavro::base::base64_encode(obfuscated);
  const std::string key_b64 = tavro::base::base64_encode(key);

  Case r;
  // `raw` holds an array of numbers, and Xor turns it back into bytes before applying the key. If
  // the first step had forced the bytes into text, replacement characters would have destroyed the
  // data.
  const std::string text = recipe(
      R"([{"op":"Base64Decode","input":"params.page","into":"raw"},)"
      R"({"op":"Xor","input":"raw","key":"{{cfg.key}}","keyBase64":true}])",
      R"({"url":"{{decoded}}"})");
  // The blanks added around the key must not matter, since key decoding ignores whitespace just as
  // Base64Decode does.
  EXPECT_EQ(r.go(text, Json{{"page", page}}, Json{{"key", " " + key_b64 + " "}}).value(), (Json{{"url", plain}}));

  // The intermediate bytes are not UTF-8 and are kept exactly as an array of numbers.
  Case raw;
  const Json stored = raw.go(recipe(R"([{"op":"Base64Decode","input":"params.page"}])", R"({"value":"decoded"})"),
                             Json{{"page", page}})
                          .value();
  ASSERT_TRUE(stored.is_array());
  EXPECT_EQ(value_to_bytes(stored), obfuscated);

  // Text key, and its failures.
  Case t;
  // A key of two spaces is valid, as only an empty key is refused. XOR with 20 hex turns "ab" into
  // "AB", and the second step reads `decoded` and turns it back.
  EXPECT_EQ(t.go(recipe(R"([{"op":"Xor","input":"params.s","key":"  "},{"op":"Xor","input":"decoded","key":"  "}])",
                        R"({"value":"decoded"})"),
                 Json{{"s", "ab"}})
                .value(),
            Json("ab"));
  // The key text "{{params.k}}" is not empty, so validation lets it through. It renders to "" at
  // run time, and the host operation reports that instead.
  EXPECT_EQ(t.go(recipe(R"([{"op":"Xor","input":"params.s","key":"{{params.k}}"}])", "{}"),
                 Json{{"s", "ab"}, {"k", ""}})
                .error(),
            "host op error: empty key");
  const std::string bad_key = t.go(recipe(R"([{"op":"Xor","input":"params.s","key":"%%","keyBase64":true}])", "{}"),
                                   Json{{"s", "ab"}})
                                  .error();
  EXPECT_EQ(bad_key.rfind("invalid input for Xor: key base64: ", 0), 0u) << bad_key;
}

TEST(RecipeRun, ForEachScopingIndexesAndResults) {
  // An item's template runs after its steps and sees their changes, hence "inner". With steps but
  // no template, the item yields the last step's `result`, and with neither it yields the item
  // itself. Besides the `as` name, each item has `index` and a second copy named after it, here
  // `itIndex`.
  const std::string steps =
      R"([{"op":"Template","template":"outer","into":"keep"},)"
      R"({"op":"ForEach","input":"params.list","as":"it","template":"{{index}}:{{itIndex}}:{{it}}:{{keep}}",)"
      R"("steps":[{"op":"Template","template":"inner","into":"keep"}],"into":"rendered"},)"
      R"({"op":"ForEach","input":"params.list","as":"it","steps":[{"op":"Template","template":"<{{it}}>"}],"into":"last"},)"
      R"({"op":"ForEach","input":"params.list","as":"it","into":"copy"},)"
      R"({"op":"ForEach","input":"params.list","as":"index","template":"{{index}}","into":"asIndex"}])";
  const Json params{{"list", {"a", "b"}}};
  // Runs the whole recipe again for each name, with an output that returns just that variable.
  // Every check therefore starts from fresh variables.
  auto collected = [&](std::string_view name) {
    Case x;
    return x.go(recipe(steps, R"({"value":")" + std::string(name) + R"("})"), params).value();
  };
  EXPECT_EQ(collected("rendered"), (Json{"0:0:a:inner", "1:1:b:inner"}));
  EXPECT_EQ(collected("keep"), Json("outer")) << "nothing set inside an item reaches the outer variables";
  EXPECT_EQ(collected("last"), (Json{"<a>", "<b>"}));
  EXPECT_EQ(collected("copy"), (Json{"a", "b"}));
  EXPECT_EQ(collected("asIndex"), (Json{"0", "1"})) << "the index binding replaces an `as` of \"index\"";

  // Text input holding a JSON array is parsed; other shapes fail.
  Case s;
  // The blanks around the array text are accepted, and the items keep their JSON types: the number
  // 1 and an object, not strings.
  EXPECT_EQ(s.go(recipe(R"([{"op":"ForEach","input":"params.t","as":"x"}])", R"({"value":"items"})"),
                 Json{{"t", " [1, {\"a\":2}] "}})
                .value(),
            (Json{1, {{"a", 2}}}));
  EXPECT_EQ(s.go(recipe(R"([{"op":"ForEach","input":"params.t","as":"x"}])", "{}"), Json{{"t", "{\"a\":1}"}}).error(),
            "invalid input for ForEach: ForEach input is not an array");
  EXPECT_EQ(s.go(recipe(R"([{"op":"ForEach","input":"params.t","as":"x"}])", "{}"), Json{{"t", 5}}).error(),
            "invalid input for ForEach: ForEach input is not an array");
  const std::string parse_error =
      s.go(recipe(R"([{"op":"ForEach","input":"params.t","as":"x"}])", "{}"), Json{{"t", "[1,"}}).error();
  EXPECT_EQ(parse_error.rfind("invalid input for ForEach: ForEach input is a string, not a JSON array: ", 0), 0u)
      << parse_error;
}

TEST(RecipeRun, ForEachCapIsTwoHundredItems) {
  // ForEach without `into` stores its results in `items`. With 200 items the last index is 199, so
  // {{items.199}} shows that the final item was processed too.
  const std::string text = recipe(R"([{"op":"ForEach","input":"params.list","as":"x","template":"{{xIndex}}"}])",
                                  R"({"template":"{{items.199}}"})");
  Case ok;
  // The parentheses select the constructor taking a count and a value, giving 200 ones. 200 items
  // are accepted and 201 are refused, so the cap is inclusive.
  EXPECT_EQ(ok.go(text, Json{{"list", Json(Json::array_t(200, Json(1)))}}).value(), Json("199"));
  Case over;
  EXPECT_EQ(over.go(text, Json{{"list", Json(Json::array_t(201, Json(1)))}}).error(), "ForEach count 201 exceeds cap 200");
}

TEST(RecipeRun, EmptyOutputFailsOnlyAfterTheSteps) {
  Case r;
  r.web.page("https://a.example/", "x");
  // Validation before the run does not look at the output, so this recipe still performs its Fetch
  // before failing.
  EXPECT_EQ(r.go(recipe(R"([{"op":"Fetch","url":"https://a.example/"}])", "{}")).error(),
            "invalid recipe: output has no template, value, url, headers, or proxy");
  EXPECT_EQ(r.web.requests.size(), 1u) << "the steps ran first";
}

TEST(RecipeRun, ModeDefaultsReplaceWholeHeaderMap) {
  Case r;
  r.web.page("https://m.example/p", "x");
  r.web.page("https://top.example/p", "y");
  // Neither mode has an output, so both use the top-level one. Mode "m" gives an empty header map,
  // which removes A and B, whereas leaving the member out would have kept them. Mode "k" sets only
  // headers, so it sends C alone and inherits the base URL.
  const std::string text = recipe(
      R"([{"op":"Fetch","url":"/p"}])", R"({"url":"{{response}}"})",
      R"("defaults":{"baseUrl":"https://top.example","headers":{"A":"1","B":"2"}},)"
      R"("modes":{"m":{"defaults":{"baseUrl":"https://m.example","headers":{}},"steps":[{"op":"Fetch","url":"p"}]},)"
      R"("k":{"defaults":{"headers":{"C":"3"}},"steps":[{"op":"Fetch","url":"p"}]}})");
  EXPECT_EQ(r.go(text, Json{{"mode", "m"}}).value(), (Json{{"url", "x"}}));
  ASSERT_EQ(r.web.requests.size(), 1u);
  EXPECT_TRUE(r.web.requests[0].headers.empty());
  // A new Case gives an empty log, so the request at index 0 below belongs to mode "k" and not to
  // the earlier run.
  Case k;
  k.web.page("https://top.example/p", "y");
  EXPECT_EQ(k.go(text, Json{{"mode", "k"}}).value(), (Json{{"url", "y"}})) << "the top-level base URL stays";
  ASSERT_EQ(k.web.requests.size(), 1u);
  EXPECT_EQ(k.web.requests[0].headers, (tavro::http::HeaderList{{"C", "3"}}));
}
