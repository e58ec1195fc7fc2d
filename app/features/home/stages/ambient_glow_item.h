#pragma once
// The ambient stage's glow: a soft radial gradient in the accent colour over the stage's background,
// centred right of the middle above the top edge. Painted with QPainter into a quarter-size texture that
// the scene graph scales up (a gradient has no detail to lose), so it costs little on the software
// renderer, also while the accent animates from one artwork's colour to the next.

#include <QColor>
#include <QPointF>
#include <QQuickPaintedItem>

#include <array>

namespace tavro::app {

struct AmbientGlowGeometry {
    QPointF centre;
    double radius;
    std::array<QPair<double, QColor>, 3> stops;
};

// The gradient for a `width` × `height` stage: centre at (0.45, -0.55) of the alignment space (-1..1 on
// each axis), radius 1.15 × the shorter side, stops 0 / 0.45 / 1 in the accent at 0.34 / 0.12 (0.20 / 0.06
// on light skins) and the background fully transparent.
AmbientGlowGeometry ambientGlowGeometry(double width, double height, const QColor &accent, const QColor &background, bool dark);

class AmbientGlowItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    // Paints so far (for tests and the benchmark).
    Q_PROPERTY(int paints READ paints NOTIFY painted)

public:
    static constexpr int kTextureDivisor = 4;

    explicit AmbientGlowItem(QQuickItem *parent = nullptr);
    QColor accent() const { return m_accent; }
    void setAccent(const QColor &c);
    QColor background() const { return m_background; }
    void setBackground(const QColor &c);
    bool dark() const { return m_dark; }
    void setDark(bool on);
    int paints() const { return m_paints; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void accentChanged();
    void backgroundChanged();
    void darkChanged();
    void painted();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void updateTexture();
    QColor m_accent;
    QColor m_background;
    bool m_dark = true;
    int m_paints = 0;
};

} // namespace tavro::app
