/*
 * Turns a locale string into one of three languages and reads the texts for it. A locale is cut to
 * its language subtag, replaced if deprecated, then matched against kLanguageCodes; the resolve
 * path falls back to English where the lookup path throws. A text is picked by key and language,
 * and its placeholders are filled last.
 */
#include "ui/l10n/app_localizations.h"

#include <optional>
#include <utility>

namespace tavro::app::ui {

namespace {

// Deprecated language subtags and their preferred values, as the IANA language subtag registry lists them
// (the two-letter ones and the three-letter ones that commonly arrive from platforms).
constexpr std::pair<std::string_view, std::string_view> kDeprecatedLanguages[] = {
    {"in", "id"},   {"iw", "he"},   {"ji", "yi"},   {"jw", "jv"},   {"mo", "ro"},   {"aam", "aas"},
    {"adp", "dz"},  {"aue", "ktz"}, {"ayx", "nun"}, {"bjd", "drl"}, {"ccq", "rki"}, {"cjr", "mom"},
    {"cka", "cmr"}, {"cmk", "xch"}, {"drh", "khk"}, {"drw", "prs"}, {"gav", "dev"}, {"hrr", "jal"},
    {"ibi", "opa"}, {"kgh", "kml"}, {"lcq", "ppr"}, {"mst", "mry"}, {"myt", "mry"}, {"sca", "hle"},
    {"tie", "ras"}, {"tkk", "twm"}, {"tlw", "weo"}, {"tnf", "prs"}, {"ybd", "rki"}, {"yma", "lrr"},
};

constexpr std::pair<Language, std::string_view> kLanguageCodes[] = {
    {Language::en, "en"},
    {Language::vi, "vi"},
    {Language::zh, "zh"},
};

std::optional<Language> languageFor(const QString &code) {
    for (const auto &[language, name] : kLanguageCodes)
        if (code == QLatin1String(name.data(), qsizetype(name.size()))) return language;
    return std::nullopt;
}

} // namespace

QString canonicalLanguageCode(const QString &locale) {
    // Stops at the first '_' or '-': "zh_TW" gives end = 2 and "zh", while "_US" gives an empty
    // code that matches no language.
    qsizetype end = 0;
    while (end < locale.size() && locale[end] != u'_' && locale[end] != u'-') ++end;
    QString code = locale.left(end).toLower();
    // The table is lower-case, so toLower must come first. A match is replaced once and not looked
    // up again.
    for (const auto &[deprecated, preferred] : kDeprecatedLanguages)
        if (code == QLatin1String(deprecated.data(), qsizetype(deprecated.size())))
            return QString::fromLatin1(preferred.data(), qsizetype(preferred.size()));
    return code;
}

bool isSupportedLocale(const QString &locale) { return languageFor(canonicalLanguageCode(locale)).has_value(); }

AppLocalizations lookupAppLocalizations(const QString &locale) {
    if (auto language = languageFor(canonicalLanguageCode(locale))) return AppLocalizations(*language);
    throw UnsupportedLocaleError(
        (QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"") + locale +
         QStringLiteral("\". This is likely an issue with the localizations generation tool: the supported "
                        "locales are en, vi and zh."))
            .toStdString());
}

AppLocalizations resolveAppLocalizations(const QString &localeCode) {
    // Checking first keeps lookupAppLocalizations from throwing here; "fr" gives English.
    return isSupportedLocale(localeCode) ? lookupAppLocalizations(localeCode) : AppLocalizations(Language::en);
}

QString AppLocalizations::localeName() const {
    for (const auto &[language, name] : kLanguageCodes)
        if (language == m_language) return QString::fromLatin1(name.data(), qsizetype(name.size()));
    return QStringLiteral("en");
}

std::string_view rowText(const TextRow &row, Language language) {
    switch (language) {
    case Language::zh: return row.zh;
    case Language::vi: return row.vi;
    case Language::en: break;
    }
    return row.en;
}

const TextRow *findTextRow(std::string_view name) {
    for (const auto &row : kTextRows)
        if (row.name == name) return &row;
    return nullptr;
}

QString AppLocalizations::text(TextKey key) const {
    // The enum and kTextRows expand from the same TAVRO_TEXTS list, so a key's value is its row
    // index. There is no bounds check: key must be a real enumerator.
    const auto &row = kTextRows[std::size_t(key)];
    const auto s = rowText(row, m_language);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString AppLocalizations::text(TextKey key, const QStringList &values) const {
    return fillPlaceholders(text(key), values);
}

QString fillPlaceholders(const QString &pattern, const QStringList &values) {
    QString out;
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // Only a digit 1 to 9 right after '%' makes a marker, so "%10" is marker 1 followed by
        // '0', and the last '%' of "%1%" is copied as text.
        if (c == u'%' && i + 1 < pattern.size() && pattern[i + 1] >= u'1' && pattern[i + 1] <= u'9') {
            const int index = pattern[i + 1].unicode() - u'1';
            // With the single value "3", "Ep %1 / %2" becomes "Ep 3 / %2": index 1 is out of
            // range, so '%' is copied here and '2' on the next turn.
            if (index < values.size()) {
                out += values[index];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

} // namespace tavro::app::ui
