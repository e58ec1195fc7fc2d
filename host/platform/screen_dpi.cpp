/*
 * Turns a logical window position and size into device pixels: screenDpiAt() finds the DPI that
 * applies at the origin, and scaledWindowGeometry() scales all four values by such a DPI. Neither
 * keeps state.
 */
#include "platform/screen_dpi.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <limits>

namespace ostrel::platform {

namespace {

int scaled(int logical, double factor) {
    // At factor 1.25, 10 gives 12 and -10 gives -12.
    const double value = std::trunc(static_cast<double>(logical) * factor);
    // A broken DPI report must not overflow the window system's 16-bit coordinates.
    return static_cast<int>(std::clamp(value, -32768.0, 32767.0));
}

} // namespace

QRect scaledWindowGeometry(QPoint logicalOrigin, QSize logicalSize, double dpi) {
    // A zero, negative, infinite or NaN DPI leaves the size unscaled.
    const double factor = (std::isfinite(dpi) && dpi > 0) ? dpi / 96.0 : 1.0;
    return QRect(scaled(logicalOrigin.x(), factor), scaled(logicalOrigin.y(), factor),
                 scaled(logicalSize.width(), factor), scaled(logicalSize.height(), factor));
}

double screenDpiAt(QPoint logicalOrigin) {
    QScreen *screen = QGuiApplication::screenAt(logicalOrigin);
    if (!screen) {
        // The origin lies outside every screen: the nearest one by distance to its geometry.
        double best = std::numeric_limits<double>::max();
        for (QScreen *candidate : QGuiApplication::screens()) {
            const QRect g = candidate->geometry();
            // right() is the last column inside the screen: with columns 0 to 1919, x = 2000 gives
            // 81 and any x inside gives 0.
            const double dx = std::max({g.left() - logicalOrigin.x(), 0, logicalOrigin.x() - g.right()});
            const double dy = std::max({g.top() - logicalOrigin.y(), 0, logicalOrigin.y() - g.bottom()});
            const double distance = dx * dx + dy * dy;
            // On a tie the screen listed first wins.
            if (distance < best) {
                best = distance;
                screen = candidate;
            }
        }
    }
    if (!screen) return 96.0;
    return screen->logicalDotsPerInch() * screen->devicePixelRatio();
}

} // namespace ostrel::platform
