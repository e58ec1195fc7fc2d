/*
 * Draws a splash frame from the canvas size, the progress t, the skin and the tagline, keeping
 * nothing between frames. paintSplash fetches the phase values once and hands them to the layer
 * functions, which run back to front: backdrop, flare, triangle trace with rings, mark, wordmark,
 * tagline. The mark and the wordmark are first drawn into images of their own, so that a highlight
 * can be laid over just their pixels. The functions share one painter and may leave its pen and
 * brush changed, so each sets what it needs before drawing.
 */
#include "ui/splash/splash_painter.h"

#include "ui/brand/brand_geometry.h"
#include "ui/splash/splash_geometry.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavro::app::ui::splash {

namespace {

QColor at(Argb c, double a) { return c.withAlpha(a).toQColor(); }
const Argb kTransparent{0};

// A disc blurred with `sigma`: a radial gradient whose plateau is the disc and whose tail reaches 2σ.
void softDisc(QPainter &p, QPointF c, double radius, QColor colour, double sigma) {
    const double outer = radius + 2 * sigma;
    QRadialGradient g(c, outer);
    QColor clear = colour;
    clear.setAlpha(0);
    g.setColorAt(0, colour);
    // Full colour holds out to radius - sigma, then fades to nothing at the rim. When sigma
    // exceeds the radius the stop clamps to 0 and the fade starts at the centre: radius 6.5 with
    // sigma 7 gives -0.5 / 20.5, hence 0. The upper clamp keeps this stop short of the clear one
    // at 1.
    g.setColorAt(std::clamp((radius - sigma) / outer, 0.0, 0.99), colour);
    g.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(c, outer, outer);
}

// An ellipse blurred with `sigma`, drawn as a scaled soft disc.
void softEllipse(QPainter &p, QPointF c, double w, double h, const QBrush &brush, double sigma) {
    p.save();
    p.translate(c);
    // Squashing the y axis turns the circle below into the ellipse, blur margin included: 64 × 28
    // with sigma 6 is a circle of radius 38 scaled by 0.4375, about 16.6 high from its centre. The
    // brush is squashed with it, so callers must give gradients in coordinates centred on (0, 0).
    // The width is a divisor and must not be zero.
    p.scale(1, h / w);
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    const double r = w / 2 + sigma;
    p.drawEllipse(QPointF(0, 0), r, r);
    p.restore();
}

// A light beam as a triangle from the apex, open by halfAngle to either side of the axis. The
// colours run straight down the screen rather than along the axis, so c0 sits at the apex only
// while the beam points downwards, as both lamps' beams do.
void cone(QPainter &p, QPointF apex, double angle, double halfAngle, double length, Argb c0, double a0, Argb c1,
          double a1) {
    auto dir = [](double a) { return QPointF(std::cos(a), std::sin(a)); };
    QPainterPath beam(apex);
    beam.lineTo(apex + dir(angle - halfAngle) * length);
    beam.lineTo(apex + dir(angle + halfAngle) * length);
    beam.closeSubpath();
    // The fade ends at 85% of the length, so the beam is already clear before the triangle's far
    // edge and that edge doesn't show.
    const QPointF axisEnd = apex + dir(angle) * (0.85 * length);
    const QRectF span = QRectF(apex, axisEnd).normalized();
    QLinearGradient g(QPointF(span.center().x(), span.top()), QPointF(span.center().x(), span.bottom()));
    g.setColorAt(0, at(c0, a0));
    g.setColorAt(0.45, at(c1, a1));
    g.setColorAt(1, at(kTransparent, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawPath(beam);
}

// Fills the canvas and draws the glow, lamp beams, particles and film bars over it, each skipped
// while its strength is negligible. The bars come last because they must cover the rest and
// because their size checks return from the whole function.
void paintBackdrop(QPainter &p, double w, double h, double t, const Frame &f, const AppSkin &s) {
    if (w <= 0 || h <= 0) return;
    const bool wide = wideBackdrop(w);
    const QPointF focal = focalPoint(w, h);
    p.fillRect(QRectF(0, 0, w, h), s.backgroundDeep.toQColor());
    if (f.glow > 0.002) {
        const double r = std::max(w, h) * (wide ? 0.52 : 0.66);
        QRadialGradient g(focal, r);
        g.setColorAt(0, at(s.accent, f.glow));
        g.setColorAt(0.46, at(s.accentDeep, 0.48 * f.glow));
        g.setColorAt(1, at(kTransparent, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(focal, r, r);
    }
    if (f.coneStrength > 0.002) {
        const double c = f.coneStrength;
        const double swing = f.coneSwingDeg * std::numbers::pi / 180;
        const double half = (wide ? 8.5 : 10.5) * std::numbers::pi / 180;
        const double length = 1.15 * std::hypot(w, h);
        const QPointF lamps[2] = {{0.12 * w, -0.06 * h}, {0.88 * w, -0.06 * h}};
        for (int i = 0; i < 2; ++i) {
            const QPointF d = focal - lamps[i];
            // Each beam aims at the focal point, then swings by the same amount in mirrored
            // directions. On a 1000 × 600 canvas the left lamp at (120, -36) looks towards (500,
            // 276), about 39° below horizontal; a positive swing steepens both beams.
            const double angle = std::atan2(d.y(), d.x()) + (i == 0 ? swing : -swing);
            cone(p, lamps[i], angle, half, length, s.accent, 0.26 * c, s.accentBright, 0.12 * c);
            // A narrower, shorter beam inside the first gives the light a brighter core.
            cone(p, lamps[i], angle, 0.42 * half, 0.82 * length, lerpColor(s.accentBright, s.textPrimary, 0.45),
                 0.18 * c, s.accent, 0.08 * c);
        }
    }
    if (f.particleStrength > 0.005) {
        const double extent = std::max(w, h);
        for (const StageParticle &particle : stageParticles()) {
            const QPointF pos = particlePosition(particle, t, w, h);
            const double a = particleAlpha(particle, pos, focal, extent, f.particleStrength, f.particleBoost);
            p.setPen(Qt::NoPen);
            if (particle.isAccent) {
                // The halo goes under the particle's own dot. softDisc leaves its gradient as the
                // painter's brush, so the dot's colour has to be set after it.
                softDisc(p, pos, 2.5 * particle.radius, at(s.accent, 0.35 * a), 4);
                p.setBrush(at(s.accent, a));
            } else {
                p.setBrush(at(s.textPrimary, 0.62 * a));
            }
            p.drawEllipse(pos, particle.radius, particle.radius);
        }
    }
    const double bar = letterboxHeight(t, h, wide);
    if (bar <= 0.5) return;
    // The accent rims and the holes fade out as the letterbox ease rises, while the bars
    // themselves stay opaque within the layer.
    const double fade = std::clamp(1 - f.letterboxEase, 0.0, 1.0);
    const Argb barColour = s.brightness == Brightness::dark ? lerpColor(s.backgroundDeep, Argb{0xFF000000}, 0.6)
                                                            : lerpColor(s.backgroundDeep, s.surfaceRaised, 0.65);
    p.fillRect(QRectF(0, 0, w, bar), barColour.toQColor());
    p.fillRect(QRectF(0, h - bar, w, bar), barColour.toQColor());
    QLinearGradient edge(0, 0, w, 0);
    edge.setColorAt(0, at(kTransparent, 0));
    edge.setColorAt(0.22, at(s.accent, 0.45 * fade));
    edge.setColorAt(0.5, at(s.accentBright, 0.62 * fade));
    edge.setColorAt(0.78, at(s.accent, 0.45 * fade));
    edge.setColorAt(1, at(kTransparent, 0));
    p.fillRect(QRectF(0, bar - 1, w, 1), edge);
    p.fillRect(QRectF(0, h - bar, w, 1), edge);
    if (bar < 10) return;
    const double pitch = wide ? 44 : 34;
    // The hole height follows the bar within limits: a 10 px bar gives 2.8, a 40 px bar would give
    // 11.2 and is held at 5.5.
    const double hole = std::clamp(0.28 * bar, 2.0, 5.5);
    const double holeW = 0.32 * pitch;
    p.setPen(Qt::NoPen);
    p.setBrush(at(s.textPrimary, 0.085 * fade));
    for (double x : perforationPositions(t, w, wide)) {
        p.drawRoundedRect(QRectF(x, (bar - hole) * 0.45, holeW, hole), 1.2, 1.2);
        // The bottom row is the top row turned half a circle about the canvas centre: x counts
        // from the right edge, and the 0.45 share of the spare height that lay above a hole now
        // lies below it.
        p.drawRoundedRect(QRectF(w - x - holeW, (h - bar) + (bar - hole) * 0.55, holeW, hole), 1.2, 1.2);
    }
}

void strokeRing(QPainter &p, QPointF c, const Ring &ring, Argb colour, Argb spark, double progress) {
    p.setBrush(Qt::NoBrush);
    // A wide, faint stroke stands in for the ring's glow, and the crisp ring goes over it. A ring
    // of width 3.2 gets a glow 22.32 wide.
    p.setPen(QPen(at(colour, 0.45 * ring.alpha * 0.5), 2.6 * ring.width + 14));
    p.drawEllipse(c, ring.radius, ring.radius);
    p.setPen(QPen(at(lerpColor(spark, colour, progress), ring.alpha), ring.width));
    p.drawEllipse(c, ring.radius, ring.radius);
}

// Draws the play triangle being traced and the two shockwave rings. It shares its centre and size
// m with the mark and has to run before paintMark: the rings start at 0.36 m and 0.32 m, inside
// the mark's half width of 0.5 m, and so come out from behind it.
void paintTriangleEnergy(QPainter &p, QPointF c, double m, const Frame &f, double t, const AppSkin &s) {
    const Argb spark = s.brightness == Brightness::dark ? Argb{0xFFFFFFFF} : s.onAccent;
    if (t >= 0.08 && f.traceVisible > 0.005 && f.traceLength > 0) {
        const QPainterPath outline = buildRoundedPlayTriangle(c, 0.52 * m);
        const QPainterPath traced = trimPath(outline, f.traceLength);
        QPen pen(at(s.accent, 0.65 * f.traceVisible * 0.5), 7.5 + 2 * 9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setBrush(Qt::NoBrush);
        p.setPen(pen);
        p.drawPath(traced);
        pen.setColor(at(s.accentBright, 0.95 * f.traceVisible));
        pen.setWidthF(2.4);
        p.setPen(pen);
        p.drawPath(traced);
        if (f.spark > 0.01) {
            // The trimmed path ends where the trace has got to, so its current position is the
            // moving tip that carries the spark.
            const QPointF end = traced.currentPosition();
            softDisc(p, end, 6.5, at(s.accent, 0.8 * f.spark), 7);
            p.setPen(Qt::NoPen);
            p.setBrush(at(spark, 0.98 * f.spark));
            p.drawEllipse(end, 2.5, 2.5);
        }
    }
    if (auto ring = shockwaveRing(f.ring1, 0.36 * m, 1.42 * m, 0.68, 3.2))
        strokeRing(p, c, *ring, s.accentBright, spark, f.ring1);
    if (auto ring = shockwaveRing(f.ring2, 0.32 * m, 1.66 * m, 0.48, 2.2))
        strokeRing(p, c, *ring, s.accent, spark, f.ring2);
}

void paintFlare(QPainter &p, QPointF mid, double w, const Frame &f, const AppSkin &s) {
    if (f.flare <= 0.005) return;
    const double a = f.flare;
    const Argb spark = s.brightness == Brightness::dark ? Argb{0xFFFFFFFF} : s.onAccent;
    const Argb hot = lerpColor(s.accentBright, spark, 0.52);
    const double reach = 0.48 * w * f.flareReach;
    // Builds a left-to-right gradient between two x values. They must be in the coordinates of the
    // shape being filled: the haze passes -reach to reach because softEllipse moves the origin to
    // the flare's middle, while the thin line passes canvas positions.
    auto band = [&](double x0, double x1, std::initializer_list<std::pair<double, QColor>> stops) {
        QLinearGradient g(x0, 0, x1, 0);
        for (const auto &[pos, colour] : stops) g.setColorAt(pos, colour);
        return g;
    };
    const QColor clear = at(kTransparent, 0);
    softEllipse(p, mid, 2 * reach, 22,
                band(-reach, reach, {{0, clear}, {0.24, at(s.accent, 0.36 * a)}, {0.5, at(s.accentBright, 0.55 * a)},
                                     {0.76, at(s.accent, 0.36 * a)}, {1, clear}}),
                12);
    const double lineW = 1.85 * reach;
    p.fillRect(QRectF(mid.x() - lineW / 2, mid.y() - 1.1, lineW, 2.2),
               band(mid.x() - lineW / 2, mid.x() + lineW / 2,
                    {{0, clear}, {0.28, at(hot, 0.72 * a)}, {0.5, at(spark, 0.96 * a)}, {0.72, at(hot, 0.72 * a)}, {1, clear}}));
    // The radius equals the one softEllipse draws for a width of 64 and sigma 6, so the gradient
    // reaches clear exactly at the ellipse's edge.
    QRadialGradient core(QPointF(0, 0), 32 + 6);
    core.setColorAt(0, at(spark, 0.85 * a));
    core.setColorAt(0.42, at(s.accentBright, 0.38 * a));
    core.setColorAt(1, clear);
    softEllipse(p, mid, 64, 28, core, 6);
    // Two ghost spots drift outwards as flareGhost grows from 0 to 1: the left one from 0.14 to
    // 0.28 of the width off the middle, the right one from 0.18 to 0.30. Radius 0 makes each a
    // pure blur.
    softDisc(p, {mid.x() - (0.14 + 0.14 * f.flareGhost) * w, mid.y() - 3}, 0, at(s.accentBright, 0.2 * a), 11.5);
    softDisc(p, {mid.x() + (0.18 + 0.12 * f.flareGhost) * w, mid.y() + 2.5}, 0, at(s.success, 0.16 * a), 8);
}

// A diagonal (or horizontal) white band over the opaque pixels of `layer`.
void sweep(QImage &layer, double v, double inner, double outer, std::array<double, 3> alphas, bool diagonal) {
    const auto stops = sweepStops(v, inner, outer);
    QPainter p(&layer);
    // SourceAtop keeps the layer's own alpha, so the band shows only where something is already
    // drawn and leaves clear pixels clear.
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    const QSizeF size = layer.deviceIndependentSize();
    QLinearGradient g(0, 0, size.width(), diagonal ? size.height() : 0);
    const QColor white = Qt::white;
    auto w = [&](double a) {
        QColor c = white;
        c.setAlphaF(float(a));
        return c;
    };
    // Stops clamped to the same position replace one another, the last one set winning, so they
    // must be added in this order. With v = -0.35 and outer 0.24 all five land on 0 and the final
    // clear stop leaves no band.
    g.setColorAt(stops[0], w(0));
    g.setColorAt(stops[1], w(alphas[0]));
    g.setColorAt(stops[2], w(alphas[1]));
    g.setColorAt(stops[3], w(alphas[2]));
    g.setColorAt(stops[4], w(0));
    p.fillRect(QRectF(QPointF(0, 0), size), g);
}

QImage layerImage(QSizeF size, qreal dpr) {
    // At least one pixel each way, since a painter can't open an empty image. The pixels start
    // uninitialised and are cleared below.
    QImage image((size * dpr).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    return image;
}

void paintMark(QPainter &p, QPointF c, double m, const Frame &f, const AppSkin &s) {
    if (f.markOpacity <= 0) return;
    const auto glow = brand::markGlow(m, f.markGlowOpacity);
    // The glow is drawn straight onto the canvas, before the mark's opacity is applied, so it
    // follows markGlowOpacity alone.
    if (glow.alpha > 0) softDisc(p, c, m / 2 + glow.spread, at(s.accent, glow.alpha), glow.blurRadius / 2);
    QImage layer = layerImage(QSizeF(m, m), p.device()->devicePixelRatioF());
    {
        // The inner scope ends this painter before sweep opens its own, as an image takes one
        // painter at a time.
        QPainter lp(&layer);
        brand::paintVectorMark(lp, m, m, s.accent, s.accentDeep, s.onAccent);
    }
    // The band's centre travels from -0.35 to 1.35. With a half width of 0.24 it enters and leaves
    // wholly outside the mark, so it doesn't pop in or out.
    if (f.markSweep > 0 && f.markSweep < 1) sweep(layer, 1.7 * f.markSweep - 0.35, 0.08, 0.24, {0.18, 0.62, 0.18}, true);
    p.save();
    p.setOpacity(p.opacity() * f.markOpacity);
    QTransform tr;
    tr.translate(c.x(), c.y());
    const double distance = 1 / 0.0018;
    // Rotations about the horizontal and vertical axes seen through a perspective of `distance`
    // (applied in the mark's own coordinates, as QTransform::rotate does).
    auto tilt = [distance](double a, bool vertical) {
        const double c = std::cos(a), s = std::sin(a) / distance;
        return vertical ? QTransform(c, 0, -s, 0, 1, 0, 0, 0, 1) : QTransform(1, 0, 0, 0, c, -s, 0, 0, 1);
    };
    // Multiplying from the left puts each step before the ones already in tr. A point is therefore
    // scaled first, then tilted, and moved to the centre last, which keeps the tilt and the scale
    // about the mark's own middle.
    tr = tilt(0.3 * f.markTilt, false) * tr;
    tr = tilt(-0.36 * f.markTilt, true) * tr;
    const double scale = 0.72 + 0.28 * f.markPop;
    tr.scale(scale, scale);
    p.setTransform(tr, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(-m / 2, -m / 2, m, m), layer);
    p.restore();
}

QFont displayFont(const AppSkin &s, double size) {
    QFont font;
    QStringList families{QString::fromUtf8(s.displayFont.data(), qsizetype(s.displayFont.size()))};
    for (auto f : kFontFallbacks) families.append(QString::fromUtf8(f.data(), qsizetype(f.size())));
    font.setFamilies(families);
    font.setPixelSize(std::max(1, int(std::lround(size))));
    font.setWeight(QFont::Black);
    return font;
}

void paintWordmark(QPainter &p, QPointF topCentre, double fontSize, double maxWidth, const Frame &f, const AppSkin &s) {
    static constexpr char kLetters[] = "TavroTV";
    QFont font = displayFont(s, fontSize);
    QFontMetricsF fm(font);
    double width = 0;
    // Letters are measured singly, with spacing after all but the last. The drawing loop below
    // must advance in the same way, or the word would no longer fit its image.
    for (int i = 0; i < 7; ++i) width += fm.horizontalAdvance(QLatin1Char(kLetters[i])) + (i < 6 ? f.letterSpacing : 0);
    // A word 400 wide with 300 allowed is drawn at 0.75, in height as well, so its letters keep
    // their shape.
    const double fit = width > maxWidth && width > 0 ? maxWidth / width : 1.0;  // scaled down to fit
    const double lineH = fontSize * 1.05;
    QImage layer = layerImage(QSizeF(width + 2, lineH + 2), p.device()->devicePixelRatioF());
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::TextAntialiasing);
        lp.setFont(font);
        double x = 1;
        for (int i = 0; i < 7; ++i) {
            const Argb colour = i <= 4 ? s.textPrimary : s.accent;
            // The letter's fade is multiplied by the skin colour's own alpha, so a translucent
            // colour stays translucent once fully shown.
            lp.setPen(at(colour, f.letters[std::size_t(i)] * colour.alpha() / 255.0));
            lp.drawText(QPointF(x, 1 + (lineH - fm.height()) / 2 + fm.ascent()), QString(QLatin1Char(kLetters[i])));
            x += fm.horizontalAdvance(QLatin1Char(kLetters[i])) + f.letterSpacing;
        }
    }
    if (f.gleam > 0 && f.gleam < 1) sweep(layer, 1.6 * f.gleam - 0.3, 0.06, 0.18, {0.16, 0.58, 0.16}, true);
    const QSizeF drawn(layer.deviceIndependentSize() * fit);
    p.drawImage(QRectF(QPointF(topCentre.x() - drawn.width() / 2, topCentre.y() + f.wordRise), drawn), layer);
}

void paintTagline(QPainter &p, QPointF topCentre, const Metrics &m, bool compact, const QString &text, double maxWidth,
                  const Frame &f, const AppSkin &s) {
    if (f.tagline <= 0) return;
    QFont font;
    QStringList families{QString::fromUtf8(s.bodyFont.data(), qsizetype(s.bodyFont.size()))};
    for (auto fb : kFontFallbacks) families.append(QString::fromUtf8(fb.data(), qsizetype(fb.size())));
    font.setFamilies(families);
    font.setPixelSize(std::max(1, int(std::lround(m.taglineFontSize))));
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.8 + 1.6 * f.tagline);
    QFontMetricsF fm(font);
    const double gap = compact ? 8 : 12;
    const double wing = std::max(m.wingLength * f.tagline, 1.0);
    // What is left for the text once both wings and gaps are taken: 300 wide with wings of 40 and
    // gaps of 12 leaves 196. Wings and letter spacing grow with f.tagline, so the row is measured
    // and centred anew each frame.
    const double textMax = std::max(0.0, maxWidth - 2 * (wing + gap));
    const QString shown = fm.elidedText(text, Qt::ElideRight, textMax);
    // Even the shortened text can be wider than a very small limit, so the measured width is
    // capped too.
    const double textW = std::min(fm.horizontalAdvance(shown), textMax);
    const double rowH = fm.height();
    const double total = textW + 2 * (wing + gap);
    const double x0 = topCentre.x() - total / 2;
    p.save();
    p.setOpacity(p.opacity() * f.tagline);
    auto drawWing = [&](double x, bool towardsRight) {
        QLinearGradient g(x, 0, x + wing, 0);
        // Each wing is clear at its outer end and strongest next to the text.
        g.setColorAt(towardsRight ? 0 : 1, at(kTransparent, 0));
        g.setColorAt(towardsRight ? 1 : 0, at(s.accent, 0.85));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(x, topCentre.y() + rowH / 2 - 0.75, wing, 1.5), 0.75, 0.75);
    };
    drawWing(x0, true);
    p.setFont(font);
    p.setPen(s.textSecondary.toQColor());
    p.drawText(QPointF(x0 + wing + gap, topCentre.y() + fm.ascent()), shown);
    drawWing(x0 + wing + gap + textW + gap, false);
    p.restore();
}

} // namespace

void paintSplash(QPainter &p, QSizeF size, double t, const AppSkin &s, const QString &tagline) {
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return;
    const Frame f = frameAt(t);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // This sets the opacity outright; the layers below multiply theirs into it, so the whole
    // splash fades together.
    p.setOpacity(f.layerOpacity);
    p.fillRect(QRectF(0, 0, w, h), s.backgroundDeep.toQColor());
    paintBackdrop(p, w, h, t, f, s);

    const SizeClass sizeClass = sizeClassFor(w);
    const Metrics &m = metricsFor(sizeClass);
    // Scales about the canvas centre. The backdrop is already painted and keeps its size, so the
    // zoom can't uncover the canvas edges.
    p.translate(w / 2, h / 2);
    p.scale(f.layerScale, f.layerScale);
    p.translate(-w / 2, -h / 2);

    paintFlare(p, QPointF(w / 2, h / 2 + m.flareShift), w, f, s);

    // Must match the line height paintWordmark uses, since the tagline's position is counted from
    // it.
    const double wordH = m.wordmarkFontSize * 1.05;
    const double taglineGap = sizeClass == SizeClass::wide ? 12 : 9;
    const double columnH = m.markSize + m.markGap + wordH + taglineGap + m.taglineFontSize * 1.4;
    const double top = (h - columnH) / 2;
    const QPointF markCentre(w / 2, top + m.markSize / 2);
    paintTriangleEnergy(p, markCentre, m.markSize, f, t, s);
    paintMark(p, markCentre, m.markSize, f, s);
    const double contentW = std::max(0.0, w - 48);
    const double wordTop = top + m.markSize + m.markGap;
    paintWordmark(p, QPointF(w / 2, wordTop), m.wordmarkFontSize, contentW, f, s);
    paintTagline(p, QPointF(w / 2, wordTop + wordH + taglineGap), m, sizeClass == SizeClass::compact, tagline.toUpper(),
                 contentW, f, s);
    p.restore();
}

} // namespace tavro::app::ui::splash
