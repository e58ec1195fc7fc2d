#pragma once
// Rounds the corners of artwork by painting, over each chosen corner, the area outside the rounded edge in
// the colour behind the artwork. Qt Quick clips children only to rectangles, and the software renderer
// has no shader masks; the painted corners cost one small cached texture per card.

#include <QColor>
#include <QQuickPaintedItem>

namespace tavro::app {

class CornerMaskItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(bool topCorners READ topCorners WRITE setTopCorners NOTIFY changed)
    Q_PROPERTY(bool bottomCorners READ bottomCorners WRITE setBottomCorners NOTIFY changed)

public:
    explicit CornerMaskItem(QQuickItem *parent = nullptr);

    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool topCorners() const { return m_top; }
    void setTopCorners(bool on);
    bool bottomCorners() const { return m_bottom; }
    void setBottomCorners(bool on);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    void touch();
    qreal m_radius = 0;
    QColor m_color;
    bool m_top = true;
    bool m_bottom = true;
};

} // namespace tavro::app
