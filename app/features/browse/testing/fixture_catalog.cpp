/*
 * Fills a FakeBrowseCatalog with repeatable made-up titles. Names, ratings and dates are worked
 * out from a numeric id, and each paged listing counts ids up from its own base, so asking for the
 * same page again gives the same titles. The drama list is built once at scripting time and copied
 * into the responder; other titles are made as calls arrive. The responder picks its answer by the
 * call's op string and holds a pointer to the image server, which must outlive it.
 */
#include "features/browse/testing/fixture_catalog.h"

namespace tavro::app::testing {

QString fixtureTitleName(qint64 id) {
    static const char *const kWords[] = {"Harbour", "Ember", "Northern", "Silent", "Glass", "Orbit", "Velvet",
                                         "Paper",   "Crimson", "Echo",   "Midnight", "Lantern", "Autumn", "Iron"};
    static const char *const kNouns[] = {"Lights", "City", "Garden", "Signal", "Tide", "Frontier", "Letters",
                                         "Machine", "Summer", "Run", "Kingdom"};
    // The id must not be negative: % keeps the sign in C++ and would index before the arrays. Id
    // 10001 gives 70007 % 14 = 7 and 30003 % 11 = 6, so "Paper Letters".
    return QStringLiteral("%1 %2").arg(QLatin1String(kWords[(id * 7) % 14]), QLatin1String(kNouns[(id * 3) % 11]));
}

namespace {

MediaItem titleFor(const FixtureImageServer &images, qint64 id, const QString &type) {
    // Every seventh id has rating 0; the rest run from 5.5 to 9.4 in tenths. Id 10001 gives 130013
    // % 40 = 13, so 6.8.
    const double rating = (id % 7 == 6) ? 0 : 5.5 + double((id * 13) % 40) / 10.0;
    // The fixed 0 and 1 keep month and day at two digits: months 01 to 09, days 10 to 18. Id 10001
    // gives 1995-03-12.
    const QString date = QStringLiteral("%1-0%2-1%3").arg(1988 + int(id % 38)).arg(1 + int(id % 9)).arg(int(id % 9));
    MediaItem item = fixtureTitle(images, id, fixtureTitleName(id), type, rating, date);
    if (type == QLatin1String("anilist")) item.genreNames = {QStringLiteral("Action"), QStringLiteral("Fantasy")};
    return item;
}

// Page numbers start at 1 and neighbouring pages share no id: base 10000, page 2 and size 20 give
// 10021 to 10040.
QList<MediaItem> page(const FixtureImageServer &images, qint64 base, int number, int size, const QString &type) {
    QList<MediaItem> items;
    for (int i = 0; i < size; ++i) items.append(titleFor(images, base + qint64(number - 1) * size + i + 1, type));
    return items;
}

} // namespace

QList<AsianDramaShow> fixtureDramaShows(const FixtureImageServer &images, int count) {
    static const char *const kCountries[] = {"South Korea", "China", "Japan", "Taiwan", "Thailand"};
    static const char *const kGenres[] = {"Romance", "Drama", "Comedy", "Thriller", "Historical", "Fantasy"};
    QList<AsianDramaShow> shows;
    for (int i = 0; i < count; ++i) {
        const qint64 id = 70001 + i;
        AsianDramaShow show;
        show.slug = QStringLiteral("drama-%1").arg(id);
        show.url = QStringLiteral("https://drama.example/%1").arg(id);
        show.type = i % 9 == 8 ? QStringLiteral("movie") : QStringLiteral("drama");
        show.title = fixtureTitleName(id);
        show.tmdbId = id;
        show.tmdbPoster = images.posterUrl(id);
        show.tmdbBackdrop = images.backdropUrl(id);
        show.country = QString::fromLatin1(kCountries[i % 5]);
        show.year = QString::number(2012 + i % 14);
        show.genres = {QString::fromLatin1(kGenres[i % 6]), QString::fromLatin1(kGenres[(i + 2) % 6])};
        show.tmdbRating = 6.0 + double(i % 35) / 10.0;
        show.episodeCount = 12 + i % 10;
        shows.append(show);
    }
    return shows;
}

void scriptFixtureCatalog(FakeBrowseCatalog &catalog, const FixtureImageServer &images, FixtureCatalogOptions options) {
    const FixtureImageServer *art = &images;
    // At least one page of dramas exists even for pages = 0, when discover answers with empty
    // lists.
    const QList<AsianDramaShow> dramas = fixtureDramaShows(images, 24 * std::max(1, options.pages));
    using Outcome = FakeBrowseCatalog::Outcome;
    using Value = FakeBrowseCatalog::Value;
    catalog.responder = [art, options, dramas](const FakeBrowseCatalog::Call &call) -> std::optional<Outcome> {
        // options was copied into the responder, so changing the caller's hold later has no
        // effect.
        if (options.hold) return std::nullopt;
        const auto items = [](QList<MediaItem> list) { return Outcome{Value(std::move(list)), {}, false}; };
        const int pages = options.pages;
        if (call.op == QLatin1String("genres")) {
            GenreList genres = call.mediaType == QLatin1String("tv")
                                   ? GenreList{{10759, "Action & Adventure"}, {16, "Animation"}, {35, "Comedy"},
                                               {80, "Crime"}, {18, "Drama"}, {10765, "Sci-Fi & Fantasy"}, {9648, "Mystery"}}
                                   : GenreList{{28, "Action"}, {12, "Adventure"}, {16, "Animation"}, {35, "Comedy"},
                                               {80, "Crime"}, {18, "Drama"}, {14, "Fantasy"}, {27, "Horror"},
                                               {878, "Science Fiction"}, {53, "Thriller"}};
            return Outcome{Value(genres), {}, false};
        }
        if (call.op == QLatin1String("discover")) {
            const qint64 base = call.mediaType == QLatin1String("tv") ? 20000 : 10000;
            // Past the last page the answer is an empty list, not nullopt, so the caller sees the
            // end instead of waiting.
            return items(call.page <= pages ? page(*art, base, call.page, 20, call.mediaType) : QList<MediaItem>{});
        }
        if (call.op == QLatin1String("browseAnime"))
            return items(call.page <= pages ? page(*art, 40000, call.page, 24, QStringLiteral("anilist")) : QList<MediaItem>{});
        if (call.op == QLatin1String("airing"))
            return items(call.page <= 1 ? page(*art, 45000, call.page, 18, QStringLiteral("anilist")) : QList<MediaItem>{});
        if (call.op == QLatin1String("searchMulti") || call.op == QLatin1String("searchAnime")) {
            // Whole queries are compared: by default "ZZZ" finds nothing, while "zzz top" still
            // gets titles.
            if (options.emptyQueries.contains(call.query, Qt::CaseInsensitive)) return items({});
            const bool anime = call.op == QLatin1String("searchAnime");
            QList<MediaItem> found = page(*art, anime ? 48000 : 30000, 1, 14, anime ? QStringLiteral("anilist") : QStringLiteral("movie"));
            for (int i = 0; i < found.size(); ++i) {
                found[i].title = call.query + QStringLiteral(": ") + found[i].title;
                // Positions 1, 4, 7, 10 and 13 become tv, so the result mixes both types.
                if (!anime && i % 3 == 1) found[i].mediaType = QStringLiteral("tv");
            }
            return items(found);
        }
        if (call.op == QLatin1String("asianPage")) return Outcome{Value(dramas.mid(0, 24)), {}, false};
        if (call.op == QLatin1String("asianSearch")) {
            const qsizetype offset = call.asian.offset;
            // The call's filters are not applied. An offset past the end gives an empty list while
            // the total stays the full size.
            AsianDramaSearchResult result{dramas.mid(offset, 24), dramas.size()};
            return Outcome{Value(result), {}, false};
        }
        if (call.op == QLatin1String("asianCatalog")) return Outcome{Value(AsianDramaCatalogResult{dramas}), {}, false};
        // The same six names as kGenres in fixtureDramaShows; keep the two in step.
        if (call.op == QLatin1String("asianFacets"))
            return Outcome{Value(AsianDramaFacets{{"Comedy", "Drama", "Fantasy", "Historical", "Romance", "Thriller"}}), {}, false};
        return std::nullopt;
    };
}

} // namespace tavro::app::testing
