/*
 * Forwards the catalogue screens' requests to the TMDB, AniList and Asian-drama services, and
 * decides when a catalogue has to be replaced. Each catalogue keeps the service pointers it was
 * built with, so a rebuilt service shows up only in a new catalogue from current(). A language
 * change or a drama rebuild leads to check(), which builds the new catalogue and raises the change
 * counter. The genre cache is shared between catalogues for as long as the metadata client stays
 * the same.
 */
#include "features/browse/browse_catalog.h"

#include "content/asian_drama_service.h"
#include "content/content_providers.h"

namespace tavro::app {

// AniList is held by reference and not owned, so that service must outlive the catalogue; the
// other services and the genre cache are shared.
ServiceBrowseCatalog::ServiceBrowseCatalog(std::shared_ptr<TmdbService> tmdb, AniListService &anilist,
                                           std::shared_ptr<AsianDramaService> dramas,
                                           std::shared_ptr<GenreCache> genres)
    : m_tmdb(std::move(tmdb)), m_anilist(anilist), m_dramas(std::move(dramas)), m_genres(std::move(genres)) {}

QCoro::Task<QList<MediaItem>> ServiceBrowseCatalog::discover(QString mediaType, QList<qint64> genreIds, int page,
                                                             QString sortBy, DiscoverOptions options) {
    auto tmdb = m_tmdb;  // the service stays while its answer comes, whatever happens to this catalogue
    auto loading = tmdb->discover(std::move(mediaType), std::move(genreIds), page, std::move(sortBy), std::move(options));
    QList<MediaItem> items = co_await std::move(loading);
    co_return items;
}

QCoro::Task<GenreList> ServiceBrowseCatalog::tmdbGenres(QString mediaType) {
    // Held locally so the cache is still there to be filled after the wait, even if the catalogue
    // has gone. Entries are per media type: "movie" and "tv" are asked for separately. Two calls
    // that both come before the first answer each send a request.
    auto genres = m_genres;
    if (auto it = genres->find(mediaType); it != genres->end()) {
        GenreList cached = it->second;
        co_return cached;
    }
    auto tmdb = m_tmdb;
    auto loading = tmdb->getGenres(mediaType);
    GenreList list = co_await std::move(loading);
    if (!list.isEmpty()) (*genres)[mediaType] = list;
    co_return list;
}

QCoro::Task<QList<MediaItem>> ServiceBrowseCatalog::searchMulti(QString query, CancelToken token) {
    auto tmdb = m_tmdb;
    auto searching = tmdb->searchMulti(std::move(query), token);
    QList<MediaItem> items = co_await std::move(searching);
    co_return items;
}

QCoro::Task<QList<MediaItem>> ServiceBrowseCatalog::browseAnime(QString sort, AniListBrowseOptions options) {
    auto loading = m_anilist.browseAnime(std::move(sort), std::move(options));
    QList<MediaItem> items = co_await std::move(loading);
    co_return items;
}

QCoro::Task<QList<MediaItem>> ServiceBrowseCatalog::airingSchedule(qint64 start, qint64 end, int page,
                                                                   CancelToken token) {
    auto loading = m_anilist.getAiringSchedule(start, end, page, token);
    const QList<AniListAiringSlot> slots = co_await std::move(loading);
    QList<MediaItem> items;
    items.reserve(slots.size());
    // One title per slot, with no merging: slots for A, B, A give the titles A, B, A.
    for (const AniListAiringSlot &slot : slots) items.append(slot.item);
    co_return items;
}

QCoro::Task<QList<MediaItem>> ServiceBrowseCatalog::searchAnime(QString query, CancelToken token) {
    auto searching = m_anilist.searchAnime(std::move(query), token);
    QList<MediaItem> items = co_await std::move(searching);
    co_return items;
}

QCoro::Task<QList<AsianDramaShow>> ServiceBrowseCatalog::asianCatalogPage() {
    // As with the metadata client, this copy keeps the drama service alive until its answer has
    // come; the other drama requests do the same.
    auto dramas = m_dramas;
    auto loading = dramas->getCatalogPage();
    QList<AsianDramaShow> shows = co_await std::move(loading);
    co_return shows;
}

QCoro::Task<AsianDramaSearchResult> ServiceBrowseCatalog::asianSearch(AsianDramaQuery query) {
    auto dramas = m_dramas;
    auto searching = dramas->search(std::move(query));
    AsianDramaSearchResult result = co_await std::move(searching);
    co_return result;
}

QCoro::Task<AsianDramaCatalogResult> ServiceBrowseCatalog::asianSortedCatalog() {
    auto dramas = m_dramas;
    auto loading = dramas->getSortedCatalog();
    AsianDramaCatalogResult result = co_await std::move(loading);
    co_return result;
}

QCoro::Task<AsianDramaFacets> ServiceBrowseCatalog::asianFacets() {
    auto dramas = m_dramas;
    auto loading = dramas->getFacets();
    AsianDramaFacets facets = co_await std::move(loading);
    co_return facets;
}

ServiceBrowseCatalogSource::ServiceBrowseCatalogSource(TmdbServiceProvider &metadata,
                                                       StateHolder<AppSettings> &settings, AniListService &anilist,
                                                       ContentProviders &content)
    : m_metadata(metadata), m_settings(settings), m_anilist(anilist), m_content(content) {
    // Only the locale code is watched, so other settings changes leave the catalogue alone.
    m_settingsWatch = m_settings.listenSelected([](const AppSettings &s) { return s.localeCode; },
                                                [this](const QString &, const QString &) { check(); });
    m_dramaWatch = m_content.asianDramaService().rebuilds().listen([this](int, int) { check(); });
}

std::shared_ptr<BrowseCatalog> ServiceBrowseCatalogSource::current() {
    auto tmdb = m_metadata.serviceFor(m_settings.value().localeCode);
    auto dramas = m_content.asianDramaService().read();
    // Services are compared by identity. After a language change the client differs, so both
    // catalogue and genre cache are new. After a drama rebuild only the drama pointer differs: the
    // catalogue is new but takes over the filled cache. With neither changed, callers get the same
    // object again, which check() relies on.
    if (!m_current || m_current->tmdb() != tmdb || m_current->dramas() != dramas) {
        // Genre names are in the metadata client's language: a new client starts without them.
        if (!m_current || m_current->tmdb() != tmdb) m_genres = std::make_shared<ServiceBrowseCatalog::GenreCache>();
        m_current = std::make_shared<ServiceBrowseCatalog>(tmdb, m_anilist, dramas, m_genres);
    }
    return m_current;
}

void ServiceBrowseCatalogSource::check() {
    if (!m_current) return;  // nobody has read it yet: nothing to replace
    // This copy keeps the old catalogue alive during the comparison, because current() may
    // overwrite m_current.
    const auto before = m_current;
    // The counter moves only when the catalogue was really replaced, for example from 4 to 5. By
    // then m_current is the new one, so a listener that calls current() gets it.
    if (current() != before) m_changes.set(m_changes.value() + 1);
}

} // namespace tavro::app
