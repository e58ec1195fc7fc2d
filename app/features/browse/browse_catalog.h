#pragma once
// What the catalogue screens (filtered browsing and search) ask of the catalogue services: the metadata
// service's discover pages, genre names and multi-search, AniList's browse pages, airing schedule and
// search, and the Asian-drama catalogue. One object stands for the services of one moment; when a
// service is rebuilt (the metadata client after a language change, the drama catalogue after an engine
// change), the source hands out a new catalogue and tells its listeners.
//
// Failures are the services' own (HTTP errors, CancelledError for a cancelled request); `tmdbGenres`
// never fails.

#include "content/asian_drama_show.h"
#include "core/anilist/anilist_service.h"
#include "core/metadata/tmdb_service.h"
#include "core/models/app_settings.h"
#include "core/state_holder.h"
#include "features/browse/browse_state.h"

#include <QCoroTask>

#include <functional>
#include <map>
#include <memory>

namespace tavro::app {

class AsianDramaService;
class ContentProviders;

class BrowseCatalog {
public:
    virtual ~BrowseCatalog() = default;

    virtual QCoro::Task<QList<MediaItem>> discover(QString mediaType, QList<qint64> genreIds, int page,
                                                   QString sortBy, DiscoverOptions options) = 0;
    // TMDB genre names of "movie" or "tv" in the service's order; empty on any failure.
    virtual QCoro::Task<GenreList> tmdbGenres(QString mediaType) = 0;
    virtual QCoro::Task<QList<MediaItem>> searchMulti(QString query, CancelToken token) = 0;

    virtual QCoro::Task<QList<MediaItem>> browseAnime(QString sort, AniListBrowseOptions options) = 0;
    // The titles of the airing-schedule slots between `start` and `end` (seconds), in slot order.
    virtual QCoro::Task<QList<MediaItem>> airingSchedule(qint64 start, qint64 end, int page, CancelToken token) = 0;
    virtual QCoro::Task<QList<MediaItem>> searchAnime(QString query, CancelToken token) = 0;

    virtual QCoro::Task<QList<AsianDramaShow>> asianCatalogPage() = 0;
    virtual QCoro::Task<AsianDramaSearchResult> asianSearch(AsianDramaQuery query) = 0;
    virtual QCoro::Task<AsianDramaCatalogResult> asianSortedCatalog() = 0;
    virtual QCoro::Task<AsianDramaFacets> asianFacets() = 0;
};

// Hands out the catalogue of the moment. `changes()` counts the rebuilds of the services behind it.
class BrowseCatalogSource {
public:
    virtual ~BrowseCatalogSource() = default;
    virtual std::shared_ptr<BrowseCatalog> current() = 0;
    virtual StateHolder<int> &changes() = 0;
};

// The catalogue over the application's services. The TMDB genre names are kept for the run per service
// (a new metadata client asks again); a failed or empty answer is not kept, so a later screen asks again.
class ServiceBrowseCatalog final : public BrowseCatalog {
public:
    using GenreCache = std::map<QString, GenreList>;

    ServiceBrowseCatalog(std::shared_ptr<TmdbService> tmdb, AniListService &anilist,
                         std::shared_ptr<AsianDramaService> dramas, std::shared_ptr<GenreCache> genres);

    QCoro::Task<QList<MediaItem>> discover(QString mediaType, QList<qint64> genreIds, int page, QString sortBy,
                                           DiscoverOptions options) override;
    QCoro::Task<GenreList> tmdbGenres(QString mediaType) override;
    QCoro::Task<QList<MediaItem>> searchMulti(QString query, CancelToken token) override;
    QCoro::Task<QList<MediaItem>> browseAnime(QString sort, AniListBrowseOptions options) override;
    QCoro::Task<QList<MediaItem>> airingSchedule(qint64 start, qint64 end, int page, CancelToken token) override;
    QCoro::Task<QList<MediaItem>> searchAnime(QString query, CancelToken token) override;
    QCoro::Task<QList<AsianDramaShow>> asianCatalogPage() override;
    QCoro::Task<AsianDramaSearchResult> asianSearch(AsianDramaQuery query) override;
    QCoro::Task<AsianDramaCatalogResult> asianSortedCatalog() override;
    QCoro::Task<AsianDramaFacets> asianFacets() override;

    const std::shared_ptr<TmdbService> &tmdb() const { return m_tmdb; }
    const std::shared_ptr<AsianDramaService> &dramas() const { return m_dramas; }

private:
    std::shared_ptr<TmdbService> m_tmdb;
    AniListService &m_anilist;
    std::shared_ptr<AsianDramaService> m_dramas;
    std::shared_ptr<GenreCache> m_genres;
};

// The source over the run's services: the metadata client of the settings' language, the AniList
// client of the run, and the Asian-drama service of the engine of the moment.
class ServiceBrowseCatalogSource final : public BrowseCatalogSource {
public:
    ServiceBrowseCatalogSource(TmdbServiceProvider &metadata, StateHolder<AppSettings> &settings,
                               AniListService &anilist, ContentProviders &content);
    std::shared_ptr<BrowseCatalog> current() override;
    StateHolder<int> &changes() override { return m_changes; }

private:
    void check();

    TmdbServiceProvider &m_metadata;
    StateHolder<AppSettings> &m_settings;
    AniListService &m_anilist;
    ContentProviders &m_content;
    std::shared_ptr<ServiceBrowseCatalog> m_current;
    std::shared_ptr<ServiceBrowseCatalog::GenreCache> m_genres;
    StateHolder<int> m_changes{0};
    Subscription m_settingsWatch;
    Subscription m_dramaWatch;
};

} // namespace tavro::app
