/*
 * Talks to the X server directly over the connection Qt already has open. The window functions
 * share one pattern: get the connection, give up if there is none, queue a request, flush.
 * canReachX11Display() stands apart and opens a short-lived connection of its own, as it runs
 * before Qt has one.
 */
#include "platform/x11_window.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace ostrel::platform {

namespace {

xcb_connection_t *connection() {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const QByteArray &name) {
    // The 0 asks the server to create the atom if it does not exist yet. Waiting for the reply
    // costs a round trip.
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                         &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

} // namespace

bool isX11() { return connection() != nullptr; }

bool setWindowStringProperty(QWindow &window, const QByteArray &name, const std::optional<QByteArray> &value) {
    auto *c = connection();
    if (!c) return false;
    // winId() creates the native window if there is none yet.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t property = atom(c, name);
    if (property == XCB_ATOM_NONE) return false;
    if (value) {
        const xcb_atom_t utf8 = atom(c, QByteArrayLiteral("UTF8_STRING"));
        // The 8 is the format, bits per element, so the length counts bytes, not characters.
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, utf8, 8, static_cast<uint32_t>(value->size()),
                            value->constData());
    } else {
        xcb_delete_property(c, id, property);
    }
    // xcb buffers requests, so without the flush the change could sit unsent. The true below means
    // sent, not accepted by the server.
    xcb_flush(c);
    return true;
}

bool setNativeGeometry(QWindow &window, const QRect &rect) {
    auto *c = connection();
    if (!c) return false;
    // The order must follow the mask bits: x, y, width, height. A negative position keeps its bit
    // pattern in the cast, and the server reads it as signed again.
    const uint32_t values[] = {static_cast<uint32_t>(rect.x()), static_cast<uint32_t>(rect.y()),
                               static_cast<uint32_t>(rect.width()), static_cast<uint32_t>(rect.height())};
    xcb_configure_window(c, static_cast<xcb_window_t>(window.winId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    xcb_flush(c);
    return true;
}

bool setBackgroundColour(QWindow &window, quint32 rgb) {
    auto *c = connection();
    if (!c) return false;
    // The number is used as a raw pixel value, without a colour map lookup.
    const uint32_t value = rgb;
    xcb_change_window_attributes(c, static_cast<xcb_window_t>(window.winId()), XCB_CW_BACK_PIXEL, &value);
    xcb_flush(c);
    return true;
}

bool canReachX11Display(QString *error) {
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        if (error) *error = QStringLiteral("no display (DISPLAY is not set)");
        return false;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // xcb_connect() returns an object even on failure, so the error is read from it first and it
    // is disconnected in both cases.
    const int failure = xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (failure != 0) {
        if (error) *error = QStringLiteral("cannot open the display %1").arg(QString::fromLocal8Bit(display));
        return false;
    }
    return true;
}

} // namespace ostrel::platform
