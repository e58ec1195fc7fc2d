/*
 * Setters and size changes only ask Qt Quick for a repaint; the drawing happens in
 * updatePaintNode, which the scene graph calls with the node returned last time. There each wanted
 * corner is painted into an image, uploaded as a texture and hung under that node, which also
 * records the values the images were made from. While those values hold, a later pass only places
 * the existing images again, so resizing a card costs no painting unless its effective radius
 * changes.
 */
#include "features/common/corner_mask_item.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavro::app {

namespace {

// The node of one mask: up to four corner images, rebuilt when what they show changes, moved when the
// box's size changes.
struct MaskNode : QSGNode {
    // Indexed by Corner, with null for a corner that is not drawn.
    std::array<QSGImageNode *, 4> corners{};
    // A drawn radius is above zero, so -1 makes a new node differ from any request and its first
    // pass builds the images.
    qreal radius = -1, ratio = 0;
    int pixels = 0;
    QRgb colour = 0;
    bool top = false, bottom = false;
};

} // namespace

CornerMaskItem::CornerMaskItem(QQuickItem *parent) : QQuickItem(parent) { setFlag(ItemHasContents, true); }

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

void CornerMaskItem::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The right and bottom corners are placed from the width and height, so a resize needs a new
    // pass; a plain move does not, because node positions are relative to the item.
    if (newGeometry.size() != oldGeometry.size()) update();
}

qreal CornerMaskItem::effectiveRadius(qreal radius, QSizeF size) {
    // A radius of 20 in a box of 100 by 30 becomes 15; an empty box gives 0, for which nothing is
    // drawn.
    return std::min({radius, size.width() / 2, size.height() / 2});
}

QImage CornerMaskItem::cornerImage(Corner corner, qreal radius, int pixels, qreal ratio, const QColor &color) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The image's side in logical pixels, which can exceed the radius because the pixel count is
    // rounded up: radius 10 at ratio 1.25 needs 12.5 pixels, so 13 are used and the side is 10.4.
    // A right corner then starts at x = 0.4.
    const qreal side = pixels / ratio;
    const bool right = corner == TopRight || corner == BottomRight;
    const bool bottom = corner == BottomLeft || corner == BottomRight;
    // The corner's square and the circle of its rounded edge, placed so the image's outer corner is the
    // box's corner.
    const qreal x = right ? side - radius : 0, y = bottom ? side - radius : 0;
    QPainterPath square;
    square.addRect(x, y, radius, radius);
    QPainterPath round;
    // The whole circle is added although only a quarter of it meets the square; for a right corner
    // with side 10.4 and radius 10 it spans -9.6 to 10.4.
    round.addEllipse(right ? side - 2 * radius : 0, bottom ? side - 2 * radius : 0, 2 * radius, 2 * radius);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(ratio, ratio);
    painter.fillPath(square.subtracted(round), color);
    return image;
}

QSGNode *CornerMaskItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *) {
    const qreal r = effectiveRadius(m_radius, size());
    // The item must delete the old node itself when it returns null.
    if (r <= 0 || !m_color.isValid() || (!m_top && !m_bottom) || !window()) {
        delete old;
        return nullptr;
    }
    const qreal ratio = window()->effectiveDevicePixelRatio();
    // The tiny subtraction keeps floating-point noise from adding a pixel: a product of
    // 15.0000000001 gives 15, not 16.
    const int pixels = std::max(1, int(std::ceil(r * ratio - 1e-6)));
    const qreal side = pixels / ratio;

    auto *node = static_cast<MaskNode *>(old);
    if (!node) node = new MaskNode;
    const bool same = qFuzzyCompare(node->radius, r) && qFuzzyCompare(node->ratio, ratio) && node->pixels == pixels &&
                      node->colour == m_color.rgba() && node->top == m_top && node->bottom == m_bottom;
    if (!same) {
        for (QSGImageNode *&corner : node->corners) {
            if (!corner) continue;
            node->removeChildNode(corner);
            delete corner;
            // Cleared because a corner no longer wanted is not filled again, and the placing loop
            // below follows every non-null pointer.
            corner = nullptr;
        }
        static constexpr Corner kCorners[] = {TopLeft, TopRight, BottomLeft, BottomRight};
        for (const Corner corner : kCorners) {
            const bool wanted = (corner == TopLeft || corner == TopRight) ? m_top : m_bottom;
            if (!wanted) continue;
            QSGTexture *texture = window()->createTextureFromImage(
                cornerImage(corner, r, pixels, ratio, m_color),
                QQuickWindow::CreateTextureOptions(QQuickWindow::TextureHasAlphaChannel | QQuickWindow::TextureCanUseAtlas));
            QSGImageNode *image = window()->createImageNode();
            image->setTexture(texture);
            // The texture goes with its image node, so deleting the node in a rebuild frees both.
            image->setOwnsTexture(true);
            image->setSourceRect(QRectF(QPointF(0, 0), texture->textureSize()));
            image->setFiltering(smooth() ? QSGTexture::Linear : QSGTexture::Nearest);
            node->appendChildNode(image);
            node->corners[corner] = image;
        }
        node->radius = r;
        node->ratio = ratio;
        node->pixels = pixels;
        node->colour = m_color.rgba();
        node->top = m_top;
        node->bottom = m_bottom;
    }
    const qreal w = width(), h = height();
    // In the order of Corner, since the loop uses one index for both arrays. Subtracting the side
    // puts the image's outer edge on the box's edge: width 200 and side 10.4 give 189.6.
    const QPointF origins[] = {{0, 0}, {w - side, 0}, {0, h - side}, {w - side, h - side}};
    for (int i = 0; i < 4; ++i)
        if (QSGImageNode *image = node->corners[i]) image->setRect(QRectF(origins[i], QSizeF(side, side)));
    return node;
}

} // namespace tavro::app
