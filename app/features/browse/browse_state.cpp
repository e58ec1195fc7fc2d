/*
 * Looks up genre names, compares filters and builds the starting filter of a media type. The
 * comparison decides whether a filter counts as changed, so it treats the same genres chosen in
 * another order as equal.
 */
#include "features/browse/browse_state.h"

#include <QSet>

namespace tavro::app {

std::optional<QString> genreName(const GenreList &genres, qint64 key) {
    for (const auto &[k, name] : genres)
        if (k == key) return name;
    return std::nullopt;
}

namespace {

// Equal sizes plus one-way membership are enough because a filter holds each key once: {28, 12}
// equals {12, 28}. Short lists are scanned directly, and from 8 keys on a hash set replaces the
// repeated scans.
bool sameGenres(const QList<qint64> &a, const QList<qint64> &b) {
    if (a.size() != b.size()) return false;
    if (a.size() < 8) {
        for (qint64 key : a)
            if (!b.contains(key)) return false;
        return true;
    }
    const QSet<qint64> other(b.cbegin(), b.cend());
    for (qint64 key : a)
        if (!other.contains(key)) return false;
    return true;
}

} // namespace

// A field added to FilterState must be added here too, or a change to it goes unnoticed.
bool operator==(const FilterState &a, const FilterState &b) {
    return a.year == b.year && a.originCountry == b.originCountry && a.animeGenre == b.animeGenre &&
           a.originalLanguage == b.originalLanguage && a.sortBy == b.sortBy && a.animeSeason == b.animeSeason &&
           a.animeFormat == b.animeFormat && a.animeAiringSchedule == b.animeAiringSchedule &&
           sameGenres(a.genreIds, b.genreIds);
}

FilterState defaultFilterFor(const QString &mediaType) {
    FilterState filter;
    if (mediaType == kBrowseAnime)
        filter.sortBy = QStringLiteral("TRENDING_DESC");
    else if (mediaType == kBrowseAsianDrama)
        filter.sortBy = QStringLiteral("DEFAULT");
    else
        filter.sortBy = QStringLiteral("popularity.desc");
    return filter;
}

} // namespace tavro::app
