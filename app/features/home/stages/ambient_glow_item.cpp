#include "features/home/stages/ambient_glow_item.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace tavro::app {

namespace {

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

} // namespace

AmbientGlowGeometry ambientGlowGeometry(double width, double height, const QColor &accent, const QColor &background, bool dark) {
    AmbientGlowGeometry g;
    g.centre = QPointF(width / 2 + 0.45 * width / 2, height / 2 - 0.55 * height / 2);
    g.radius = 1.15 * std::min(width, height);
    g.stops = {{{0.0, withAlpha(accent, dark ? 0.34 : 0.20)},
                {0.45, withAlpha(accent, dark ? 0.12 : 0.06)},
                {1.0, withAlpha(background, 0.0)}}};
    return g;
}

AmbientGlowItem::AmbientGlowItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setOpaquePainting(false);
}

void AmbientGlowItem::setAccent(const QColor &c) {
    if (c == m_accent) return;
    m_accent = c;
    Q_EMIT accentChanged();
    update();
}

void AmbientGlowItem::setBackground(const QColor &c) {
    if (c == m_background) return;
    m_background = c;
    Q_EMIT backgroundChanged();
    update();
}

void AmbientGlowItem::setDark(bool on) {
    if (on == m_dark) return;
    m_dark = on;
    Q_EMIT darkChanged();
    update();
}

void AmbientGlowItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    updateTexture();
}

void AmbientGlowItem::updateTexture() {
    const QSize size(std::max(1, int(std::ceil(width() / kTextureDivisor))), std::max(1, int(std::ceil(height() / kTextureDivisor))));
    setTextureSize(size);
    update();
}

void AmbientGlowItem::paint(QPainter *painter) {
    // Painted in item coordinates; the smaller texture scales the painting down.
    const AmbientGlowGeometry g = ambientGlowGeometry(width(), height(), m_accent, m_background, m_dark);
    QRadialGradient gradient(g.centre, g.radius);
    for (const auto &[at, colour] : g.stops) gradient.setColorAt(at, colour);
    painter->setPen(Qt::NoPen);
    painter->fillRect(QRectF(0, 0, width(), height()), gradient);
    ++m_paints;
    Q_EMIT painted();
}

} // namespace tavro::app
