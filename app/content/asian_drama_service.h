#pragma once
// The maker's Asian-drama catalogue: one JSON document listing every show, revalidated by ETag, kept in
// memory for 30 minutes and on disk in the home-feed cache, and answered from that one list (source-
// preferred order, filtered and sorted pages, genre facets, home cards, the shows of a TMDB title).
//
// A failed or empty refresh keeps serving what the service already has, stale or not; only a service
// that never had a catalogue lets the failure reach its caller.

#include "content/asian_drama_show.h"
#include "content/common/in_flight.h"
#include "content/common/timed_cache.h"
#include "core/logger.h"
#include "core/net/http_client.h"
#include "core/scheduling.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace tavro::app {

class HiveStorageService;

// One loaded catalogue. `serverSorted`, `sort` and `order` are carried through the disk cache unchanged;
// they do not change the service's answers.
struct AsianCatalogEntry {
    QList<AsianDramaShow> shows;     // catalogue order
    QList<AsianDramaShow> bySource;  // the same shows in source-preference order
    qint64 fetchedAtMs = 0;
    std::optional<QString> etag;
    bool serverSorted = false;
    std::optional<QString> sort;
    std::optional<QString> order;
};

class AsianDramaService {
public:
    static constexpr qint64 kFreshForMs = 30 * 60 * 1000;
    static constexpr std::size_t kMaxCachedCatalogues = 8;
    static constexpr int kPageSize = kAsianDramaPageSize;
    static constexpr int kHomeCards = 20;
    static inline const QString kUserAgent = QStringLiteral(
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0 Safari/537.36");

    struct Options {
        QString edgeBaseUrl;  // the catalogue lies under <edgeBaseUrl>/azn
    };

    AsianDramaService(const ApiClientFactory &factory, HiveStorageService &storage, const Clock &clock, Logger log,
                      Options options);
    ~AsianDramaService();
    AsianDramaService(const AsianDramaService &) = delete;
    // The service as the application holds it: built, with its background refresh already started.
    static std::unique_ptr<AsianDramaService> startNew(const ApiClientFactory &factory, HiveStorageService &storage,
                                                       const Clock &clock, Logger log, Options options);
    AsianDramaService &operator=(const AsianDramaService &) = delete;

    // Every show, in source-preference order. Fails only when no catalogue can be had.
    QCoro::Task<QList<AsianDramaShow>> getCatalog();
    QCoro::Task<AsianDramaSearchResult> search(AsianDramaQuery query);
    QCoro::Task<QList<AsianDramaShow>> getCatalogPage();
    QCoro::Task<AsianDramaCatalogResult> getSortedCatalog();
    QCoro::Task<AsianDramaFacets> getFacets();
    // The first shows as home-feed cards; empty on any failure.
    QCoro::Task<QList<MediaItem>> getShowsForHome();
    // The shows carrying a TMDB id, kissasiantv pages first; empty when no catalogue can be had. A stored
    // catalogue that no longer parses fails.
    QCoro::Task<QList<AsianDramaShow>> getMatchesForTmdbId(qint64 tmdbId);
    // Seeds from disk and loads; never fails. startNew runs it once for a new service.
    QCoro::Task<> refreshCatalogInBackground();

    // Catalogues held in memory (for tests of the trim).
    std::size_t cachedCatalogues() const;
    // Stores an entry under a key as a load would; the catalogue in use is the one under the empty key.
    void putCatalogue(const QString &key, AsianCatalogEntry entry);

private:
    struct Shared;

    void loadCachedCatalogIndex();
    QCoro::Task<AsianCatalogEntry> loadCatalog();

    // What a running fetch needs: it may end after the service is gone.
    std::shared_ptr<Shared> m_shared;
    InFlight<QString, AsianCatalogEntry> m_loads;
};

// The entry for a list of shows: both orders, the time and the validator.
AsianCatalogEntry makeAsianCatalogEntry(QList<AsianDramaShow> shows, qint64 fetchedAtMs, std::optional<QString> etag);

} // namespace tavro::app
