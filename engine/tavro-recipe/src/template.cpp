// Variables, value conversions, templates and output rendering.

#include <charconv>

#include <fmt/format.h>

#include "tavro/base/hex.hpp"
#include "tavro/base/text.hpp"
#include "tavro/recipe/eval.hpp"

namespace tavro::recipe {

namespace {

using base::trim_white_space;

// An array index: optional "+", then decimal digits only, no overflow.
std::optional<std::size_t> parse_index(std::string_view piece) {
  // from_chars takes no leading plus, so one is removed here. "+3" gives 3 and "07" gives 7, while
  // "+", "++3" and "-1" give nothing.
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
  // The pointer check rejects trailing characters, as in "3x"; the error code covers a missing
  // digit and overflow.
  if (ec != std::errc() || ptr != piece.data() + piece.size()) return std::nullopt;
  return static_cast<std::size_t>(v);
}

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Works byte by byte, so a two-byte UTF-8 character becomes two percent escapes, and a space is
// percent-encoded rather than turned into "+".
void append_url_encoded(std::string& out, std::string_view text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      base::append_percent_encoded(out, c);
    }
  }
}

// Null adds nothing, and strings are appended directly without the copy value_to_text would make.
void append_text(std::string& out, const Json& value) {
  if (value.is_string()) {
    out.append(value.get_ref<const std::string&>());
  } else if (!value.is_null()) {
    out.append(value_to_text(value));
  }
}

}  // namespace

Value make_value(Json value) { return std::make_shared<const Json>(std::move(value)); }

// Resolves a dotted path such as "page.items.0.url": the first piece names a variable, the others
// walk down through objects and arrays. A null pointer means not found, while a JSON null that was
// found comes back as a non-null pointer to it.
Value lookup_path(const RecipeVars& vars, std::string_view expression) {
  expression = trim_white_space(expression);
  if (expression.empty()) return nullptr;
  const std::size_t dot = expression.find('.');
  const std::string_view name = expression.substr(0, dot);
  const auto it = vars.find(name);
  if (it == vars.end() || !it->second) return nullptr;
  const Json* current = it->second.get();
  std::string_view rest = dot == std::string_view::npos ? std::string_view{} : expression.substr(dot + 1);
  while (!rest.empty()) {
    const std::size_t next = rest.find('.');
    const std::string_view piece = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
    // Empty pieces are skipped, so "a..b" and "a.b." resolve like "a.b".
    if (piece.empty()) continue;
    if (current->is_object()) {
      const auto& object = current->get_ref<const Json::object_t&>();
      const auto member = object.find(std::string(piece));
      if (member == object.end()) return nullptr;
      current = &member->second;
    } else if (current->is_array()) {
      // Digits count as an index only for arrays; in an object the same piece is looked up as a
      // key.
      const auto index = parse_index(piece);
      const auto& array = current->get_ref<const Json::array_t&>();
      if (!index || *index >= array.size()) return nullptr;
      current = &array[*index];
    } else {
      // Path pieces remain, but a string, number, boolean or null has nothing to step into.
      return nullptr;
    }
  }
  // Shares ownership with the whole variable while pointing at the nested value. Nothing is
  // copied, and the variable's tree stays alive as long as the result does.
  return Value(it->second, current);
}

std::string value_to_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return {};
    case Json::value_t::string: return value.get<std::string>();
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    default: return base::write_json(value);
  }
}

// Counterpart of bytes_to_value: an array made up of integers from 0 to 255 is taken as raw bytes,
// so [72, 105] gives "Hi" and an empty array gives no bytes. One unfitting item, as in [72, 300],
// makes the whole array fall back to its JSON text.
std::string value_to_bytes(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    const auto& array = value.get_ref<const Json::array_t&>();
    std::string bytes;
    bytes.reserve(array.size());
    bool all_bytes = true;
    for (const Json& item : array) {
      if (item.is_number_unsigned() && item.get<std::uint64_t>() <= 255) {
        // The library reports unsigned numbers as integers too, so the signed case below excludes
        // them explicitly.
        bytes.push_back(static_cast<char>(item.get<std::uint64_t>()));
      } else if (item.is_number_integer() && !item.is_number_unsigned() && item.get<std::int64_t>() >= 0 &&
                 item.get<std::int64_t>() <= 255) {
        bytes.push_back(static_cast<char>(item.get<std::int64_t>()));
      } else {
        all_bytes = false;
        break;
      }
    }
    if (all_bytes) return bytes;
  }
  return value_to_text(value);
}

// Text that is valid UTF-8 becomes a string. Other data becomes an array of numbers, so bytes FF
// 00 turn into [255, 0], which value_to_bytes converts back.
Json bytes_to_value(std::string_view bytes) {
  if (base::is_valid_utf8(bytes)) return Json(std::string(bytes));
  Json::array_t array;
  array.reserve(bytes.size());
  // Going through unsigned char first keeps bytes above 127 from becoming huge numbers where char
  // is signed.
  for (const char c : bytes) array.emplace_back(static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
  return Json(std::move(array));
}

// Makes one pass over `text`, copying literal parts and replacing each placeholder. Inserted
// values are not scanned again, so braces inside a variable's value come out as they are.
std::expected<std::string, RecipeError> render_template(std::string_view text, const RecipeVars& vars) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = text.find("{{", pos);
    if (open == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, open - pos));
    // The search starts after the opening braces, so a "}}" outside a placeholder is plain text.
    // The first "}}" closes, which means placeholders don't nest.
    const std::size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      return std::unexpected(RecipeError::invalid_recipe(fmt::format("unterminated template in {}", text)));
    }
    const std::string_view expression = trim_white_space(text.substr(open + 2, close - open - 2));
    if (expression.empty()) return std::unexpected(RecipeError::invalid_recipe("empty {{}} template"));
    std::string_view path = expression;
    std::optional<std::string_view> filter;
    // "{{ id | urlencode }}" splits into the path "id" and the filter "urlencode".
    if (const std::size_t bar = expression.find('|'); bar != std::string_view::npos) {
      if (expression.find('|', bar + 1) != std::string_view::npos) {
        return std::unexpected(RecipeError::invalid_recipe(
            fmt::format("unsupported template expression {} (at most one filter)", expression)));
      }
      path = trim_white_space(expression.substr(0, bar));
      filter = trim_white_space(expression.substr(bar + 1));
    }
    // Catches an expression such as "| urlencode", which is not empty as a whole but has no path
    // before the bar.
    if (path.empty()) return std::unexpected(RecipeError::invalid_recipe("empty {{}} template"));
    const Value value = lookup_path(vars, path);
    // A missing variable is an error, whereas one holding JSON null renders as empty text. This
    // comes before the filter check, so it is the error reported when both are wrong.
    if (!value) return std::unexpected(RecipeError::missing_variable(std::string(path)));
    if (filter) {
      if (*filter != "urlencode") {
        return std::unexpected(RecipeError::invalid_recipe(fmt::format("unsupported template filter {}", *filter)));
      }
      if (value->is_string()) {
        append_url_encoded(out, value->get_ref<const std::string&>());
      } else {
        append_url_encoded(out, value_to_text(*value));
      }
    } else {
      append_text(out, *value);
    }
    pos = close + 2;
  }
}

// Rebuilds the tree with each string value rendered as a template. Object keys are copied
// unrendered, and the first error ends the whole walk.
std::expected<Json, RecipeError> render_json_value(const Json& value, const RecipeVars& vars) {
  switch (value.type()) {
    case Json::value_t::string: {
      auto text = render_template(value.get_ref<const std::string&>(), vars);
      if (!text) return std::unexpected(std::move(text.error()));
      return Json(std::move(*text));
    }
    case Json::value_t::array: {
      Json::array_t out;
      out.reserve(value.size());
      for (const Json& item : value) {
        auto rendered = render_json_value(item, vars);
        if (!rendered) return rendered;
        out.push_back(std::move(*rendered));
      }
      return Json(std::move(out));
    }
    case Json::value_t::object: {
      Json out = Json::object();
      for (const auto& [key, member] : value.items()) {
        auto rendered = render_json_value(member, vars);
        if (!rendered) return rendered;
        out[key] = std::move(*rendered);
      }
      return out;
    }
    default: return value;
  }
}

// A template wins over a value, and either one makes the remaining fields ignored. Without them
// the result is an object built from url, headers and proxy.
std::expected<Json, RecipeError> render_output(const OutputTemplate& output, const RecipeVars& vars) {
  if (output.template_) {
    auto text = render_template(*output.template_, vars);
    if (!text) return std::unexpected(std::move(text.error()));
    return Json(std::move(*text));
  }
  if (output.value) {
    // This is a bare path without braces, and the value found keeps its JSON type instead of
    // becoming text.
    const Value found = lookup_path(vars, *output.value);
    if (!found) return std::unexpected(RecipeError::missing_variable(*output.value));
    return *found;
  }
  Json result = Json::object();
  if (output.url) {
    auto url = render_template(*output.url, vars);
    if (!url) return std::unexpected(std::move(url.error()));
    result["url"] = std::move(*url);
  }
  if (output.headers) {
    Json headers = Json::object();
    for (const auto& [name, value] : *output.headers) {
      auto rendered_name = render_template(name, vars);
      if (!rendered_name) return std::unexpected(std::move(rendered_name.error()));
      auto rendered_value = render_template(value, vars);
      if (!rendered_value) return std::unexpected(std::move(rendered_value.error()));
      // Names are templates too, so two of them may render to the same text; the later one in map
      // order then replaces the earlier.
      headers[*rendered_name] = std::move(*rendered_value);
    }
    result["headers"] = std::move(headers);
  }
  if (output.proxy) {
    auto proxy = render_json_value(*output.proxy, vars);
    if (!proxy) return proxy;
    result["proxy"] = std::move(*proxy);
  }
  // Tests for members, not content: a url that renders to an empty string still counts as output.
  if (result.empty()) {
    return std::unexpected(RecipeError::invalid_recipe("output has no template, value, url, headers, or proxy"));
  }
  return result;
}

}  // namespace tavro::recipe
