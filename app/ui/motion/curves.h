#pragma once
// Easing curves as cubic Bézier curves from (0, 0) to (1, 1), and the phase function every painted
// animation uses to map the run's progress onto one of its own intervals.

namespace tavro::app::ui {

struct Cubic {
    double x1, y1, x2, y2;
    // y of the curve at x = t (t clamped to [0, 1]); may leave [0, 1] for overshooting curves.
    double transform(double t) const;
};

namespace curves {
inline constexpr Cubic linear{0.0, 0.0, 1.0, 1.0};
inline constexpr Cubic easeOut{0.0, 0.0, 0.58, 1.0};
inline constexpr Cubic easeOutCubic{0.215, 0.61, 0.355, 1.0};
inline constexpr Cubic easeInCubic{0.55, 0.055, 0.675, 0.19};
inline constexpr Cubic easeInOutCubic{0.645, 0.045, 0.355, 1.0};
inline constexpr Cubic easeOutBack{0.175, 0.885, 0.32, 1.275};
} // namespace curves

// 0 up to `begin`, 1 from `end` on, in between the curve over the normalised position (clamped to [0, 1]
// before the curve, so an overshooting curve may still leave [0, 1]).
double interval(const Cubic &curve, double t, double begin, double end);

} // namespace tavro::app::ui
