#pragma once
// The few X11 window operations Qt does not offer: a string property on the top-level window, geometry
// in device pixels exactly as given, and the window background. Every function does nothing (and
// returns false) when the application does not run on the X11 platform plugin.

#include <QByteArray>
#include <QRect>
#include <QString>
#include <QWindow>

#include <optional>

namespace ostrel::platform {

bool isX11();
// Before the application object exists: whether the X display that Qt's X11 plugin would use can be
// reached; `error` says why not.
bool canReachX11Display(QString *error);
// Sets (or, with nullopt, deletes) a UTF8_STRING property on the window.
bool setWindowStringProperty(QWindow &window, const QByteArray &name, const std::optional<QByteArray> &value);
// Moves and sizes the native window to `rect` in device pixels, bypassing Qt's own rounding.
bool setNativeGeometry(QWindow &window, const QRect &rect);
// The colour the X server paints the window with before the application draws.
bool setBackgroundColour(QWindow &window, quint32 rgb);

} // namespace ostrel::platform
