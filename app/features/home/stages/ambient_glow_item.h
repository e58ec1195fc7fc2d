#pragma once
// The ambient stage's glow: a soft radial gradient in the accent colour over the stage's background,
// centred right of the middle above the top edge.
//
// The glow covers the whole stage and its accent animates from one artwork's colour to the next, so on the
// software renderer it is drawn on every frame of that animation, with everything over it. It is therefore
// drawn as one opaque, full-size image (a plain copy, with nothing behind it to draw): the gradient's
// strength per pixel is worked out once per size and brightness, and a new accent only blends the
// background towards it through a 256-entry colour table.

#include <QColor>
#include <QImage>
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

// The gradient's opacity at each pixel of a stage of `size` (Format_Grayscale8, 0..255).
QImage ambientGlowWeights(QSize size, bool dark);

// The glow over the background (`out`: Format_RGB32 of the weights' size, reused when it has that size).
void composeAmbientGlow(const QImage &weights, const QColor &accent, const QColor &background, QImage &out);

class AmbientGlowItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor accent READ accent WRITE setAccent NOTIFY accentChanged)
    Q_PROPERTY(QColor background READ background WRITE setBackground NOTIFY backgroundChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    // Paints so far, and how often the per-pixel strengths were worked out (for tests and the benchmark).
    Q_PROPERTY(int paints READ paints NOTIFY painted)
    Q_PROPERTY(int weightBuilds READ weightBuilds NOTIFY painted)

public:
    explicit AmbientGlowItem(QQuickItem *parent = nullptr);
    QColor accent() const { return m_accent; }
    void setAccent(const QColor &c);
    QColor background() const { return m_background; }
    void setBackground(const QColor &c);
    bool dark() const { return m_dark; }
    void setDark(bool on);
    int paints() const { return m_paints; }
    int weightBuilds() const { return m_weightBuilds; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void accentChanged();
    void backgroundChanged();
    void darkChanged();
    void painted();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QColor m_accent;
    QColor m_background;
    bool m_dark = true;
    int m_paints = 0;
    int m_weightBuilds = 0;
    QImage m_weights;
    bool m_weightsDark = true;
    QImage m_frame;
};

} // namespace tavro::app
