#pragma once
// Everything the splash draws, as plain functions of the run's progress t in [0, 1] and the canvas size:
// size classes, the phase values of every layer, the particle field, the play triangle's outline, the
// shockwave rings and the film perforations. The painter only turns these numbers into pixels.

#include <QPainterPath>
#include <QPointF>
#include <QSizeF>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace tavro::app::ui::splash {

inline constexpr int kDurationMs = 2400;
inline constexpr double kSkipTo = 0.82;
inline constexpr int kSkipMs = 220;
inline constexpr std::uint64_t kParticleSeed = 20261118;
inline constexpr int kParticleCount = 32;

enum class SizeClass { compact, regular, wide };
struct Metrics {
    double markSize, wordmarkFontSize, taglineFontSize, markGap, flareBoxHeight, flareShift, wingLength;
};
SizeClass sizeClassFor(double screenWidth);
const Metrics &metricsFor(SizeClass sizeClass);
// The backdrop's own wide flag switches at a narrower width than the size class.
inline bool wideBackdrop(double screenWidth) { return screenWidth >= 700; }

// A small portable generator (SplitMix64): the same numbers on every platform and standard library, which
// <random>'s distributions do not promise.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t nextBits();
    double nextDouble() { return double(nextBits() >> 11) * 0x1.0p-53; }  // [0, 1)

private:
    std::uint64_t m_state;
};

struct StageParticle {
    double x, y, radius, riseSpeed, driftAmplitude, driftFrequency, phase, brightness;
    bool isAccent;
};
std::array<StageParticle, kParticleCount> generateParticles(std::uint64_t seed = kParticleSeed);
// Made once per process and shared by every splash.
const std::array<StageParticle, kParticleCount> &stageParticles();

// Position of a particle at t on a w × h canvas.
QPointF particlePosition(const StageParticle &p, double t, double w, double h);
// Alpha of a particle at `pos`: brighter near the focal point once the boost b has risen.
double particleAlpha(const StageParticle &p, QPointF pos, QPointF focal, double extent, double strength,
                     double boost);

// Phase values of one frame.
struct Frame {
    double exit, layerOpacity, layerScale;
    double glow;                   // backdrop disc alpha
    double coneStrength, coneSwingDeg;
    double particleStrength, particleBoost;
    double letterboxEase;
    double traceVisible, traceLength, spark;
    double ring1, ring2;
    double flare, flareReach, flareGhost;
    double markOpacity, markPop, markTilt, markGlowOpacity, markSweep;
    std::array<double, 7> letters;
    double letterSpacing, wordRise, gleam, tagline;
};
Frame frameAt(double t);

inline QPointF focalPoint(double w, double h) { return {0.5 * w, 0.46 * h}; }
double letterboxHeight(double t, double h, bool wide);
// Left edges of the top row's holes (the bottom row mirrors them); empty below the 10 px bar height.
std::vector<double> perforationPositions(double t, double w, bool wide);

QPainterPath buildRoundedPlayTriangle(QPointF centre, double radius);
// The first `fraction` of `path`'s length as its own path, and the point where it ends.
QPainterPath trimPath(const QPainterPath &path, double fraction);

struct Ring {
    double radius, width, alpha;
};
std::optional<Ring> shockwaveRing(double progress, double startRadius, double endRadius, double peakAlpha,
                                  double width);

// Stops of a sweep band centred at v: v - outer, v - inner, v, v + inner, v + outer, each clamped to [0, 1].
std::array<double, 5> sweepStops(double v, double inner, double outer);

} // namespace tavro::app::ui::splash
