#include "platform/system_fonts.h"

#include <QFile>
#include <QFontDatabase>

#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace ostrel::platform {

namespace {

// The font files of a configuration's system set (null: the current configuration).
QSet<QString> systemFontFiles(FcConfig *config) {
    QSet<QString> files;
    FcFontSet *fonts = FcConfigGetFonts(config, FcSetSystem);
    if (!fonts) return files;
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8 *file = nullptr;
        if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch && file)
            files.insert(QFile::decodeName(reinterpret_cast<const char *>(file)));
    }
    return files;
}

} // namespace

QStringList fontconfigFontDirectories() {
    QStringList out;
    FcStrList *list = FcConfigGetFontDirs(nullptr);
    if (!list) return out;
    while (FcChar8 *directory = FcStrListNext(list)) out.append(QFile::decodeName(reinterpret_cast<const char *>(directory)));
    FcStrListDone(list);
    return out;
}

SystemFonts::SystemFonts() : m_known(systemFontFiles(nullptr)) {}

QStringList SystemFonts::reload() {
    // A configuration of its own, loaded afresh, is asked for the font list; FcInitBringUptoDate would
    // look at most once per rescan interval (30 s by default) and compare folder times in whole seconds,
    // so a font copied right after the start would be missed. The current configuration is not replaced:
    // it holds Qt's application fonts, which a new one would lose for glyph fallback. The new files join
    // it as application fonts below, so fallback finds them too. Reading the folders also updates
    // fontconfig's caches for them.
    FcConfig *fresh = FcInitLoadConfigAndFonts();
    if (!fresh) return {};
    const QSet<QString> files = systemFontFiles(fresh);
    FcConfigDestroy(fresh);
    QStringList appeared;
    for (const QString &file : files)
        if (!m_known.contains(file)) appeared.append(file);
    std::sort(appeared.begin(), appeared.end());
    QStringList families;
    for (const QString &file : std::as_const(appeared)) {
        // Remembered whether Qt can load it or not, so a file it refuses is not tried at every change.
        m_known.insert(file);
        const int id = QFontDatabase::addApplicationFont(file);
        if (id < 0) continue;
        for (const QString &family : QFontDatabase::applicationFontFamilies(id))
            if (!families.contains(family)) families.append(family);
    }
    std::sort(families.begin(), families.end());
    return families;
}

} // namespace ostrel::platform
