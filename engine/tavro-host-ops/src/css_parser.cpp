/*
 * Compiles a selector string into the tables of a SelectorProgram with a recursive-descent parser
 * that makes one pass over the text. Control runs from a list to its complex selectors, their
 * compounds and the simple selectors in those; a pseudo-class such as :not goes back to the list
 * level, one nesting step deeper. The steps share the read position, the program being built and
 * one error slot. Lists and complex selectors are handed back as table indexes rather than
 * references, because the tables grow while outer levels are still open. The first failure ends
 * the parse, and its message is what the caller gets.
 */
#include <charconv>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "css_selector.hpp"
#include "tavro/base/text.hpp"

namespace tavro::hostops::detail {

namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Bytes from 0x80 up count as name characters, so UTF-8 names pass through byte by byte. The
// parameter is unsigned because a signed char would hold those bytes as negative numbers and fail
// the test.
bool is_name_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool is_name_char(unsigned char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-'; }

struct PseudoName {
  std::string_view name;
  Pseudo pseudo;
  bool functional;
};

// The functional flag is part of the key: ":not" without parentheses and ":root()" both find no
// entry and are refused. Several spellings share Pseudo::Is, so later steps handle a single case
// for them.
constexpr PseudoName kPseudos[] = {
    {"first-child", Pseudo::FirstChild, false},   {"last-child", Pseudo::LastChild, false},
    {"only-child", Pseudo::OnlyChild, false},     {"first-of-type", Pseudo::FirstOfType, false},
    {"last-of-type", Pseudo::LastOfType, false},  {"only-of-type", Pseudo::OnlyOfType, false},
    {"root", Pseudo::Root, false},                {"empty", Pseudo::Empty, false},
    {"nth-child", Pseudo::NthChild, true},        {"nth-last-child", Pseudo::NthLastChild, true},
    {"nth-of-type", Pseudo::NthOfType, true},     {"nth-last-of-type", Pseudo::NthLastOfType, true},
    {"not", Pseudo::Not, true},                   {"is", Pseudo::Is, true},
    {"where", Pseudo::Is, true},                  {"matches", Pseudo::Is, true},
    {"any", Pseudo::Is, true},                    {"has", Pseudo::Has, true},
};

class Parser {
 public:
  explicit Parser(std::string_view text) : m_text(text) {}

  // Call this once per Parser, since success moves the program out.
  std::expected<SelectorProgram, std::string> run() {
    auto list = parse_list(0);
    if (!list) return std::unexpected(std::move(m_error));
    // parse_list stops without error at a character it cannot use, so leftovers are caught here:
    // "a)" is reported at offset 1.
    if (m_pos != m_text.size()) return std::unexpected(unexpected_here());
    m_program.root_list = *list;
    return std::move(m_program);
  }

 private:
  bool at_end() const { return m_pos >= m_text.size(); }
  // Past the end this yields a NUL, which matches no delimiter, so callers can test for a
  // character without a bounds check. A NUL byte inside the text looks the same; at_end() tells
  // the two apart.
  char peek(std::size_t ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }

  // Keeps only the first message, so the innermost cause survives when outer levels fail too. The
  // false result lets a bool method fail and return in one statement.
  bool fail(std::string message) {
    if (m_error.empty()) m_error = std::move(message);
    return false;
  }
  std::string unexpected_here() const {
    if (at_end()) return "unexpected end of selector";
    return fmt::format("unexpected character '{}' at offset {}", m_text[m_pos], m_pos);
  }

  // White space and comments; returns whether anything was skipped.
  bool skip_ws() {
    const std::size_t start = m_pos;
    for (;;) {
      while (!at_end() && is_ws(peek())) ++m_pos;
      if (peek() == '/' && peek(1) == '*') {
        const std::size_t close = m_text.find("*/", m_pos + 2);
        // An unclosed comment swallows the rest of the text.
        m_pos = close == std::string_view::npos ? m_text.size() : close + 2;
        continue;
      }
      break;
    }
    return m_pos != start;
  }

  // An escape after the backslash at m_pos: up to six hex digits (plus one white space) or any
  // other character taken literally.
  bool read_escape(std::string& out) {
    ++m_pos;  // backslash
    if (at_end() || peek() == '\n' || peek() == '\r' || peek() == '\f') return fail("invalid escape in selector");
    if (is_hex(peek())) {
      std::uint32_t cp = 0;
      std::size_t digits = 0;
      while (digits < 6 && !at_end() && is_hex(peek())) {
        const char c = peek();
        // OR with 0x20 folds A-F onto a-f. Six digits give at most 0xFFFFFF, so cp cannot
        // overflow.
        cp = cp * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        ++m_pos;
        ++digits;
      }
      // This white space only ends the escape: "\41 b" drops it and reads as "Ab".
      if (!at_end() && is_ws(peek())) ++m_pos;
      // Zero, surrogates and values past the last code point become U+FFFD, so append_utf8 is
      // given a valid code point.
      if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
      tavro::base::append_utf8(out, static_cast<char32_t>(cp));
      return true;
    }
    // Copy one whole UTF-8 sequence (or a single byte when it is not well formed).
    char32_t cp = 0;
    std::size_t len = tavro::base::decode_utf8(m_text, m_pos, cp);
    if (len == 0) len = 1;
    out.append(m_text.substr(m_pos, len));
    m_pos += len;
    return true;
  }

  // A hyphen needs a name start, a second hyphen or an escape after it: "-x" and "--x" qualify,
  // "-5" does not.
  bool starts_ident() const {
    const unsigned char c = static_cast<unsigned char>(peek());
    if (is_name_start(c) || c == '\\') return true;
    if (c == '-') {
      const unsigned char n = static_cast<unsigned char>(peek(1));
      return is_name_start(n) || n == '-' || n == '\\';
    }
    return false;
  }

  // Ids pass false and may begin with a digit, so "#1a" parses while ".1a" fails. The result has
  // its escapes already resolved and is not empty on success.
  std::optional<std::string> read_name(bool require_ident_start) {
    if (require_ident_start && !starts_ident()) {
      fail(fmt::format("expected identifier at offset {}", m_pos));
      return std::nullopt;
    }
    std::string out;
    while (!at_end()) {
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '\\') {
        if (!read_escape(out)) return std::nullopt;
      } else if (is_name_char(c)) {
        out += static_cast<char>(c);
        ++m_pos;
      } else {
        break;
      }
    }
    if (out.empty()) {
      fail(fmt::format("expected name at offset {}", m_pos));
      return std::nullopt;
    }
    return out;
  }

  // Expects the opening quote at m_pos and, on success, leaves m_pos just after the closing one.
  std::optional<std::string> read_string() {
    const char quote = peek();
    ++m_pos;
    std::string out;
    for (;;) {
      if (at_end()) {
        fail("unterminated string in selector");
        return std::nullopt;
      }
      const char c = peek();
      if (c == quote) {
        ++m_pos;
        return out;
      }
      if (c == '\n' || c == '\r' || c == '\f') {
        fail("line break inside string in selector");
        return std::nullopt;
      }
      if (c == '\\') {
        if (peek(1) == '\n') {  // escaped line break: continuation, nothing added
          m_pos += 2;
          continue;
        }
        // A backslash as the last character is stepped over, so the next turn reports an
        // unterminated string instead of a bad escape.
        if (m_pos + 1 >= m_text.size()) {
          ++m_pos;
          continue;
        }
        if (!read_escape(out)) return std::nullopt;
        continue;
      }
      out += c;
      ++m_pos;
    }
  }

  // Depth 0 is the top level and kMaxSelectorNesting itself is still allowed; the bound limits the
  // recursion. For ":not(.a), b" the inner list is stored first, as list 0 holding complex 0, and
  // the outer one becomes list 1 holding complexes 1 and 2.
  std::optional<std::uint32_t> parse_list(std::size_t depth) {
    if (depth > kMaxSelectorNesting) {
      fail("selector nested too deeply");
      return std::nullopt;
    }
    std::vector<std::uint32_t> members;
    for (;;) {
      skip_ws();
      auto complex = parse_complex(depth);
      if (!complex) return std::nullopt;
      members.push_back(*complex);
      skip_ws();
      if (peek() != ',') break;
      // A comma demands another selector, so "a," fails in parse_complex on the next turn.
      ++m_pos;
    }
    m_program.lists.push_back(std::move(members));
    return static_cast<std::uint32_t>(m_program.lists.size() - 1);
  }

  bool starts_compound() const {
    const char c = peek();
    return c == '*' || c == '#' || c == '.' || c == '[' || c == ':' || starts_ident();
  }

  // The combinator read after one compound is stored on the next, and the leftmost gets None. In
  // "a > b c" the three compounds get None, Child and Descendant.
  std::optional<std::uint32_t> parse_complex(std::size_t depth) {
    ComplexSelector complex;
    Combinator combinator = Combinator::None;
    for (;;) {
      if (!starts_compound()) {
        fail(at_end() ? std::string("expected selector at end of input")
                      : fmt::format("expected selector at offset {}, found '{}'", m_pos, peek()));
        return std::nullopt;
      }
      Compound compound;
      compound.combinator = combinator;
      if (!parse_compound(compound, depth)) return std::nullopt;
      // Both totals run over the whole text, nested lists included, so selectors inside :is() or
      // :not() count towards the same limits.
      m_simples += compound.simples.size();
      complex.compounds.push_back(std::move(compound));
      m_compounds += 1;
      if (m_compounds > kMaxSelectorCompounds || m_simples > kMaxSelectorSimples) {
        fail("selector too complex");
        return std::nullopt;
      }
      // White space acts as a combinator only when no explicit one follows and another compound
      // starts. In "a > b" the result is Child, and in "a , b" the space means nothing and the
      // comma is left to parse_list.
      const bool spaced = skip_ws();
      const char c = peek();
      if (c == '>' || c == '+' || c == '~') {
        combinator = c == '>' ? Combinator::Child : c == '+' ? Combinator::Adjacent : Combinator::Sibling;
        ++m_pos;
        skip_ws();
        continue;
      }
      if (spaced && starts_compound()) {
        combinator = Combinator::Descendant;
        continue;
      }
      break;
    }
    // Bits are given out only once the selector is complete, so nested selectors get the lower
    // ones. In ":not(.a b) c" the inner selector takes bits 0 and 1 and the outer one starts at 2;
    // compound i owns bit first_bit + i.
    complex.first_bit = m_program.bit_count;
    m_program.bit_count += static_cast<std::uint32_t>(complex.compounds.size());
    m_program.complexes.push_back(std::move(complex));
    return static_cast<std::uint32_t>(m_program.complexes.size() - 1);
  }

  // Callers check starts_compound() first: on other input this succeeds without reading anything
  // and leaves the compound empty, which means "*". It stops without error at the first character
  // that cannot continue the compound, such as white space, a comma or a closing parenthesis.
  bool parse_compound(Compound& compound, std::size_t depth) {
    if (peek() == '*') {
      ++m_pos;
      if (peek() == '|') return fail("namespace prefixes are not supported");
    } else if (starts_ident()) {
      auto name = read_name(true);
      if (!name) return false;
      if (peek() == '|' && peek(1) != '=') return fail("namespace prefixes are not supported");
      SimpleSelector type;
      type.kind = SimpleSelector::Kind::Type;
      type.name = tavro::base::ascii_lowercase(*name);
      compound.simples.push_back(std::move(type));
    }
    for (;;) {
      const char c = peek();
      if (c == '#') {
        ++m_pos;
        auto name = read_name(false);
        if (!name) return false;
        SimpleSelector s;
        s.kind = SimpleSelector::Kind::Id;
        s.name = std::move(*name);
        compound.simples.push_back(std::move(s));
      } else if (c == '.') {
        ++m_pos;
        auto name = read_name(true);
        if (!name) return false;
        SimpleSelector s;
        s.kind = SimpleSelector::Kind::Class;
        s.name = std::move(*name);
        compound.simples.push_back(std::move(s));
      } else if (c == '[') {
        if (!parse_attribute(compound)) return false;
      } else if (c == ':') {
        if (!parse_pseudo(compound, depth)) return false;
      } else {
        return true;
      }
    }
  }

  bool parse_attribute(Compound& compound) {
    ++m_pos;  // [
    skip_ws();
    if (peek() == '*' || peek() == '|') return fail("namespace prefixes are not supported");
    auto name = read_name(true);
    if (!name) return false;
    // A bar followed by "=" is the dash-match operator, as in [lang|=en], and is left for the
    // operator step below.
    if (peek() == '|' && peek(1) != '=') return fail("namespace prefixes are not supported");
    SimpleSelector s;
    s.kind = SimpleSelector::Kind::Attribute;
    s.name = tavro::base::ascii_lowercase(*name);
    skip_ws();
    // With no operator, op keeps its default, AttrOp::Exists.
    if (peek() == ']') {
      ++m_pos;
      compound.simples.push_back(std::move(s));
      return true;
    }
    const char c = peek();
    if (c == '=') {
      s.op = AttrOp::Equals;
      ++m_pos;
    } else if ((c == '~' || c == '|' || c == '^' || c == '$' || c == '*') && peek(1) == '=') {
      s.op = c == '~' ? AttrOp::Includes
             : c == '|' ? AttrOp::DashMatch
             : c == '^' ? AttrOp::Prefix
             : c == '$' ? AttrOp::Suffix
                        : AttrOp::Substring;
      m_pos += 2;
    } else {
      return fail(at_end() ? std::string("unclosed attribute selector") : unexpected_here());
    }
    skip_ws();
    if (peek() == '"' || peek() == '\'') {
      auto value = read_string();
      if (!value) return false;
      s.value = std::move(*value);
    } else {
      // An unquoted value must be an identifier: [a=x1] parses, [a=1] does not.
      auto value = read_name(true);
      if (!value) return false;
      s.value = std::move(*value);
    }
    skip_ws();
    if (peek() == 'i' || peek() == 'I' || peek() == 's' || peek() == 'S') {
      // The s flag gives the same result as no flag. One letter is read, so a second one fails at
      // the bracket test below.
      s.ignore_case = (peek() | 0x20) == 'i';
      ++m_pos;
      skip_ws();
    }
    if (peek() != ']') return fail(at_end() ? std::string("unclosed attribute selector") : unexpected_here());
    ++m_pos;
    compound.simples.push_back(std::move(s));
    return true;
  }

  bool parse_pseudo(Compound& compound, std::size_t depth) {
    ++m_pos;  // :
    if (peek() == ':') {
      ++m_pos;
      // If no name follows, read_name has already recorded its error and the message below is
      // dropped: "::1" reports an expected identifier at offset 2.
      const std::string name = read_name(true).value_or("");
      return fail(fmt::format("pseudo-elements are not supported: ::{}", name));
    }
    auto raw = read_name(true);
    if (!raw) return false;
    const std::string name = tavro::base::ascii_lowercase(*raw);
    const bool functional = peek() == '(';
    const PseudoName* found = nullptr;
    for (const auto& entry : kPseudos) {
      if (entry.name == name && entry.functional == functional) found = &entry;
    }
    if (!found) {
      return fail(functional ? fmt::format("unsupported pseudo-class :{}()", name)
                             : fmt::format("unsupported pseudo-class :{}", name));
    }
    SimpleSelector s;
    s.kind = SimpleSelector::Kind::Pseudo;
    s.pseudo = found->pseudo;
    // The first and last forms become an+b with a = 0 and b = 1, which selects position 1 alone,
    // so they share the nth representation. Plain names set their count flags here; functional
    // names set theirs after parse_nth.
    switch (s.pseudo) {
      case Pseudo::FirstChild: s.pseudo = Pseudo::NthChild, s.a = 0, s.b = 1; break;
      case Pseudo::LastChild:
        s.pseudo = Pseudo::NthLastChild, s.a = 0, s.b = 1;
        m_program.needs_sibling_counts = true;
        break;
      case Pseudo::FirstOfType:
        s.pseudo = Pseudo::NthOfType, s.a = 0, s.b = 1;
        m_program.needs_type_counts = true;
        break;
      case Pseudo::LastOfType:
      case Pseudo::OnlyOfType:
        m_program.needs_type_counts = true;
        // OnlyOfType shares the flag but keeps its own kind, since one count from one end cannot
        // express it.
        if (s.pseudo == Pseudo::LastOfType) s.pseudo = Pseudo::NthLastOfType, s.a = 0, s.b = 1;
        break;
      case Pseudo::OnlyChild: m_program.needs_sibling_counts = true; break;
      default: break;
    }
    if (functional) {
      ++m_pos;  // (
      skip_ws();
      if (s.pseudo == Pseudo::Has) {
        // The flag is parser state rather than an argument, so it also catches a :has() hidden
        // deeper, as in ":has(:is(:has(a)))".
        if (m_in_has) return fail(":has() cannot be nested");
        if (!parse_has(s, depth)) return false;
      } else if (s.pseudo == Pseudo::Not || s.pseudo == Pseudo::Is) {
        auto list = parse_list(depth + 1);
        if (!list) return false;
        s.list = *list;
      } else {
        if (!parse_nth(s, name)) return false;
        if (s.pseudo == Pseudo::NthLastChild) m_program.needs_sibling_counts = true;
        if (s.pseudo == Pseudo::NthOfType || s.pseudo == Pseudo::NthLastOfType) m_program.needs_type_counts = true;
      }
      skip_ws();
      if (peek() != ')') return fail(at_end() ? fmt::format("unclosed :{}(", name) : unexpected_here());
      ++m_pos;
    }
    compound.simples.push_back(std::move(s));
    return true;
  }

  // :has() arguments: a list of relative selectors, each an optional ">" and one compound of
  // type, id, class, attribute and :empty selectors. Those never depend on the element's place,
  // so one bottom-up pass over the tree answers every :has() at once.
  bool parse_has(SimpleSelector& s, std::size_t depth) {
    // A failure leaves the flag set, which does not matter because the whole parse ends with it.
    m_in_has = true;
    for (;;) {
      skip_ws();
      HasArgument argument;
      if (peek() == '>') {
        argument.child_only = true;
        ++m_pos;
        skip_ws();
      } else if (peek() == '+' || peek() == '~') {
        return fail("unsupported :has() argument: sibling combinators");
      }
      // Without this test ":has()" would yield an empty compound and match like "*"; instead it
      // fails at offset 5.
      if (!starts_compound()) return fail(unexpected_here());
      if (!parse_compound(argument.compound, depth + 1)) return false;
      for (const SimpleSelector& simple : argument.compound.simples) {
        // The names have been rewritten by now: :first-child arrives as NthChild and is refused
        // like the other positional ones.
        if (simple.kind == SimpleSelector::Kind::Pseudo && simple.pseudo != Pseudo::Empty) {
          return fail("unsupported :has() argument: only type, id, class, attribute and :empty selectors");
        }
      }
      m_simples += argument.compound.simples.size();
      // Checked before the shift, which keeps the shift count within 0 to 63; shifting a 64-bit
      // value by 64 is undefined.
      if (m_program.has_arguments.size() >= 64) return fail("selector too complex");
      // Argument numbers run across the whole program. In ":has(a, > b):has(c)" the first mask is
      // 3 (bits 0 and 1) and the second is 4 (bit 2).
      s.has_mask |= std::uint64_t{1} << m_program.has_arguments.size();
      m_program.has_arguments.push_back(std::move(argument));
      skip_ws();
      // A further compound, as in ":has(a b)", also ends the loop, and parse_pseudo then rejects
      // it because it expects the closing parenthesis.
      if (peek() != ',') break;
      ++m_pos;
    }
    m_in_has = false;
    return true;
  }

  // an+b syntax: "odd", "even", "5", "-n+3", "2n", "+n - 1", ...
  bool parse_nth(SimpleSelector& s, const std::string& name) {
    const std::size_t start = m_pos;
    std::size_t end = start;
    while (end < m_text.size() && m_text[end] != ')') ++end;
    std::string expr;
    for (std::size_t i = start; i < end; ++i) {
      if (!is_ws(m_text[i])) expr += tavro::base::ascii_lower(m_text[i]);
    }
    auto bad = [&] { return fail(fmt::format("invalid argument to :{}(): '{}'", name, m_text.substr(start, end - start))); };
    // "of S" is written with white space around "of"; it survives the squeeze as "...of...".
    if (expr.find("of") != std::string::npos) return fail(fmt::format("unsupported :{}() argument with 'of'", name));
    if (expr == "odd") {
      s.a = 2, s.b = 1;
    } else if (expr == "even") {
      s.a = 2, s.b = 0;
    } else {
      const std::size_t n = expr.find('n');
      // std::from_chars accepts no leading plus, so it is skipped by hand, and "+-3" is refused
      // explicitly. The cap of nine characters includes the sign. The final pointer test rejects
      // trailing characters.
      auto parse_int = [](std::string_view digits, std::int64_t& out) {
        if (digits.empty() || digits.size() > 9) return false;
        const char* first = digits.data();
        if (*first == '+') ++first;
        if (first == digits.data() + digits.size()) return false;
        if (*first == '-' && first != digits.data()) return false;
        auto [ptr, ec] = std::from_chars(first, digits.data() + digits.size(), out);
        return ec == std::errc() && ptr == digits.data() + digits.size();
      };
      if (n == std::string::npos) {
        s.a = 0;
        if (!parse_int(expr, s.b)) return bad();
      } else {
        // Splits at the first n: "-n+3" gives "-" and "+3", so a = -1 and b = 3. A missing number
        // before the n means 1.
        const std::string_view a_part = std::string_view(expr).substr(0, n);
        const std::string_view b_part = std::string_view(expr).substr(n + 1);
        if (a_part.empty() || a_part == "+") s.a = 1;
        else if (a_part == "-") s.a = -1;
        else if (!parse_int(a_part, s.a)) return bad();
        if (b_part.empty()) {
          s.b = 0;
        } else {
          // The offset needs exactly one sign and at least one digit, so "2n1", "2n+" and "2n+-1"
          // are all refused.
          if (b_part[0] != '+' && b_part[0] != '-') return bad();
          if (b_part.size() < 2 || b_part[1] == '+' || b_part[1] == '-') return bad();
          if (!parse_int(b_part, s.b)) return bad();
        }
      }
    }
    // Stops on the closing parenthesis, which parse_pseudo checks and consumes. If there was none,
    // this is the end of the text and the caller reports it as unclosed.
    m_pos = end;
    return true;
  }

  // Borrowed: the text must outlive the parser. Names and values are copied into the program,
  // which does not refer back to it.
  std::string_view m_text;
  std::size_t m_pos = 0;
  std::size_t m_compounds = 0;
  std::size_t m_simples = 0;
  bool m_in_has = false;
  std::string m_error;
  SelectorProgram m_program;
};

}  // namespace

std::expected<SelectorProgram, std::string> parse_selector_list(std::string_view text) {
  // Gives blank input a clearer message. Text holding only a comment gets past this test and fails
  // in parse_complex.
  if (tavro::base::trim_white_space(text).empty()) return std::unexpected(std::string("empty selector"));
  return Parser(text).run();
}

}  // namespace tavro::hostops::detail
