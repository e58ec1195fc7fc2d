#pragma once
// A cheap pre-scan that estimates how deep the HTML5 tree builder will nest a document.
//
// gumbo's tree builder walks the stack of open elements for many start and end tags, so a page of
// tens of thousands of nested block elements costs it seconds to minutes (80,000 nested <div>
// take about half a minute). The scan models the open-element stack with the common implied end
// tags (p, li, dd/dt, table cells, options, headings) and raw-text elements, closely enough that
// ordinary pages estimate near their real depth, and reports when the estimate passes a limit.

#include <cstddef>
#include <string_view>

namespace tavro::hostops::detail {

inline constexpr std::size_t kMaxHtmlNesting = 4096;

// True when the estimated nesting of `html` exceeds `limit`.
bool html_nesting_exceeds(std::string_view html, std::size_t limit);

}  // namespace tavro::hostops::detail
