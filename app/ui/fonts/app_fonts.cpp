#include "ui/fonts/app_fonts.h"

#include "ui/theme/app_skin.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>

#include <string_view>
#include <utility>

namespace tavro::app::ui {

namespace {

// Skin family -> family name inside the shipped files.
constexpr std::pair<std::string_view, std::string_view> kFamilies[] = {
    {"Inter", "Inter"},
    {"JetBrainsMono", "JetBrains Mono"},
    {"Newsreader", "Newsreader"},
    {"SpaceGrotesk", "Space Grotesk"},
    {"PlusJakartaSans", "Plus Jakarta Sans"},
    {"BricolageGrotesque", "Bricolage Grotesque"},
    {"BeVietnamPro", "Be Vietnam Pro"},
};

// The CJK families the styles name, mapped to what Debian's Noto CJK package provides.
constexpr std::string_view kCjkFamily = "Noto Sans CJK SC";

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

} // namespace

QStringList substitutesFor(const QString &skinFamily) {
    QStringList out;
    for (const auto &[skin, file] : kFamilies)
        if (skinFamily == q(skin) && skin != file) out.append(q(file));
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
        for (const QString &file : files)
            if (QFontDatabase::addApplicationFont(dir.filePath(file)) >= 0) ++r.filesLoaded;
        for (const auto &[skin, file] : kFamilies) {
            QFont::insertSubstitutions(q(skin), substitutesFor(q(skin)));
            if (!QFontDatabase::hasFamily(q(file))) r.missingFamilies.append(q(skin));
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
