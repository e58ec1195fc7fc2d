#pragma once
// The choices the filtered catalogue screen offers: countries, languages, years and decades, anime
// seasons and formats, and the sort orders of each media type, with their labels. Labels are English
// where the screen shows them unchanged in every language, localised where noted.

#include "ui/l10n/app_localizations.h"

#include <QList>
#include <QString>

#include <optional>

namespace tavro::app {

struct BrowseOption {
    QString label;
    QString value;
    bool operator==(const BrowseOption &) const = default;
};

struct DecadeOption {
    QString label;
    int startYear = 0;
    int endYear = 0;
    // From the last year down to the first.
    QList<int> years() const;
    bool contains(int year) const { return year >= startYear && year <= endYear; }
    bool operator==(const DecadeOption &) const = default;
};

// "All": "ALL", then the fourteen countries (not localised).
const QList<BrowseOption> &browseCountries();
// "All": "ALL", then the nine languages (not localised).
const QList<BrowseOption> &browseLanguages();
// The year chips after "All": 2026 down to 2020 (a fixed list, not derived from today's date).
const QList<int> &browseYears();
const QList<DecadeOption> &browseDecades();
// None first (the "All" chip), then the codes.
const QList<std::optional<QString>> &animeSeasons();
const QList<std::optional<QString>> &animeFormats();

// A season or format code's label; the code itself for any other value.
QString animeSeasonLabel(const QString &code, const ui::AppLocalizations &l10n);
QString animeFormatLabel(const QString &code, const ui::AppLocalizations &l10n);

// The sort orders of a media type, in order (code, label).
QList<BrowseOption> sortOptionsFor(const QString &mediaType, const ui::AppLocalizations &l10n);

// Columns of a grid whose cells are at most `maxCell` wide with `spacing` between them: the count of
// (maxCell + spacing) that covers `width`, rounded up, at least 1.
int gridColumns(double width, double maxCell, double spacing);

} // namespace tavro::app
