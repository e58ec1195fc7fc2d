#pragma once
// One show of the maker's Asian-drama catalogue, as the catalogue document describes it, and the results
// the catalogue service answers with.

#include "core/models/media_models.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavro::app {

struct AsianDramaShow {
    QString slug;
    QString url;  // the show's page on its source site
    QString type = QStringLiteral("drama");
    QString title;
    std::optional<QString> poster;
    std::optional<QString> description;
    std::optional<QString> synopsis;
    QStringList genres;
    std::optional<QString> year;
    std::optional<QString> country;
    std::optional<qint64> episodeCount;
    std::optional<qint64> tmdbId;
    std::optional<QString> tmdbTitle;
    std::optional<QString> tmdbPoster;
    std::optional<QString> tmdbBackdrop;
    std::optional<double> tmdbRating;

    bool operator==(const AsianDramaShow &) const = default;

    // Throws ResponseFormatError when a field has the wrong JSON type.
    static AsianDramaShow fromJson(const QJsonObject &json);

    // The metadata title when there is one; else the title without a trailing "(yyyy)".
    QString displayTitle() const;
    // The TMDB id when positive; else a stable 31-bit hash of the slug (the url when the slug is empty).
    qint64 mediaItemId() const;
    MediaItem toMediaItem() const;
};

// 32-bit FNV-1a over UTF-16 code units, masked to 31 bits, never 0.
qint64 fnv1aMediaId(const QString &text);

// Preference of the source site a show's page is on: lower comes first.
int asianDramaSourcePriority(const AsianDramaShow &show);

// The object elements of a catalogue array as shows (other elements are skipped); throws
// ResponseFormatError when a show does not parse.
QList<AsianDramaShow> asianDramaShowsFromJson(const QJsonArray &array);

struct AsianDramaSearchResult {
    QList<AsianDramaShow> items;
    qint64 total = 0;
    bool operator==(const AsianDramaSearchResult &) const = default;
};

struct AsianDramaFacets {
    QStringList genres;
    bool operator==(const AsianDramaFacets &) const = default;
};

struct AsianDramaCatalogResult {
    QList<AsianDramaShow> shows;
    bool operator==(const AsianDramaCatalogResult &) const = default;
};

// Filters of the browse screen; every text is optional, `genres` a comma-separated list.
struct AsianDramaQuery {
    std::optional<QString> country;
    std::optional<QString> genres;
    qint64 offset = 0;
    std::optional<QString> order;  // "asc" or "desc"
    std::optional<QString> sort;   // "title", "rating", "year" or "episodes"
    std::optional<QString> year;
};

inline constexpr int kAsianDramaPageSize = 24;

// The genres of all shows: empty ones dropped, each once, in text order.
AsianDramaFacets asianDramaFacets(const QList<AsianDramaShow> &shows);

// The shows that pass the query's genre, country and year filters, sorted, and the page at its offset
// (24 shows). Throws std::invalid_argument for a negative offset.
AsianDramaSearchResult searchAsianDramaShows(const QList<AsianDramaShow> &shows, const AsianDramaQuery &query);

// The shows sorted by `sort` and `order` (see AsianDramaQuery); any other sort key keeps the given order.
QList<AsianDramaShow> sortShowsLocally(const QList<AsianDramaShow> &shows, const std::optional<QString> &order,
                                       const std::optional<QString> &sort);

} // namespace tavro::app
