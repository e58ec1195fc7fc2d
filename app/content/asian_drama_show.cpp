/*
 * Turns catalogue JSON into show records and derives from them what the service hands out: cards,
 * ids, source levels, facets and search pages. A search filters first, sorts the survivors through
 * sortShowsLocally and cuts one page at the end. The functions keep no state between calls and
 * leave the lists they are given unchanged, working on copies or on index vectors.
 */
#include "content/asian_drama_show.h"

#include "content/common/json_fields.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace tavro::app {

namespace {
const char *const kRecord = "Asian drama show";

// Keys the catalogue carries that the app does not keep: still type-checked, so a document whose shape
// changed fails as a whole instead of being half-read.
void checkUnkeptFields(const JsonFields &f) {
    for (const char *key : {"originalTitle", "duration", "director", "network", "tmdbStatus"}) {
        (void)f.optText(QString::fromLatin1(key));
    }
    (void)f.arrayOrEmpty(QStringLiteral("cast"));
    const QJsonArray sources = f.arrayOrEmpty(QStringLiteral("sources"));
    for (const QJsonValue &source : sources) {
        // Stricter than the catalogue array itself, where asianDramaShowsFromJson skips elements
        // that are not objects.
        if (!source.isObject()) f.fail(QStringLiteral("sources"), "an array of objects");
        const QJsonObject object = source.toObject();
        const JsonFields sourceFields(object, "Asian drama source");
        (void)sourceFields.optText(QStringLiteral("source"));
        (void)sourceFields.optText(QStringLiteral("url"));
    }
}

// Treats an empty text as absent, so that a fallback can take its place; a text of blanks still
// counts as present.
std::optional<QString> nonEmpty(const std::optional<QString> &text) {
    return text && !text->isEmpty() ? text : std::nullopt;
}
} // namespace

AsianDramaShow AsianDramaShow::fromJson(const QJsonObject &json) {
    const JsonFields f(json, kRecord);
    AsianDramaShow show;
    show.slug = f.optAnyAsText(QStringLiteral("slug")).value_or(QString());
    show.url = f.textOr(QStringLiteral("url"), QString());
    show.type = f.textOr(QStringLiteral("type"), QStringLiteral("drama"));
    show.title = f.textOr(QStringLiteral("title"), QString());
    show.poster = f.optText(QStringLiteral("poster"));
    show.description = f.optText(QStringLiteral("description"));
    show.synopsis = f.optText(QStringLiteral("synopsis"));
    const QJsonValue genres = json.value(QStringLiteral("genres"));
    // A "genres" value of another type is ignored and leaves the list empty, whereas "cast" and
    // "sources" are read through the checking accessor.
    if (genres.isArray()) {
        for (const QJsonValue &genre : genres.toArray()) show.genres.append(jsonValueAsText(genre));
    }
    show.year = f.optAnyAsText(QStringLiteral("year"));
    show.country = f.optText(QStringLiteral("country"));
    show.episodeCount = f.looseInteger(QStringLiteral("episodeCount"));
    show.tmdbId = f.looseInteger(QStringLiteral("tmdbId"));
    show.tmdbTitle = f.optText(QStringLiteral("tmdbTitle"));
    show.tmdbPoster = f.optText(QStringLiteral("tmdbPoster"));
    show.tmdbBackdrop = f.optText(QStringLiteral("tmdbBackdrop"));
    show.tmdbRating = f.looseReal(QStringLiteral("tmdbRating"));
    // A wrong type found here discards the show just read, and the exception ends the parse of the
    // whole array.
    checkUnkeptFields(f);
    return show;
}

QString AsianDramaShow::displayTitle() const {
    // A metadata title made of blanks counts as missing, and the catalogue's own title is used.
    if (tmdbTitle) {
        const QString trimmed = tmdbTitle->trimmed();
        if (!trimmed.isEmpty()) return trimmed;
    }
    // Two differences from the catalogue's own (ECMAScript) reading of this pattern: "$" in PCRE also
    // matches before a final newline, so the end of the text is "\z"; and "\d" and "\s" there are ASCII
    // only, while ECMAScript's "\s" takes every Unicode space and its "\d" only ASCII digits, so the
    // blanks are Unicode-aware (UseUnicodePropertiesOption) and the year digits spelled [0-9].
    static const QRegularExpression trailingYear(QStringLiteral("\\s*\\([0-9]{4}\\)\\z"),
                                                 QRegularExpression::UseUnicodePropertiesOption);
    // The pattern is tied to the very end of the text, so one year goes at most: "X (2020) (2021)"
    // becomes "X (2020)". With a blank after the last bracket nothing matches, and the final trim
    // removes just that blank.
    QString plain = title;
    plain.remove(trailingYear);
    return plain.trimmed();
}

// The multiplication relies on unsigned 32-bit wrap-around. Cards without a TMDB id take their id
// from this value, so a change to the constants or to the order of the two steps would give them
// new ids.
qint64 fnv1aMediaId(const QString &text) {
    quint32 hash = 0x811C9DC5u;
    for (const QChar unit : text) {
        hash ^= unit.unicode();
        hash *= 16777619u;
    }
    // Dropping the top bit keeps the id within a positive signed 32-bit range. An empty text
    // leaves the start value, which masks to 0x011C9DC5, or 18652613.
    const qint64 id = hash & 0x7FFFFFFFu;
    return id == 0 ? 1 : id;
}

qint64 AsianDramaShow::mediaItemId() const {
    // Zero and negative ids count as no id, the same rule buildTmdbIndex applies.
    if (tmdbId && *tmdbId > 0) return *tmdbId;
    return fnv1aMediaId(slug.isEmpty() ? url : slug);
}

MediaItem AsianDramaShow::toMediaItem() const {
    MediaItem item;
    item.id = mediaItemId();
    item.title = displayTitle();
    // A synopsis that is present wins even when it is empty; the description steps in when the
    // synopsis is missing.
    item.overview = synopsis ? *synopsis : description.value_or(QString());
    // An empty metadata poster gives way to the catalogue's, which is taken as it is and may be
    // unset.
    const std::optional<QString> chosenPoster = nonEmpty(tmdbPoster) ? tmdbPoster : poster;
    item.posterPath = chosenPoster;
    // Without a backdrop of its own the card reuses the poster chosen above, so both can be unset
    // together.
    item.backdropPath = nonEmpty(tmdbBackdrop) ? tmdbBackdrop : chosenPoster;
    item.voteAverage = tmdbRating.value_or(0);
    item.releaseDate = year.value_or(QString());
    // Any type other than "movie", compared without regard to case, becomes "tv": "Movie" gives a
    // movie, "drama" or an empty type gives tv.
    item.mediaType = type.toLower() == QLatin1String("movie") ? QStringLiteral("movie") : QStringLiteral("tv");
    return item;
}

// Looks for the site name anywhere in the lower-cased url, and the first test that matches
// decides. The values 0 to 3 are also the loop bounds in bySourcePreference, so a new level has to
// be added there as well.
int asianDramaSourcePriority(const AsianDramaShow &show) {
    const QString url = show.url.toLower();
    if (url.contains(QLatin1String("kissasiantv"))) return 0;
    if (url.contains(QLatin1String("kaidrama"))) return 1;
    if (url.contains(QLatin1String("dramanice"))) return 2;
    return 3;
}

QList<AsianDramaShow> asianDramaShowsFromJson(const QJsonArray &array) {
    QList<AsianDramaShow> shows;
    shows.reserve(array.size());
    for (const QJsonValue &element : array) {
        if (element.isObject()) shows.append(AsianDramaShow::fromJson(element.toObject()));
    }
    return shows;
}

// Sorts a vector of positions by precomputed keys and copies each show once at the end, so whole
// records are not moved about during the sort.
QList<AsianDramaShow> sortShowsLocally(const QList<AsianDramaShow> &shows, const std::optional<QString> &order,
                                       const std::optional<QString> &sort) {
    const QString key = sort.value_or(QString());
    // Just "desc", in any letter case, reverses the order; a missing or different text sorts
    // ascending.
    const bool descending = order && order->toLower() == QLatin1String("desc");
    std::vector<qsizetype> index(size_t(shows.size()));
    std::iota(index.begin(), index.end(), 0);

    // Keys are computed once per show, not once per comparison.
    auto sortBy = [&](const auto &keys) {
        // Descending swaps the operands instead of reversing the result, so ties keep their given
        // order both ways: ratings A 7, B 9, C 7 sort descending to B, A, C.
        std::stable_sort(index.begin(), index.end(), [&](qsizetype a, qsizetype b) {
            return descending ? keys[size_t(b)] < keys[size_t(a)] : keys[size_t(a)] < keys[size_t(b)];
        });
    };
    if (key == QLatin1String("title")) {
        std::vector<QString> keys;
        keys.reserve(index.size());
        for (const auto &show : shows) keys.push_back(show.title.toLower());
        sortBy(keys);
    } else if (key == QLatin1String("rating")) {
        std::vector<double> keys;
        keys.reserve(index.size());
        for (const auto &show : shows) {
            // A rating text of "nan" parses; as a key it would break the ordering, so it counts as none.
            const double rating = show.tmdbRating.value_or(0);
            keys.push_back(std::isnan(rating) ? 0 : rating);
        }
        sortBy(keys);
    } else if (key == QLatin1String("year")) {
        std::vector<QString> keys;
        keys.reserve(index.size());
        // Years compare as text, which matches numeric order for four-digit years. A missing year
        // is an empty key and comes first when ascending.
        for (const auto &show : shows) keys.push_back(show.year.value_or(QString()));
        sortBy(keys);
    } else if (key == QLatin1String("episodes")) {
        std::vector<qint64> keys;
        keys.reserve(index.size());
        for (const auto &show : shows) keys.push_back(show.episodeCount.value_or(0));
        sortBy(keys);
    } else {
        // Without a known key the order text has no effect either, so "desc" alone does not
        // reverse the list.
        return shows;
    }
    QList<AsianDramaShow> sorted;
    sorted.reserve(shows.size());
    for (qsizetype i : index) sorted.append(shows.at(i));
    return sorted;
}

AsianDramaFacets asianDramaFacets(const QList<AsianDramaShow> &shows) {
    QSet<QString> seen;
    for (const auto &show : shows) {
        for (const QString &genre : show.genres) {
            // Genres are kept exactly as written, so "Drama" and "drama" are two facets, although
            // a search for either finds both.
            if (!genre.isEmpty()) seen.insert(genre);
        }
    }
    QStringList genres(seen.begin(), seen.end());
    // QSet has no defined order, so without the sort the facets could come out differently from
    // run to run.
    std::sort(genres.begin(), genres.end());
    return AsianDramaFacets{genres};
}

AsianDramaSearchResult searchAsianDramaShows(const QList<AsianDramaShow> &shows, const AsianDramaQuery &query) {
    if (query.offset < 0) throw std::invalid_argument("Asian drama search: offset must not be negative");
    QStringList wanted;
    // The text " Romance , comedy ," gives "romance" and "comedy"; the empty piece after the last
    // comma is dropped, as are repeats.
    for (const QString &piece : query.genres.value_or(QString()).split(QLatin1Char(','))) {
        const QString genre = piece.trimmed().toLower();
        if (!genre.isEmpty() && !wanted.contains(genre)) wanted.append(genre);
    }
    // Country and year ignore case but are not trimmed, unlike the genres. An empty text switches
    // the filter off.
    const QString country = query.country.value_or(QString()).toLower();
    const QString year = query.year.value_or(QString()).toLower();

    QList<AsianDramaShow> passing;
    for (const auto &show : shows) {
        // A show without a country compares as empty text, so it fails whenever a country is asked
        // for; the year works the same way.
        if (!country.isEmpty() && show.country.value_or(QString()).toLower() != country) continue;
        if (!year.isEmpty() && show.year.value_or(QString()).toLower() != year) continue;
        // Every wanted genre must be one of the show's, both trimmed and lower-cased.
        if (!wanted.isEmpty()) {
            QStringList own;
            own.reserve(show.genres.size());
            for (const QString &genre : show.genres) own.append(genre.trimmed().toLower());
            if (!std::all_of(wanted.begin(), wanted.end(), [&](const QString &g) { return own.contains(g); })) continue;
        }
        passing.append(show);
    }
    // The sort has to precede the page cut, or each page would be ordered only within itself.
    const QList<AsianDramaShow> sorted = sortShowsLocally(passing, query.order, query.sort);
    AsianDramaSearchResult result;
    result.total = sorted.size();
    // total counts all matches, not the page. With 50 matches, offset 48 gives 2 shows and offset
    // 50 gives none, with total still 50. The comparison also ensures that the offset fits
    // qsizetype before the cast.
    if (query.offset < result.total) result.items = sorted.mid(qsizetype(query.offset), kAsianDramaPageSize);
    return result;
}

} // namespace tavro::app
