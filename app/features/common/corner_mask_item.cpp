#include "features/common/corner_mask_item.h"

#include <QPainter>
#include <QPainterPath>

namespace tavro::app {

CornerMaskItem::CornerMaskItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void CornerMaskItem::touch() {
    update();
    Q_EMIT changed();
}

void CornerMaskItem::setRadius(qreal radius) {
    if (qFuzzyCompare(m_radius, radius)) return;
    m_radius = radius;
    touch();
}

void CornerMaskItem::setColor(const QColor &color) {
    if (m_color == color) return;
    m_color = color;
    touch();
}

void CornerMaskItem::setTopCorners(bool on) {
    if (m_top == on) return;
    m_top = on;
    touch();
}

void CornerMaskItem::setBottomCorners(bool on) {
    if (m_bottom == on) return;
    m_bottom = on;
    touch();
}

void CornerMaskItem::paint(QPainter *painter) {
    const QRectF box(0, 0, width(), height());
    const qreal r = std::min({m_radius, box.width() / 2, box.height() / 2});
    if (r <= 0 || !m_color.isValid()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The box less its rounded shape, limited to the chosen corners.
    QPainterPath rounded;
    rounded.addRoundedRect(box, r, r);
    QPainterPath corners;
    if (m_top) {
        corners.addRect(0, 0, r, r);
        corners.addRect(box.width() - r, 0, r, r);
    }
    if (m_bottom) {
        corners.addRect(0, box.height() - r, r, r);
        corners.addRect(box.width() - r, box.height() - r, r, r);
    }
    painter->fillPath(corners.subtracted(rounded), m_color);
}

} // namespace tavro::app
