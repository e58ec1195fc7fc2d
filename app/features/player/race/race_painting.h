#pragma once
// The race dialog's painted pieces: the speed radar in its header and the equaliser of a probing source's
// card. Their geometry is plain functions (tested without a window); the items paint what they give.
//
// The radar (54 × 54): a faint outer ring, an inner ring in the accent, and, unless motion is reduced, a
// wedge of 153° that turns once per ambient cycle with a dot at its leading edge. The equaliser: three
// bars bouncing twice per cycle, all 8 px high with reduced motion.

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QQuickPaintedItem>

#include <array>

namespace tavro::app {

struct RadarGeometry {
    QPointF centre;
    double outerRadius = 0;  // half the shorter side − 2
    double innerRadius = 0;  // 0.68 × outer
    // The wedge, in radians clockwise from the positive x axis (screen coordinates).
    double wedgeStart = 0;
    double wedgeSpan = 0;
    QPointF dot;
    double dotRadius = 2.5;
};
RadarGeometry radarGeometry(double width, double height, double phase);
// The rings, the turning wedge with its dot (unless motion is reduced), and the 26 px core with its glow
// (alpha 0.2 + 0.25 × pulse); the bolt on the core is text drawn over it.
void paintSpeedRadar(QPainter &painter, double width, double height, double phase, double pulse, bool reduceMotion,
                     const QColor &sweep, const QColor &dot, const QColor &core);

// The header's background without artwork: a radial gradient right of the middle near the top from a dark
// base blended 36 % toward `tint`, through 14 %, to 0C0E14.
void paintAtmosphericHeader(QPainter &painter, double width, double height, const QColor &tint);

// The heights of the three bars for an ambient phase (4 + 9 × (0.5 + 0.5 × sin(o + 4π × phase)), offsets
// 0, 1.8 and 3.6), or 8 each with reduced motion.
std::array<double, 3> equalizerBarHeights(double phase, bool reduceMotion);
inline constexpr double kEqualizerBarWidth = 3;
inline constexpr double kEqualizerBarMargin = 0.75;
void paintProbingEqualizer(QPainter &painter, double width, double height, double phase, bool reduceMotion,
                           const QColor &color);

// QML `SpeedRadar`: repaints only when phase, pulse, the reduce-motion flag or a colour changed.
class SpeedRadarItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(double pulse READ pulse WRITE setPulse NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(QColor sweepColor READ sweepColor WRITE setSweepColor NOTIFY changed)
    Q_PROPERTY(QColor dotColor READ dotColor WRITE setDotColor NOTIFY changed)
    Q_PROPERTY(QColor coreColor READ coreColor WRITE setCoreColor NOTIFY changed)

public:
    explicit SpeedRadarItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    double phase() const { return m_phase; }
    double pulse() const { return m_pulse; }
    bool reduceMotion() const { return m_reduceMotion; }
    QColor sweepColor() const { return m_sweep; }
    QColor dotColor() const { return m_dot; }
    QColor coreColor() const { return m_core; }
    void setPhase(double phase) { update(m_phase, phase); }
    void setPulse(double pulse) { update(m_pulse, pulse); }
    void setReduceMotion(bool reduce) { update(m_reduceMotion, reduce); }
    void setSweepColor(const QColor &color) { update(m_sweep, color); }
    void setDotColor(const QColor &color) { update(m_dot, color); }
    void setCoreColor(const QColor &color) { update(m_core, color); }
    int paintCount() const { return m_paints; }

Q_SIGNALS:
    void changed();

private:
    template <typename T>
    void update(T &field, const T &value) {
        if (field == value) return;
        field = value;
        Q_EMIT changed();
        QQuickPaintedItem::update();
    }
    double m_phase = 0;
    double m_pulse = 0;
    bool m_reduceMotion = false;
    QColor m_sweep;
    QColor m_dot;
    QColor m_core;
    int m_paints = 0;
};

// QML `AtmosphericHeader`.
class AtmosphericHeaderItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY changed)

public:
    explicit AtmosphericHeaderItem(QQuickItem *parent = nullptr) : QQuickPaintedItem(parent) {}
    void paint(QPainter *painter) override { paintAtmosphericHeader(*painter, width(), height(), m_tint); }
    QColor tint() const { return m_tint; }
    void setTint(const QColor &tint) {
        if (m_tint == tint) return;
        m_tint = tint;
        Q_EMIT changed();
        update();
    }

Q_SIGNALS:
    void changed();

private:
    QColor m_tint;
};

// QML `ProbingEqualizer`.
class ProbingEqualizerItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    explicit ProbingEqualizerItem(QQuickItem *parent = nullptr);
    void paint(QPainter *painter) override;

    double phase() const { return m_phase; }
    bool reduceMotion() const { return m_reduceMotion; }
    QColor color() const { return m_color; }
    void setPhase(double phase);
    void setReduceMotion(bool reduce);
    void setColor(const QColor &color);

Q_SIGNALS:
    void changed();

private:
    double m_phase = 0;
    bool m_reduceMotion = false;
    QColor m_color;
};

} // namespace tavro::app
