/*
 * Reads JSON with a hand-written pull reader and writes it through nlohmann's dump. A cursor moves
 * over the text: peek skips white space and classifies the next value by its first byte, and the
 * read_* methods then consume it. The first failure is stored with its position and makes later
 * peeks return Invalid, so callers can unwind with plain false or nullopt. Containers are opened
 * by begin_* and walked by next_*, which share a stack of per-container flags. parse_json builds a
 * whole DOM on top of this, while read_record hands each known field to a callback.
 */
#include "tavro/base/json.hpp"

#include <charconv>
#include <cstring>
#include <fmt/format.h>

#include "tavro/base/text.hpp"

namespace tavro::base {

namespace {

bool is_json_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// The position is taken from m_pos at the time of the call, which is why callers move the cursor
// to the offending byte first. Lines and columns count from 1 and columns count bytes: m_pos = 3
// in "[1,x" gives column 4.
void JsonReader::fail(std::string_view message) {
  if (!m_error.empty()) return;
  std::size_t line = 1, column = 1;
  const std::size_t end = std::min(m_pos, m_text.size());
  for (std::size_t i = 0; i < end; ++i) {
    if (m_text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  m_error = fmt::format("{} at line {} column {}", message, line, column);
}

bool JsonReader::skip_ws() noexcept {
  while (m_pos < m_text.size() && is_json_ws(m_text[m_pos])) ++m_pos;
  return m_pos < m_text.size();
}

// Looks at one byte only, so Token::Null means "starts with n"; the read_* methods check the full
// word. White space is consumed, the value is not, so repeated calls give the same answer.
JsonReader::Token JsonReader::peek() {
  if (!ok()) return Token::Invalid;
  if (!skip_ws()) return Token::End;
  switch (m_text[m_pos]) {
    case 'n': return Token::Null;
    case 't': return Token::True;
    case 'f': return Token::False;
    case '"': return Token::String;
    case '[': return Token::Array;
    case '{': return Token::Object;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return Token::Number;
    default:
      fail("expected value");
      return Token::Invalid;
  }
}

std::string_view JsonReader::describe_next() {
  switch (peek()) {
    case Token::Null: return "null";
    case Token::True: case Token::False: return "boolean";
    case Token::Number: {
      std::size_t p = m_pos;
      if (p < m_text.size() && m_text[p] == '-') ++p;
      while (p < m_text.size() && m_text[p] >= '0' && m_text[p] <= '9') ++p;
      if (p < m_text.size() && (m_text[p] == '.' || m_text[p] == 'e' || m_text[p] == 'E')) return "floating point";
      return m_text[m_pos] == '-' ? "integer" : "integer";
    }
    case Token::String: return "string";
    case Token::Array: return "sequence";
    case Token::Object: return "map";
    default: return "end of input";
  }
}

void JsonReader::fail_type(std::string_view expected) {
  if (!ok()) return;
  // If the next byte cannot start a value, peek inside describe_next records "expected value", and
  // the type message below is then dropped because the first failure wins.
  const std::string found(describe_next());
  fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

bool JsonReader::expect(char c) {
  if (!ok()) return false;
  if (m_pos < m_text.size() && m_text[m_pos] == c) {
    ++m_pos;
    return true;
  }
  if (m_pos >= m_text.size()) {
    fail("EOF while parsing a value");
  } else {
    fail(fmt::format("expected `{}`", c));
  }
  return false;
}

bool JsonReader::read_null() {
  if (peek() != Token::Null) {
    fail_type("null");
    return false;
  }
  // substr shortens itself at the end of the text, so a cut-off "nul" compares unequal without
  // reading past the end. What follows the word is left to the next call: in "nullx" the x is met
  // there.
  if (m_text.substr(m_pos, 4) != "null") {
    fail("expected ident");
    return false;
  }
  m_pos += 4;
  return true;
}

std::optional<bool> JsonReader::read_bool() {
  const Token t = peek();
  if (t == Token::True && m_text.substr(m_pos, 4) == "true") {
    m_pos += 4;
    return true;
  }
  if (t == Token::False && m_text.substr(m_pos, 5) == "false") {
    m_pos += 5;
    return false;
  }
  if (t == Token::True || t == Token::False) {
    fail("expected ident");
  } else {
    fail_type("a boolean");
  }
  return std::nullopt;
}

// Appends to out without clearing it, and leaves a partial string there on failure. On success the
// cursor stands after the closing quote.
bool JsonReader::parse_string_into(std::string& out) {
  // Caller has checked the opening quote.
  ++m_pos;
  const std::size_t n = m_text.size();
  while (true) {
    // Copy a run of plain bytes at once.
    std::size_t run = m_pos;
    while (run < n) {
      const auto c = static_cast<unsigned char>(m_text[run]);
      // The run stops at anything that needs a decision: the end quote, an escape, a forbidden
      // control character or the start of a multi-byte sequence.
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(m_text.substr(m_pos, run - m_pos));
    m_pos = run;
    if (m_pos >= n) {
      fail("EOF while parsing a string");
      return false;
    }
    const auto c = static_cast<unsigned char>(m_text[m_pos]);
    if (c == '"') {
      ++m_pos;
      return true;
    }
    if (c < 0x20) {
      fail("control character (\\u0000-\\u001F) found while parsing a string");
      return false;
    }
    if (c >= 0x80) {
      char32_t cp;
      // Multi-byte sequences are validated one code point at a time and then copied unchanged, so
      // the result cannot contain ill-formed UTF-8 from the input.
      const std::size_t len = decode_utf8(m_text, m_pos, cp);
      if (len == 0) {
        fail("invalid unicode code point");
        return false;
      }
      out.append(m_text.substr(m_pos, len));
      m_pos += len;
      continue;
    }
    // Escape sequence.
    if (m_pos + 1 >= n) {
      m_pos = n;
      fail("EOF while parsing a string");
      return false;
    }
    const char e = m_text[m_pos + 1];
    // Steps past the backslash and the letter, so read_hex4 starts at the first hex digit.
    m_pos += 2;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        auto read_hex4 = [&](char32_t& v) -> bool {
          if (m_pos + 4 > n) {
            m_pos = n;
            fail("EOF while parsing a string");
            return false;
          }
          v = 0;
          for (int i = 0; i < 4; ++i) {
            const int d = [](char ch) {
              if (ch >= '0' && ch <= '9') return ch - '0';
              if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
              if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
              return -1;
            }(m_text[m_pos + i]);
            if (d < 0) {
              // Puts the cursor on the bad digit so that the error column points at it.
              m_pos += i;
              fail("invalid escape");
              return false;
            }
            v = v << 4 | char32_t(d);
          }
          m_pos += 4;
          return true;
        };
        char32_t v;
        if (!read_hex4(v)) return false;
        // A low surrogate is valid only as the second half of a pair, which the branch below
        // consumes itself.
        if (v >= 0xDC00 && v <= 0xDFFF) {
          fail("lone leading surrogate in hex escape");
          return false;
        }
        if (v >= 0xD800 && v <= 0xDBFF) {
          if (m_pos + 2 > n || m_text[m_pos] != '\\' || m_text[m_pos + 1] != 'u') {
            fail("unexpected end of hex escape");
            return false;
          }
          m_pos += 2;
          char32_t lo;
          if (!read_hex4(lo)) return false;
          if (lo < 0xDC00 || lo > 0xDFFF) {
            fail("lone leading surrogate in hex escape");
            return false;
          }
          v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
        }
        append_utf8(out, v);
        break;
      }
      default:
        // Steps back onto the letter after the backslash, which is what the error should point at.
        m_pos -= 1;
        fail("invalid escape");
        return false;
    }
  }
}

std::optional<std::string> JsonReader::read_string() {
  if (peek() != Token::String) {
    fail_type("a string");
    return std::nullopt;
  }
  std::string out;
  if (!parse_string_into(out)) return std::nullopt;
  return out;
}

// Checks the JSON number grammar without computing a value. The cursor moves past the token on
// success and onto the offending byte on failure.
bool JsonReader::scan_number(std::string_view& token) {
  const std::size_t start = m_pos, n = m_text.size();
  std::size_t p = m_pos;
  auto digit = [&](std::size_t i) { return i < n && m_text[i] >= '0' && m_text[i] <= '9'; };
  if (p < n && m_text[p] == '-') ++p;
  if (!digit(p)) {
    m_pos = p;
    fail("invalid number");
    return false;
  }
  // A leading zero ends the integer part. "012" therefore yields the token "0", and the caller
  // trips over the remaining "12" when it looks for a separator or the end.
  if (m_text[p] == '0') {
    ++p;
  } else {
    while (digit(p)) ++p;
  }
  if (p < n && m_text[p] == '.') {
    ++p;
    if (!digit(p)) {
      m_pos = p;
      fail("invalid number");
      return false;
    }
    while (digit(p)) ++p;
  }
  if (p < n && (m_text[p] == 'e' || m_text[p] == 'E')) {
    ++p;
    if (p < n && (m_text[p] == '+' || m_text[p] == '-')) ++p;
    if (!digit(p)) {
      m_pos = p;
      fail("invalid number");
      return false;
    }
    while (digit(p)) ++p;
  }
  token = m_text.substr(start, p - start);
  m_pos = p;
  return true;
}

namespace {

// Whether the magnitude of a well-formed JSON number token is at least 1: its first significant
// digit stands at a decimal position of 0 or above once the exponent is applied. Used only to tell
// overflow from underflow, so an exponent far beyond any double saturates.
bool at_least_one(std::string_view token) {
  std::size_t p = token[0] == '-' ? 1 : 0;
  const std::size_t int_begin = p;
  while (p < token.size() && token[p] >= '0' && token[p] <= '9') ++p;
  const std::string_view int_part = token.substr(int_begin, p - int_begin);
  std::int64_t position;  // decimal position of the first significant digit
  const std::size_t first = int_part.find_first_not_of('0');
  if (first != std::string_view::npos) {
    // Counts from the units digit as 0, so "123" gives 2.
    position = static_cast<std::int64_t>(int_part.size() - first) - 1;
  } else {
    // The first decimal after the point is position -1, and each zero before a significant digit
    // lowers it by one. "0.05e2" gives -2, and the exponent 2 brings it to 0, so the value 5
    // counts as at least 1.
    position = -1;
    if (p < token.size() && token[p] == '.') ++p;
    while (p < token.size() && token[p] == '0') {
      ++p;
      --position;
    }
    if (p == token.size() || token[p] < '1' || token[p] > '9') return false;  // the value is zero
  }
  const std::size_t e = token.find_first_of("eE");
  std::int64_t exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t q = e + 1;
    const bool negative = token[q] == '-';
    if (token[q] == '-' || token[q] == '+') ++q;
    // The cap keeps the accumulation from overflowing on an exponent with very many digits.
    for (; q < token.size(); ++q) exponent = std::min<std::int64_t>(exponent * 10 + (token[q] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return position + exponent >= 0;
}

}  // namespace

std::optional<JsonNumber> JsonReader::read_number() {
  if (peek() != Token::Number) {
    fail_type("a number");
    return std::nullopt;
  }
  std::string_view token;
  if (!scan_number(token)) return std::nullopt;
  JsonNumber num;
  const bool is_float = token.find_first_of(".eE") != std::string_view::npos;
  // Integers that do not fit their 64-bit type leave this block without returning and are read as
  // a double below, so 18446744073709551616 comes back as Kind::Float.
  if (!is_float) {
    if (token[0] == '-') {
      std::int64_t v;
      auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
      if (ec == std::errc() && ptr == token.data() + token.size()) {
        num.kind = JsonNumber::Kind::Negative;
        num.i = v;
        if (v == 0) {  // "-0" reads as the integer zero
          num.kind = JsonNumber::Kind::Unsigned;
          num.u = 0;
        }
        return num;
      }
    } else {
      std::uint64_t v;
      auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
      if (ec == std::errc() && ptr == token.data() + token.size()) {
        num.kind = JsonNumber::Kind::Unsigned;
        num.u = v;
        return num;
      }
    }
  }
  double d;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), d);
  // from_chars uses this one code for both overflow and underflow and leaves d unset, so the token
  // itself has to tell them apart and d must be assigned before use.
  if (ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is not a finite number, whether it was written with an
    // exponent ("1e400") or with all its digits.
    if (at_least_one(token)) {
      fail("number out of range");
      return std::nullopt;
    }
    // Keeps the sign, so "-1e-400" reads as -0.0.
    d = token[0] == '-' ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != token.data() + token.size()) {
    fail("invalid number");
    return std::nullopt;
  }
  num.kind = JsonNumber::Kind::Float;
  num.f = d;
  return num;
}

std::optional<std::uint64_t> JsonReader::read_unsigned(std::uint64_t max, std::string_view what) {
  if (peek() != Token::Number) {
    fail_type(what);
    return std::nullopt;
  }
  // Taken after peek has skipped white space, so it marks the number itself. The failures below
  // rewind to it; otherwise they would point behind the number, which read_number has already
  // consumed.
  const std::size_t at = m_pos;
  // Written without sign: "-0" is the integer zero elsewhere, but not an unsigned value.
  const bool minus = m_text[m_pos] == '-';
  auto num = read_number();
  if (!num) return std::nullopt;
  switch (num->kind) {
    case JsonNumber::Kind::Unsigned:
      // read_number turns "-0" into Kind::Unsigned with value 0, so the sign remembered above is
      // the one trace left of it.
      if (minus) {
        m_pos = at;
        fail(fmt::format("invalid value: integer `-0`, expected {}", what));
        return std::nullopt;
      }
      if (num->u <= max) return num->u;
      m_pos = at;
      fail(fmt::format("invalid value: integer `{}`, expected {}", num->u, what));
      return std::nullopt;
    case JsonNumber::Kind::Negative:
      m_pos = at;
      fail(fmt::format("invalid value: integer `{}`, expected {}", num->i, what));
      return std::nullopt;
    // Covers "1.0" and "1e3", and also integers above 64 bits, which read_number delivers as
    // floats. Those fail as a wrong type, not as a value over max.
    case JsonNumber::Kind::Float:
      m_pos = at;
      fail(fmt::format("invalid type: floating point `{}`, expected {}", num->f, what));
      return std::nullopt;
  }
  return std::nullopt;
}

bool JsonReader::open_container(Token kind, std::string_view expected) {
  if (peek() != kind) {
    fail_type(expected);
    return false;
  }
  // Checked before the bracket is consumed. With a limit of 127 the 127th open container is
  // accepted and the 128th fails.
  if (m_depth + 1 > m_max_depth) {
    fail("recursion limit exceeded");
    return false;
  }
  ++m_pos;
  // m_depth and m_first grow together here and shrink together in next_item; both must stay in
  // step with the open brackets.
  ++m_depth;
  m_first.push_back('f');
  return true;
}

// Works out what stands between items. On "[1,2]" the first call finds flag 'f' and expects no
// comma, the second consumes the comma, and the third meets the bracket and returns 0. The caller
// must consume the item between two calls. The flags do not record the kind of container, so
// begin_object has to be paired with next_member and begin_array with next_element.
int JsonReader::next_item(char close, std::string_view eof_message, std::string_view separator_message) {
  if (!ok() || m_first.empty()) return -1;
  if (!skip_ws()) {
    fail(eof_message);
    return -1;
  }
  if (m_text[m_pos] == close) {
    ++m_pos;
    --m_depth;
    m_first.pop_back();
    return 0;
  }
  if (m_first.back() == 'n') {
    if (m_text[m_pos] != ',') {
      fail(separator_message);
      return -1;
    }
    ++m_pos;
    if (!skip_ws()) {
      fail(eof_message);
      return -1;
    }
    // The closing bracket was tested before the comma, so meeting it here means a comma with
    // nothing after it.
    if (m_text[m_pos] == close) {
      fail("trailing comma");
      return -1;
    }
  }
  m_first.back() = 'n';
  return 1;
}

// Expects the cursor on a byte inside the text with white space already skipped, and leaves it
// just after the colon.
bool JsonReader::read_member_key(std::string& key) {
  if (m_text[m_pos] != '"') {
    fail("key must be a string");
    return false;
  }
  key.clear();
  if (!parse_string_into(key)) return false;
  if (!skip_ws()) {
    fail("EOF while parsing an object");
    return false;
  }
  if (m_text[m_pos] != ':') {
    fail("expected `:`");
    return false;
  }
  ++m_pos;
  return true;
}

bool JsonReader::begin_object() { return open_container(Token::Object, "a map"); }

// False means either closed or failed, so a loop over members must check ok() afterwards. The same
// holds for next_element.
bool JsonReader::next_member(std::string& key) {
  if (next_item('}', "EOF while parsing an object", "expected `,` or `}`") != 1) return false;
  if (!read_member_key(key)) return false;
  if (!skip_ws()) {
    fail("EOF while parsing a value");
    return false;
  }
  return true;
}

bool JsonReader::begin_array() { return open_container(Token::Array, "a sequence"); }

bool JsonReader::next_element() {
  return next_item(']', "EOF while parsing a list", "expected `,` or `]`") == 1;
}

bool JsonReader::skip_value() {
  // Iterative: a stack of container kinds, so hostile nesting costs memory, not native stack.
  std::string stack;
  std::string key;  // member names are read and dropped
  bool expecting_value = true;
  while (ok()) {
    if (expecting_value) {
      switch (peek()) {
        case Token::Null:
          if (!read_null()) return false;
          break;
        case Token::True:
        case Token::False:
          if (!read_bool()) return false;
          break;
        case Token::Number: {
          std::string_view token;
          // Only the grammar is checked, so a skipped "1e400" is no failure although read_number
          // would refuse it.
          if (!scan_number(token)) return false;
          break;
        }
        case Token::String: {
          std::string ignored;
          if (!parse_string_into(ignored)) return false;
          break;
        }
        case Token::Array:
          ++m_pos;
          // An empty container is a finished value and breaks out to the separator check. A
          // non-empty one continues with expecting_value still true, so its first element is read
          // next.
          if (skip_ws() && m_text[m_pos] == ']') {
            ++m_pos;
            break;
          }
          stack.push_back(']');
          continue;
        case Token::Object:
          ++m_pos;
          if (skip_ws() && m_text[m_pos] == '}') {
            ++m_pos;
            break;
          }
          stack.push_back('}');
          if (!skip_ws()) {
            fail("EOF while parsing an object");
            return false;
          }
          if (!read_member_key(key)) return false;
          continue;
        case Token::End:
          fail("EOF while parsing a value");
          return false;
        default:
          return false;
      }
      expecting_value = false;
    }
    if (stack.empty()) return true;
    // After a value inside a container: "," or the closing bracket.
    if (!skip_ws()) {
      fail(stack.back() == ']' ? "EOF while parsing a list" : "EOF while parsing an object");
      return false;
    }
    const char c = m_text[m_pos];
    if (c == stack.back()) {
      ++m_pos;
      stack.pop_back();
      // A closed container is itself a finished value: expecting_value stays false, so the next
      // round looks for the separator of the enclosing level.
      continue;
    }
    if (c != ',') {
      fail(stack.back() == ']' ? "expected `,` or `]`" : "expected `,` or `}`");
      return false;
    }
    ++m_pos;
    if (stack.back() == '}') {
      if (!skip_ws()) {
        fail("EOF while parsing an object");
        return false;
      }
      if (m_text[m_pos] == '}') {
        fail("trailing comma");
        return false;
      }
      if (!read_member_key(key)) return false;
    } else if (skip_ws() && m_text[m_pos] == ']') {
      fail("trailing comma");
      return false;
    }
    expecting_value = true;
  }
  return false;
}

// Recurses once per nesting level. The depth check in open_container bounds the native stack this
// can use.
std::optional<Json> JsonReader::read_value_at_depth() {
  switch (peek()) {
    case Token::Null:
      if (!read_null()) return std::nullopt;
      return Json(nullptr);
    case Token::True:
    case Token::False: {
      auto b = read_bool();
      if (!b) return std::nullopt;
      return Json(*b);
    }
    case Token::Number: {
      auto num = read_number();
      if (!num) return std::nullopt;
      switch (num->kind) {
        case JsonNumber::Kind::Unsigned: return Json(num->u);
        case JsonNumber::Kind::Negative: return Json(num->i);
        case JsonNumber::Kind::Float: return Json(num->f);
      }
      return std::nullopt;
    }
    case Token::String: {
      Json s = Json::string_t();
      // Parses straight into the string owned by the DOM value, without an intermediate copy.
      if (!parse_string_into(s.get_ref<Json::string_t&>())) return std::nullopt;
      return s;
    }
    case Token::Array: {
      if (!begin_array()) return std::nullopt;
      Json arr = Json::array();
      while (next_element()) {
        auto v = read_value_at_depth();
        if (!v) return std::nullopt;
        arr.get_ref<Json::array_t&>().push_back(std::move(*v));
      }
      // Without this check, a list cut off as in "[1,2" would be returned as if it were complete.
      if (!ok()) return std::nullopt;
      return arr;
    }
    case Token::Object: {
      if (!begin_object()) return std::nullopt;
      Json obj = Json::object();
      std::string key;
      while (next_member(key)) {
        auto v = read_value_at_depth();
        if (!v) return std::nullopt;
        // insert_or_assign is what makes the last of several equal keys win; a plain insert would
        // keep the first.
        obj.get_ref<Json::object_t&>().insert_or_assign(key, std::move(*v));
      }
      if (!ok()) return std::nullopt;
      return obj;
    }
    case Token::End:
      fail("EOF while parsing a value");
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<Json> JsonReader::read_value() { return read_value_at_depth(); }

bool JsonReader::finish() {
  if (!ok()) return false;
  if (skip_ws()) {
    fail("trailing characters");
    return false;
  }
  return true;
}

// read_value stops right after the first value, so finish is needed to refuse "1 2", which fails
// with "trailing characters" at column 3.
std::expected<Json, std::string> parse_json(std::string_view text, std::size_t max_depth) {
  JsonReader reader(text, max_depth);
  auto value = reader.read_value();
  if (!value || !reader.finish()) return std::unexpected(reader.error());
  return std::move(*value);
}

// The arguments ask for no indentation, for non-ASCII left unescaped, and for replacement of
// ill-formed UTF-8, where dump would throw by default.
std::string write_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<std::uint64_t> read_record(JsonReader& reader, std::span<const std::string_view> fields,
                                         std::size_t min_positional,
                                         const std::function<bool(std::size_t)>& read_field,
                                         std::string_view record_name) {
  // One bit per field, so fields may hold at most 64 names; a larger index would shift past the
  // width of the type.
  std::uint64_t present = 0;
  const JsonReader::Token t = reader.peek();
  if (t == JsonReader::Token::Array) {
    if (!reader.begin_array()) return std::nullopt;
    std::size_t index = 0;
    while (reader.next_element()) {
      // The surplus element is detected before it is read, so the message gives the length reached
      // so far, not that of the whole array.
      if (index >= fields.size()) {
        reader.fail(fmt::format("invalid length {}, expected {} with {} elements", index + 1, record_name,
                                fields.size()));
        return std::nullopt;
      }
      if (!read_field(index)) {
        // Fallback text for a callback that returned false without recording a failure of its own.
        if (reader.ok()) reader.fail(fmt::format("invalid value for `{}`", fields[index]));
        return std::nullopt;
      }
      present |= std::uint64_t{1} << index;
      ++index;
    }
    if (!reader.ok()) return std::nullopt;
    // Trailing fields may be left out of the positional form. With four fields and min_positional
    // 2, an array of two elements returns 0b11.
    if (index < min_positional) {
      reader.fail(fmt::format("invalid length {}, expected {} with {} elements", index, record_name, min_positional));
      return std::nullopt;
    }
    return present;
  }
  if (t != JsonReader::Token::Object) {
    reader.fail_type(fmt::format("{}", record_name));
    return std::nullopt;
  }
  if (!reader.begin_object()) return std::nullopt;
  std::string key;
  while (reader.next_member(key)) {
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == key) {
        index = i;
        break;
      }
    }
    if (index == fields.size()) {
      // The value must be consumed even when unwanted, or next_member would find it where it
      // expects a comma.
      if (!reader.skip_value()) return std::nullopt;
      continue;
    }
    // Tested before the callback runs, so a second occurrence cannot overwrite what the first one
    // stored. Unknown names are not tracked and may repeat.
    if (present & (std::uint64_t{1} << index)) {
      reader.fail(fmt::format("duplicate field `{}`", fields[index]));
      return std::nullopt;
    }
    present |= std::uint64_t{1} << index;
    if (!read_field(index)) {
      if (reader.ok()) reader.fail(fmt::format("invalid value for `{}`", fields[index]));
      return std::nullopt;
    }
  }
  // Tells a closed object from a broken one. Absent members are not an error here; the caller
  // passes the returned bits to require_fields for that.
  if (!reader.ok()) return std::nullopt;
  return present;
}

// Reports the lowest missing index, so the message follows the order of fields and not the order
// in the text. With required 0b101 and present 0b001, fields[2] is named. Called after
// read_record, the reported position lies behind the record's closing bracket.
bool require_fields(JsonReader& reader, std::span<const std::string_view> fields, std::uint64_t present,
                    std::uint64_t required) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if ((required & bit) && !(present & bit)) {
      reader.fail(fmt::format("missing field `{}`", fields[i]));
      return false;
    }
  }
  return true;
}

}  // namespace tavro::base
