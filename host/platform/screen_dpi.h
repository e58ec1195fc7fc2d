#pragma once
// Window geometry from the DPI of the screen the window opens on. The window is given in logical units
// (96 per inch); each of its four values is multiplied by DPI / 96 and truncated toward zero, so 10, 10,
// 1280 x 720 becomes 12, 12, 1600 x 900 at 120 DPI and 15, 15, 1920 x 1080 at 144 DPI.
//
// Qt scales windows itself by the screen's device-pixel ratio and rounds positions to the nearest
// pixel (12.5 -> 13), so the host computes the device-pixel rectangle here and hands it to the window
// system directly instead of letting Qt convert a logical one.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ostrel::platform {

QRect scaledWindowGeometry(QPoint logicalOrigin, QSize logicalSize, double dpi);

// The DPI of the screen nearest to `logicalOrigin` (the desktop's scale setting, Xft.dpi on X11): Qt's
// device-independent DPI times the screen's device-pixel ratio. 96 when there is no screen.
double screenDpiAt(QPoint logicalOrigin);

} // namespace ostrel::platform
