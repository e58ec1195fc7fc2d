#pragma once
// The labels the detail screen shows for AniList titles: format, season, relation, and the countdown to
// the next episode. Pure functions of their inputs; the countdown takes the current time.

#include "ui/l10n/app_localizations.h"

#include <QString>

namespace tavro::app {

// "MOVIE" and "SPECIAL" (compared upper-cased) are translated, "TV", "OVA", "ONA" and anything else stay.
QString animeFormatLabel(const ui::AppLocalizations &l10n, const QString &format);
// The four seasons (compared upper-cased) are translated; anything else stays as it is.
QString animeSeasonLabel(const ui::AppLocalizations &l10n, const QString &season);
// AniList's upper-case relation names, compared as they are; anything else is "Related".
QString animeRelationLabel(const ui::AppLocalizations &l10n, const QString &relationType);
// The time until `airingAtSeconds` as "2d 5h", "1h 30m" or "0m"; "" once it has passed. The text is the
// same in every language.
QString animeAiringCountdown(qint64 airingAtSeconds, qint64 nowSeconds);

} // namespace tavro::app
