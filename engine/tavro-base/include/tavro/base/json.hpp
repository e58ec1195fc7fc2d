#pragma once
// JSON reading policies and the writer every engine component shares.
//
// `Json` keeps object members in a std::map, so writing it always yields keys in ascending byte
// order (std::char_traits<char> compares as unsigned char).
//
// Two reading policies:
//  - parse_json: requests. Any JSON value, containers nested at most 127 levels deep (the root is
//    level 1), a member given twice keeps its last value, only space, tab, CR and LF around it.
//  - JsonReader + read_record: strict records (manifests, recipes). A pull reader over the bytes:
//    the record decoder asks for exactly the members it knows, skips unknown ones (their nesting
//    is not counted against the limit), fails on a known member given twice, and tells integers
//    from floats.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tavro::base {

using Json = nlohmann::json;

inline constexpr std::size_t kJsonMaxDepth = 127;

std::expected<Json, std::string> parse_json(std::string_view text, std::size_t max_depth = kJsonMaxDepth);

// Compact JSON: keys in ascending byte order, non-ASCII written as UTF-8, control characters
// escaped. Ill-formed UTF-8 inside strings is written as U+FFFD instead of failing.
std::string write_json(const Json& value);

struct JsonNumber {
  enum class Kind { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;  // Kind::Unsigned
  std::int64_t i = 0;   // Kind::Negative
  double f = 0;         // Kind::Float (also integers too large for 64 bits)
};

class JsonReader {
 public:
  enum class Token { Null, False, True, Number, String, Array, Object, End, Invalid };

  explicit JsonReader(std::string_view text, std::size_t max_depth = kJsonMaxDepth) noexcept
      : m_text(text), m_max_depth(max_depth) {}

  // The kind of the next value, after white space. End at the end of the text; Invalid (and a
  // failure) on any byte that cannot start a value.
  Token peek();

  bool ok() const noexcept { return m_error.empty(); }
  const std::string& error() const noexcept { return m_error; }
  // Records a failure at the current position ("{message} at line L column C"); the first wins.
  void fail(std::string_view message);
  // Failure for a value of the wrong type: "invalid type: {found}, expected {expected}".
  void fail_type(std::string_view expected);

  bool read_null();
  std::optional<bool> read_bool();
  std::optional<std::string> read_string();
  std::optional<JsonNumber> read_number();
  // An integer written without sign, fraction or exponent, at most `max`;
  // `what` names the expected width in messages ("u8", "u32", "u64").
  std::optional<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view what);

  // Containers. begin_* counts one nesting level (failing past the limit); next_* returns false
  // at the closing bracket, which it consumes, or on a failure.
  bool begin_object();
  bool next_member(std::string& key);
  bool begin_array();
  bool next_element();

  // Skips one well-formed value of any depth without counting its nesting.
  bool skip_value();
  // Reads one value into a DOM, its nesting counted from the current depth; a member given twice
  // keeps its last value.
  std::optional<Json> read_value();
  // Succeeds when only white space remains.
  bool finish();

  std::size_t offset() const noexcept { return m_pos; }

 private:
  bool skip_ws() noexcept;
  bool expect(char c);
  bool open_container(Token kind, std::string_view expected);
  // 1: an item follows, 0: the container closed, -1: failure.
  int next_item(char close, std::string_view eof_message, std::string_view separator_message);
  bool read_member_key(std::string& key);
  bool parse_string_into(std::string& out);
  bool scan_number(std::string_view& token);
  std::optional<Json> read_value_at_depth();
  std::string_view describe_next();

  std::string_view m_text;
  std::size_t m_pos = 0;
  std::size_t m_depth = 0;
  std::size_t m_max_depth;
  std::string m_error;
  // Container state for next_member / next_element: whether the first item was read.
  std::string m_first;  // one char per open container: 'f' first item pending, 'n' not first
};

// Reads one record: an object whose members are matched by name (in any order; unknown members are
// skipped), or a positional array of the record's fields in declaration order with at least
// `min_positional` and at most fields.size() elements. For each field present, read_field(index)
// consumes its value (calling reader.fail on error and returning false). A field given twice fails
// with "duplicate field `{name}`". Returns the set of fields present (bit i for fields[i]).
std::optional<std::uint64_t> read_record(JsonReader& reader, std::span<const std::string_view> fields,
                                         std::size_t min_positional,
                                         const std::function<bool(std::size_t)>& read_field,
                                         std::string_view record_name = "record");

// Fails with "missing field `{name}`" for the first field in `required` (a bit set) not in `present`.
bool require_fields(JsonReader& reader, std::span<const std::string_view> fields, std::uint64_t present,
                    std::uint64_t required);

}  // namespace tavro::base
