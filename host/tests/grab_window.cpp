// Test tool: saves the contents of an X11 window as PNG. Usage: grab_window <window id> <out.png>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc != 3) return 2;
    const WId id = QByteArray(argv[1]).toULongLong(nullptr, 0);
    const QPixmap pixmap = QGuiApplication::primaryScreen()->grabWindow(id);
    if (pixmap.isNull() || !pixmap.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "grab_window: cannot grab %s\n", argv[1]);
        return 1;
    }
    return 0;
}
