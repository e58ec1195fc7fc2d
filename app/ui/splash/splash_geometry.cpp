/*
 * Computes the splash's picture from the progress `t` and the window's size, without painting
 * anything. Width classes choose the metrics, a seeded generator lays out the particles, and
 * `frameAt` gathers the strengths and offsets of one moment. The remaining helpers build
 * positions, paths and rings from such values. Nothing is carried over from the previous frame, so
 * dropped frames or a jump in `t` do not disturb the result.
 */
#include "ui/splash/splash_geometry.h"

#include "ui/motion/curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavro::app::ui::splash {

using namespace curves;

namespace {
constexpr Metrics kWide{102, 46, 12.5, 26, 160, -14, 56};
constexpr Metrics kRegular{82, 36, 11, 20, 120, -10, 38};
constexpr Metrics kCompact{66, 29, 10, 16, 120, -6, 22};
} // namespace

// The limits belong to the larger class: 900 is wide and 360 is regular.
SizeClass sizeClassFor(double w) {
    if (w >= 900) return SizeClass::wide;
    if (w < 360) return SizeClass::compact;
    return SizeClass::regular;
}

const Metrics &metricsFor(SizeClass c) {
    switch (c) {
    case SizeClass::wide: return kWide;
    case SizeClass::compact: return kCompact;
    case SizeClass::regular: break;
    }
    return kRegular;
}

std::uint64_t SplitMix64::nextBits() {
    // The sum and products wrap modulo 2^64, as unsigned arithmetic guarantees, so a seed gives
    // the same sequence on every platform.
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::array<StageParticle, kParticleCount> generateParticles(std::uint64_t seed) {
    SplitMix64 rng(seed);
    std::array<StageParticle, kParticleCount> out{};
    static constexpr double kScale[] = {0.42, 0.72, 1.0};
    for (int i = 0; i < kParticleCount; ++i) {
        // The kinds take turns by index and act as depth layers. With u[3] = 0.5 a particle of
        // kind 0 rises at 0.13 × 0.42 = 0.0546, one of kind 2 at 0.13.
        const int kind = i % 3;
        const double s = kScale[kind];
        double u[7];
        // Each particle takes seven numbers in a fixed order; drawing more or fewer would change
        // all the particles after it.
        for (double &v : u) v = rng.nextDouble();
        out[std::size_t(i)] = StageParticle{
            .x = 0.06 + 0.88 * u[0],
            .y = 0.06 + 0.88 * u[1],
            .radius = (kind == 0 ? 1.4 : 1.0) + 1.5 * u[2] * s,
            .riseSpeed = (0.06 + 0.14 * u[3]) * s,
            .driftAmplitude = 0.006 + 0.014 * u[4],
            .driftFrequency = 0.8 + 1.4 * u[5],
            .phase = 2 * std::numbers::pi * u[6],
            .brightness = s,
            .isAccent = kind == 0,
        };
    }
    return out;
}

const std::array<StageParticle, kParticleCount> &stageParticles() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const auto particles = generateParticles();
    return particles;
}

QPointF particlePosition(const StageParticle &p, double t, double w, double h) {
    const double x = std::clamp(p.x + p.driftAmplitude * std::sin(2 * std::numbers::pi * t * p.driftFrequency + p.phase),
                                0.02, 0.98);
    // std::fmod keeps the sign, so a particle that rises past the top needs the extra 1: from y
    // 0.1 at speed 0.15, t = 1 gives -0.05, which becomes 0.95, near the bottom.
    double y = std::fmod(p.y - p.riseSpeed * t, 1.0);
    if (y < 0) y += 1.0;
    return {x * w, y * h};
}

double particleAlpha(const StageParticle &p, QPointF pos, QPointF focal, double extent, double strength,
                     double boost) {
    // The distance to the focal point is measured against 0.42 of `extent`, which must not be 0;
    // from there outwards the boost adds nothing.
    const double r = std::clamp(std::hypot(pos.x() - focal.x(), pos.y() - focal.y()) / (0.42 * extent), 0.0, 1.0);
    // At brightness, boost and strength 1 on the focal point, the sum is 0.36 + 0.18 + 0.38 =
    // 0.92, just the upper limit.
    return std::clamp((p.brightness * 0.36 + 0.18 + (1 - r) * boost * 0.38) * strength, 0.0, 0.92);
}

Frame frameAt(double t) {
    Frame f{};
    // The fade-out starts at 0.82, the point a skip jumps to, so this value and `kSkipTo` must
    // change together. At exit 1 the layer is fully transparent and scaled to 1.12.
    f.exit = interval(easeInCubic, t, 0.82, 1.0);
    f.layerOpacity = 1 - f.exit;
    f.layerScale = 1 + 0.12 * f.exit;
    f.glow = std::clamp(interval(easeOutCubic, t, 0.06, 0.36) * 0.3 * (1 - interval(easeInCubic, t, 0.80, 0.98)) *
                            (0.9 + 0.1 * std::sin(4 * std::numbers::pi * t)),
                        0.0, 1.0);
    f.coneStrength = interval(easeOut, t, 0, 0.14) * (1 - interval(easeInCubic, t, 0.68, 0.86));
    f.coneSwingDeg = (1 - interval(easeOutCubic, t, 0, 0.28)) * 20;
    f.particleStrength = interval(easeOut, t, 0.03, 0.18) * (1 - interval(easeInCubic, t, 0.78, 0.96));
    f.particleBoost = interval(easeOut, t, 0.16, 0.36);
    f.letterboxEase = interval(easeInCubic, t, 0.80, 0.98);
    // Before 0.08 the trace has to be hidden explicitly, because the falling term only describes
    // its disappearance.
    f.traceVisible = t >= 0.08 ? 1 - interval(easeOut, t, 0.34, 0.45) : 0;
    f.traceLength = interval(easeInOutCubic, t, 0.08, 0.34);
    f.spark = 1 - interval(easeOut, t, 0.32, 0.39);
    f.ring1 = interval(easeOutCubic, t, 0.26, 0.60);
    f.ring2 = interval(easeOutCubic, t, 0.33, 0.68);
    f.flare = (t >= 0.36 && t <= 0.7)
                  ? std::clamp(interval(easeOutCubic, t, 0.36, 0.48) * (1 - interval(easeInCubic, t, 0.5, 0.7)), 0.0, 1.0)
                  : 0;
    f.flareReach = 0.3 + 0.7 * interval(easeOutCubic, t, 0.36, 0.56);
    f.flareGhost = interval(easeOutCubic, t, 0.38, 0.68);
    f.markOpacity = interval(easeOut, t, 0.20, 0.32);
    f.markPop = interval(easeOutBack, t, 0.22, 0.44);
    // The pop curve overshoots 1 before it settles, so the tilt swings past zero: a pop of 1.1
    // gives -0.1.
    f.markTilt = std::clamp(1 - f.markPop, -0.25, 1.0);
    f.markGlowOpacity = interval(easeOutCubic, t, 0.24, 0.48) * 0.48 * (0.85 + 0.15 * std::sin(3 * std::numbers::pi * t));
    f.markSweep = interval(easeInOutCubic, t, 0.38, 0.62);
    // Each letter starts 0.032 after the one before and takes 0.14: the first runs from 0.40 to
    // 0.54, the seventh from 0.592 to 0.732.
    for (int i = 0; i < 7; ++i)
        f.letters[std::size_t(i)] = interval(easeOutCubic, t, 0.40 + 0.032 * i, 0.54 + 0.032 * i);
    f.letterSpacing = 7 - 7.6 * interval(easeOutCubic, t, 0.40, 0.74);
    f.wordRise = (1 - interval(easeOutCubic, t, 0.40, 0.58)) * 10;
    f.gleam = interval(easeInOutCubic, t, 0.58, 0.78);
    f.tagline = interval(easeOutCubic, t, 0.54, 0.76);
    return f;
}

double letterboxHeight(double t, double h, bool wide) {
    // Uses the same 0.80 to 0.98 stretch as `letterboxEase` in `frameAt`; keep the two in step.
    return (wide ? 0.055 : 0.035) * h * (1 - interval(easeInCubic, t, 0.80, 0.98));
}

std::vector<double> perforationPositions(double t, double w, bool wide) {
    std::vector<double> xs;
    const double pitch = wide ? 44 : 34;
    // Starting up to one pitch left of the edge leaves no gap while the row moves. For a wide
    // window at t = 0.5 the shift is 65 mod 44 = 21, so the first position is -23.
    for (double x = -pitch + std::fmod(130 * t, pitch); x < w + pitch; x += pitch) xs.push_back(x);
    return xs;
}

QPainterPath buildRoundedPlayTriangle(QPointF c, double r) {
    const QPointF corners[3] = {{c.x() - 0.6 * r, c.y() - 0.78 * r}, {c.x() + 0.84 * r, c.y()},
                                {c.x() - 0.6 * r, c.y() + 0.78 * r}};
    const double cut = 0.22 * r;
    auto towards = [](QPointF from, QPointF to, double distance) {
        const QPointF d = to - from;
        const double len = std::hypot(d.x(), d.y());
        return from + d * (distance / len);
    };
    // `entry` lies on the side from the previous corner, `exit` on the side to the next; i + 2
    // modulo 3 is the previous index without going negative.
    auto entry = [&](int i) { return towards(corners[i], corners[(i + 2) % 3], cut); };
    auto exit = [&](int i) { return towards(corners[i], corners[(i + 1) % 3], cut); };
    // Starting where the last corner ends lets the loop draw all three sides and return to this
    // point.
    QPainterPath path(exit(2));
    for (int i = 0; i < 3; ++i) {
        path.lineTo(entry(i));
        path.quadTo(corners[i], exit(i));
    }
    path.closeSubpath();
    return path;
}

QPainterPath trimPath(const QPainterPath &path, double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    QPainterPath out;
    if (fraction <= 0 || path.isEmpty()) return out;
    // Sampled by length: 2 px steps are below what the 2.4 px stroke can show.
    const double length = path.length();
    // Half of a 300 px path takes 75 steps. Very short pieces still get 8, so a curve does not
    // turn into a single line.
    const int steps = std::max(8, int(std::ceil(length * fraction / 2)));
    out.moveTo(path.pointAtPercent(0));
    // percentAtLength is needed because on curves Qt's percentage does not grow evenly with
    // length.
    for (int i = 1; i <= steps; ++i) out.lineTo(path.pointAtPercent(path.percentAtLength(length * fraction * i / steps)));
    return out;
}

std::optional<Ring> shockwaveRing(double c, double startRadius, double endRadius, double peakAlpha, double width) {
    if (c <= 0 || c >= 1) return std::nullopt;
    const double alpha = std::clamp(peakAlpha * (1 - c) * (1 - c), 0.0, 1.0);
    if (alpha <= 0.005) return std::nullopt;
    // Halfway, at c = 0.5, alpha is a quarter of the peak and the stroke 0.61 of `width`. `width`
    // must be at least 0.5, since std::clamp needs its lower bound not above the upper one.
    return Ring{startRadius + (endRadius - startRadius) * c, std::clamp((1 - 0.78 * c) * width, 0.5, width), alpha};
}

std::array<double, 5> sweepStops(double v, double inner, double outer) {
    auto c = [](double x) { return std::clamp(x, 0.0, 1.0); };
    // With 0 ≤ inner ≤ outer the stops stay in ascending order even when clamped: v 0.05, inner
    // 0.1 and outer 0.2 give 0, 0, 0.05, 0.15, 0.25.
    return {c(v - outer), c(v - inner), c(v), c(v + inner), c(v + outer)};
}

} // namespace tavro::app::ui::splash
