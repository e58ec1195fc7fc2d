#include "ui/fonts/app_fonts.h"

#include "ui/theme/app_skin.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

#include <iterator>
#include <string_view>
#include <vector>
#include <utility>

namespace tavro::app::ui {

namespace {

// Skin family, the file-name prefix of its shipped files, and its usual name inside them. The build merges
// the @fontsource families' script subsets into one file per weight, each named with the family's usual
// name and its weight, so a family is one name whose faces differ by weight.
struct FamilyRow {
    std::string_view skin, filePrefix, usualName;
};
constexpr FamilyRow kFamilies[] = {
    {"Inter", "Inter-", "Inter"},
    {"JetBrainsMono", "JetBrainsMono-", "JetBrains Mono"},
    {"Newsreader", "newsreader-", "Newsreader"},
    {"SpaceGrotesk", "space-grotesk-", "Space Grotesk"},
    {"PlusJakartaSans", "plus-jakarta-sans-", "Plus Jakarta Sans"},
    {"BricolageGrotesque", "bricolage-grotesque-", "Bricolage Grotesque"},
    {"BeVietnamPro", "be-vietnam-pro-", "Be Vietnam Pro"},
};

// The CJK families the styles name, mapped to what Debian's Noto CJK package provides.
constexpr std::string_view kCjkFamily = "Noto Sans CJK SC";

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

QStringList substitutesFor(const QString &skinFamily, const QStringList &loadedNames) {
    QStringList out;
    for (const QString &name : loadedNames)
        if (name != skinFamily && !out.contains(name)) out.append(name);
    for (const auto &row : kFamilies)
        if (skinFamily == q(row.skin) && row.skin != row.usualName && !out.contains(q(row.usualName)))
            out.append(q(row.usualName));
    // Inter stands in for a family whose files are missing (or for a script none of them covers); Noto CJK
    // draws Chinese.
    if (skinFamily != QStringLiteral("Inter") && skinFamily != QStringLiteral("JetBrainsMono"))
        out.append(QStringLiteral("Inter"));
    out.append(q(kCjkFamily));
    return out;
}

FontSetupReport registerAppFonts(const QString &directory, const Logger &log) {
    static const FontSetupReport report = [&] {
        FontSetupReport r;
        const QDir dir(directory);
        const QStringList files =
            dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff"),
                           QStringLiteral("*.woff2")},
                          QDir::Files, QDir::Name);
        std::vector<QStringList> loadedNames(std::size(kFamilies));
        for (const QString &file : files) {
            const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
            if (id < 0) continue;
            ++r.filesLoaded;
            const QStringList names = QFontDatabase::applicationFontFamilies(id);
            for (std::size_t i = 0; i < std::size(kFamilies); ++i)
                if (file.startsWith(q(kFamilies[i].filePrefix)) && !names.isEmpty() &&
                    !loadedNames[i].contains(names.front()))
                    loadedNames[i].append(names.front());
        }
        for (std::size_t i = 0; i < std::size(kFamilies); ++i) {
            const QString skin = q(kFamilies[i].skin);
            QFont::insertSubstitutions(skin, substitutesFor(skin, loadedNames[i]));
            if (loadedNames[i].isEmpty() && !QFontDatabase::hasFamily(q(kFamilies[i].usualName)))
                r.missingFamilies.append(skin);
        }
        for (auto fallback : kFontFallbacks)
            if (fallback != kCjkFamily && fallback != "sans-serif") QFont::insertSubstitution(q(fallback), q(kCjkFamily));
        log.debug(QStringLiteral("[fonts] %1 font file(s) loaded from %2").arg(r.filesLoaded).arg(directory));
        if (!r.missingFamilies.isEmpty())
            log.warning(QStringLiteral("[fonts] missing families, shown in the fallback font: ") +
                        r.missingFamilies.join(QStringLiteral(", ")));
        return r;
    }();
    return report;
}

} // namespace tavro::app::ui
