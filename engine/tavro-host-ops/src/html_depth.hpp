#pragma once
// A cheap pre-scan that estimates how deep the HTML5 tree builder will nest a document.
//
// gumbo's tree builder walks the stack of open elements for many start and end tags, so a page of
// tens of thousands of nested block elements costs it seconds to minutes (80,000 nested <div>
// take about half a minute). The scan models the open-element stack with the common implied end
// tags (p, li, dd/dt, table cells, options, headings, links) and raw-text elements, closely enough
// that ordinary pages estimate near their real depth, and reports when the estimate passes a
// limit. Below the limit the builder's cost stays near linear (a 1 MiB page of stray tags under
// 512 open elements parses in well under a second).

#include <cstddef>
#include <string_view>

namespace tavro::hostops::detail {

// Browsers' own parsers stop nesting at 512 levels; pages do not rely on more.
inline constexpr std::size_t kMaxHtmlNesting = 512;

// True when the estimated nesting of `html` exceeds `limit`.
bool html_nesting_exceeds(std::string_view html, std::size_t limit);

}  // namespace tavro::hostops::detail
