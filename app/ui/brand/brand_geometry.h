#pragma once
// Geometry of the brand views, as plain functions: the vector mark (rounded film frame, six perforations,
// play triangle), the glow behind the mark and the lockup's measures.

#include "ui/theme/app_skin.h"

#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <array>

namespace tavro::app::ui::brand {

struct VectorMark {
    QRectF frame;
    double frameRadius;
    std::array<QRectF, 6> perforations;
    double perforationRadius;
    std::array<QPointF, 3> triangle;
};
VectorMark vectorMarkGeometry(double w, double h);

// Gradient start `accent`, end `accentDeep`, foreground `onAccent` of the skin.
void paintVectorMark(QPainter &painter, double w, double h, Argb gradientStart, Argb gradientEnd, Argb foreground);

struct Glow {
    double alpha, blurRadius, spread;
};
Glow markGlow(double size, double opacity);

// The classic preset shows the shipped picture of the mark when it loads; every other case the vector mark.
inline bool usesPicture(AppThemePreset preset, bool pictureLoaded) {
    return preset == AppThemePreset::classic && pictureLoaded;
}

inline constexpr const char *kMarkPicture = "assets/branding/tavrotv_mark.png";

struct Lockup {
    double taglineFontSize, taglineGap, markGap;
};
Lockup lockupMeasures(double markSize, double wordmarkSize, bool vertical, bool hasTagline);

} // namespace tavro::app::ui::brand
