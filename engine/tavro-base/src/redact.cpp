#include "tavro/base/redact.hpp"

#include "tavro/base/text.hpp"

namespace tavro::base {

namespace {

bool is_delimiter(char c) noexcept {
  switch (c) {
    case '\t': case '\n': case '\f': case '\r': case ' ': case '"': case '\'': case ',': case ']': case '}':
      return true;
    default:
      return false;
  }
}

std::size_t skip_blanks(std::string_view t, std::size_t i) noexcept {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  return i;
}

std::size_t skip_token(std::string_view t, std::size_t i) noexcept {
  while (i < t.size() && !is_delimiter(t[i])) ++i;
  return i;
}

// The end of a redacted "Authorization: ..." run starting at i, or 0 when there is none.
std::size_t authorization_end(std::string_view t, std::size_t i) noexcept {
  std::size_t j = skip_blanks(t, i + 13);
  if (j >= t.size() || t[j] != ':') return 0;
  j = skip_blanks(t, j + 1);
  if (t.size() - j >= 6 && base::starts_with_icase(t.substr(j), "bearer")) {
    j = skip_blanks(t, j + 6);
    if (j >= t.size()) return 0;
  }
  if (j >= t.size() || is_delimiter(t[j])) return 0;
  const std::size_t first_end = skip_token(t, j);
  const std::size_t next = skip_blanks(t, first_end);
  if (next > first_end && next < t.size() && !is_delimiter(t[next])) return skip_token(t, next);
  return first_end;
}

bool is_blank_or_end(std::string_view t, std::size_t i) noexcept {
  if (i >= t.size()) return true;
  switch (t[i]) {
    case '\t': case '\n': case '\f': case '\r': case ' ': return true;
    default: return false;
  }
}

bool is_scheme_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// Length of "scheme://" for a URL of any scheme other than http(s) starting at i (a letter that no
// letter precedes), or 0. A word that ends in "http" or "https" is left to the http check, which
// keeps the letters in front ("xhttps://" keeps the "x").
std::size_t other_scheme_length(std::string_view t, std::size_t i) noexcept {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(t[i]) || (i > 0 && letter(t[i - 1]))) return 0;
  std::size_t j = i;
  while (j < t.size() && is_scheme_char(t[j])) ++j;
  if (t.substr(j, 3) != "://") return 0;
  const std::string_view word = t.substr(i, j - i);
  auto ends_with_icase = [&](std::string_view suffix) {
    return word.size() >= suffix.size() && base::iequals_ascii(word.substr(word.size() - suffix.size()), suffix);
  };
  if (ends_with_icase("http") || ends_with_icase("https")) return 0;
  return j - i + 3;
}

// The end of a URL whose text after "scheme://" starts at i. Nothing of its userinfo, query or
// fragment may survive:
//  - userinfo runs to the last '@' before the first '/', '?', '#' or blank, whatever it holds (a
//    ',' or '\'' in a password must not end the URL there);
//  - host and path end at the first delimiter, so punctuation after the URL is kept;
//  - a query or fragment runs to a blank or the end; a delimiter inside it ends the URL only when a
//    blank, another delimiter or the end follows (punctuation after the URL, not inside it).
std::size_t url_end(std::string_view t, std::size_t i) noexcept {
  std::size_t authority_end = i;
  while (authority_end < t.size() && !is_blank_or_end(t, authority_end) && t[authority_end] != '/' &&
         t[authority_end] != '?' && t[authority_end] != '#') {
    ++authority_end;
  }
  const std::size_t at = t.substr(i, authority_end - i).rfind('@');
  if (at != std::string_view::npos) i += at + 1;
  while (i < t.size() && !is_delimiter(t[i]) && t[i] != '?' && t[i] != '#') ++i;
  if (i >= t.size() || (t[i] != '?' && t[i] != '#')) return i;
  while (!is_blank_or_end(t, i)) {
    if (is_delimiter(t[i]) && (is_blank_or_end(t, i + 1) || is_delimiter(t[i + 1]))) break;
    ++i;
  }
  return i;
}

}  // namespace

std::string redact_message(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t remaining = t.size() - i;
    const std::string_view here = t.substr(i);
    std::size_t scheme = 0;
    if (remaining >= 8 && base::starts_with_icase(here, "https://")) {
      scheme = 8;
    } else if (remaining >= 7 && base::starts_with_icase(here, "http://")) {
      scheme = 7;
    } else {
      scheme = other_scheme_length(t, i);
    }
    if (scheme != 0) {
      out += "<url>";
      i = url_end(t, i + scheme);
      continue;
    }
    if (remaining >= 14 && base::starts_with_icase(here, "authorization")) {
      if (const std::size_t end = authorization_end(t, i)) {
        out += "Authorization: <redacted>";
        i = end;
        continue;
      }
    } else if (base::starts_with_icase(here, "bearer")) {
      const std::size_t j = skip_blanks(t, i + 6);
      if (j > i + 6 && j < t.size() && !is_delimiter(t[j])) {
        out += "Bearer <redacted>";
        i = skip_token(t, j);
        continue;
      }
    }
    out.push_back(t[i]);
    ++i;
  }
  return out;
}

}  // namespace tavro::base
