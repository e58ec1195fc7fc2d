/*
 * Turns AniList codes into text for the detail screen. Formats, seasons and relations are looked
 * up by name and give a translated text; formats and seasons without a match come back as they
 * were given, while relations fall back to a general label. The countdown is plain arithmetic on
 * two times in seconds and uses no translations.
 */
#include "features/detail/detail_labels.h"

#include <utility>

namespace tavro::app {

using ui::TextKey;

// The upper-cased copy is returned just for the three known abbreviations: "ova" gives "OVA", but
// an unlisted "music" stays "music".
QString animeFormatLabel(const ui::AppLocalizations &l10n, const QString &format) {
    const QString upper = format.toUpper();
    if (upper == QLatin1String("MOVIE")) return l10n.text(TextKey::animeFormatMovie);
    if (upper == QLatin1String("SPECIAL")) return l10n.text(TextKey::animeFormatSpecial);
    if (upper == QLatin1String("TV") || upper == QLatin1String("OVA") || upper == QLatin1String("ONA")) return upper;
    return format;
}

QString animeSeasonLabel(const ui::AppLocalizations &l10n, const QString &season) {
    static const std::pair<const char *, TextKey> table[] = {{"WINTER", TextKey::animeSeasonWinter},
                                                             {"SPRING", TextKey::animeSeasonSpring},
                                                             {"SUMMER", TextKey::animeSeasonSummer},
                                                             {"FALL", TextKey::animeSeasonFall}};
    const QString upper = season.toUpper();
    for (const auto &[name, key] : table) {
        if (upper == QLatin1String(name)) return l10n.text(key);
    }
    return season;
}

// Unlike the two functions above, this doesn't upper-case its input, so "sequel" gets the general
// label. ALTERNATIVE and ALTERNATIVE_VERSION share one text.
QString animeRelationLabel(const ui::AppLocalizations &l10n, const QString &relationType) {
    static const std::pair<const char *, TextKey> table[] = {
        {"PREQUEL", TextKey::animeRelationPrequel},
        {"SEQUEL", TextKey::animeRelationSequel},
        {"SIDE_STORY", TextKey::animeRelationSideStory},
        {"SUMMARY", TextKey::animeRelationSummary},
        {"PARENT", TextKey::animeRelationParent},
        {"SPIN_OFF", TextKey::animeRelationSpinOff},
        {"ADAPTATION", TextKey::animeRelationAdaptation},
        {"ALTERNATIVE", TextKey::animeRelationAlternative},
        {"ALTERNATIVE_VERSION", TextKey::animeRelationAlternative},
        {"CHARACTER", TextKey::animeRelationCharacter},
        {"CONTAINS", TextKey::animeRelationContains},
        {"MAIN_STORY", TextKey::animeRelationMainStory},
    };
    for (const auto &[name, key] : table) {
        if (relationType == QLatin1String(name)) return l10n.text(key);
    }
    return l10n.text(TextKey::animeRelationRelated);
}

QString animeAiringCountdown(qint64 airingAtSeconds, qint64 nowSeconds) {
    const qint64 remaining = airingAtSeconds - nowSeconds;
    // Tested before dividing, because integer division rounds toward zero: 30 seconds past the
    // time would otherwise read "0m", the same as airing right now.
    if (remaining < 0) return {};
    // Each unit is cut off, not rounded. 190800 seconds give 2 days with 18000 left, so 5 hours:
    // "2d 5h". 5400 seconds give "1h 30m", and 59 seconds give "0m".
    const qint64 days = remaining / 86400;
    const qint64 hours = remaining % 86400 / 3600;
    const qint64 minutes = remaining % 3600 / 60;
    // The largest unit that isn't zero picks the form, so minutes are dropped once a full day
    // remains, and exactly one day reads "1d 0h".
    if (days > 0) return QStringLiteral("%1d %2h").arg(days).arg(hours);
    if (hours > 0) return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
    return QStringLiteral("%1m").arg(minutes);
}

} // namespace tavro::app
