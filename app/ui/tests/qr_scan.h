#pragma once
// Reads QR codes back with a real decoder (zbar), for tests of whatever draws them.

#include <QImage>
#include <QStringList>

#include <zbar.h>

namespace tavro::app::ui::testing {

// Every QR symbol zbar finds in `image`.
inline QStringList scanQrCodes(const QImage &image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray packed;
    for (int y = 0; y < grey.height(); ++y) packed.append(reinterpret_cast<const char *>(grey.constScanLine(y)), grey.width());
    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image frame(unsigned(grey.width()), unsigned(grey.height()), "Y800", packed.constData(), unsigned(packed.size()));
    scanner.scan(frame);
    QStringList found;
    for (auto symbol = frame.symbol_begin(); symbol != frame.symbol_end(); ++symbol)
        found.append(QString::fromStdString(symbol->get_data()));
    frame.set_data(nullptr, 0);
    return found;
}

} // namespace tavro::app::ui::testing
