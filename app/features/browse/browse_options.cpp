/*
 * Supplies the choice lists and labels of the catalogue filters, and the column count of the title
 * grid. The fixed lists are function-local statics, built on first use and handed out by
 * reference. Sort orders are built anew on each call, because one of their labels depends on the
 * language in use. Codes such as TRENDING_DESC are matched as text by the filter state and the
 * notifier, so they must stay in step with those.
 */
#include "features/browse/browse_options.h"

#include <cmath>

namespace tavro::app {

namespace {

// Takes plain literals, so it suits labels that stay English; a localised label is already a
// QString and has to be added by the caller.
QList<BrowseOption> optionsOf(std::initializer_list<std::pair<const char *, const char *>> rows) {
    QList<BrowseOption> list;
    for (const auto &[label, value] : rows) list.append({QString::fromUtf8(label), QString::fromUtf8(value)});
    return list;
}

} // namespace

// Both ends are included: the 1980s give 1989, 1988 and so on down to 1980, ten entries. A start
// after the end gives an empty list.
QList<int> DecadeOption::years() const {
    QList<int> list;
    for (int year = endYear; year >= startYear; --year) list.append(year);
    return list;
}

const QList<BrowseOption> &browseCountries() {
    static const QList<BrowseOption> list = optionsOf({
        {"All", "ALL"}, {"USA", "US"}, {"China", "CN"}, {"UK", "GB"}, {"South Korea", "KR"}, {"Japan", "JP"},
        {"France", "FR"}, {"India", "IN"}, {"Spain", "ES"}, {"Germany", "DE"}, {"Canada", "CA"},
        {"Hong Kong", "HK"}, {"Taiwan", "TW"}, {"Italy", "IT"}, {"Australia", "AU"},
    });
    return list;
}

const QList<BrowseOption> &browseLanguages() {
    static const QList<BrowseOption> list = optionsOf({
        {"All", "ALL"}, {"English", "en"}, {"Chinese", "zh"}, {"Korean", "ko"}, {"Japanese", "ja"},
        {"Spanish", "es"}, {"French", "fr"}, {"Hindi", "hi"}, {"German", "de"}, {"Italian", "it"},
    });
    return list;
}

const QList<int> &browseYears() {
    static const QList<int> list = {2026, 2025, 2024, 2023, 2022, 2021, 2020};
    return list;
}

const QList<DecadeOption> &browseDecades() {
    static const QList<DecadeOption> list = {
        {QStringLiteral("2010s"), 2010, 2019}, {QStringLiteral("2000s"), 2000, 2009},
        {QStringLiteral("1990s"), 1990, 1999}, {QStringLiteral("1980s"), 1980, 1989},
        {QStringLiteral("Classic"), 1950, 1979},
    };
    return list;
}

// An empty optional stands for no choice, the same form FilterState::animeSeason takes.
const QList<std::optional<QString>> &animeSeasons() {
    static const QList<std::optional<QString>> list = {std::nullopt, QStringLiteral("WINTER"), QStringLiteral("SPRING"),
                                                       QStringLiteral("SUMMER"), QStringLiteral("FALL")};
    return list;
}

const QList<std::optional<QString>> &animeFormats() {
    static const QList<std::optional<QString>> list = {std::nullopt,          QStringLiteral("TV"),
                                                       QStringLiteral("MOVIE"), QStringLiteral("OVA"),
                                                       QStringLiteral("ONA"),   QStringLiteral("SPECIAL")};
    return list;
}

// Codes are compared with exact case. A code added to animeSeasons needs a line here as well, or
// its raw text is returned as the label.
QString animeSeasonLabel(const QString &code, const ui::AppLocalizations &l10n) {
    if (code == QLatin1String("WINTER")) return l10n.browseSeasonWinter();
    if (code == QLatin1String("SPRING")) return l10n.browseSeasonSpring();
    if (code == QLatin1String("SUMMER")) return l10n.browseSeasonSummer();
    if (code == QLatin1String("FALL")) return l10n.browseSeasonFall();
    return code;
}

QString animeFormatLabel(const QString &code, const ui::AppLocalizations &l10n) {
    if (code == QLatin1String("TV")) return l10n.browseFormatTv();
    if (code == QLatin1String("MOVIE")) return l10n.browseFormatMovie();
    if (code == QLatin1String("OVA")) return l10n.browseFormatOva();
    if (code == QLatin1String("ONA")) return l10n.browseFormatOna();
    if (code == QLatin1String("SPECIAL")) return l10n.browseFormatSpecial();
    return code;
}

// The first entry of each list carries the code that defaultFilterFor sets for that type, so a
// fresh filter matches an option. Change the two together.
QList<BrowseOption> sortOptionsFor(const QString &mediaType, const ui::AppLocalizations &l10n) {
    if (mediaType == QLatin1String("anime")) {
        QList<BrowseOption> list = {{l10n.browseTrending(), QStringLiteral("TRENDING_DESC")}};
        list += optionsOf({{"Popularity", "POPULARITY_DESC"}, {"Rating", "SCORE_DESC"},
                           {"Release Date", "START_DATE_DESC"}, {"A-Z", "TITLE_ROMAJI"}});
        return list;
    }
    if (mediaType == QLatin1String("asian_drama"))
        return optionsOf({{"Default", "DEFAULT"}, {"Rating", "RATING_DESC"}, {"Release Date", "YEAR_DESC"},
                          {"A-Z", "TITLE_ASC"}});
    // Series differ from the list below in the date and title codes. Movie has no branch of its
    // own and takes that last list.
    if (mediaType == QLatin1String("tv"))
        return optionsOf({{"Popularity", "popularity.desc"}, {"Rating", "vote_average.desc"},
                          {"Release Date", "first_air_date.desc"}, {"A-Z", "name.asc"}});
    return optionsOf({{"Popularity", "popularity.desc"}, {"Rating", "vote_average.desc"},
                      {"Release Date", "primary_release_date.desc"}, {"A-Z", "original_title.asc"}});
}

int gridColumns(double width, double maxCell, double spacing) {
    // The comparisons are negated so that NaN ends here too, along with a width of zero and a cell
    // plus spacing of zero.
    if (!(width > 0) || !(maxCell + spacing > 0)) return 1;
    // With cells of 180 and spacing of 20, a width of 1000 gives 1000 / 200 = 5 columns, and 1001
    // gives 6.
    return std::max(1, int(std::ceil(width / (maxCell + spacing))));
}

} // namespace tavro::app
