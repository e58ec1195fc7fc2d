// QR codes read back with a real decoder (zbar): what the item draws scans as the text it was given.

#include "ui/qr/qr_code.h"

#include "ui/tests/qr_scan.h"
#include "ui/tests/quick_scene.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace tavro::app::ui {
namespace {

QStringList scan(const QImage &image) { return testing::scanQrCodes(image); }

// The image is 40 px larger than the tile, which leaves a 20 px white border on every side,
// whatever the tile's light colour.
QImage render(const QString &text, int side, QColor dark = Qt::black, QColor light = Qt::white) {
    QImage image(side + 40, side + 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    paintQr(painter, QRectF(20, 20, side, side), encodeQr(text), dark, light);
    // The painter must let go of the image before the image is returned.
    painter.end();
    return image;
}

TEST(QrCode, DecodesBackToItsText) {
    const QString texts[] = {
        QStringLiteral("https://get.tavrotv.app"),
        QStringLiteral("https://t.me/tavrotv"),
        QStringLiteral("https://discord.gg/tavrotv?code=ABCdef123&x=%20"),
        QStringLiteral("https://accounts.tavrotv.app/device?user_code=WXYZ-1234&lang=vi"),
        QString(200, QLatin1Char('a')),
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QrMatrix matrix = encodeQr(text);
        ASSERT_FALSE(matrix.isEmpty());
        EXPECT_EQ(matrix.size % 4, 1);  // 21, 25, … modules
        // The 200-byte text is the tightest case: it needs 57 modules, 61 with the quiet zone, so
        // at 180 px each module is only 2 px wide.
        EXPECT_EQ(scan(render(text, 180)), QStringList{text});
    }
    // At the community dialog's size, in a theme's own dark colour.
    EXPECT_EQ(scan(render(texts[1], 150, QColor(0xFF141414))), QStringList{texts[1]});
    // Nothing to encode: a plain tile.
    EXPECT_TRUE(encodeQr(QString()).isEmpty());
    EXPECT_TRUE(scan(render(QString(), 180)).isEmpty());
    // The largest symbol holds 2331 bytes at error correction M, so 8000 one-byte characters
    // cannot be encoded.
    EXPECT_TRUE(encodeQr(QString(8000, QLatin1Char('x'))).isEmpty());
}

TEST(QrCode, ItemDrawsAScannableCode) {
    // Here the text arrives through the QML property, so the test covers `setText` and the item's
    // own `paint` as well as the encoding.
    testing::QuickScene scene(QStringLiteral("Rectangle { color: \"white\"; width: 260; height: 260\n"
                                             "  QrCode { objectName: \"qr\"; x: 40; y: 40; width: 180; height: 180;"
                                             " text: \"https://get.tavrotv.app/apk\" } }"),
                              {}, true, QSize(260, 260));
    QQuickItem *qr = scene.item(QStringLiteral("qr"));
    ASSERT_TRUE(qr);
    // The smallest QR symbol has 21 modules per side, while a failed encoding reports 0.
    EXPECT_GT(qr->property("modules").toInt(), 20);
    const QImage frame = scene.window().grabWindow();
    EXPECT_EQ(scan(frame), QStringList{QStringLiteral("https://get.tavrotv.app/apk")});
}

} // namespace
} // namespace tavro::app::ui
