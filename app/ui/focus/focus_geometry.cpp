#include "ui/focus/focus_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace tavro::app::ui {

namespace {

// The focused control is drawn scaled up, so neighbours may overlap its rectangle a little; a candidate
// counts as lying in a direction when it starts beyond the focused control's centre on that axis.
bool lies(const QRectF &from, const QRectF &c, FocusDirection d) {
    const QPointF fc = from.center(), cc = c.center();
    switch (d) {
    case FocusDirection::right: return cc.x() > fc.x() && c.left() >= fc.x();
    case FocusDirection::left: return cc.x() < fc.x() && c.right() <= fc.x();
    case FocusDirection::down: return cc.y() > fc.y() && c.top() >= fc.y();
    case FocusDirection::up: return cc.y() < fc.y() && c.bottom() <= fc.y();
    }
    return false;
}

bool horizontal(FocusDirection d) { return d == FocusDirection::left || d == FocusDirection::right; }

double overlap(double a0, double a1, double b0, double b1) { return std::min(a1, b1) - std::max(a0, b0); }

} // namespace

std::optional<std::size_t> pickInDirection(const QRectF &from, std::span<const QRectF> candidates,
                                           FocusDirection direction) {
    const bool h = horizontal(direction);
    std::optional<std::size_t> best;
    // (outside the band, gap along the direction, offset across) compared lexicographically.
    std::tuple<bool, double, double> bestKey{true, std::numeric_limits<double>::infinity(), 0};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const QRectF &c = candidates[i];
        if (!lies(from, c, direction)) continue;
        const bool inBand = h ? overlap(from.top(), from.bottom(), c.top(), c.bottom()) > 0
                              : overlap(from.left(), from.right(), c.left(), c.right()) > 0;
        double gap = 0;
        switch (direction) {
        case FocusDirection::right: gap = c.left() - from.right(); break;
        case FocusDirection::left: gap = from.left() - c.right(); break;
        case FocusDirection::down: gap = c.top() - from.bottom(); break;
        case FocusDirection::up: gap = from.top() - c.bottom(); break;
        }
        gap = std::max(gap, 0.0);
        const double across = h ? std::abs(c.center().y() - from.center().y())
                                : std::abs(c.center().x() - from.center().x());
        // Outside the band, distance counts along and across alike (twice across, so a diagonal
        // neighbour loses to one straight ahead at the same distance).
        std::tuple<bool, double, double> key =
            inBand ? std::tuple{false, gap, across} : std::tuple{true, std::hypot(gap, 2 * across), across};
        if (!best || key < bestKey) {
            best = i;
            bestKey = key;
        }
    }
    return best;
}

double revealOffset(double viewport, double content, double itemStart, double itemSize) {
    const double maxOffset = std::max(0.0, content - viewport);
    return std::clamp(itemStart + itemSize / 2 - viewport / 2, 0.0, maxOffset);
}

} // namespace tavro::app::ui
