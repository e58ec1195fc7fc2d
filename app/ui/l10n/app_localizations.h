#pragma once
// The localisation of one language and how a locale chooses it. Texts live in text_table.h; this object
// is a language plus one accessor per key. English is the fallback for every unsupported language.

#include "ui/l10n/text_table.h"

#include <QString>
#include <QStringList>

#include <array>
#include <stdexcept>
#include <string_view>

namespace tavro::app::ui {

enum class TextKey {
#define TAVRO_TEXT_ENUM(key, en, vi, zh) key,
    TAVRO_TEXTS(TAVRO_TEXT_ENUM)
#undef TAVRO_TEXT_ENUM
};

struct TextRow {
    TextKey key;
    std::string_view name, en, vi, zh;
};

inline constexpr TextRow kTextRows[] = {
#define TAVRO_TEXT_ROW(key, en, vi, zh) TextRow{TextKey::key, #key, en, vi, zh},
    TAVRO_TEXTS(TAVRO_TEXT_ROW)
#undef TAVRO_TEXT_ROW
};

// Supported languages, in the order a locale is matched against them.
enum class Language { en, vi, zh };
inline constexpr std::array kSupportedLanguages{Language::en, Language::vi, Language::zh};

// The language subtag of a locale ("zh_TW", "vi-VN", "EN") lower-cased, with deprecated subtags replaced by
// their preferred values ("iw" -> "he", "in" -> "id").
QString canonicalLanguageCode(const QString &locale);
bool isSupportedLocale(const QString &locale);

class UnsupportedLocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class AppLocalizations {
public:
    explicit AppLocalizations(Language language = Language::en) : m_language(language) {}

    Language language() const { return m_language; }
    QString localeName() const;

    // The text of `key` in this language; values are put in for %1, %2 … in one pass, so a value that
    // itself contains "%1" is shown as it is.
    QString text(TextKey key) const;
    QString text(TextKey key, const QStringList &values) const;

#define TAVRO_TEXT_ACCESSOR(key, en, vi, zh) \
    QString key() const { return text(TextKey::key); }
    TAVRO_TEXTS(TAVRO_TEXT_ACCESSOR)
#undef TAVRO_TEXT_ACCESSOR

    // Texts with values (these shadow the plain accessors above).
    QString fastestStreamTrying(int completed, int total) const {
        return text(TextKey::fastestStreamTrying, {QString::number(completed), QString::number(total)});
    }
    QString fastestStreamTarget(int height) const { return text(TextKey::fastestStreamTarget, {QString::number(height)}); }

    QString playerHudServerPrefix(const QString &label) const { return text(TextKey::playerHudServerPrefix, {label}); }
    QString playerHudSourcePrefix(const QString &label) const { return text(TextKey::playerHudSourcePrefix, {label}); }
    QString playerSwitchedTo(const QString &label) const { return text(TextKey::playerSwitchedTo, {label}); }
    QString playerQualitySetTo(int height) const { return text(TextKey::playerQualitySetTo, {QString::number(height)}); }
    QString playerAudioSwitchedTo(const QString &label) const { return text(TextKey::playerAudioSwitchedTo, {label}); }
    QString playerHudEpisodes(int count) const { return text(TextKey::playerHudEpisodes, {QString::number(count)}); }
    QString playerHudAvailable(int count) const { return text(TextKey::playerHudAvailable, {QString::number(count)}); }
    // "1 track", "2 tracks" (the other languages have one form).
    QString playerHudTracks(int count) const {
        return text(count == 1 ? TextKey::playerHudTracksOne : TextKey::playerHudTracks, {QString::number(count)});
    }
    QString playerPickerEpisode(int number) const { return text(TextKey::playerPickerEpisode, {QString::number(number)}); }

    bool operator==(const AppLocalizations &) const = default;

private:
    Language m_language;
};

// The localisation of a supported locale; throws UnsupportedLocaleError for any other.
AppLocalizations lookupAppLocalizations(const QString &locale);
// How the stored `localeCode` setting picks the language: a supported language wins, anything else is English.
AppLocalizations resolveAppLocalizations(const QString &localeCode);

std::string_view rowText(const TextRow &row, Language language);
const TextRow *findTextRow(std::string_view name);
// Puts `values` in for %1 … %9 in one pass; a marker without a value stays as written.
QString fillPlaceholders(const QString &pattern, const QStringList &values);

} // namespace tavro::app::ui
