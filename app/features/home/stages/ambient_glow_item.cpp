/*
 * Paints a radial glow in two stages: a greyscale map of the gradient's strength, and a blend of
 * background and accent looked up through that map. The item caches the map and rebuilds it only
 * when the pixel size or the dark flag changes, so a colour change costs one table and one lookup
 * per pixel. The setters only store values and schedule a repaint; all drawing work happens in
 * paint, which also updates the counters before it signals them.
 */
#include "features/home/stages/ambient_glow_item.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace tavro::app {

namespace {

// The clamp keeps the alpha within the range QColor accepts.
QColor withAlpha(QColor c, double a) {
    c.setAlphaF(float(std::clamp(a, 0.0, 1.0)));
    return c;
}

// Blends with rounding: weight 0 gives `from`, 255 gives `to`. Integer division truncates towards
// zero, so the rounding term takes the sign of the difference. From 10 to 110 at weight 4 is (400
// + 127) / 255 = 2, giving 12; from 110 to 10 it is -2, giving 108.
int channelToward(int from, int to, int weight) { return from + ((to - from) * weight + (to >= from ? 127 : -127)) / 255; }

} // namespace

AmbientGlowGeometry ambientGlowGeometry(double width, double height, const QColor &accent, const QColor &background, bool dark) {
    AmbientGlowGeometry g;
    // A 1000 × 500 stage gets its centre at (725, 112.5) and a radius of 575.
    g.centre = QPointF(width / 2 + 0.45 * width / 2, height / 2 - 0.55 * height / 2);
    g.radius = 1.15 * std::min(width, height);
    g.stops = {{{0.0, withAlpha(accent, dark ? 0.34 : 0.20)},
                {0.45, withAlpha(accent, dark ? 0.12 : 0.06)},
                {1.0, withAlpha(background, 0.0)}}};
    return g;
}

QImage ambientGlowWeights(QSize size, bool dark) {
    QImage weights(size, QImage::Format_Grayscale8);
    // An empty size would give a zero radius, which the loop divides by.
    if (size.isEmpty()) return weights;
    // The stops' opacities, linear in the distance from the centre between them (the last one is clear).
    const AmbientGlowGeometry g = ambientGlowGeometry(size.width(), size.height(), Qt::white, Qt::black, dark);
    // Only the opacities and the middle stop's position are used, so the white and black passed
    // above don't affect the result.
    const double inner = g.stops[0].second.alphaF(), middle = g.stops[1].second.alphaF(), at = g.stops[1].first;
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = weights.scanLine(y);
        // Distances are measured from pixel centres, hence the half pixel.
        const double dy = y + 0.5 - g.centre.y();
        for (int x = 0; x < size.width(); ++x) {
            const double dx = x + 0.5 - g.centre.x();
            const double t = std::sqrt(dx * dx + dy * dy) / g.radius;
            // On a dark stage t = 0.225 lies halfway to the middle stop: about 0.23, stored as 59.
            // At t = 0.725 the opacity is about 0.06, stored as 15.
            const double a = t < at ? inner + (middle - inner) * (t / at) : t < 1 ? middle * (1 - (t - at) / (1 - at)) : 0.0;
            line[x] = uchar(std::lround(a * 255));
        }
    }
    return weights;
}

void composeAmbientGlow(const QImage &weights, const QColor &accent, const QColor &background, QImage &out) {
    if (out.size() != weights.size() || out.format() != QImage::Format_RGB32) out = QImage(weights.size(), QImage::Format_RGB32);
    const QRgb bg = background.rgb(), ac = accent.rgb();
    std::array<QRgb, 256> table;
    for (int w = 0; w < 256; ++w)
        table[w] = qRgb(channelToward(qRed(bg), qRed(ac), w), channelToward(qGreen(bg), qGreen(ac), w),
                        channelToward(qBlue(bg), qBlue(ac), w));
    const int width = weights.width(), height = weights.height();
    for (int y = 0; y < height; ++y) {
        const uchar *from = weights.constScanLine(y);
        // Format_RGB32 stores one 32-bit QRgb per pixel, which makes this cast valid.
        auto *to = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < width; ++x) to[x] = table[from[x]];
    }
}

AmbientGlowItem::AmbientGlowItem(QQuickItem *parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    // Every pixel is painted: the renderer draws nothing behind the glow.
    setOpaquePainting(true);
    setFillColor(Qt::transparent);
}

void AmbientGlowItem::setAccent(const QColor &c) {
    // An equal colour stops here, without a signal or a repaint. Otherwise the value is stored
    // before the signal, so handlers read the new one.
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
    // The picture depends on the size alone, so a mere move needs no repaint.
    if (newGeometry.size() != oldGeometry.size()) update();
}

void AmbientGlowItem::paint(QPainter *painter) {
    // Fractional sizes round up so the image reaches the far edges: a width of 1279.4 gives 1280
    // pixels. The minimum of 1 keeps the image from being empty.
    const QSize size(std::max(1, int(std::ceil(width()))), std::max(1, int(std::ceil(height()))));
    if (m_weights.size() != size || m_weightsDark != m_dark) {
        m_weights = ambientGlowWeights(size, m_dark);
        m_weightsDark = m_dark;
        ++m_weightBuilds;
    }
    // The accent with its own opacity counts as the accent: the stops carry the glow's opacity.
    const QColor accent = m_accent.isValid() ? m_accent : m_background;
    composeAmbientGlow(m_weights, QColor(accent.rgb()), QColor(m_background.rgb()), m_frame);
    // Source mode replaces the target pixels instead of blending with them.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(QPointF(0, 0), m_frame);
    ++m_paints;
    Q_EMIT painted();
}

} // namespace tavro::app
