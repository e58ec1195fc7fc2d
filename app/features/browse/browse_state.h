#pragma once
// The records behind the filtered catalogue screens: the filter of one media type and the state of its
// pages. Both are immutable values; a notifier publishes a new one for every change.
//
// Media types are the four keys "movie", "tv", "anime" and "asian_drama".

#include "core/metadata/tmdb_service.h"
#include "core/models/media_models.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tavro::app {

inline const QString kBrowseMovie = QStringLiteral("movie");
inline const QString kBrowseTv = QStringLiteral("tv");
inline const QString kBrowseAnime = QStringLiteral("anime");
inline const QString kBrowseAsianDrama = QStringLiteral("asian_drama");

// Genre choices in display order: key and name. Keys are TMDB genre ids (movie, tv), positions in the
// fixed anime list (anime) or positions in the sorted catalogue genres (asian_drama).
using GenreList = TmdbGenreList;

// The name of `key` in `genres`, when it is there.
std::optional<QString> genreName(const GenreList &genres, qint64 key);

struct FilterState {
    std::optional<int> year;
    std::optional<QString> originCountry;
    // Selected genres in the order they were chosen; each key once. Compared as a set.
    QList<qint64> genreIds;
    std::optional<QString> animeGenre;
    std::optional<QString> originalLanguage;
    QString sortBy = QStringLiteral("popularity.desc");
    std::optional<QString> animeSeason;
    std::optional<QString> animeFormat;
    bool animeAiringSchedule = false;

    // Every field but the genres compares by value; the genres as sets (same size, every member found).
    friend bool operator==(const FilterState &a, const FilterState &b);

    // Copies with one field replaced; `std::nullopt` clears an optional field.
    [[nodiscard]] FilterState withYear(std::optional<int> value) const { auto c = *this; c.year = value; return c; }
    [[nodiscard]] FilterState withOriginCountry(std::optional<QString> value) const {
        auto c = *this; c.originCountry = std::move(value); return c;
    }
    [[nodiscard]] FilterState withGenreIds(QList<qint64> value) const { auto c = *this; c.genreIds = std::move(value); return c; }
    [[nodiscard]] FilterState withAnimeGenre(std::optional<QString> value) const {
        auto c = *this; c.animeGenre = std::move(value); return c;
    }
    [[nodiscard]] FilterState withOriginalLanguage(std::optional<QString> value) const {
        auto c = *this; c.originalLanguage = std::move(value); return c;
    }
    [[nodiscard]] FilterState withSortBy(QString value) const { auto c = *this; c.sortBy = std::move(value); return c; }
    [[nodiscard]] FilterState withAnimeSeason(std::optional<QString> value) const {
        auto c = *this; c.animeSeason = std::move(value); return c;
    }
    [[nodiscard]] FilterState withAnimeFormat(std::optional<QString> value) const {
        auto c = *this; c.animeFormat = std::move(value); return c;
    }
    [[nodiscard]] FilterState withAnimeAiringSchedule(bool value) const { auto c = *this; c.animeAiringSchedule = value; return c; }
};

// The starting filter of a type: sort "TRENDING_DESC" (anime), "DEFAULT" (asian_drama) or
// "popularity.desc" (any other type); nothing else set.
FilterState defaultFilterFor(const QString &mediaType);

struct BrowseState {
    bool isLoading = true;        // a first-page load is running
    bool isLoadingMore = false;   // a next-page load is running
    std::optional<QString> error; // the last failed first-page load
    QList<MediaItem> items;       // in page order
    int currentPage = 1;          // the last page merged into `items`
    bool hasMore = true;
    FilterState filter;
    GenreList genres;

    bool operator==(const BrowseState &) const = default;

    // Every change clears `error` unless it sets one: a copy made with any of these has no error.
    [[nodiscard]] BrowseState next() const { auto c = *this; c.error.reset(); return c; }
};

} // namespace tavro::app
