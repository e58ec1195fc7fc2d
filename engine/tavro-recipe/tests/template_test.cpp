// Variables, conversions, templates and output rendering.
#include <gtest/gtest.h>

#include "tavro/recipe/eval.hpp"

using namespace tavro::recipe;

namespace {

// Fixture shared by the template and output tests. Expected texts there are spelled out from these
// values, so changing one here means changing those cases too.
RecipeVars sample_vars() {
  RecipeVars vars;
  vars["params"] = make_value(Json{{"q", "a b&c"}, {"n", 12}, {"t", true}, {"z", nullptr}, {"list", {1, 2}}});
  vars["arr"] = make_value(Json{"zero", "one", "two"});
  // Keys are listed as b, a, but {{obj}} renders as {"a":"x","b":1}: the rendered text follows key
  // order, not this order.
  vars["obj"] = make_value(Json{{"b", 1}, {"a", "x"}});
  return vars;
}

// A failed render is recorded with its error and yields "<error>", so the caller's table loop goes
// on to its remaining cases.
std::string render_ok(std::string_view text, const RecipeVars& vars) {
  auto r = render_template(text, vars);
  EXPECT_TRUE(r) << text << " -> " << (r ? "" : r.error().to_string());
  return r ? *r : std::string("<error>");
}

// The mirror of render_ok: an unexpected success yields "<ok>", which matches no expected error
// text, so the caller's comparison fails as well.
std::string render_err(std::string_view text, const RecipeVars& vars) {
  auto r = render_template(text, vars);
  EXPECT_FALSE(r) << text << " rendered " << (r ? *r : "");
  return r ? std::string("<ok>") : r.error().to_string();
}

}  // namespace

TEST(RecipeTemplate, RendersValues) {
  const RecipeVars vars = sample_vars();
  // Null renders as nothing, hence the two adjacent slashes in "12/true//[1,2]". An index may
  // carry a plus sign, and empty segments after the first are skipped, so params..q. reaches
  // params.q.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"plain text }} stays", "plain text }} stays"},
      {"{{params.q}}", "a b&c"},
      {"{{ params.q | urlencode }}", "a%20b%26c"},
      {"{{params.q|urlencode}}", "a%20b%26c"},
      {"{{params.n}}/{{params.t}}/{{params.z}}/{{params.list}}", "12/true//[1,2]"},
      {"{{arr.1}}", "one"},
      {"{{arr.+2}}", "two"},
      {"{{obj}}", R"({"a":"x","b":1})"},
      {"{{params..q.}}", "a b&c"},
      {"a{{arr.0}}b{{arr.2}}c", "azerobtwoc"},
      {"{{params.q|urlencode}}", "a%20b%26c"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(render_ok(text, vars), expected) << text;
  // urlencode keeps only unreserved ASCII; UTF-8 bytes are encoded one by one.
  RecipeVars u;
  u["s"] = make_value(Json("A-z_0.9~ /+é"));
  EXPECT_EQ(render_ok("{{s|urlencode}}", u), "A-z_0.9~%20%2F%2B%C3%A9");
}

TEST(RecipeTemplate, ErrorsInMarkerCheckOrder) {
  const RecipeVars vars = sample_vars();
  // The filter count is checked before the empty path: "{{ |b|c }}" reports two filters, while "{{
  // | }}" reports an empty template. Indexes that are negative, out of range or too large for an
  // integer all count as missing variables. An empty first segment is not skipped, unlike later
  // ones, so .params fails.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"{{arr.3}}", "missing template variable: arr.3"},
      {"{{arr.x}}", "missing template variable: arr.x"},
      {"{{arr.-1}}", "missing template variable: arr.-1"},
      {"{{arr.+}}", "missing template variable: arr.+"},
      {"{{arr.99999999999999999999999}}", "missing template variable: arr.99999999999999999999999"},
      {"{{params.q.more}}", "missing template variable: params.q.more"},
      {"{{ nope }}", "missing template variable: nope"},
      {"{{.params}}", "missing template variable: .params"},
      {"{{  }}", "invalid recipe: empty {{}} template"},
      {"{{|urlencode}}", "invalid recipe: empty {{}} template"},
      {"{{ | }}", "invalid recipe: empty {{}} template"},
      {"{{a|b|c}}", "invalid recipe: unsupported template expression a|b|c (at most one filter)"},
      {"{{ |b|c }}", "invalid recipe: unsupported template expression |b|c (at most one filter)"},
      {"{{params.q|upper}}", "invalid recipe: unsupported template filter upper"},
      {"{{params.q|}}", "invalid recipe: unsupported template filter "},
      {"{{params.q|URLENCODE}}", "invalid recipe: unsupported template filter URLENCODE"},
      // The lookup comes before the filter name.
      {"{{nope|upper}}", "missing template variable: nope"},
      {"{{arr.0}} and {{arr.1", "invalid recipe: unterminated template in {{arr.0}} and {{arr.1"},
      {"{{", "invalid recipe: unterminated template in {{"},
      // Markers do not nest.
      {"{{ {{arr.0}} }}", "missing template variable: {{arr.0"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(render_err(text, vars), expected) << text;
}

TEST(RecipeTemplate, ConversionsRoundTripBytes) {
  EXPECT_EQ(value_to_text(Json(nullptr)), "");
  EXPECT_EQ(value_to_text(Json(12)), "12");
  EXPECT_EQ(value_to_text(Json(-3)), "-3");
  EXPECT_EQ(value_to_text(Json(1.5)), "1.5");
  EXPECT_EQ(value_to_text(Json(false)), "false");
  EXPECT_EQ(value_to_text(Json{1, 2}), "[1,2]");
  EXPECT_EQ(value_to_text(Json{{"k", "v"}}), R"({"k":"v"})");

  // The explicit length keeps the trailing zero byte, where a plain C string would stop. 0xFF is
  // not valid UTF-8, so the bytes become the array [255,0] instead of a string.
  const std::string raw("\xFF\x00", 2);
  const Json value = bytes_to_value(raw);
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(value, (Json{255, 0}));
  EXPECT_EQ(value_to_bytes(value), raw);
  EXPECT_EQ(bytes_to_value("h\xC3\xA9"), Json("h\xC3\xA9"));
  EXPECT_EQ(value_to_bytes(Json::array()), "");
  // Arrays that are not all bytes go through their JSON text.
  EXPECT_EQ(value_to_bytes(Json{1, 256}), "[1,256]");
  // Braces build a one-element array, so the text has brackets; the parentheses in Json(7) below
  // build a bare number.
  EXPECT_EQ(value_to_bytes(Json{-1}), "[-1]");
  EXPECT_EQ(value_to_bytes(Json{1.5}), "[1.5]");
  EXPECT_EQ(value_to_bytes(Json(7)), "7");
}

TEST(RecipeTemplate, LookupAliasesInsteadOfCopying) {
  RecipeVars vars;
  vars["big"] = make_value(Json{{"list", {"a", "b"}}});
  const Value found = lookup_path(vars, " big.list.1 ");
  // Stops the test here on a null result, because the next lines dereference it.
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, "b");
  // Compares addresses, since an equal copy would already satisfy the check above.
  EXPECT_EQ(found.get(), &(*vars["big"])["list"][1]) << "the result points into the variable";
  EXPECT_FALSE(lookup_path(vars, ""));
  EXPECT_FALSE(lookup_path(vars, "   "));
  EXPECT_EQ(*lookup_path(vars, "big."), *vars["big"]);
}

TEST(RecipeOutput, PrecedenceAndShapes) {
  RecipeVars vars = sample_vars();
  OutputTemplate both;
  both.template_ = "T{{arr.0}}";
  both.url = "ignored";
  EXPECT_EQ(*render_output(both, vars), Json("Tzero"));

  OutputTemplate value;
  // A bare variable path, not a template: the result is the JSON object itself rather than its
  // text.
  value.value = "obj";
  value.url = "ignored";
  EXPECT_EQ(*render_output(value, vars), (Json{{"a", "x"}, {"b", 1}}));
  // The path is quoted with its spaces, whereas a {{ nope }} marker reports the trimmed name.
  value.value = " nope ";
  EXPECT_EQ(render_output(value, vars).error().to_string(), "missing template variable:  nope ");

  OutputTemplate headers_only;
  // A header map that is present but empty still counts as an output, unlike the default
  // OutputTemplate below, which is an error.
  headers_only.headers = HeaderMap{};
  EXPECT_EQ(*render_output(headers_only, vars), (Json{{"headers", Json::object()}}));

  OutputTemplate full;
  full.url = "https://cdn.example/{{arr.1}}";
  // Names are rendered too and processed in byte order as written: "{{arr.0}}" sorts after "zero"
  // and renders to "zero", so its value replaces the earlier one.
  full.headers = HeaderMap{{"{{arr.0}}", "first"}, {"zero", "second"}, {"Referer", "{{params.q}}"}};
  // Strings are rendered inside nested lists too, but keys stay as written, unlike header names:
  // "{{keys}}" survives although no such variable exists. Numbers and booleans keep their JSON
  // type.
  full.proxy = Json{{"decoderId", "{{arr.2}}"}, {"{{keys}}", "kept"}, {"n", 3}, {"b", false}, {"l", {"{{arr.0}}", 1}}};
  const Json out = *render_output(full, vars);
  EXPECT_EQ(out, (Json{{"url", "https://cdn.example/one"},
                       {"headers", {{"Referer", "a b&c"}, {"zero", "first"}}},
                       {"proxy",
                        {{"decoderId", "two"}, {"{{keys}}", "kept"}, {"n", 3}, {"b", false}, {"l", {"zero", 1}}}}}));

  EXPECT_EQ(render_output(OutputTemplate{}, vars).error().to_string(),
            "invalid recipe: output has no template, value, url, headers, or proxy");
  // One unresolved marker inside the proxy object fails the whole output with the lookup's own
  // error.
  OutputTemplate bad_proxy;
  bad_proxy.proxy = Json{{"x", "{{missing}}"}};
  EXPECT_EQ(render_output(bad_proxy, vars).error().to_string(), "missing template variable: missing");
}
