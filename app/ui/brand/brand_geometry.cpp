/*
 * Computes the proportions of a logo mark and paints it with QPainter. Sizes are fractions of the
 * given width, height or text size, so the mark scales without fixed pixel values, apart from one
 * clamped lockup measure. Painting takes its shapes from the geometry function, so a changed
 * proportion shows in both.
 */
#include "ui/brand/brand_geometry.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>

namespace tavro::app::ui::brand {

VectorMark vectorMarkGeometry(double w, double h) {
    VectorMark m{};
    m.frame = QRectF(0, 0, w, h);
    m.frameRadius = 0.24 * w;
    m.perforationRadius = 0.025 * w;
    static constexpr double kLefts[] = {0.22, 0.44, 0.66};
    for (std::size_t i = 0; i < 3; ++i) {
        // Indices 0 to 2 form the top row and 3 to 5 the bottom one, mirrored: 0.10 + 0.07 leaves
        // the same margin as 1 - 0.83.
        m.perforations[i] = QRectF(kLefts[i] * w, 0.10 * h, 0.12 * w, 0.07 * h);
        m.perforations[i + 3] = QRectF(kLefts[i] * w, 0.83 * h, 0.12 * w, 0.07 * h);
    }
    const double cx = 0.53 * w, r = 0.19 * w;
    // With w = 100, cx is 53 and r is 19, so the left edge is at x = 39.32 and the tip at 72.95.
    m.triangle = {QPointF(cx - 0.72 * r, 0.28 * h), QPointF(cx + 1.05 * r, 0.5 * h), QPointF(cx - 0.72 * r, 0.72 * h)};
    return m;
}

void paintVectorMark(QPainter &painter, double w, double h, Argb gradientStart, Argb gradientEnd, Argb foreground) {
    if (w <= 0 || h <= 0) return;
    const VectorMark m = vectorMarkGeometry(w, h);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QLinearGradient fill(m.frame.topLeft(), m.frame.bottomRight());
    fill.setColorAt(0, gradientStart.toQColor());
    fill.setColorAt(1, gradientEnd.toQColor());
    painter.setBrush(fill);
    painter.drawRoundedRect(m.frame, m.frameRadius, m.frameRadius);
    painter.setBrush(foreground.withAlpha(0.28).toQColor());
    for (const QRectF &hole : m.perforations) painter.drawRoundedRect(hole, m.perforationRadius, m.perforationRadius);
    painter.setBrush(foreground.toQColor());
    painter.drawPolygon(m.triangle.data(), int(m.triangle.size()));
    painter.restore();
}

Glow markGlow(double size, double opacity) { return {std::clamp(opacity, 0.0, 1.0), 0.65 * size, 0.04 * size}; }

// The first measure stays within 10 to 14: a wordmark size of 20 gives 6.8, raised to 10, and 50
// gives 17, cut to 14.
Lockup lockupMeasures(double markSize, double wordmarkSize, bool vertical, bool hasTagline) {
    return {std::clamp(0.34 * wordmarkSize, 10.0, 14.0), hasTagline ? 0.22 * wordmarkSize : 0.0,
            (vertical ? 0.32 : 0.28) * markSize};
}

} // namespace tavro::app::ui::brand
