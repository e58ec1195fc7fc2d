#include "html_depth.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <vector>

#include "tavro/base/text.hpp"

namespace tavro::hostops::detail {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& set) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

constexpr std::array<std::string_view, 19> kVoid = {"area", "base", "br", "col", "embed", "hr", "img",
                                                    "input", "link", "meta", "param", "source", "track",
                                                    "wbr", "keygen", "basefont", "bgsound", "frame", "image"};
constexpr std::array<std::string_view, 9> kRawText = {"script", "style", "textarea", "title", "xmp",
                                                      "iframe", "noembed", "noframes", "noscript"};
// Start tags that close an open <p> first.
constexpr std::array<std::string_view, 40> kClosesP = {
    "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
    "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol",
    "p", "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6",
    "pre", "listing", "form", "table", "xmp", "li", "dd", "dt", "search", "plaintext"};
constexpr std::array<std::string_view, 6> kHeadings = {"h1", "h2", "h3", "h4", "h5", "h6"};

class Estimator {
 public:
  explicit Estimator(std::size_t limit) : m_limit(limit) {}

  // Returns false once the limit is passed.
  bool start(const std::string& name) {
    if (one_of(name, kVoid)) return true;
    if (top_is("p") && one_of(name, kClosesP)) pop();
    if (name == "li" && top_is("li")) pop();
    if ((name == "dd" || name == "dt") && (top_is("dd") || top_is("dt"))) pop();
    if ((name == "td" || name == "th") && (top_is("td") || top_is("th"))) pop();
    if (name == "tr") {
      if (top_is("td") || top_is("th")) pop();
      if (top_is("tr")) pop();
    }
    if ((name == "option" || name == "optgroup") && top_is("option")) pop();
    if (name == "optgroup" && top_is("optgroup")) pop();
    if (one_of(name, kHeadings) && !m_stack.empty() && one_of(m_stack.back(), kHeadings)) pop();
    if (name == "a" && top_is("a")) pop();
    m_stack.push_back(name);
    ++m_open[name];
    return m_stack.size() <= m_limit;
  }

  void end(const std::string& name) {
    auto it = m_open.find(name);
    if (it == m_open.end() || it->second == 0) return;  // stray end tag: ignored
    while (!m_stack.empty()) {
      const bool match = m_stack.back() == name;
      pop();
      if (match) break;
    }
  }

 private:
  bool top_is(std::string_view name) const { return !m_stack.empty() && m_stack.back() == name; }
  void pop() {
    --m_open[m_stack.back()];
    m_stack.pop_back();
  }

  std::size_t m_limit;
  std::vector<std::string> m_stack;
  std::unordered_map<std::string, std::size_t> m_open;
};

// Reads a tag name at html[pos] (a letter), lower-cased; leaves pos after it.
std::string read_name(std::string_view html, std::size_t& pos) {
  std::string name;
  while (pos < html.size() && !is_space(html[pos]) && html[pos] != '/' && html[pos] != '>') {
    name += tavro::base::ascii_lower(html[pos]);
    ++pos;
  }
  return name;
}

// Skips the rest of a tag (attributes, quoted values may hold ">") up to and past its ">".
void skip_tag(std::string_view html, std::size_t& pos) {
  while (pos < html.size()) {
    const char c = html[pos];
    if (c == '>') {
      ++pos;
      return;
    }
    if ((c == '"' || c == '\'') && pos > 0 && (html[pos - 1] == '=' || is_space(html[pos - 1]))) {
      const std::size_t close = html.find(c, pos + 1);
      pos = close == std::string_view::npos ? html.size() : close + 1;
      continue;
    }
    ++pos;
  }
}

// Position of the case-insensitive "</name" that ends a raw-text element, or the end.
std::size_t find_raw_text_end(std::string_view html, std::size_t pos, const std::string& name) {
  for (;;) {
    const std::size_t lt = html.find("</", pos);
    if (lt == std::string_view::npos) return html.size();
    if (tavro::base::starts_with_icase(html.substr(lt + 2), name)) return lt;
    pos = lt + 2;
  }
}

}  // namespace

bool html_nesting_exceeds(std::string_view html, std::size_t limit) {
  Estimator estimator(limit);
  std::size_t pos = 0;
  while (pos < html.size()) {
    const std::size_t lt = html.find('<', pos);
    if (lt == std::string_view::npos) break;
    pos = lt + 1;
    if (pos >= html.size()) break;
    const char c = html[pos];
    if (c == '!') {
      if (html.substr(pos, 3) == "!--") {
        const std::size_t close = html.find("-->", pos + 3);
        pos = close == std::string_view::npos ? html.size() : close + 3;
      } else {
        const std::size_t close = html.find('>', pos);
        pos = close == std::string_view::npos ? html.size() : close + 1;
      }
    } else if (c == '?') {
      const std::size_t close = html.find('>', pos);
      pos = close == std::string_view::npos ? html.size() : close + 1;
    } else if (c == '/' && pos + 1 < html.size() && is_alpha(html[pos + 1])) {
      ++pos;
      const std::string name = read_name(html, pos);
      skip_tag(html, pos);
      estimator.end(name);
    } else if (is_alpha(c)) {
      const std::string name = read_name(html, pos);
      skip_tag(html, pos);
      if (!estimator.start(name)) return true;
      if (name == "plaintext") break;  // everything after it is text
      if (one_of(name, kRawText)) pos = find_raw_text_end(html, pos, name);
    }
  }
  return false;
}

}  // namespace tavro::hostops::detail
