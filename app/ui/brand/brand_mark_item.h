/*
 * Keeps three colours set from QML; each setter goes through one shared helper that stores a new
 * value, notifies and requests a repaint, and paint() reads the colours later.
 */
#pragma once
// The vector brand mark as a Qt Quick item (QML type `VectorMarkPainter`).

#include <QColor>
#include <QQuickPaintedItem>

namespace tavro::app::ui {

class BrandMarkItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor gradientStart MEMBER m_start WRITE setGradientStart NOTIFY coloursChanged)
    Q_PROPERTY(QColor gradientEnd MEMBER m_end WRITE setGradientEnd NOTIFY coloursChanged)
    Q_PROPERTY(QColor foreground MEMBER m_foreground WRITE setForeground NOTIFY coloursChanged)

public:
    explicit BrandMarkItem(QQuickItem *parent = nullptr) : QQuickPaintedItem(parent) {}
    void setGradientStart(const QColor &c) { setColour(m_start, c); }
    void setGradientEnd(const QColor &c) { setColour(m_end, c); }
    void setForeground(const QColor &c) { setColour(m_foreground, c); }
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void coloursChanged();

private:
    // Repaints only when a colour really changed.
    void setColour(QColor &field, const QColor &c) {
        if (field == c) return;
        field = c;
        Q_EMIT coloursChanged();
        // Only schedules a paint, so changing all three colours before the next frame costs one
        // repaint.
        update();
    }
    // These start as invalid colours, so even a first assignment of black counts as a change.
    QColor m_start, m_end, m_foreground;
};

} // namespace tavro::app::ui
