/*
 * Each request runs through getObject, which awaits the HTTP client and turns the body into a
 * QVariantMap; the operations then read models from that map with the small helpers at the top.
 * Two levels of strictness run side by side: main result lists reject a malformed entry with an
 * exception, while the recommendation and similar lists inside a detail body skip entries that are
 * not objects. Failures travel to the caller as exceptions except in the person and genre lookups,
 * which turn them into empty answers. The provider at the end keeps one client per service
 * language and replaces it when that language changes.
 */
#include "core/metadata/tmdb_service.h"

#include <QJsonValue>
#include <QSet>

namespace tavro::app {

namespace {

// The conversion turns nested objects into QVariantMap and arrays into QVariantList, the exact
// type ids that isObject and listMember test for.
QVariantMap requireObjectBody(const HttpResponse &response) {
    const QJsonValue json = parseJsonBody(response.body);
    if (!json.isObject()) throw ResponseFormatError(QStringLiteral("response is not a JSON object"));
    return json.toVariant().toMap();
}

bool isObject(const QVariant &value) { return value.metaType().id() == QMetaType::QVariantMap; }

// A list member of the body: absent or null reads as empty, anything but a list is a format error.
QVariantList listMember(const QVariantMap &body, const QString &key) {
    const QVariant value = body.value(key);
    if (!value.isValid() || value.isNull()) return {};
    if (value.metaType().id() != QMetaType::QVariantList) {
        throw ResponseFormatError(QStringLiteral("\"%1\" is not a list").arg(key));
    }
    return value.toList();
}

// The text in `what` goes into the error message, so a failure says which kind of entry was
// malformed.
QVariantMap requireObject(const QVariant &value, const QString &what) {
    if (!isObject(value)) throw ResponseFormatError(QStringLiteral("%1 is not an object").arg(what));
    return value.toMap();
}

// One entry that is not an object makes the whole read throw, so callers get a complete list or an
// exception.
QList<MediaItem> readItems(const QVariantMap &body, const QString &defaultType) {
    QList<MediaItem> items;
    for (const QVariant &entry : listMember(body, QStringLiteral("results"))) {
        items.append(MediaItem::fromJson(requireObject(entry, QStringLiteral("a result")), defaultType));
    }
    return items;
}

// Either picture is enough here; the recommendations in getDetails are stricter and need a poster.
bool hasArtwork(const MediaItem &item) { return item.posterPath || item.backdropPath; }

// Filtering happens after the page is read, so a page of 20 entries can come back shorter; the
// order of the rest is kept.
QList<MediaItem> withArtwork(QList<MediaItem> items) {
    items.removeIf([](const MediaItem &item) { return !hasArtwork(item); });
    return items;
}

// "results" of a nested object such as "recommendations": only the object entries count.
QList<MediaItem> nestedResults(const QVariantMap &body, const QString &key, const QString &defaultType) {
    const QVariant nested = body.value(key);
    if (!isObject(nested)) return {};
    QList<MediaItem> items;
    for (const QVariant &entry : listMember(nested.toMap(), QStringLiteral("results"))) {
        if (isObject(entry)) items.append(MediaItem::fromJson(entry.toMap(), defaultType));
    }
    return items;
}

// Entries are returned unchecked; getDetails passes each one it uses through requireObject.
QVariantList nestedList(const QVariantMap &body, const QString &key, const QString &member) {
    const QVariant nested = body.value(key);
    if (!isObject(nested)) return {};
    return listMember(nested.toMap(), member);
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A filter value that discover treats like an empty one: no restriction is sent. The comparison is
// case-sensitive.
const QString kAll = QStringLiteral("ALL");

} // namespace

// Only exact codes match, so "zh-TW" or "ZH" falls through to "en-US".
QString tmdbLanguageFor(const QString &localeCode) {
    if (localeCode == QLatin1String("zh")) return QStringLiteral("zh-CN");
    if (localeCode == QLatin1String("vi")) return QStringLiteral("vi-VN");
    return QStringLiteral("en-US");
}

namespace {

HttpHeaders tmdbHeaders(const TmdbServiceConfig &config) {
    HttpHeaders headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
    // Without a token the service answers 401 to every request; the start-up log names the missing value.
    if (!config.readAccessToken.isEmpty()) headers.prepend({"Authorization", "Bearer " + config.readAccessToken.toUtf8()});
    return headers;
}

} // namespace

TmdbServiceConfig TmdbServiceConfig::from(const AppConfig &config) {
    return {.apiRoot = config.tmdbApiBaseUrl, .readAccessToken = config.tmdbReadToken};
}

// The client's default query reads m_language, not the moved-from parameter. This relies on
// m_language being declared before m_client, since members are initialised in declaration order.
TmdbService::TmdbService(const ApiClientFactory &factory, const TmdbServiceConfig &config, QString language)
    : m_language(std::move(language)),
      m_client(factory.create({.baseUrl = config.apiRoot,
                               .headers = tmdbHeaders(config),
                               .queryParameters = {{QStringLiteral("language"), m_language}}})) {}

// Parameters are taken by value because the coroutine can suspend: they must live in its own
// frame, not refer to temporaries of a caller that has already returned, as with the row methods
// that hand back the task without awaiting it.
QCoro::Task<QVariantMap> TmdbService::getObject(QString path, QueryParameters query,
                                                 std::optional<CancelToken> cancelToken) {
    const HttpResponse response = co_await m_client->get(std::move(path), std::move(query), std::move(cancelToken));
    co_return requireObjectBody(response);
}

QCoro::Task<QList<MediaItem>> TmdbService::getItems(QString path, QString defaultType, QueryParameters query) {
    const QVariantMap body = co_await getObject(std::move(path), std::move(query));
    co_return readItems(body, defaultType);
}

// This row mixes films and series, so "movie" is only the default type handed to the item reader.
// It awaits the items itself because the artwork filter needs the finished list.
QCoro::Task<QList<MediaItem>> TmdbService::getTrending() {
    co_return withArtwork(co_await getItems(QStringLiteral("/trending/all/day"), QStringLiteral("movie")));
}

// Not a coroutine: it passes on the task from getItems, and so do the next three rows. Unlike
// trending and discover, these rows keep titles without artwork.
QCoro::Task<QList<MediaItem>> TmdbService::getPopularMovies() {
    return getItems(QStringLiteral("/movie/popular"), QStringLiteral("movie"), {{QStringLiteral("page"), QStringLiteral("1")}});
}

QCoro::Task<QList<MediaItem>> TmdbService::getTopRatedMovies() {
    return getItems(QStringLiteral("/movie/top_rated"), QStringLiteral("movie"), {{QStringLiteral("page"), QStringLiteral("1")}});
}

QCoro::Task<QList<MediaItem>> TmdbService::getNowPlayingMovies() {
    return getItems(QStringLiteral("/movie/now_playing"), QStringLiteral("movie"), {{QStringLiteral("page"), QStringLiteral("1")}});
}

QCoro::Task<QList<MediaItem>> TmdbService::getPopularTv() {
    return getItems(QStringLiteral("/tv/popular"), QStringLiteral("tv"), {{QStringLiteral("page"), QStringLiteral("1")}});
}

// Going through discover gives this row the artwork filter as well as the popularity order.
QCoro::Task<QList<MediaItem>> TmdbService::getByGenre(qint64 genreId) {
    return discover(QStringLiteral("movie"), {genreId}, 1, QStringLiteral("popularity.desc"));
}

QCoro::Task<QList<MediaItem>> TmdbService::discover(QString mediaType, QList<qint64> genreIds, int page, QString sortBy,
                                                     DiscoverOptions options) {
    // Any type other than "tv" uses the film endpoint and the film year parameter, while mediaType
    // itself is still passed on as the default type of the items.
    const bool tv = mediaType == QLatin1String("tv");
    QueryParameters query{{QStringLiteral("page"), QString::number(page)},
                          {QStringLiteral("include_adult"), boolText(false)},
                          {QStringLiteral("include_video"), boolText(true)}};
    const QString sort = sortBy.isEmpty() ? QStringLiteral("popularity.desc") : sortBy;
    query.append({QStringLiteral("sort_by"), sort});
    if (!genreIds.isEmpty()) {
        QStringList ids;
        for (qint64 id : genreIds) ids.append(QString::number(id));
        // The service reads a comma as "and": ids 28 and 12 become "28,12" and ask for titles that
        // carry both genres.
        query.append({QStringLiteral("with_genres"), ids.join(QLatin1Char(','))});
    }
    // Sorting by average alone would let titles with a handful of perfect votes lead the list, so
    // at least 100 votes are required. The test uses the resolved sort, after the empty case has
    // been replaced.
    if (sort == QLatin1String("vote_average.desc")) query.append({QStringLiteral("vote_count.gte"), QStringLiteral("100")});
    // The bound is exclusive: 1901 is sent, while 1900 and below leave the year unrestricted.
    if (options.year && *options.year > 1900) {
        query.append({tv ? QStringLiteral("first_air_date_year") : QStringLiteral("primary_release_year"),
                      QString::number(*options.year)});
    }
    if (!options.originCountry.isEmpty() && options.originCountry != kAll) {
        query.append({QStringLiteral("with_origin_country"), options.originCountry});
    }
    if (!options.originalLanguage.isEmpty() && options.originalLanguage != kAll) {
        query.append({QStringLiteral("with_original_language"), options.originalLanguage});
    }
    const QVariantMap body = co_await getObject(tv ? QStringLiteral("/discover/tv") : QStringLiteral("/discover/movie"),
                                                std::move(query), std::move(options.cancelToken));
    co_return withArtwork(readItems(body, mediaType));
}

QCoro::Task<QList<MediaItem>> TmdbService::searchMulti(QString query, std::optional<CancelToken> cancelToken) {
    // A blank query answers at once without a request. Otherwise the text is sent as typed, with
    // its outer spaces.
    if (query.trimmed().isEmpty()) co_return QList<MediaItem>{};
    // Built before the co_await: GCC 12 miscompiles braced lists inside a coroutine's await expression.
    QueryParameters parameters{{QStringLiteral("query"), query},
                               {QStringLiteral("page"), QStringLiteral("1")},
                               {QStringLiteral("include_adult"), boolText(false)}};
    const QVariantMap body = co_await getObject(QStringLiteral("/search/multi"), std::move(parameters),
                                                std::move(cancelToken));
    QList<MediaItem> items = readItems(body, QStringLiteral("movie"));
    // Multi-search also returns people, so the type is checked along with the artwork.
    items.removeIf([](const MediaItem &item) {
        return (item.mediaType != QLatin1String("movie") && item.mediaType != QLatin1String("tv")) || !hasArtwork(item);
    });
    co_return items;
}

QCoro::Task<MediaDetails> TmdbService::getDetails(qint64 id, QString mediaType) {
    // Kept as a named value and copied into the first request, because the second recommendations
    // page is built from it further down.
    const QString path = QLatin1Char('/') + mediaType + QLatin1Char('/') + QString::number(id);
    // The service embeds these sub-records in the one detail body, which saves a request for each.
    QueryParameters parameters{
        {QStringLiteral("append_to_response"), QStringLiteral("videos,credits,recommendations,similar,external_ids")}};
    const QVariantMap body = co_await getObject(path, std::move(parameters));

    MediaDetails details;
    details.item = MediaItem::fromJson(body, mediaType);
    for (const QVariant &video : nestedList(body, QStringLiteral("videos"), QStringLiteral("results"))) {
        details.videos.append(VideoItem::fromJson(requireObject(video, QStringLiteral("a video"))));
    }
    const QVariantList cast = nestedList(body, QStringLiteral("credits"), QStringLiteral("cast"));
    // Only the first 12 entries are looked at, so a malformed one further down cannot fail the
    // detail.
    for (qsizetype i = 0; i < cast.size() && i < kMaxCast; ++i) {
        details.cast.append(CastItem::fromJson(requireObject(cast[i], QStringLiteral("a cast entry"))));
    }

    QList<MediaItem> candidates = nestedResults(body, QStringLiteral("recommendations"), mediaType);
    // The size is counted after non-object entries were skipped: 20 usable entries trigger the
    // second request, 19 do not.
    if (candidates.size() == kFullPage) {
        // A full first page: the second one usually has more. It is a bonus; its failure changes nothing.
        try {
            QueryParameters secondPage{{QStringLiteral("page"), QStringLiteral("2")}};
            const QVariantMap page2 = co_await getObject(path + QStringLiteral("/recommendations"), std::move(secondPage));
            const QList<MediaItem> more = readItems(page2, mediaType);
            // Appended only once the whole second page has been read, so a failure part-way leaves
            // the first page's candidates untouched.
            candidates.append(more);
        } catch (const CancelledError &) {
            // Cancellation has to reach the caller; the catch-all below would otherwise swallow it
            // and the detail would carry on.
            throw;
        } catch (...) {
        }
    }
    // Starts with the title's own id, so a title is not recommended to itself.
    QSet<qint64> seen{details.item.id};
    // `limit` counts entries examined, not accepted: if 5 of 20 similar titles are duplicates or
    // lack a poster, at most 15 are added. The overall cap applies too, so after 33
    // recommendations the similar list can add 7.
    const auto take = [&](const QList<MediaItem> &from, int limit) {
        for (qsizetype i = 0; i < from.size() && i < limit && details.recommendations.size() < kMaxRecommendations; ++i) {
            const MediaItem &candidate = from[i];
            if (!candidate.posterPath || seen.contains(candidate.id)) continue;
            seen.insert(candidate.id);
            details.recommendations.append(candidate);
        }
    };
    // Recommendations go first and therefore win both the places and any duplicate ids; similar
    // titles fill what is left.
    take(candidates, kMaxRecommendations);
    take(nestedResults(body, QStringLiteral("similar"), mediaType), kMaxSimilar);

    const FieldReader reader(body, "MediaDetails");
    if (mediaType == QLatin1String("tv")) {
        details.numberOfSeasons = reader.int32Or(QStringLiteral("number_of_seasons"), 1);
        for (const QVariant &season : listMember(body, QStringLiteral("seasons"))) {
            const TvSeasonInfo info = TvSeasonInfo::fromJson(requireObject(season, QStringLiteral("a season")));
            // Season 0 holds the specials and is left out of the list.
            if (info.seasonNumber > 0) details.seasons.append(info);
        }
    }
    // Kept only when it is a non-empty text: any other value is dropped, the detail still reads.
    const auto textOrNothing = [](const QVariant &v) {
        return v.metaType().id() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    std::optional<QString> imdb = textOrNothing(body.value(QStringLiteral("imdb_id")));
    // The nested external_ids record is consulted only when the top level has no text value.
    if (!imdb) {
        const QVariant external = body.value(QStringLiteral("external_ids"));
        if (isObject(external)) imdb = textOrNothing(external.toMap().value(QStringLiteral("imdb_id")));
    }
    if (imdb && !imdb->isEmpty()) details.imdbId = imdb;
    details.status = reader.optString(QStringLiteral("status"));
    co_return details;
}

// A body without "episodes" gives an empty list, while one malformed episode fails the whole
// season.
QCoro::Task<QList<TvEpisode>> TmdbService::getTvSeasonEpisodes(qint64 tvId, int seasonNumber) {
    const QVariantMap body = co_await getObject(QStringLiteral("/tv/%1/season/%2").arg(tvId).arg(seasonNumber));
    QList<TvEpisode> episodes;
    for (const QVariant &episode : listMember(body, QStringLiteral("episodes"))) {
        episodes.append(TvEpisode::fromJson(requireObject(episode, QStringLiteral("an episode"))));
    }
    co_return episodes;
}

// Reading the model happens inside the try as well, so a malformed person and a cancelled request
// both end as no value, just like an HTTP failure.
QCoro::Task<std::optional<PersonDetails>> TmdbService::getPersonDetails(qint64 personId) {
    try {
        QueryParameters parameters{{QStringLiteral("append_to_response"), QStringLiteral("combined_credits")}};
        const QVariantMap body = co_await getObject(QStringLiteral("/person/%1").arg(personId), std::move(parameters));
        co_return PersonDetails::fromJson(body);
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<TmdbGenreList> TmdbService::getGenres(QString type) {
    try {
        const QVariantMap body = co_await getObject(QStringLiteral("/genre/%1/list").arg(type));
        // The screens show the genres in the service's order, so the list keeps it.
        TmdbGenreList genres;
        QSet<qint64> seen;
        for (const QVariant &genre : listMember(body, QStringLiteral("genres"))) {
            const QVariantMap entry = requireObject(genre, QStringLiteral("a genre"));  // the reader keeps a reference
            const FieldReader reader(entry, "genre");
            const qint64 id = reader.requireInt(QStringLiteral("id"));
            QString name = reader.requireString(QStringLiteral("name"));
            // Checked after both fields are read, so even a repeated genre must be well formed;
            // otherwise the catch below discards the whole list.
            if (seen.contains(id)) continue;
            seen.insert(id);
            genres.append({id, std::move(name)});
        }
        co_return genres;
    } catch (...) {
        co_return TmdbGenreList{};
    }
}

// The comparison is on the service's language, not the locale code: switching from "en" to "fr"
// keeps the same client, since both map to "en-US". Tasks hold only a plain `this`, so a caller
// should keep the returned pointer until its task has finished.
std::shared_ptr<TmdbService> TmdbServiceProvider::serviceFor(const QString &localeCode) {
    const QString language = tmdbLanguageFor(localeCode);
    if (!m_current || m_current->language() != language) {
        m_current = std::make_shared<TmdbService>(m_factory, m_config, language);
    }
    return m_current;
}

} // namespace tavro::app
