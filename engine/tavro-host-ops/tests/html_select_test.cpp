#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "tavro/hostops/text.hpp"
#include "test_util.hpp"

using namespace tavro::hostops;

namespace {

// Every element carries an id, so a selection reads as the list of ids it matched.
constexpr std::string_view kPage = R"(<!DOCTYPE html>
<html id="html"><head id="head"><title id="title">T</title></head>
<body id="body">
 <div id="d1" class="a b" lang="en-US" data-x="Hello World">
   <p id="p1" class="a">one</p>
   <p id="p2">two</p>
   <span id="s1"></span>
   <p id="p3" class="c">three<!-- c --></p>
 </div>
 <div id="d2" class="b" title="x">
   <ul id="ul">
     <li id="li1">1</li><li id="li2" class="odd">2</li><li id="li3">3</li><li id="li4">4</li><li id="li5">5</li>
   </ul>
   <a id="a1" href="https://x.test/a.mp4">A</a>
   <a id="a2" href="/rel.m3u8" rel="nofollow noopener">B</a>
   <a id="a3">C</a>
 </div>
 <section id="sec"><div id="d3"><div id="d4"><em id="em"></em></div></div></section>
 <input id="in" type="TEXT">
</body></html>)";

std::string ids(std::string_view selector) {
  auto result = op_html_select(kPage, selector, "id");
  if (!result) return "error: " + result.error().to_string();
  return fmt::format("{}", fmt::join(*result, " "));
}

struct SelectorCase {
  std::string_view selector;
  std::string_view expected;
};

constexpr SelectorCase kCases[] = {
    // type, universal, id, class
    {"p", "p1 p2 p3"},
    {"P", "p1 p2 p3"},
    {"*", "html head title body d1 p1 p2 s1 p3 d2 ul li1 li2 li3 li4 li5 a1 a2 a3 sec d3 d4 em in"},
    {"#p2", "p2"},
    {"#nope", ""},
    {".a", "d1 p1"},
    {".a.b", "d1"},
    {".b", "d1 d2"},
    {".c", "p3"},
    {"div.b#d2", "d2"},
    {"ul > li.odd", "li2"},
    {"#\\70 1", "p1"},  // CSS escape: \70 is "p"
    // attribute selectors
    {"[title]", "d2"},
    {"[class]", "d1 p1 p3 d2 li2"},
    {"[class=a]", "p1"},
    {"[lang=en-US]", "d1"},
    {"[lang=en-us]", ""},
    {"[lang=en-us i]", "d1"},
    {"[lang='en-US' s]", "d1"},
    {"[LANG=en-US]", "d1"},
    {"[lang|=en]", "d1"},
    {"[lang|=en-US]", "d1"},
    {"[lang|=e]", ""},
    {"[rel~=noopener]", "a2"},
    {"[rel~=noop]", ""},
    {"[rel~='']", ""},
    {"[href^=https]", "a1"},
    {"[href^='']", ""},
    {"[href$='.m3u8']", "a2"},
    {"[href$=\"\"]", ""},
    {"[href*='x.test']", "a1"},
    {"[href*='X.TEST' i]", "a1"},
    {"[data-x='Hello World']", "d1"},
    {"[data-x*=world i]", "d1"},
    {"[type=TEXT]", "in"},
    {"a[href]", "a1 a2"},
    // combinators
    {"div p", "p1 p2 p3"},
    {"body p", "p1 p2 p3"},
    {"div > p", "p1 p2 p3"},
    {"body > p", ""},
    {"section div", "d3 d4"},
    {"section > div", "d3"},
    {"div div", "d4"},
    {"div div em", "em"},
    {"section > div > div > em", "em"},
    {"section > div em", "em"},
    {"section div > em", "em"},
    {"body > div > div", ""},
    {"body > *", "d1 d2 sec in"},
    {"p + p", "p2"},
    {"p ~ p", "p2 p3"},
    {"p + span", "s1"},
    {"span + p", "p3"},
    {"span ~ p", "p3"},
    {"li + li + li", "li3 li4 li5"},
    {"#li2 ~ li", "li3 li4 li5"},
    {"#li2 + li", "li3"},
    {"ul + a", "a1"},
    {"ul ~ a", "a1 a2 a3"},
    {"div ~ section", "sec"},
    {"div + section", "sec"},
    {"head + body", "body"},
    {"html > body > section ~ input", "in"},
    {"div>p+p", "p2"},
    {"div\n>\tp ~span", "s1"},
    // structural pseudo-classes
    {"li:first-child", "li1"},
    {"li:last-child", "li5"},
    {"p:first-child", "p1"},
    {"p:last-child", "p3"},
    {":only-child", "html title d3 d4 em"},
    {"li:nth-child(2)", "li2"},
    {"li:nth-child(odd)", "li1 li3 li5"},
    {"li:nth-child(EVEN)", "li2 li4"},
    {"li:nth-child(2n+1)", "li1 li3 li5"},
    {"li:nth-child(-n+2)", "li1 li2"},
    {"li:nth-child(n+4)", "li4 li5"},
    {"li:nth-child(3n)", "li3"},
    {"li:nth-child( 2n + 1 )", "li1 li3 li5"},
    {"li:nth-child(0n+3)", "li3"},
    {"li:nth-child(-2n+5)", "li1 li3 li5"},
    {"li:nth-child(n)", "li1 li2 li3 li4 li5"},
    {"li:nth-child(0)", ""},
    {"li:nth-last-child(1)", "li5"},
    {"li:nth-last-child(-n+2)", "li4 li5"},
    {"p:nth-of-type(2)", "p2"},
    {"p:first-of-type", "p1"},
    {"p:last-of-type", "p3"},
    {"span:only-of-type", "s1"},
    {"a:nth-last-of-type(2)", "a2"},
    {"#d1 > :nth-of-type(1)", "p1 s1"},
    {"#d1 > :last-of-type", "s1 p3"},
    {":root", "html"},
    {"p:empty, span:empty", "s1"},
    {":empty", "s1 em in"},
    // logical pseudo-classes
    {"p:not(.a)", "p2 p3"},
    {"div:not(.a, #d3)", "d2 d4"},
    {":not(div, p, li, a)", "html head title body s1 ul sec em in"},
    {"li:not(:first-child):not(:last-child)", "li2 li3 li4"},
    {"a:not([href])", "a3"},
    {"div > :not(p)", "s1 ul a1 a2 a3 d4 em"},
    {"*:not(*)", ""},
    {":is(#p1, #li1, #em)", "p1 li1 em"},
    {":where(div, section) > em", "em"},
    {":is(section, #d1) :is(p, em)", "p1 p2 p3 em"},
    {":is(div :is(div em))", "em"},
    {":not(body :not(div) *)", "html head title body d1 p1 p2 s1 p3 d2 ul a1 a2 a3 sec in"},
    {"li:is(:nth-child(2), :nth-child(4)) + li", "li3 li5"},
    // :has() with position-free relative selectors
    {"div:has(p)", "d1"},
    {"div:has(> ul)", "d2"},
    {"div:has(em)", "d3 d4"},
    {"div:has(> em)", "d4"},
    {":has(> #li3)", "ul"},
    {"body > :has(a[href$='.mp4'])", "d2"},
    {"section:has(div, p)", "sec"},
    {":has(> span:empty) > p", "p1 p2 p3"},
    {"div:not(:has(div))", "d1 d2 d4"},
    {"li:has(*)", ""},
    {":is(div:has(.odd), p:has(em))", "d2"},
    // selector lists: document order, each element once
    {"#em, #p1, #li1", "p1 li1 em"},
    {"p, .a", "d1 p1 p2 p3"},
    {"li, li:nth-child(2), :is(li)", "li1 li2 li3 li4 li5"},
    {"em, section em, div em, :is(em)", "em"},
};

}  // namespace

TEST(CssSelectors, CaseTable) {
  for (const auto& c : kCases) EXPECT_EQ(ids(c.selector), c.expected) << c.selector;
}

TEST(CssSelectors, InvalidSelectorsAreRefused) {
  const std::string deep = std::string(40 * 5, ' ').replace(0, 0, [] {
    std::string s;
    for (int i = 0; i < 40; ++i) s += ":not(";
    s += "p";
    for (int i = 0; i < 40; ++i) s += ")";
    return s;
  }());
  const std::vector<std::string> bad = {
      "", "  ", "div >", "> p", "p,", ",p", "p..a", "#", "[", "[a", "[a=]", "[a=b", "[a~b]", "p:hover",
      "p::before", ":nth-child(x)", ":nth-child(2n+)", ":nth-child(n-)", ":not()", ":not(p", "p!", "a|b",
      "*|a", ":has(+ p)", ":has(p > a)", ":has(:first-child)", ":has(:has(p))", ":has()", ":nth-child(2 of p)", "[a='unterminated]", "p:first-child()", ":not", ".1a", deep,
  };
  for (const auto& selector : bad) {
    auto result = op_html_select(kPage, selector, std::nullopt);
    ASSERT_FALSE(result) << selector;
    EXPECT_EQ(result.error().kind(), HostOpError::Kind::InvalidSelector) << selector;
    EXPECT_TRUE(result.error().to_string().starts_with("invalid selector: ")) << selector;
  }
  std::string long_compound = "p";
  for (int i = 0; i < 5000; ++i) long_compound += ".a";
  std::string long_chain = "p";
  for (int i = 0; i < 1100; ++i) long_chain += " > p";
  for (const auto& selector : {long_compound, long_chain}) {
    EXPECT_EQ(op_html_select(kPage, selector, std::nullopt).error().to_string(), "invalid selector: selector too complex");
  }
  EXPECT_EQ(op_html_select(kPage, "p::before", std::nullopt).error().to_string(),
            "invalid selector: pseudo-elements are not supported: ::before");
  EXPECT_EQ(op_html_select(kPage, "p:hover", std::nullopt).error().to_string(),
            "invalid selector: unsupported pseudo-class :hover");
}

TEST(HtmlSelect, AttributeValues) {
  const std::string_view html = R"(<a href="/one">1</a><a>2</a><a HREF=" three ">3</a>)";
  auto values = op_html_select(html, "a", "href");
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<std::string>{"/one", " three "}));  // not trimmed, document order
  // Names are compared as the parser stored them: lower case for HTML elements.
  EXPECT_EQ(op_html_select(html, "a", "HREF").value(), std::vector<std::string>{});
  // An empty attribute name matches no attribute.
  EXPECT_EQ(op_html_select(html, "a", "").value(), std::vector<std::string>{});
  EXPECT_EQ(op_html_select(html, "nope", "href").value(), std::vector<std::string>{});
  // Foreign elements keep the case the parser gives them; selectors match names in any case.
  const std::string_view svg = R"(<svg viewbox="0 0 1 1"><a xlink:href="#t"/></svg>)";
  EXPECT_EQ(op_html_select(svg, "svg", "viewBox").value(), std::vector<std::string>{"0 0 1 1"});
  EXPECT_EQ(op_html_select(svg, "svg", "viewbox").value(), std::vector<std::string>{});
  EXPECT_EQ(op_html_select(svg, "[viewBox='0 0 1 1']", "viewBox").value(), std::vector<std::string>{"0 0 1 1"});
}

TEST(HtmlSelect, ElementText) {
  const std::string_view html =
      "<div id=x> a <b>b</b> <!--comment--> c\n d </div><p></p><p>\u00a0\u3000 spaced \u2003</p>"
      "<script>var s = 1;</script>";
  auto values = op_html_select(html, "div, p, script", std::nullopt);
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<std::string>{"a b  c\n d", "", "spaced", "var s = 1;"}));
  // Nested matches each get their own full text.
  values = op_html_select("<ul><li>x<ul><li>y</li></ul></li></ul>", "li", std::nullopt);
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<std::string>{"xy", "y"}));
}

TEST(HtmlSelect, BrokenMarkupIsRepairedTheHtml5Way) {
  // Without a doctype the page is in quirks mode: <table> does not close the open <p>.
  auto values = op_html_select("<p>one<p>two<table><td>cell</table><b><i>x</b>y</i>", "p, td, i", std::nullopt);
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<std::string>{"one", "twocellxy", "cell", "x", "y"}));
  values = op_html_select("<!DOCTYPE html><p>one<table><td>cell</table>", "p", std::nullopt);
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<std::string>{"one"}));
  EXPECT_EQ(op_html_select("", "*", std::nullopt).value(), (std::vector<std::string>{"", "", ""}));  // html, head, body
  // Parse errors never cut the document short.
  std::string noisy = "<p>";
  for (int i = 0; i < 500; ++i) noisy += "</x><td></tr>&bogus <a b=1 b=2>";
  noisy += "<i id=last>end</i>";
  EXPECT_EQ(op_html_select(noisy, "#last", std::nullopt).value(), std::vector<std::string>{"end"});
  EXPECT_EQ(op_html_select(std::string_view("\0<p>\xff</p>", 10), "p", std::nullopt).value().size(), 1u);
}

TEST(HtmlSelect, OutputBoundStopsQuadraticGrowth) {
  // 500 nested elements with 10 KB of text each: their texts would total about 1.25 GB.
  std::string html;
  for (int i = 0; i < 500; ++i) html += "<div>" + std::string(10000, 'x');
  auto result = op_html_select(html, "div", std::nullopt, 1 << 20);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "output exceeds max_output=1048576");
  // Attribute values count too.
  result = op_html_select(html, "div", "id", 1 << 20);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->empty());
  // The bound counts the JSON array without escapes: ["x","y"] is 9 bytes.
  const std::string_view two = "<i>x</i><i>y</i>";
  EXPECT_TRUE(op_html_select(two, "i", std::nullopt, 9));
  EXPECT_EQ(op_html_select(two, "i", std::nullopt, 8).error().kind(), HostOpError::Kind::OutputTooLarge);
  EXPECT_EQ(op_html_select(two, "i", "id", 0).value(), std::vector<std::string>{});
}

// Work grows with the page, not with its square: a page (accepted or refused) made four times as large
// costs about four times as much (at most 2.5 x 2.5 = 6.25 times for a doubling that costs 2.5 times; 9
// here; a square would cost 16 times). The cost is the CPU time of this thread, so time the machine gives
// to other programs does not count; runs of the two sizes alternate and the best of each is compared.
TEST(HtmlSelect, CostGrowsLinearlyWithThePage) {
  auto repeat = [](std::string_view piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
  };
  for (std::string_view piece : {"<span><div></span>", "<b><div>x</b>", "<nobr>x", "<div>" /* refused */,
                                 "<p><b>bold</b> text</p>"}) {
    const std::size_t size = std::size_t{1} << 17;
    const std::string small_page = repeat(piece, size), large_page = repeat(piece, 4 * size);
    auto select = [](const std::string& html) { return [&html] { (void)op_html_select(html, "div b", std::nullopt); }; };
    const auto [small, large] = hostops_test::best_cpu_times(select(small_page), select(large_page));
    EXPECT_LT(large / small, 9.0) << piece << ": " << small / 1e6 << " ms, four times the page " << large / 1e6
                                  << " ms";
  }
}

TEST(HtmlSelect, HostileNestingIsRefusedOrdinaryPagesPass) {
  auto repeat = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Deep nesting the tree builder would take very long over is refused up front.
  for (const std::string& html : {repeat("<div>", 600), repeat("<span><b>", 300), repeat("<div><p>", 600),
                                  repeat("<ul><li>", 300), repeat("<table><tr><td>", 200)}) {
    auto result = op_html_select(html, "div", std::nullopt);
    ASSERT_FALSE(result) << html.substr(0, 20);
    EXPECT_EQ(result.error().to_string(), "corrupt input: HTML nesting deeper than 512 elements");
  }
  // Long flat documents with the usual unclosed elements, void elements and raw text pass.
  const std::string ordinary[] = {
      "<ul>" + repeat("<li>item", 10000) + "</ul>",
      "<div>" + repeat("<p>para", 10000) + "</div>",
      "<table>" + repeat("<tr><td>a<td>b<th>c", 10000) + "</table>",
      "<select>" + repeat("<option>o", 5000) + repeat("<optgroup><option>x", 3000) + "</select>",
      "<dl>" + repeat("<dt>t<dd>d", 6000) + "</dl>",
      repeat("<br><img src=x><input value='>'><hr>", 10000),
      "<script>" + repeat("<div>", 10000) + "</script><style>" + repeat("<b>", 10000) + "</style>",
      "<!--" + repeat("<div>", 10000) + "-->",
      repeat("<h2>a<h3>b", 5000),
      repeat("<a href=x>link", 5000),
      repeat("<div><span>x</span></div>", 10000),
      "<textarea>" + repeat("<div>", 5000) + "</TEXTAREA><p>after",
      "<div>" + repeat("<p><span>text <b>bold", 5000) + "</div>",  // a block start closes the open <p>
      repeat("<ul><li><span>a<li><i>b</ul>", 3000),
      repeat("<table><tr><td><span>a<td><b>b<tr><td>c</table>", 3000),
      repeat("<div>", 500) + repeat("</div>", 500) + repeat("<section>", 500),
  };
  for (const auto& html : ordinary) {
    auto result = op_html_select(html, "p", std::nullopt);
    EXPECT_TRUE(result) << html.substr(0, 60) << ": " << result.error().to_string();
  }
  // Pages whose markup hides how deep the tree builder nests them: an end tag that a block keeps
  // from closing anything, formatting elements cloned under blocks, any tag nested inside foreign
  // content. Refused at the depth limit, long before the builder's cost grows with the page.
  for (const std::string& html : {repeat("<span><div></span>", 20000), repeat("<b><div>x</b>", 20000),
                                  "<svg>" + repeat("<a>", 1000), repeat("<i><table><td>", 3000)}) {
    auto result = op_html_select(html, "div", std::nullopt);
    ASSERT_FALSE(result) << html.substr(0, 20);
    EXPECT_EQ(result.error().to_string(), "corrupt input: HTML nesting deeper than 512 elements");
  }
  // Repetitions that the builder keeps shallow are not refused, however long.
  for (const std::string& html : {repeat("<nobr>x", 600), repeat("<button>b", 600), repeat("<table><b>", 600),
                                  repeat("<nobr>x", 20000), repeat("<p><b>x</p>", 5000)}) {
    auto result = op_html_select(html, "b", std::nullopt);
    EXPECT_TRUE(result) << html.substr(0, 20) << ": " << result.error().to_string();
  }
  // Just under the limit: parsed, and every level is reached without deep recursion.
  const std::string deep = repeat("<span>", 500) + "deep";
  auto texts = op_html_select(deep, "span span span span span:only-child:not(:empty)", std::nullopt);
  ASSERT_TRUE(texts);
  EXPECT_EQ(texts->size(), 500u - 4);
  EXPECT_EQ(texts->back(), "deep");
}
