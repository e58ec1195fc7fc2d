/*
 * Turns a text into a grid of modules with libqrencode and paints that grid through QPainter. The
 * item encodes when its text changes and keeps the result, so a new colour or quiet zone only
 * causes a repaint. Painting is a free function that needs no scene, so it can draw into an image
 * as well.
 */
#include "ui/qr/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace tavro::app::ui {

QrMatrix encodeQr(const QString &text) {
    QrMatrix matrix;
    if (text.isEmpty()) return matrix;
    const QByteArray bytes = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that holds the bytes. The deleter frees
    // the code on both return paths below.
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M),
        QRcode_free);
    if (!code) return matrix;
    matrix.size = code->width;
    matrix.dark.resize(size_t(code->width) * size_t(code->width));
    // Only bit 0 of a libqrencode byte means dark; the other bits describe the module's role, so
    // testing the whole byte would darken light modules.
    for (size_t i = 0; i < matrix.dark.size(); ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

void paintQr(QPainter &painter, const QRectF &area, const QrMatrix &matrix, const QColor &dark, const QColor &light,
             int quietZone) {
    if (area.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(area, light);
    if (!matrix.isEmpty()) {
        const int span = matrix.size + 2 * std::max(0, quietZone);
        const double side = std::min(area.width(), area.height());
        // Whole pixels per module where there is room, so every module has the same crisp size.
        const double module = side >= span ? std::floor(side / span) : side / span;
        const double drawn = module * span;
        // With side 180, 25 modules and a quiet zone of 2, the span is 29, a module 6 px and the
        // drawn square 174 px, so the modules start 3 + 12 = 15 px in.
        const double left = std::round(area.x() + (area.width() - drawn) / 2) + module * std::max(0, quietZone);
        const double top = std::round(area.y() + (area.height() - drawn) / 2) + module * std::max(0, quietZone);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dark);
        for (int y = 0; y < matrix.size; ++y) {
            for (int x = 0; x < matrix.size; ++x) {
                if (matrix.at(x, y)) painter.drawRect(QRectF(left + x * module, top + y * module, module, module));
            }
        }
    }
    painter.restore();
}

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void QrCodeItem::setText(const QString &text) {
    if (text == m_text) return;
    m_text = text;
    // The matrix is replaced before the signal because `modules` also notifies through
    // textChanged.
    m_matrix = encodeQr(text);
    Q_EMIT textChanged();
    update();
}

void QrCodeItem::setColor(const QColor &c) {
    if (c == m_dark) return;
    m_dark = c;
    Q_EMIT coloursChanged();
    update();
}

void QrCodeItem::setBackground(const QColor &c) {
    if (c == m_light) return;
    m_light = c;
    Q_EMIT coloursChanged();
    update();
}

void QrCodeItem::setQuietZone(int modules) {
    if (modules == m_quietZone) return;
    m_quietZone = modules;
    Q_EMIT coloursChanged();
    update();
}

void QrCodeItem::paint(QPainter *painter) { paintQr(*painter, QRectF(0, 0, width(), height()), m_matrix, m_dark, m_light, m_quietZone); }

} // namespace tavro::app::ui
