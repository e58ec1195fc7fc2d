#pragma once
// Directional focus by geometry, with no view involved: which of a set of rectangles lies next in a
// direction from the focused one, and where a scrollable must stand to show an item centred.

#include <QRectF>

#include <optional>
#include <span>

namespace tavro::app::ui {

enum class FocusDirection { up, down, left, right };

// Index of the candidate focus should move to from `from`, or nothing when none lies in that direction
// (the caller's edge). Candidates that share the row (left/right) or column (up/down) of `from` win over
// closer ones outside it; among them the nearest edge wins, then the smallest offset across.
std::optional<std::size_t> pickInDirection(const QRectF &from, std::span<const QRectF> candidates,
                                           FocusDirection direction);

// Scroll offset on one axis that centres [itemStart, itemStart + itemSize) in a viewport of `viewport`
// over content of `content`, clamped so the view never scrolls past either end.
double revealOffset(double viewport, double content, double itemStart, double itemSize);

} // namespace tavro::app::ui
