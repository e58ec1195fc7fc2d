#pragma once
// Recipe documents: the declarative program of a recipe-driven resolver, as read from its
// catalogue artifact. A parsed document owns all of its text and is never changed afterwards.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tavro/base/json.hpp"

namespace tavro::recipe {

using base::Json;

// Header names to template texts, ascending byte order; names compare exactly (case matters).
using HeaderMap = std::map<std::string, std::string, std::less<>>;

struct RecipeStep;

struct FetchStep {
  std::string url;
  std::optional<std::string> method;
  std::optional<HeaderMap> headers;
  std::optional<std::string> body;
  std::optional<std::string> into;
};

struct JsonPathStep {
  std::optional<std::string> input;
  std::string path;
  std::optional<std::string> into;
};

struct RegexStep {
  std::optional<std::string> input;
  std::string pattern;
  std::optional<std::uint64_t> group;
  std::optional<std::string> into;
};

struct HtmlSelectStep {
  std::optional<std::string> input;
  std::string selector;
  std::optional<std::string> attr;
  std::optional<std::string> into;
};

struct Base64DecodeStep {
  std::optional<std::string> input;
  std::optional<std::string> into;
};

struct UrlDecodeStep {
  std::optional<std::string> input;
  std::optional<std::string> into;
};

struct XorStep {
  std::optional<std::string> input;
  std::string key;
  bool key_base64 = false;
  std::optional<std::string> into;
};

struct TemplateStep {
  std::string template_;
  std::optional<std::string> into;
};

struct ForEachStep {
  std::optional<std::string> input;
  std::string as;
  std::optional<std::string> template_;
  std::vector<RecipeStep> steps;
  std::optional<std::string> into;
};

// The nine step kinds, in their fixed order (the index is the kind's position).
struct RecipeStep {
  std::variant<FetchStep, JsonPathStep, RegexStep, HtmlSelectStep, Base64DecodeStep, UrlDecodeStep, XorStep,
               TemplateStep, ForEachStep>
      kind;
};

// The value of "op" for each kind, in kind order.
inline constexpr std::string_view kStepOps[] = {"Fetch",        "JsonPath",  "Regex", "HtmlSelect", "Base64Decode",
                                                "UrlDecode",    "Xor",       "Template", "ForEach"};

std::string_view step_op(const RecipeStep& step) noexcept;

enum class RecipeKind : std::uint8_t { Video, Html, Board };

struct RecipeDefaults {
  std::optional<std::string> base_url;
  std::optional<HeaderMap> headers;
};

struct OutputTemplate {
  std::optional<std::string> url;
  std::optional<HeaderMap> headers;
  std::optional<Json> proxy;  // never a JSON null: null reads as absent
  std::optional<std::string> template_;
  std::optional<std::string> value;

  bool is_empty() const noexcept { return !url && !headers && !proxy && !template_ && !value; }
};

struct RecipeMode {
  RecipeDefaults defaults;
  std::vector<RecipeStep> steps;
  OutputTemplate output;
};

struct RecipeSpec {
  std::uint8_t schema_version = 0;
  std::string id;
  RecipeKind kind = RecipeKind::Video;
  RecipeDefaults defaults;
  std::optional<std::string> can_resolve_pattern;
  std::vector<RecipeStep> steps;
  OutputTemplate output;
  std::map<std::string, RecipeMode, std::less<>> modes;
};

// Reads a recipe artifact. Strict: unknown members are skipped, a known member given twice, a
// wrong type, nesting past 127 levels or anything after the root value rejects the whole document.
// Records and steps must be JSON objects. The failure text is the reader's own description.
std::expected<RecipeSpec, std::string> parse_recipe_spec(std::string_view bytes);

}  // namespace tavro::recipe
