/*
 * Walks the markup once from "<" to "<" and feeds tag names to a model of the open-element stack,
 * stopping as soon as that stack grows past the limit. The tag readers advance one shared
 * position, and the estimator decides what each start or end tag opens and closes. Comments,
 * quoted attribute values and raw-text content are skipped, so markup characters inside them do
 * not count as tags. No tree is built and no attributes are kept.
 */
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

// The comparison is exact, so names must already be lower case, as read_name delivers them.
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

// Elements that end the search for an open element to close implicitly (the scope boundaries of
// the tree builder, simplified).
constexpr std::array<std::string_view, 11> kScopeBoundary = {
    "html", "table", "td", "th", "caption", "marquee", "object", "applet", "template", "button", "body"};
// Extra stops for list items: in "<ul><li><ul><li>" the inner list keeps the new item from closing
// the outer one.
constexpr std::array<std::string_view, 5> kListBoundary = {"ul", "ol", "menu", "dl", "select"};

// m_open holds how many times each name occurs in m_stack, so both must change together. It lets a
// search for an element that is not open end at once.
class Estimator {
 public:
  explicit Estimator(std::size_t limit) : m_limit(limit) {}

  // Returns false once the limit is passed.
  bool start(const std::string& name) {
    // Void elements hold no content, so they take no place on the stack.
    if (one_of(name, kVoid)) return true;
    // In "<p>a<p>b" the second tag closes the first, and the depth stays at 1.
    if (one_of(name, kClosesP)) close_in_scope("p", {});
    if (name == "li") close_in_scope("li", kListBoundary);
    if (name == "dd" || name == "dt") {
      close_in_scope("dd", kListBoundary);
      close_in_scope("dt", kListBoundary);
    }
    // Cells must be closed before the row. A cell is itself a scope boundary, so with table, tr,
    // td open, a search for tr would stop at td and the rows would pile up.
    if (name == "td" || name == "th" || name == "tr") {
      close_in_scope("td", {});
      close_in_scope("th", {});
    }
    if (name == "tr") close_in_scope("tr", {});
    if (name == "option" || name == "optgroup") close_in_scope("option", {});
    if (name == "optgroup") close_in_scope("optgroup", {});
    // Only a heading directly on top is replaced; in "<h1><span><h2>" the headings nest.
    if (one_of(name, kHeadings) && !m_stack.empty() && one_of(m_stack.back(), kHeadings)) pop();
    if (name == "a") close_in_scope("a", {});
    m_stack.push_back(name);
    ++m_open[name];
    // Tested after the push, so exactly m_limit open elements still pass.
    return m_stack.size() <= m_limit;
  }

  void end(const std::string& name) {
    auto it = m_open.find(name);
    // Without this test the loop below would empty the stack looking for a match.
    if (it == m_open.end() || it->second == 0) return;  // stray end tag: ignored
    while (!m_stack.empty()) {
      const bool match = m_stack.back() == name;
      pop();
      if (match) break;
    }
  }

 private:
  // Pops up to and including the nearest open `name` when no boundary stands between it and the
  // top of the stack. The stack never exceeds the limit, so the search is bounded.
  template <std::size_t N>
  void close_in_scope(std::string_view name, const std::array<std::string_view, N>& extra_boundary) {
    auto it = m_open.find(std::string(name));
    if (it == m_open.end() || it->second == 0) return;
    // i is one past the index under test. Closing li in ul, li, b takes i from 3 to 2, then pops b
    // and li and leaves ul.
    std::size_t i = m_stack.size();
    while (i > 0) {
      const std::string& node = m_stack[i - 1];
      // The name is tested before the boundaries, since td and th are boundaries themselves and
      // could otherwise not be found.
      if (node == name) break;
      if (one_of(node, kScopeBoundary) || one_of(node, extra_boundary)) return;
      --i;
    }
    if (i == 0) return;
    while (m_stack.size() >= i) pop();
  }
  // A bare {} argument cannot deduce N, so it picks this overload, which passes on an empty
  // boundary set.
  void close_in_scope(std::string_view name, std::initializer_list<int>) {
    close_in_scope(name, std::array<std::string_view, 0>{});
  }

  // Needs a non-empty stack. The count is lowered first, while the name is still there to look up.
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
    // A quote opens a value only after "=" or white space, so the apostrophe in title=it's does
    // not hide the closing bracket.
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
    // Returns the position of the end tag itself, so the main loop reads it and pops the raw-text
    // element.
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
    // A lone "<" at the very end opens nothing.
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
      // A trailing slash has no effect: "<div/>" is pushed like "<div>".
      skip_tag(html, pos);
      // Returning here leaves the rest of the input unread and keeps the stack at limit + 1
      // entries at most.
      if (!estimator.start(name)) return true;
      if (name == "plaintext") break;  // everything after it is text
      if (one_of(name, kRawText)) pos = find_raw_text_end(html, pos, name);
    }
  }
  return false;
}

}  // namespace tavro::hostops::detail
