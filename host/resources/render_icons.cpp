// Build tool: renders the program's SVG icon into the hicolor PNG sizes of the icon theme.
// Usage: render_icons <icon.svg> <output hicolor dir> <size>...

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

// Draws one square PNG per requested size from a single loaded SVG and stops at the first size
// that fails, leaving earlier files in place; bad arguments end with 2, a failed read or write
// with 1.
int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: render_icons <icon.svg> <hicolor dir> <size>...\n");
        return 2;
    }
    // Qt chooses its platform plug-in while QGuiApplication is constructed, so this has to be set
    // first; with it the tool needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "render_icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        // toInt gives 0 for text that is not a number, so this also catches a mistyped size.
        if (size <= 0) return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        // Both places of %1 are filled: size 48 gives 48x48/apps.
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        if (!out.mkpath(dir) || !image.save(out.filePath(dir + QStringLiteral("/ostrel_tv.png")), "PNG")) {
            std::fprintf(stderr, "render_icons: cannot write size %d\n", size);
            return 1;
        }
    }
    return 0;
}
