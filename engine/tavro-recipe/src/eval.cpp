// Recipe evaluation: mode choice, validation, the nine step kinds and the output.

#include <fmt/format.h>

#include "tavro/base/base64.hpp"
#include "tavro/base/text.hpp"
#include "tavro/hostops/text.hpp"
#include "tavro/recipe/eval.hpp"

namespace tavro::recipe {

namespace {

using base::trim_white_space;

using Result = std::expected<Value, RecipeError>;

// Fixed per run: the chosen default headers (templates, rendered again by every Fetch), the base
// URL rendered once, and how requests are made.
struct StepContext {
  // Points into the spec that run_recipe was given, and is null when neither the chosen mode nor
  // the recipe has default headers.
  const HeaderMap* default_headers = nullptr;
  // Absent when no base URL applies; a relative Fetch URL then fails instead of being sent.
  std::optional<std::string> base_url;
  // Borrowed from run_recipe's argument, so a context must not outlive that call.
  const FetchFn* fetch = nullptr;
};

std::unexpected<RecipeError> invalid(std::string message) {
  return std::unexpected(RecipeError::invalid_recipe(std::move(message)));
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// The text form of a value without copying when it already is a text.
std::string_view text_of(const Json& value, std::string& scratch) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  // The returned view points either into value or into scratch, so the caller must keep both alive
  // and unchanged while it uses the view.
  scratch = value_to_text(value);
  return scratch;
}

// Differs from text_of for arrays of byte numbers: [72,105] gives the two bytes "Hi" here, while
// text_of gives the eight characters "[72,105]". The same lifetime rule holds for the view.
std::string_view bytes_of(const Json& value, std::string& scratch) {
  if (value.is_string()) return value.get_ref<const std::string&>();
  scratch = value_to_bytes(value);
  return scratch;
}

// An input containing "{{" is rendered as a template and so becomes a text whatever it refers to.
// Any other input is taken as a variable path, and the result shares that variable's storage and
// keeps its JSON type. With items holding [5,7], "items.1" yields the number 7 but "{{items.1}}"
// the text "7". An absent input falls back to default_name, and kind serves only to label the
// error.
Result resolve_step_input(const RecipeVars& vars, const std::optional<std::string>& input,
                          std::string_view default_name, std::string_view kind) {
  if (input && input->find("{{") != std::string::npos) {
    auto text = render_template(*input, vars);
    if (!text) return std::unexpected(std::move(text.error()));
    return make_value(Json(std::move(*text)));
  }
  const std::string_view name = input ? std::string_view(*input) : default_name;
  Value found = lookup_path(vars, name);
  if (!found) {
    return std::unexpected(RecipeError::invalid_input(std::string(kind), fmt::format("input variable {} not found", name)));
  }
  return found;
}

// Declared ahead because run_for_each and run_steps call each other: a ForEach step runs its
// nested steps through the same function.
std::expected<void, RecipeError> run_steps(std::span<const RecipeStep> steps, RecipeVars& vars,
                                           const StepContext& context, Value* last);

Result recipe_fetch(const FetchStep& step, const RecipeVars& vars, const StepContext& context) {
  auto rendered = render_template(step.url, vars);
  if (!rendered) return std::unexpected(std::move(rendered.error()));
  // A view into rendered, which therefore has to stay unmodified until the URL has been built.
  const std::string_view trimmed = trim_white_space(*rendered);
  if (trimmed.empty()) return invalid("Fetch URL renders empty");

  http::HttpRequest request;
  if (base::starts_with_icase(trimmed, "http://") || base::starts_with_icase(trimmed, "https://")) {
    request.url = trimmed;
  } else {
    if (!context.base_url) return invalid(fmt::format("relative Fetch URL {} with no defaults.baseUrl", trimmed));
    // Joins with exactly one slash: all trailing slashes of the base go, but just one leading
    // slash of the relative part. A base ending in "api//" and the path "/p" give "api/p".
    std::string_view base = *context.base_url;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    std::string_view relative = trimmed;
    if (!relative.empty() && relative.front() == '/') relative.remove_prefix(1);
    request.url.reserve(base.size() + 1 + relative.size());
    request.url.append(base).append("/").append(relative);
  }

  std::map<std::string, std::string, std::less<>> headers;
  auto add_headers = [&](const HeaderMap& source) -> std::expected<void, RecipeError> {
    for (const auto& [name, value] : source) {
      auto n = render_template(name, vars);
      if (!n) return std::unexpected(std::move(n.error()));
      auto v = render_template(value, vars);
      if (!v) return std::unexpected(std::move(v.error()));
      // Names are templates too, so two entries can render to the same name; the later one wins.
      // Names compare exactly, so "Accept" and "accept" remain two headers.
      headers.insert_or_assign(std::move(*n), std::move(*v));
    }
    return {};
  };
  // Defaults go in first so that a header of the step replaces a default one with the same
  // rendered name. Swapping the two blocks would reverse that precedence.
  if (context.default_headers) {
    if (auto added = add_headers(*context.default_headers); !added) return std::unexpected(std::move(added.error()));
  }
  if (step.headers) {
    if (auto added = add_headers(*step.headers); !added) return std::unexpected(std::move(added.error()));
  }
  request.headers.reserve(headers.size());
  // The map's keys are const and have to be copied, while the values can be moved out. The request
  // gets its headers in ascending name order.
  for (auto& [name, value] : headers) request.headers.emplace_back(name, std::move(value));

  if (step.body) {
    auto body = render_template(*step.body, vars);
    if (!body) return std::unexpected(std::move(body.error()));
    request.body = std::move(*body);
  }
  // The method is used as written, without template rendering, and only trimmed and put in ASCII
  // upper case: " post " becomes "POST".
  request.method = step.method ? std::string(trim_white_space(*step.method)) : std::string("GET");
  for (char& c : request.method) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }

  auto response = (*context.fetch)(request);
  if (!response) return std::unexpected(RecipeError::http(std::move(response.error())));
  // A challenge page is reported as such whatever its status.
  if (response->cloud_blocked) return std::unexpected(RecipeError::fetch_blocked());
  // Only 200 to 299 counts as success. A redirect status that reaches this point, such as 302, is
  // an error as well.
  if (response->status < 200 || response->status > 299) {
    return std::unexpected(RecipeError::fetch_status(response->status));
  }
  // Pages are almost always valid UTF-8: keep the body's buffer instead of copying it.
  if (base::is_valid_utf8(response->body)) return make_value(Json(std::move(response->body)));
  // An invalid body is turned into valid text rather than into the byte array bytes_to_value would
  // produce, so a stored response is a text in both cases.
  return make_value(Json(base::to_valid_utf8(response->body)));
}

// Runs the nested steps once per array element, in order, and returns an array with one result for
// each. The first failing item ends the loop with its error, and the results collected so far are
// dropped.
Result run_for_each(const ForEachStep& step, const RecipeVars& vars, const StepContext& context) {
  auto input = resolve_step_input(vars, step.input, "items", "ForEach");
  if (!input) return input;
  Value items = std::move(*input);
  // A Template step always stores a text, so a list built by one arrives as a string such as
  // "[0,1,2]" and is parsed here. The parsed array replaces items, which owns it for the rest of
  // the loop.
  if (items->is_string()) {
    auto parsed = base::parse_json(trim_white_space(items->get_ref<const std::string&>()));
    if (!parsed) {
      return std::unexpected(RecipeError::invalid_input(
          "ForEach", fmt::format("ForEach input is a string, not a JSON array: {}", parsed.error())));
    }
    items = make_value(std::move(*parsed));
  }
  if (!items->is_array()) {
    return std::unexpected(RecipeError::invalid_input("ForEach", "ForEach input is not an array"));
  }
  const auto& array = items->get_ref<const Json::array_t&>();
  // Checked before the first item runs, so an oversized list causes no requests from the nested
  // steps. 200 items pass; 201 fail with "ForEach count 201 exceeds cap 200".
  if (array.size() > kForEachItemCap) {
    return std::unexpected(RecipeError::for_each_cap(array.size(), kForEachItemCap));
  }
  const std::string index_name = fmt::format("{}Index", step.as);
  Json::array_t collected;
  collected.reserve(array.size());
  for (std::size_t i = 0; i < array.size(); ++i) {
    // Each item starts from the variables as they stood before the loop; the copy shares every
    // value with them, and the item aliases the input array.
    RecipeVars item_vars = vars;
    const Value index = make_value(Json(static_cast<std::uint64_t>(i)));
    // This shared_ptr form shares ownership with items but points at the element, so the item is
    // not copied and the whole array lives as long as any variable refers to it. With `as` set to
    // "n", the third item is seen as n, and index and nIndex are both 2.
    item_vars.insert_or_assign(step.as, Value(items, &array[i]));
    item_vars.insert_or_assign("index", index);
    item_vars.insert_or_assign(index_name, index);
    // Stays null when there are no nested steps; otherwise it ends up as the result of the last
    // one, whatever variable that step wrote to.
    Value last;
    if (auto ran = run_steps(step.steps, item_vars, context, &last); !ran) return std::unexpected(std::move(ran.error()));
    if (step.template_) {
      // Rendered after the nested steps with the item's own variables, so the template can use
      // what those steps stored. It takes precedence over the last step's result.
      auto text = render_template(*step.template_, item_vars);
      if (!text) return std::unexpected(std::move(text.error()));
      collected.emplace_back(std::move(*text));
    } else if (last) {
      collected.push_back(*last);
    } else {
      // With neither a template nor nested steps, the item itself passes through unchanged.
      collected.push_back(array[i]);
    }
  }
  return make_value(Json(std::move(collected)));
}

const std::string& target(const std::optional<std::string>& into, const std::string& fallback) {
  return into ? *into : fallback;
}

// Runs the steps in order and stores each result in vars, where later steps find it; the first
// error stops the run. If last is given, it receives each result in turn and so finishes with the
// final one. ForEach needs that, while the top-level call passes null.
std::expected<void, RecipeError> run_steps(std::span<const RecipeStep> steps, RecipeVars& vars,
                                           const StepContext& context, Value* last) {
  // Static because into keeps the address of one of these strings after the visitor has returned.
  static const std::string kResponse = "response", kJson = "json", kMatch = "match", kItems = "items",
                           kDecoded = "decoded", kResult = "result";
  for (const RecipeStep& step : steps) {
    // Each branch sets this before it can fail or return, so it is valid once produced holds a
    // value. It points to the step's own name or to a default above.
    const std::string* into = nullptr;
    Result produced = std::visit(
        [&](const auto& s) -> Result {
          using S = std::decay_t<decltype(s)>;
          // Lives for the whole branch because views from text_of and bytes_of may point into it
          // while the host operation runs. The value behind input is held by its own shared
          // pointer.
          std::string scratch;
          if constexpr (std::is_same_v<S, FetchStep>) {
            into = &target(s.into, kResponse);
            return recipe_fetch(s, vars, context);
          } else if constexpr (std::is_same_v<S, JsonPathStep>) {
            into = &target(s.into, kJson);
            auto input = resolve_step_input(vars, s.input, "response", "JsonPath");
            if (!input) return input;
            auto found = hostops::op_json_path(bytes_of(**input, scratch), s.path);
            if (!found) return std::unexpected(RecipeError::host_op(std::move(found.error())));
            return make_value(std::move(*found));
          } else if constexpr (std::is_same_v<S, RegexStep>) {
            into = &target(s.into, kMatch);
            auto input = resolve_step_input(vars, s.input, "response", "Regex");
            if (!input) return input;
            auto captured = hostops::op_regex_capture(text_of(**input, scratch), s.pattern,
                                                      static_cast<std::size_t>(s.group.value_or(1)));
            if (!captured) return std::unexpected(RecipeError::host_op(std::move(captured.error())));
            return make_value(Json(std::move(*captured)));
          } else if constexpr (std::is_same_v<S, HtmlSelectStep>) {
            into = &target(s.into, kItems);
            auto input = resolve_step_input(vars, s.input, "response", "HtmlSelect");
            if (!input) return input;
            std::optional<std::string_view> attr;
            if (s.attr) attr = *s.attr;
            auto selected = hostops::op_html_select(text_of(**input, scratch), s.selector, attr);
            if (!selected) return std::unexpected(RecipeError::host_op(std::move(selected.error())));
            // The result is an array even for a single match, so a template reads the first one as
            // items.0. The default name is also ForEach's default input, which lets a ForEach
            // follow directly without naming one.
            Json::array_t texts;
            texts.reserve(selected->size());
            for (auto& t : *selected) texts.emplace_back(std::move(t));
            return make_value(Json(std::move(texts)));
          } else if constexpr (std::is_same_v<S, Base64DecodeStep>) {
            into = &target(s.into, kDecoded);
            auto input = resolve_step_input(vars, s.input, "response", "Base64Decode");
            if (!input) return input;
            auto decoded = recipe_base64_decode(trim_white_space(text_of(**input, scratch)));
            if (!decoded) return std::unexpected(RecipeError::invalid_input("Base64Decode", std::move(decoded.error())));
            // Decoded data need not be text. Bytes that are not valid UTF-8 are stored as an array
            // of numbers, which a later Xor step turns back into the same bytes.
            return make_value(bytes_to_value(*decoded));
          } else if constexpr (std::is_same_v<S, UrlDecodeStep>) {
            into = &target(s.into, kDecoded);
            auto input = resolve_step_input(vars, s.input, "response", "UrlDecode");
            if (!input) return input;
            // Escapes can form invalid UTF-8: "%FF" decodes to the single byte 255 and is stored
            // as [255].
            return make_value(bytes_to_value(recipe_url_decode(text_of(**input, scratch))));
          } else if constexpr (std::is_same_v<S, XorStep>) {
            into = &target(s.into, kDecoded);
            auto input = resolve_step_input(vars, s.input, "response", "Xor");
            if (!input) return input;
            // A private copy, since the XOR below writes into this buffer and the stored value may
            // be shared with other variables and loop items.
            std::string data = value_to_bytes(**input);
            auto key = render_template(s.key, vars);
            if (!key) return std::unexpected(std::move(key.error()));
            std::string key_bytes;
            // The key is rendered first and decoded second, so a base64 key may come from a
            // variable. Without the flag, the bytes of the rendered text are the key.
            if (s.key_base64) {
              auto decoded = recipe_base64_decode(trim_white_space(*key));
              if (!decoded) {
                return std::unexpected(RecipeError::invalid_input("Xor", fmt::format("key base64: {}", decoded.error())));
              }
              key_bytes = std::move(*decoded);
            } else {
              key_bytes = std::move(*key);
            }
            auto xored = hostops::op_xor_repeating(
                std::span(reinterpret_cast<std::uint8_t*>(data.data()), data.size()),
                std::span(reinterpret_cast<const std::uint8_t*>(key_bytes.data()), key_bytes.size()));
            // The call's result only signals failure; the output is in data, which was changed in
            // place.
            if (!xored) return std::unexpected(RecipeError::host_op(std::move(xored.error())));
            return make_value(bytes_to_value(data));
          } else if constexpr (std::is_same_v<S, TemplateStep>) {
            into = &target(s.into, kResult);
            auto text = render_template(s.template_, vars);
            if (!text) return std::unexpected(std::move(text.error()));
            return make_value(Json(std::move(*text)));
          } else {
            // Input and output both default to items, so a ForEach that names neither replaces the
            // list with its results, and a following one iterates over those.
            into = &target(s.into, kItems);
            return run_for_each(s, vars, context);
          }
        },
        step.kind);
    if (!produced) return std::unexpected(std::move(produced.error()));
    // Has to come before the move below, which leaves produced empty. Both then share one value.
    if (last) *last = *produced;
    vars.insert_or_assign(*into, std::move(*produced));
  }
  return {};
}

// Looks at the members as written, before any template is rendered, so a Fetch URL that only
// renders empty is caught later in recipe_fetch.
std::expected<void, RecipeError> validate_step(const RecipeStep& step) {
  return std::visit(
      [](const auto& s) -> std::expected<void, RecipeError> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, FetchStep>) {
          if (is_blank(s.url)) return invalid("Fetch with empty url");
        } else if constexpr (std::is_same_v<S, RegexStep>) {
          // Tested for emptiness and not for blankness, because a single space is a usable
          // pattern. The Xor key below is treated the same way.
          if (s.pattern.empty()) return invalid("Regex with empty pattern");
        } else if constexpr (std::is_same_v<S, HtmlSelectStep>) {
          if (is_blank(s.selector)) return invalid("HtmlSelect with empty selector");
        } else if constexpr (std::is_same_v<S, XorStep>) {
          if (s.key.empty()) return invalid("Xor with empty key");
        } else if constexpr (std::is_same_v<S, ForEachStep>) {
          if (is_blank(s.as)) return invalid("ForEach with empty `as`");
          // Recurses into the nested steps, so a faulty step at any depth is found before anything
          // runs.
          return validate_recipe(s.steps);
        }
        return {};
      },
      step.kind);
}

// Names come out in the map's ascending order, or as "none", to complete the "unknown mode"
// message.
std::string mode_names(const RecipeSpec& spec) {
  if (spec.modes.empty()) return "none";
  std::string names;
  for (const auto& [name, mode] : spec.modes) {
    if (!names.empty()) names.append(", ");
    names.append(name);
  }
  return names;
}

}  // namespace

std::expected<void, RecipeError> validate_recipe(std::span<const RecipeStep> steps) {
  for (const RecipeStep& step : steps) {
    if (auto checked = validate_step(step); !checked) return checked;
  }
  return {};
}

std::expected<std::string, std::string> recipe_base64_decode(std::string_view text) {
  auto decoded = base::base64_decode_lenient(text);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // The string serves as a byte buffer here: it may contain zero bytes and invalid UTF-8, so
  // callers must rely on its size.
  return std::string(decoded->begin(), decoded->end());
}

std::string recipe_url_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      // The output is not scanned again: "%2B" becomes 2 * 16 + 11 = 43, a plus sign, and stays
      // one. A "%" with fewer than two characters after it, as in "100%", fails the length test
      // and is copied.
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex(text[i + 1]) << 4 | hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::expected<Json, RecipeError> run_recipe(const FetchFn& fetch, const RecipeSpec& spec, const Json& params,
                                            const Json& cfg) {
  if (spec.schema_version != 1) return std::unexpected(RecipeError::unsupported_schema_version(spec.schema_version));
  if (is_blank(spec.id)) return invalid("empty id");

  // Start from the recipe's top-level parts and let the chosen mode replace some of them. These
  // point into spec, so nothing is copied and spec must outlive the run.
  const std::optional<std::string>* base_url = &spec.defaults.base_url;
  const std::optional<HeaderMap>* default_headers = &spec.defaults.headers;
  const std::vector<RecipeStep>* steps = &spec.steps;
  const OutputTemplate* output = &spec.output;
  if (params.is_object()) {
    if (const auto it = params.find("mode"); it != params.end()) {
      if (!it->is_string()) return invalid("params.mode must be a string");
      const std::string& name = it->get_ref<const std::string&>();
      if (is_blank(name)) return invalid("empty mode");
      // The name is looked up exactly as given; surrounding spaces are not trimmed and make it
      // unknown.
      const auto mode = spec.modes.find(name);
      if (mode == spec.modes.end()) {
        return invalid(fmt::format("unknown mode {} (available: {})", name, mode_names(spec)));
      }
      const RecipeMode& chosen = mode->second;
      // Base URL and headers fall back to the recipe's separately, but a mode's header map
      // replaces the other as a whole, without merging. Steps always come from the mode, even an
      // empty list, and its output is used as soon as one member is set.
      if (chosen.defaults.base_url) base_url = &chosen.defaults.base_url;
      if (chosen.defaults.headers) default_headers = &chosen.defaults.headers;
      steps = &chosen.steps;
      if (!chosen.output.is_empty()) output = &chosen.output;
    }
  }

  // Only the chosen steps are checked, so a faulty step in another mode does not stop this run.
  if (auto checked = validate_recipe(*steps); !checked) return std::unexpected(std::move(checked.error()));

  RecipeVars vars;
  vars.emplace("params", make_value(params));
  vars.emplace("cfg", make_value(cfg));

  StepContext context;
  context.fetch = &fetch;
  Json defaults = Json::object();
  // Base URL and header templates are rendered while vars holds just params and cfg, so they
  // cannot refer to defaults or to step results.
  if (*base_url) {
    auto rendered = render_template(**base_url, vars);
    if (!rendered) return std::unexpected(std::move(rendered.error()));
    // Copies the text for the defaults variable before the next line moves it into the context.
    defaults["baseUrl"] = *rendered;
    context.base_url = std::move(*rendered);
  }
  if (*default_headers) {
    Json headers = Json::object();
    for (const auto& [name, value] : **default_headers) {
      auto rendered = render_template(value, vars);
      if (!rendered) return std::unexpected(std::move(rendered.error()));
      headers[name] = std::move(*rendered);
    }
    defaults["headers"] = std::move(headers);
    // Fetch gets the templates themselves; the rendered copy above is only what templates can read
    // as defaults.headers.
    context.default_headers = &**default_headers;
  }
  if (!defaults.empty()) vars.emplace("defaults", make_value(std::move(defaults)));

  if (auto ran = run_steps(*steps, vars, context, nullptr); !ran) return std::unexpected(std::move(ran.error()));
  // Sees what the top-level steps stored. Variables set inside a ForEach were confined to each
  // item's copy, and only the collected array came out.
  return render_output(*output, vars);
}

std::expected<Json, RecipeError> run_recipe(const http::HttpClient& client, const RecipeSpec& spec,
                                            const Json& params, const Json& cfg, http::RequestBudget& budget) {
  // Capturing by reference is enough because the function is used only until this call returns.
  // Each request, including those inside loops, draws on the same budget.
  const FetchFn fetch = [&](const http::HttpRequest& request) { return http::http_execute(client, request, &budget); };
  return run_recipe(fetch, spec, params, cfg);
}

}  // namespace tavro::recipe
