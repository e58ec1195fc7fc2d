#pragma once
// The client of the metadata service (TMDB, version-3 REST API): home rows, discover pages, search, the
// detail record of a title, a season's episodes, a person and the genre names, read into the shared media
// records. One client per interface language; the language goes with every request.
//
// List operations, discover, search, details and episodes pass failures on (HTTP errors after the
// factory's retries, ResponseFormatError for a body that is not the expected JSON, ModelError for a field
// of the wrong type). A person's failure gives no person; the genre names' failure an empty list.

#include "core/app_config.h"
#include "core/models/media_models.h"
#include "core/net/http_client.h"

#include <QMap>

#include <memory>
#include <optional>
#include <utility>

namespace tavro::app {

struct TmdbServiceConfig {
    // The API root, whose path is "/3".
    QString apiRoot;
    // The read-access token issued to the application; goes only into the Authorization header (none
    // when empty).
    QString readAccessToken;

    // The run's values (AppConfig::tmdbApiBaseUrl and tmdbReadToken).
    static TmdbServiceConfig from(const AppConfig &config);
};

// The service's language tag for the settings' locale code: "zh" -> "zh-CN", "vi" -> "vi-VN", else "en-US".
QString tmdbLanguageFor(const QString &localeCode);

// Genre ids and names in the order the service lists them (each id once, at its first occurrence).
using TmdbGenreList = QList<std::pair<qint64, QString>>;

struct DiscoverOptions {
    std::optional<CancelToken> cancelToken;
    QString originCountry;
    QString originalLanguage;
    std::optional<int> year;
};

class TmdbService {
public:
    // Titles fetched for the detail page's recommendations, and the share of them that may come from the
    // "similar" list.
    static constexpr int kMaxRecommendations = 40;
    static constexpr int kMaxSimilar = 20;
    static constexpr int kMaxCast = 12;
    static constexpr int kFullPage = 20;

    TmdbService(const ApiClientFactory &factory, const TmdbServiceConfig &config, QString language);

    const QString &language() const { return m_language; }

    QCoro::Task<QList<MediaItem>> getTrending();
    QCoro::Task<QList<MediaItem>> getPopularMovies();
    QCoro::Task<QList<MediaItem>> getTopRatedMovies();
    QCoro::Task<QList<MediaItem>> getNowPlayingMovies();
    QCoro::Task<QList<MediaItem>> getPopularTv();
    QCoro::Task<QList<MediaItem>> getByGenre(qint64 genreId);
    QCoro::Task<QList<MediaItem>> discover(QString mediaType, QList<qint64> genreIds, int page, QString sortBy,
                                           DiscoverOptions options = {});
    QCoro::Task<QList<MediaItem>> searchMulti(QString query, std::optional<CancelToken> cancelToken = {});
    QCoro::Task<MediaDetails> getDetails(qint64 id, QString mediaType);
    QCoro::Task<QList<TvEpisode>> getTvSeasonEpisodes(qint64 tvId, int seasonNumber);
    QCoro::Task<std::optional<PersonDetails>> getPersonDetails(qint64 personId);
    QCoro::Task<TmdbGenreList> getGenres(QString type);

private:
    QCoro::Task<QVariantMap> getObject(QString path, QueryParameters query = {},
                                       std::optional<CancelToken> cancelToken = {});
    QCoro::Task<QList<MediaItem>> getItems(QString path, QString defaultType, QueryParameters query = {});

    QString m_language;
    std::shared_ptr<ApiClient> m_client;
};

// Gives the service of the current interface language, building a new one when the language changes.
// Requests already under way on the previous service finish on it.
class TmdbServiceProvider {
public:
    TmdbServiceProvider(const ApiClientFactory &factory, TmdbServiceConfig config)
        : m_factory(factory), m_config(std::move(config)) {}

    std::shared_ptr<TmdbService> serviceFor(const QString &localeCode);

private:
    const ApiClientFactory &m_factory;
    TmdbServiceConfig m_config;
    std::shared_ptr<TmdbService> m_current;
};

} // namespace tavro::app
