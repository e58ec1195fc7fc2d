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

namespace {

// What has been loaded from the fonts folder so far (one folder per process).
struct FontRegistry {
    bool listed = false;
    QDir dir;
    QStringList pending;  // files not loaded yet
    std::vector<QStringList> loadedNames = std::vector<QStringList>(std::size(kFamilies));
    std::vector<bool> wanted = std::vector<bool>(std::size(kFamilies), false);
    FontSetupReport report;
};

FontRegistry &registry() {
    static FontRegistry r;
    return r;
}

// The family row a file belongs to, or -1 for a file of no skin family.
int rowOfFile(const QString &file) {
    for (std::size_t i = 0; i < std::size(kFamilies); ++i)
        if (file.startsWith(q(kFamilies[i].filePrefix))) return int(i);
    return -1;
}

void registerSubstitutions(std::size_t row, const QStringList &loadedNames) {
    const QString skin = q(kFamilies[row].skin);
    QFont::removeSubstitutions(skin);
    QFont::insertSubstitutions(skin, substitutesFor(skin, loadedNames));
}

FontSetupReport registerFamilies(const QString &directory, const Logger &log, const QStringList *skinFamilies) {
    FontRegistry &r = registry();
    if (!r.listed) {
        r.listed = true;
        r.dir = QDir(directory);
        r.pending = r.dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff"),
                                     QStringLiteral("*.woff2")},
                                    QDir::Files, QDir::Name);
        for (std::size_t i = 0; i < std::size(kFamilies); ++i) registerSubstitutions(i, {});
        for (auto fallback : kFontFallbacks)
            if (fallback != kCjkFamily && fallback != "sans-serif") QFont::insertSubstitution(q(fallback), q(kCjkFamily));
    }
    std::vector<bool> wantedNow(std::size(kFamilies), skinFamilies == nullptr);
    for (std::size_t i = 0; i < std::size(kFamilies); ++i)
        if (kFamilies[i].skin == "Inter" || (skinFamilies && skinFamilies->contains(q(kFamilies[i].skin))))
            wantedNow[i] = true;

    int loaded = 0;
    std::vector<bool> grown(std::size(kFamilies), false);
    QStringList stillPending;
    for (const QString &file : std::as_const(r.pending)) {
        const int row = rowOfFile(file);
        if (row >= 0 && !wantedNow[std::size_t(row)]) {
            stillPending.append(file);
            continue;
        }
        const int id = QFontDatabase::addApplicationFont(r.dir.filePath(file));
        if (id < 0) continue;
        ++loaded;
        if (row < 0) continue;
        const QStringList names = QFontDatabase::applicationFontFamilies(id);
        QStringList &known = r.loadedNames[std::size_t(row)];
        if (!names.isEmpty() && !known.contains(names.front())) {
            known.append(names.front());
            grown[std::size_t(row)] = true;
        }
    }
    r.pending = stillPending;
    r.report.filesLoaded += loaded;

    QStringList missingNow;
    for (std::size_t i = 0; i < std::size(kFamilies); ++i) {
        if (grown[i]) registerSubstitutions(i, r.loadedNames[i]);
        if (!wantedNow[i] || r.wanted[i]) continue;
        r.wanted[i] = true;
        const QString skin = q(kFamilies[i].skin);
        if (r.loadedNames[i].isEmpty() && !QFontDatabase::hasFamily(q(kFamilies[i].usualName))) {
            r.report.missingFamilies.append(skin);
            missingNow.append(skin);
        }
    }
    if (loaded > 0)
        log.debug(QStringLiteral("[fonts] %1 font file(s) loaded from %2").arg(loaded).arg(r.dir.path()));
    if (!missingNow.isEmpty())
        log.warning(QStringLiteral("[fonts] missing families, shown in the fallback font: ") +
                    missingNow.join(QStringLiteral(", ")));
    return r.report;
}

} // namespace

FontSetupReport registerAppFonts(const QString &directory, const Logger &log) {
    return registerFamilies(directory, log, nullptr);
}

FontSetupReport registerAppFonts(const QString &directory, const Logger &log, const QStringList &skinFamilies) {
    return registerFamilies(directory, log, &skinFamilies);
}

} // namespace tavro::app::ui
