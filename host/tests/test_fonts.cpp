#include "test_fonts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ostrel::testing {

namespace {

const QString kSourceFont = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");

quint32 bigEndian(const QByteArray &data, qsizetype at, int bytes) {
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | quint8(data[at + i]);
    return value;
}

QByteArray utf16be(const QByteArray &ascii) {
    QByteArray out;
    for (char c : ascii) out.append('\0').append(c);
    return out;
}

} // namespace

QByteArray uninstalledFamilyFont() {
    QFile source(kSourceFont);
    if (!source.open(QIODevice::ReadOnly)) return {};
    QByteArray font = source.readAll();
    // The table directory: the table count at byte 4, then 16-byte records (tag, checksum, offset, length)
    // from byte 12. Only the name table changes, each name in place with one of the same length, so no
    // offset moves; the table checksum is left stale, which font loaders do not check.
    if (font.size() < 12) return {};
    const quint32 tables = bigEndian(font, 4, 2);
    for (quint32 i = 0; i < tables; ++i) {
        const qsizetype record = 12 + 16 * qsizetype(i);
        if (record + 16 > font.size()) return {};
        if (font.mid(record, 4) != "name") continue;
        const qsizetype offset = bigEndian(font, record + 8, 4);
        const qsizetype length = bigEndian(font, record + 12, 4);
        if (offset + length > font.size()) return {};
        QByteArray names = font.mid(offset, length);
        names.replace("DejaVu", "Zqxjkv").replace(utf16be("DejaVu"), utf16be("Zqxjkv"));
        font.replace(offset, length, names);
        return font;
    }
    return {};
}

bool writeUninstalledFamilyFont(const QString &path) {
    const QByteArray font = uninstalledFamilyFont();
    if (font.isEmpty() || !QDir().mkpath(QFileInfo(path).path())) return false;
    QFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(font) == font.size();
}

} // namespace ostrel::testing
