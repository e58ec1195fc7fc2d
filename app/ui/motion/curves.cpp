#include "ui/motion/curves.h"

#include <algorithm>
#include <cmath>

namespace tavro::app::ui {

namespace {
double evaluate(double a, double b, double m) { return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m; }
} // namespace

double Cubic::transform(double t) const {
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0.0 || t == 1.0) return t;
    // x(m) is monotonic for control points with x in [0, 1]: bisection converges without the failure
    // modes of Newton's method near flat tangents.
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        const double x = evaluate(x1, x2, mid);
        if (std::abs(t - x) < 1e-9) return evaluate(y1, y2, mid);
        (x < t ? lo : hi) = mid;
    }
    return evaluate(y1, y2, (lo + hi) / 2);
}

double interval(const Cubic &curve, double t, double begin, double end) {
    if (t <= begin) return 0.0;
    if (t >= end) return 1.0;
    return curve.transform(std::clamp((t - begin) / (end - begin), 0.0, 1.0));
}

} // namespace tavro::app::ui
