#include <re2/re2.h>

#include <array>
#include <fmt/format.h>

#include "regex_dialect.hpp"
#include "tavro/hostops/text.hpp"

namespace tavro::hostops {

namespace {
constexpr std::int64_t kRegexMemoryBudget = std::int64_t{64} << 20;
}  // namespace

namespace detail {

namespace {

// Unicode White_Space, as a class body.
constexpr std::string_view kSpaceBody = R"(\t\n\x0B\f\r\x{85}\p{Z})";
// Alphabetic-ish word characters: letters, marks, decimal digits, connector punctuation.
constexpr std::string_view kWordBody = R"(\p{L}\p{M}\p{Nd}\p{Pc})";
// Their complements as class bodies, for use inside a class, where RE2's own \S and \W would be
// ASCII-only (U+00A0 would count as \S there, U+0663 as \W). Everything that is not white space,
// as ranges around the 25 White_Space code points; every general category outside the word set.
// RE2's categories leave out unassigned code points, so inside a class those are not \W.
constexpr std::string_view kNotSpaceBody =
    R"(\x00-\x08\x0E-\x1F\x21-\x84\x86-\x9F\xA1-\x{167F}\x{1681}-\x{1FFF}\x{200B}-\x{2027})"
    R"(\x{202A}-\x{202E}\x{2030}-\x{205E}\x{2060}-\x{2FFF}\x{3001}-\x{10FFFF})";
constexpr std::string_view kNotWordBody =
    R"(\p{Nl}\p{No}\p{Pd}\p{Ps}\p{Pe}\p{Pi}\p{Pf}\p{Po}\p{S}\p{Z}\p{C})";

struct LongName {
  std::string_view long_name;
  std::string_view short_name;
};
constexpr LongName kLongNames[] = {
    {"Letter", "L"},           {"Lowercase_Letter", "Ll"}, {"Uppercase_Letter", "Lu"},
    {"Titlecase_Letter", "Lt"}, {"Mark", "M"},             {"Number", "N"},
    {"Decimal_Number", "Nd"},  {"Punctuation", "P"},       {"Symbol", "S"},
    {"Separator", "Z"},        {"Space_Separator", "Zs"},  {"Other", "C"},
    {"Control", "Cc"},         {"Digit", "Nd"},
};

bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

}  // namespace

std::string translate_regex_dialect(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  bool in_class = false;
  std::size_t class_start = 0;  // position just after "[" or "[^" (a "]" there is a literal)
  std::size_t i = 0;
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char e = p[i + 1];
      i += 2;
      switch (e) {
        case 'd': out += R"(\p{Nd})"; continue;
        case 'D': out += R"(\P{Nd})"; continue;
        case 's':
          if (in_class) out += kSpaceBody;
          else out.append("[").append(kSpaceBody).append("]");
          continue;
        case 'S':
          if (in_class) out += kNotSpaceBody;
          else out.append("[^").append(kSpaceBody).append("]");
          continue;
        case 'w':
          if (in_class) out += kWordBody;
          else out.append("[").append(kWordBody).append("]");
          continue;
        case 'W':
          if (in_class) out += kNotWordBody;
          else out.append("[^").append(kWordBody).append("]");
          continue;
        case 'p':
        case 'P':
          if (i < p.size() && p[i] == '{') {
            const std::size_t close = p.find('}', i);
            if (close != std::string_view::npos) {
              std::string_view name = p.substr(i + 1, close - i - 1);
              for (const auto& entry : kLongNames) {
                if (entry.long_name == name) {
                  name = entry.short_name;
                  break;
                }
              }
              out += '\\';
              out += e;
              out += '{';
              out += name;
              out += '}';
              i = close + 1;
              continue;
            }
          }
          out += '\\';
          out += e;
          continue;
        default:
          out += '\\';
          out += e;
          continue;
      }
    }
    if (in_class) {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
        // POSIX class such as [:alpha:]: copy through to its ":]".
        const std::size_t close = p.find(":]", i + 2);
        if (close != std::string_view::npos) {
          out.append(p.substr(i, close + 2 - i));
          i = close + 2;
          continue;
        }
      }
      if (c == ']' && i != class_start) in_class = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      ++i;
      if (i < p.size() && p[i] == '^') {
        out += '^';
        ++i;
      }
      class_start = i;
      continue;
    }
    if (c == '(' && p.substr(i, 3) == "(?<" && i + 3 < p.size() && is_name_start(p[i + 3])) {
      out += "(?P<";
      i += 3;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace detail

std::expected<std::string, HostOpError> op_regex_capture(std::string_view text, std::string_view pattern,
                                                         std::size_t group) {
  RE2::Options options;  // UTF-8, case-sensitive, leftmost-first
  options.set_log_errors(false);
  // The dialect's Unicode classes make large automata: with RE2's default 8 MiB budget a pattern
  // such as (?:\w+\s+){100}zz exhausts its DFA cache and falls back to the NFA, thousands of
  // times slower (50 s on 4 MiB). The budget is sized so such patterns keep the DFA.
  options.set_max_mem(kRegexMemoryBudget);
  const std::string translated = detail::translate_regex_dialect(pattern);
  RE2 re(translated, options);
  if (!re.ok()) return std::unexpected(HostOpError::invalid_pattern(re.error()));

  const re2::StringPiece subject(text.data(), text.size());
  const std::size_t groups = static_cast<std::size_t>(re.NumberOfCapturingGroups());
  // Ask RE2 for no more submatches than needed: fewer groups lets it use its faster engines.
  const std::size_t wanted = group <= groups ? group + 1 : 1;
  std::vector<re2::StringPiece> submatch(wanted);
  if (!re.Match(subject, 0, subject.size(), RE2::UNANCHORED, submatch.data(), static_cast<int>(wanted))) {
    return std::unexpected(HostOpError::not_found(std::string(pattern)));
  }
  if (group > groups || submatch[group].data() == nullptr) {
    return std::unexpected(HostOpError::not_found(fmt::format("group {} in {}", group, pattern)));
  }
  return std::string(submatch[group].data(), submatch[group].size());
}

}  // namespace tavro::hostops
