#pragma once
// Rounds the corners of artwork by drawing, over each chosen corner, the area outside the rounded edge in
// the colour behind the artwork. Qt Quick clips children only to rectangles, and the software renderer
// has no shader masks. Each corner is a small image of its own (radius by radius), so a card costs four
// tiny textures and the frame blends only its corners, not a transparent layer the size of the card.

#include <QColor>
#include <QQuickItem>

class QImage;

namespace tavro::app {

class CornerMaskItem : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(bool topCorners READ topCorners WRITE setTopCorners NOTIFY changed)
    Q_PROPERTY(bool bottomCorners READ bottomCorners WRITE setBottomCorners NOTIFY changed)

public:
    enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };

    explicit CornerMaskItem(QQuickItem *parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool topCorners() const { return m_top; }
    void setTopCorners(bool on);
    bool bottomCorners() const { return m_bottom; }
    void setBottomCorners(bool on);

    // The radius drawn in a box of `size`: at most half of either side.
    static qreal effectiveRadius(qreal radius, QSizeF size);
    // One corner's image, `pixels` square: the part of that corner of a box rounded at `radius` (logical
    // pixels, drawn at `ratio` device pixels each) that lies outside the rounded edge, in `color`. The
    // image's outer corner is the box's corner.
    static QImage cornerImage(Corner corner, qreal radius, int pixels, qreal ratio, const QColor &color);

Q_SIGNALS:
    void changed();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void touch();
    qreal m_radius = 0;
    QColor m_color;
    bool m_top = true;
    bool m_bottom = true;
};

} // namespace tavro::app
