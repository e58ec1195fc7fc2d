#pragma once
// Recipe evaluation: variables, templates, output rendering, validation and the step runner.
//
// Variables hold shared immutable JSON values: a ForEach item's copy of the variable map copies
// pointers, and a lookup that reaches into a value aliases it instead of copying it. Nothing a
// step stores is ever changed afterwards, so sharing is always safe.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavro/base/json.hpp"
#include "tavro/http/client.hpp"
#include "tavro/recipe/error.hpp"
#include "tavro/recipe/spec.hpp"

namespace tavro::recipe {

using Value = std::shared_ptr<const Json>;
using RecipeVars = std::map<std::string, Value, std::less<>>;

inline constexpr std::size_t kForEachItemCap = 200;  // FOREACH_ITEM_CAP

Value make_value(Json value);

// The value an expression names (variable, then "."-separated object keys or array indexes), or
// null. The result aliases the variable's storage; nothing is copied.
Value lookup_path(const RecipeVars& vars, std::string_view expression);

// null: "", booleans and numbers as the JSON writer writes them, text as itself, arrays and
// objects as compact JSON.
std::string value_to_text(const Json& value);
// A text's UTF-8 bytes; an array of integers 0..255 as those bytes; anything else the bytes of
// value_to_text.
std::string value_to_bytes(const Json& value);
// Valid UTF-8 becomes a text, anything else an array of byte numbers (value_to_bytes restores it).
Json bytes_to_value(std::string_view bytes);

std::expected<std::string, RecipeError> render_template(std::string_view text, const RecipeVars& vars);
std::expected<Json, RecipeError> render_json_value(const Json& value, const RecipeVars& vars);
std::expected<Json, RecipeError> render_output(const OutputTemplate& output, const RecipeVars& vars);

// Static check of the step list about to run: the first step lacking a required member fails.
std::expected<void, RecipeError> validate_recipe(std::span<const RecipeStep> steps);

// Lenient base64 for page data: White_Space removed anywhere; standard alphabet (padding
// optional, trailing bits accepted), URL-safe with padding, URL-safe without; then the same two
// first ones after padding with "=". The error is the last attempt's text.
std::expected<std::string, std::string> recipe_base64_decode(std::string_view text);

// "+" is a space, "%" and two hex digits a byte; any other "%" stays. Never fails.
std::string recipe_url_decode(std::string_view text);

// Performs one request of a run; the HTTP-client form draws on the call's budget.
using FetchFn = std::function<std::expected<http::HttpResponse, http::HttpError>(const http::HttpRequest&)>;

// Evaluates a recipe: schema and id checks, mode choice from params "mode", validation of the
// chosen steps, the variables "params", "cfg" and "defaults", the steps, then the output.
std::expected<Json, RecipeError> run_recipe(const FetchFn& fetch, const RecipeSpec& spec, const Json& params,
                                            const Json& cfg);
std::expected<Json, RecipeError> run_recipe(const http::HttpClient& client, const RecipeSpec& spec,
                                            const Json& params, const Json& cfg, http::RequestBudget& budget);

}  // namespace tavro::recipe
