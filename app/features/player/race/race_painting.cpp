/*
 * Draws the radar, the header background and the equaliser with QPainter. Free functions first
 * turn size and phase into geometry, then paint it; each item's paint() only hands them its
 * current size and stored properties. The setters store a changed value, emit the notification and
 * then ask for a repaint, so setting an equal value costs nothing.
 */
#include "features/player/race/race_painting.h"

#include <QConicalGradient>
#include <QRadialGradient>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavro::app {

namespace {
constexpr double kTau = 2 * std::numbers::pi;
// 0.85 × 180° = 153°.
constexpr double kWedgeSpan = 0.85 * std::numbers::pi;
constexpr std::array<double, 3> kBarOffsets = {0.0, 1.8, 3.6};

// The clamp keeps a computed alpha in range: a pulse of 4 would ask for 0.2 + 0.25 × 4 = 1.2 and
// gets 1.
QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(std::clamp(alpha, 0.0, 1.0)));
    return color;
}
} // namespace

namespace {
// Declared ahead because paintSpeedRadar calls it before its definition further down.
void paintSweep(QPainter &painter, const RadarGeometry &g, const QColor &sweep, const QColor &dot);
} // namespace

RadarGeometry radarGeometry(double width, double height, double phase) {
    RadarGeometry g;
    g.centre = QPointF(width / 2, height / 2);
    // A 54 px box gives an outer radius of 25 and an inner one of 17. Below 4 px the result would
    // turn negative, so it stops at 0.
    g.outerRadius = std::max(0.0, std::min(width, height) / 2 - 2);
    g.innerRadius = 0.68 * g.outerRadius;
    g.wedgeStart = kTau * phase;
    g.wedgeSpan = kWedgeSpan;
    // Screen y grows downwards, so a growing angle turns clockwise. At phase 0 in a 54 px box the
    // leading edge is at 153°, which puts the dot near (4.7, 38.3), lower left.
    const double lead = g.wedgeStart + g.wedgeSpan;
    g.dot = g.centre + QPointF(std::cos(lead), std::sin(lead)) * g.outerRadius;
    return g;
}

void paintSpeedRadar(QPainter &painter, double width, double height, double phase, double pulse, bool reduceMotion,
                     const QColor &sweep, const QColor &dot, const QColor &core) {
    const RadarGeometry g = radarGeometry(width, height, phase);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withAlpha(Qt::white, 0.14), 1));
    painter.drawEllipse(g.centre, g.outerRadius, g.outerRadius);
    painter.setPen(QPen(withAlpha(sweep, 0.25), 1));
    painter.drawEllipse(g.centre, g.innerRadius, g.innerRadius);
    // With a zero radius the wedge is empty, but the dot would still appear in the centre, so both
    // are skipped.
    if (!reduceMotion && g.outerRadius > 0) paintSweep(painter, g, sweep, dot);

    // The core: a soft glow (blur 12) around a 26 px circle with an accent border.
    constexpr double kCoreRadius = 13;
    constexpr double kGlowBlur = 12;
    QRadialGradient glow(g.centre, kCoreRadius + kGlowBlur);
    // 13 / 25 = 0.52: the glow holds its alpha up to the rim of the core and fades out over the
    // outer 12 px.
    const double edge = kCoreRadius / (kCoreRadius + kGlowBlur);
    glow.setColorAt(0, withAlpha(sweep, 0.2 + 0.25 * pulse));
    glow.setColorAt(edge, withAlpha(sweep, 0.2 + 0.25 * pulse));
    glow.setColorAt(1, withAlpha(sweep, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(g.centre, kCoreRadius + kGlowBlur, kCoreRadius + kGlowBlur);
    painter.setBrush(core);
    painter.setPen(QPen(withAlpha(sweep, 0.65), 1));
    // A 1 px pen straddles the outline, so the radius shrinks by half a pixel to keep the border
    // inside the 26 px.
    painter.drawEllipse(g.centre, kCoreRadius - 0.5, kCoreRadius - 0.5);
}

void paintAtmosphericHeader(QPainter &painter, double width, double height, const QColor &tint) {
    const QColor base(0x10, 0x10, 0x14);
    // Linear per channel: t = 0 gives the base, t = 1 the full tint.
    const auto blend = [&](double t) {
        return QColor::fromRgbF(float(base.redF() + (tint.redF() - base.redF()) * t),
                                float(base.greenF() + (tint.greenF() - base.greenF()) * t),
                                float(base.blueF() + (tint.blueF() - base.blueF()) * t));
    };
    // Centred at alignment (0.75, −0.35) of the box, radius 1.25 × its shorter side.
    QRadialGradient gradient(QPointF(width * 0.875, height * 0.325), 1.25 * std::min(width, height));
    gradient.setColorAt(0, blend(0.36));
    gradient.setColorAt(0.48, blend(0.14));
    gradient.setColorAt(1, QColor(0x0C, 0x0E, 0x14));
    painter.fillRect(QRectF(0, 0, width, height), gradient);
}

namespace {
void paintSweep(QPainter &painter, const RadarGeometry &g, const QColor &sweep, const QColor &dot) {

    // Qt's angles run counter-clockwise in degrees; ours run clockwise on screen in radians.
    const double startDeg = -g.wedgeStart * 180 / std::numbers::pi;
    // Negative angles make arcTo run clockwise. Phase 0.25 starts at −90°, the bottom of the ring,
    // and sweeps −153° from there.
    const double spanDeg = -g.wedgeSpan * 180 / std::numbers::pi;
    // The sweep gradient turns with the wedge. Conical positions run counter-clockwise from the start, so
    // the clockwise wedge covers 1 − span … 1: strongest at its leading edge, fading to nothing behind.
    const double lead = 1.0 - g.wedgeSpan / kTau;
    // With the span of 0.425 turns, lead is 0.575: the alpha peaks there, is down to 0.08 at
    // 0.7875 and reaches 0 at 1. Positions below 0.575 lie outside the wedge.
    QConicalGradient gradient(g.centre, startDeg);
    gradient.setColorAt(0.0, withAlpha(sweep, 0.0));
    gradient.setColorAt(lead, withAlpha(sweep, 0.55));
    gradient.setColorAt((lead + 1.0) / 2, withAlpha(sweep, 0.08));
    gradient.setColorAt(1.0, withAlpha(sweep, 0.0));
    QPainterPath wedge;
    wedge.moveTo(g.centre);
    const QRectF box(g.centre.x() - g.outerRadius, g.centre.y() - g.outerRadius, 2 * g.outerRadius, 2 * g.outerRadius);
    // arcTo first draws a line from the centre to the start of the arc; closing the path adds the
    // other straight side.
    wedge.arcTo(box, startDeg, spanDeg);
    wedge.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawPath(wedge);
    painter.setBrush(dot);
    painter.drawEllipse(g.dot, g.dotRadius, g.dotRadius);
}
} // namespace

std::array<double, 3> equalizerBarHeights(double phase, bool reduceMotion) {
    std::array<double, 3> heights{};
    for (std::size_t i = 0; i < heights.size(); ++i) {
        // The factor 2 × kTau gives two full bounces per phase unit, so phase 1 joins phase 0
        // without a jump. Heights stay within 4 and 13; at phase 0 they are about 8.5, 12.9 and
        // 6.5.
        heights[i] = reduceMotion ? 8.0 : 4 + 9 * (0.5 + 0.5 * std::sin(kBarOffsets[i] + 2 * kTau * phase));
    }
    return heights;
}

void paintProbingEqualizer(QPainter &painter, double width, double height, double phase, bool reduceMotion,
                           const QColor &color) {
    const auto heights = equalizerBarHeights(phase, reduceMotion);
    const double slot = kEqualizerBarWidth + 2 * kEqualizerBarMargin;
    // A slot is 3 + 2 × 0.75 = 4.5 px, three of them 13.5. In a 20 px item the first bar starts at
    // 3.25 + 0.75 = 4.
    double x = (width - slot * double(heights.size())) / 2 + kEqualizerBarMargin;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (double h : heights) {
        // The y axis points down, so starting at height − h stands every bar on the lower edge.
        painter.drawRoundedRect(QRectF(x, height - h, kEqualizerBarWidth, h), 2, 2);
        x += slot;
    }
}

SpeedRadarItem::SpeedRadarItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void SpeedRadarItem::paint(QPainter *painter) {
    ++m_paints;
    paintSpeedRadar(*painter, width(), height(), m_phase, m_pulse, m_reduceMotion, m_sweep, m_dot, m_core);
}

ProbingEqualizerItem::ProbingEqualizerItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void ProbingEqualizerItem::paint(QPainter *painter) {
    paintProbingEqualizer(*painter, width(), height(), m_phase, m_reduceMotion, m_color);
}

void ProbingEqualizerItem::setPhase(double phase) {
    if (m_phase == phase) return;
    m_phase = phase;
    Q_EMIT changed();
    // With reduced motion the heights don't depend on the phase, so a repaint would give the same
    // picture; listeners are still told.
    if (!m_reduceMotion) update();
}

void ProbingEqualizerItem::setReduceMotion(bool reduce) {
    if (m_reduceMotion == reduce) return;
    m_reduceMotion = reduce;
    Q_EMIT changed();
    update();
}

void ProbingEqualizerItem::setColor(const QColor &color) {
    if (m_color == color) return;
    m_color = color;
    Q_EMIT changed();
    update();
}

} // namespace tavro::app
