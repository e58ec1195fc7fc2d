// Reading recipe documents with the strict record reader.
//
// Steps are tagged by "op", which may stand anywhere among a step's members. The step object is
// therefore scanned once to find its members' value spans (skipping without counting depth), and
// each member the chosen kind knows is then read from its span by a reader whose depth limit
// continues the document's: a span at nesting level L gets a limit of 127 - L.

#include <array>

#include <fmt/format.h>

#include "tavro/recipe/spec.hpp"

namespace tavro::recipe {

namespace {

using base::JsonReader;
using Token = JsonReader::Token;

// An object whose member values are all strings; a name given twice keeps its later value.
bool read_header_map(JsonReader& r, HeaderMap& out) {
  if (!r.begin_object()) return false;
  std::string key;
  while (r.next_member(key)) {
    auto value = r.read_string();
    if (!value) return false;
    out.insert_or_assign(key, std::move(*value));
  }
  // The loop ends both at the closing brace and on a reader error, so ok() decides which of the
  // two it was. The other loops over members and elements end the same way.
  return r.ok();
}

// Null reads as absent.
bool read_optional_header_map(JsonReader& r, std::optional<HeaderMap>& out) {
  if (r.peek() == Token::Null) return r.read_null();
  // The map is created before reading, so an empty object gives a present but empty map, unlike
  // null. render_output keeps that difference: a present empty map still yields an empty "headers"
  // object.
  out.emplace();
  return read_header_map(r, *out);
}

// Null is consumed and leaves `out` as it was, so an optional member may be written as null or
// left out with the same result.
bool read_text_field(JsonReader& r, std::optional<std::string>& out) {
  if (r.peek() == Token::Null) return r.read_null();
  out = r.read_string();
  return out.has_value();
}

// Looks at the next token without consuming it, so the caller must still open the object. When
// peeking itself failed, the reader's own error is kept instead of being replaced by a type error.
bool require_object(JsonReader& r, std::string_view what) {
  if (r.peek() == Token::Object) return true;
  if (r.ok()) r.fail_type(what);
  return false;
}

// Declared early because steps nest: read_step_member calls this for a for-each body, and this
// calls read_step. `text` must be the exact text `r` reads, since value spans are cut from it with
// r.offset().
bool read_step_list(JsonReader& r, std::string_view text, std::size_t step_level, std::vector<RecipeStep>& out);

// ---------------------------------------------------------------------------------------------
// Steps

struct MemberSpan {
  // The name is a copy because the scan loop reuses its key buffer. The value is a view into the
  // text being parsed, which must outlive it.
  std::string name;
  std::string_view value;
};

// Member names per kind, in declaration order; "input" also answers to "from".
constexpr std::array<std::array<std::string_view, 5>, 9> kStepMembers{{
    {"url", "method", "headers", "body", "into"},
    {"input", "path", "into"},
    {"input", "pattern", "group", "into"},
    {"input", "selector", "attr", "into"},
    {"input", "into"},
    {"input", "into"},
    {"input", "key", "keyBase64", "into"},
    {"template", "into"},
    {"input", "as", "template", "steps", "into"},
}};

// Returns the member's position in its kind's row, or the row size (5) when the kind doesn't know
// the name. Short rows are padded with empty names, which the loop skips so that a member named ""
// can't match the padding. A "from" on a kind without "input" also gives 5.
std::size_t member_index(std::size_t kind, std::string_view name) {
  const auto& members = kStepMembers[kind];
  if (name == "from") name = "input";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!members[i].empty() && members[i] == name) return i;
  }
  return members.size();
}

// The check for `input` happens at compile time, so step types without that field still compile.
// Each alternative of the step variant must have `into`, because read_step_member instantiates
// this for all of them.
template <typename Step>
bool read_common(JsonReader& r, std::string_view name, Step& step) {
  if constexpr (requires { step.input; }) {
    if (name == "input") return read_text_field(r, step.input);
  }
  if (name == "into") return read_text_field(r, step.into);
  return false;
}

// Has no null branch, unlike read_text_field: the value goes straight to read_string, and `out`
// changes only on success.
bool read_required_text(JsonReader& r, std::string& out) {
  auto s = r.read_string();
  if (!s) return false;
  out = std::move(*s);
  return true;
}

// Reads member `name` (already mapped from "from") of a step of the given kind.
bool read_step_member(JsonReader& r, std::string_view name, RecipeStep& step, std::size_t step_level,
                      std::string_view span) {
  // The lambda is compiled once per step type, and `if constexpr` keeps just the branches whose
  // fields that type has. `step` must already hold the right alternative, which read_step ensures
  // by calling make_step first. For nested steps, `span` serves as the text, because the span
  // reader's offsets count from the start of the span.
  return std::visit(
      [&](auto& s) -> bool {
        using S = std::decay_t<decltype(s)>;
        if (name == "input" || name == "into") return read_common(r, name, s);
        if constexpr (std::is_same_v<S, FetchStep>) {
          if (name == "url") return read_required_text(r, s.url);
          if (name == "method") return read_text_field(r, s.method);
          if (name == "headers") return read_optional_header_map(r, s.headers);
          if (name == "body") return read_text_field(r, s.body);
        } else if constexpr (std::is_same_v<S, JsonPathStep>) {
          if (name == "path") return read_required_text(r, s.path);
        } else if constexpr (std::is_same_v<S, RegexStep>) {
          if (name == "pattern") return read_required_text(r, s.pattern);
          if (name == "group") {
            if (r.peek() == Token::Null) return r.read_null();
            // Accepts the full unsigned 64-bit range; whether the pattern has such a group is not
            // checked at this point.
            s.group = r.read_unsigned(UINT64_MAX, "u64");
            return s.group.has_value();
          }
        } else if constexpr (std::is_same_v<S, HtmlSelectStep>) {
          if (name == "selector") return read_required_text(r, s.selector);
          if (name == "attr") return read_text_field(r, s.attr);
        } else if constexpr (std::is_same_v<S, XorStep>) {
          if (name == "key") return read_required_text(r, s.key);
          if (name == "keyBase64") {
            auto b = r.read_bool();
            if (!b) return false;
            s.key_base64 = *b;
            return true;
          }
        } else if constexpr (std::is_same_v<S, TemplateStep>) {
          if (name == "template") return read_required_text(r, s.template_);
        } else if constexpr (std::is_same_v<S, ForEachStep>) {
          if (name == "as") return read_required_text(r, s.as);
          if (name == "template") return read_text_field(r, s.template_);
          // The span reader's level 0 is the step object's level.
          if (name == "steps") return read_step_list(r, span, step_level + 2, s.steps);
        }
        // read_step passes on only names found in kStepMembers, so this is reached when a name is
        // added to that table without a branch here.
        r.fail(fmt::format("unknown member `{}`", name));
        return false;
      },
      step.kind);
}

// The case numbers must follow the row order of kStepMembers and kRequiredMembers and the order of
// kStepOps. step_op also indexes kStepOps by the variant's index, so the variant's alternatives
// must keep that order too.
RecipeStep make_step(std::size_t kind) {
  switch (kind) {
    case 0: return {FetchStep{}};
    case 1: return {JsonPathStep{}};
    case 2: return {RegexStep{}};
    case 3: return {HtmlSelectStep{}};
    case 4: return {Base64DecodeStep{}};
    case 5: return {UrlDecodeStep{}};
    case 6: return {XorStep{}};
    case 7: return {TemplateStep{}};
    default: return {ForEachStep{}};
  }
}

// Required members per kind (bit i = kStepMembers[kind][i]).
constexpr std::array<std::uint32_t, 9> kRequiredMembers{0b1, 0b10, 0b10, 0b10, 0, 0, 0b10, 0b1, 0b10};

// Reads one step at the reader's position; the step object is at document level `step_level`.
bool read_step(JsonReader& r, std::string_view text, std::size_t step_level, RecipeStep& out) {
  if (!require_object(r, "a step object") || !r.begin_object()) return false;
  std::vector<MemberSpan> members;
  std::string key;
  std::optional<std::size_t> op_member;
  while (r.next_member(key)) {
    // The reader stands at the member's value here, so the offsets before and after skip_value
    // bound its raw text.
    const std::size_t start = r.offset();
    if (!r.skip_value()) return false;
    if (key == "op") {
      if (op_member) {
        r.fail("duplicate field `op`");
        return false;
      }
      // Taken before the push_back below, so it is the index "op" is about to get in `members`.
      op_member = members.size();
    }
    members.push_back({key, text.substr(start, r.offset() - start)});
  }
  if (!r.ok()) return false;
  if (!op_member) {
    r.fail("missing field `op`");
    return false;
  }
  // With the limit of 127, a step at level 5 gives its spans 122 levels, and a step nested in its
  // body, at level 7, gets 120. The min stops the unsigned subtraction from wrapping round to a
  // huge limit when the level is already past the maximum.
  const std::size_t span_limit = base::kJsonMaxDepth - std::min(step_level, base::kJsonMaxDepth);

  // The table size stands for "no match" until the loop below finds the op.
  std::size_t kind = std::size(kStepOps);
  {
    JsonReader sub(members[*op_member].value, span_limit);
    auto op = sub.read_string();
    if (!op) {
      // The error is set on `r`, because `sub` and its message are gone once this block ends and
      // callers look at `r`.
      r.fail("`op` must be a string");
      return false;
    }
    for (std::size_t i = 0; i < std::size(kStepOps); ++i) {
      if (kStepOps[i] == *op) kind = i;
    }
    if (kind == std::size(kStepOps)) {
      r.fail(fmt::format("unknown variant `{}`", *op));
      return false;
    }
  }

  // The alternative must be in place before members are read, since read_step_member dispatches on
  // it.
  out = make_step(kind);
  std::uint32_t seen = 0;
  for (std::size_t m = 0; m < members.size(); ++m) {
    if (m == *op_member) continue;
    const std::size_t index = member_index(kind, members[m].name);
    if (index >= kStepMembers[kind].size()) continue;  // another kind's member or an annotation
    // The bit belongs to the table position, not the spelling, so "from" followed by "input"
    // counts as a duplicate `input`. A member given as null sets its bit as well.
    if (seen & (1u << index)) {
      r.fail(fmt::format("duplicate field `{}`", kStepMembers[kind][index]));
      return false;
    }
    seen |= 1u << index;
    JsonReader sub(members[m].value, span_limit);
    // finish() makes sure the value fills its whole span. The message uses the name as written in
    // the document, so "from" is reported as such, and errors from nested steps gain one such
    // prefix per level.
    if (!read_step_member(sub, kStepMembers[kind][index], out, step_level, members[m].value) || !sub.finish()) {
      r.fail(fmt::format("invalid `{}` in {} step: {}", members[m].name, kStepOps[kind], sub.error()));
      return false;
    }
  }
  // For an xor step the required mask is 0b10 (`key`). If only `input` was read, `seen` is 0b1 and
  // `missing` is 0b10, so the loop reports `key`. With several missing, the first in table order
  // is reported.
  const std::uint32_t missing = kRequiredMembers[kind] & ~seen;
  if (missing != 0) {
    for (std::size_t i = 0; i < kStepMembers[kind].size(); ++i) {
      if (missing & (1u << i)) {
        r.fail(fmt::format("missing field `{}`", kStepMembers[kind][i]));
        return false;
      }
    }
  }
  return true;
}

// An array of steps; each step object stands at document level `step_level`.
bool read_step_list(JsonReader& r, std::string_view text, std::size_t step_level, std::vector<RecipeStep>& out) {
  // Steps read before a failure stay in `out`; callers pass the failure up.
  if (!r.begin_array()) return false;
  while (r.next_element()) {
    RecipeStep step;
    if (!read_step(r, text, step_level, step)) return false;
    out.push_back(std::move(step));
  }
  return r.ok();
}

// ---------------------------------------------------------------------------------------------
// Records

bool read_defaults(JsonReader& r, RecipeDefaults& out) {
  static constexpr std::array<std::string_view, 2> kFields{"baseUrl", "headers"};
  if (!require_object(r, "struct RecipeDefaults")) return false;
  // The callback gets a position in kFields, so the two must change together. No require_fields
  // call follows, so both fields may be absent.
  return read_record(r, kFields, 0,
                     [&](std::size_t i) {
                       return i == 0 ? read_text_field(r, out.base_url) : read_optional_header_map(r, out.headers);
                     },
                     "struct RecipeDefaults")
      .has_value();
}

// Each field is optional here. An output with none of them parses and is turned down later by
// render_output.
bool read_output(JsonReader& r, OutputTemplate& out) {
  static constexpr std::array<std::string_view, 5> kFields{"url", "headers", "proxy", "template", "value"};
  if (!require_object(r, "struct OutputTemplate")) return false;
  return read_record(r, kFields, 0,
                     [&](std::size_t i) -> bool {
                       switch (i) {
                         case 0: return read_text_field(r, out.url);
                         case 1: return read_optional_header_map(r, out.headers);
                         case 2: {
                           if (r.peek() == Token::Null) return r.read_null();
                           // Kept as a JSON tree of any shape; render_json_value fills in the
                           // templates within its strings at output time.
                           out.proxy = r.read_value();
                           return out.proxy.has_value();
                         }
                         case 3: return read_text_field(r, out.template_);
                         default: return read_text_field(r, out.value);
                       }
                     },
                     "struct OutputTemplate")
      .has_value();
}

// A mode object stands at level 3 (root, "modes", mode), so its step objects at level 5.
bool read_mode(JsonReader& r, std::string_view text, RecipeMode& out) {
  static constexpr std::array<std::string_view, 3> kFields{"defaults", "steps", "output"};
  if (!require_object(r, "struct RecipeMode")) return false;
  return read_record(r, kFields, 0,
                     [&](std::size_t i) -> bool {
                       switch (i) {
                         case 0: return read_defaults(r, out.defaults);
                         case 1: return read_step_list(r, text, 5, out.steps);
                         default: return read_output(r, out.output);
                       }
                     },
                     "struct RecipeMode")
      .has_value();
}

bool read_modes(JsonReader& r, std::string_view text, std::map<std::string, RecipeMode, std::less<>>& out) {
  if (!r.begin_object()) return false;
  std::string key;
  while (r.next_member(key)) {
    RecipeMode mode;
    if (!read_mode(r, text, mode)) return false;
    // A repeated mode name replaces the earlier mode as a whole. Nothing is merged, since each
    // mode is read into a fresh object.
    out.insert_or_assign(key, std::move(mode));
  }
  return r.ok();
}

// Names must match exactly, including case, and `out` is left alone when none does.
bool read_kind(JsonReader& r, RecipeKind& out) {
  auto s = r.read_string();
  if (!s) return false;
  if (*s == "video") out = RecipeKind::Video;
  else if (*s == "html") out = RecipeKind::Html;
  else if (*s == "board") out = RecipeKind::Board;
  else {
    r.fail(fmt::format("unknown variant `{}`, expected one of `video`, `html`, `board`", *s));
    return false;
  }
  return true;
}

}  // namespace

std::string_view step_op(const RecipeStep& step) noexcept { return kStepOps[step.kind.index()]; }

// Parses a whole document into a spec, or returns the reader's message. The spec is handed out
// only after the required fields and the end of input have been checked, so a partly filled one
// does not escape.
std::expected<RecipeSpec, std::string> parse_recipe_spec(std::string_view bytes) {
  static constexpr std::array<std::string_view, 8> kFields{"schemaVersion", "id",    "kind",   "defaults",
                                                           "canResolvePattern", "steps", "output", "modes"};
  // Bit i stands for kFields[i], and the switch below uses the same positions, so reordering the
  // names means changing all three.
  constexpr std::uint64_t kRequired = 0b1000111;  // schemaVersion, id, kind, output
  JsonReader r(bytes);
  RecipeSpec spec;
  if (!require_object(r, "struct RecipeSpec")) return std::unexpected(r.error());
  auto present = read_record(
      r, kFields, 0,
      [&](std::size_t i) -> bool {
        switch (i) {
          case 0: {
            // The bound of 255 keeps the narrowing cast below from losing bits.
            auto v = r.read_unsigned(255, "u8");
            if (v) spec.schema_version = static_cast<std::uint8_t>(*v);
            return v.has_value();
          }
          case 1: return read_required_text(r, spec.id);
          case 2: return read_kind(r, spec.kind);
          case 3: return read_defaults(r, spec.defaults);
          case 4: return read_text_field(r, spec.can_resolve_pattern);
          // The root object is level 1 and its "steps" array level 2, so the step objects stand at
          // level 3.
          case 5: return read_step_list(r, bytes, 3, spec.steps);
          case 6: return read_output(r, spec.output);
          default: return read_modes(r, bytes, spec.modes);
        }
      },
      "struct RecipeSpec");
  if (!present || !require_fields(r, kFields, *present, kRequired) || !r.finish()) {
    // Covers a failure that left no message in the reader, so the caller gets a non-empty text.
    return std::unexpected(r.error().empty() ? std::string("invalid recipe") : r.error());
  }
  return spec;
}

}  // namespace tavro::recipe
