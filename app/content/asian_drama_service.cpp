/*
 * Answers all questions about the catalogue from one cached entry, which loadCatalog serves while
 * it is fresh and otherwise replaces through Shared::fetch. The fetch sends a conditional request,
 * then accept turns the response into an entry and updates memory, the TMDB index and the disk
 * copy, while recover decides what a failure leaves to serve. That state sits in Shared, which the
 * service and its running fetches own together, so a fetch can finish after the service is
 * destroyed. The disk copy seeds memory and the index before the first request when the background
 * refresh or a TMDB lookup runs first.
 */
#include "content/asian_drama_service.h"

#include "content/common/conditional_get.h"
#include "content/common/json_fields.h"
#include "core/async.h"
#include "core/stores/hive_storage_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <vector>
#include <stdexcept>

namespace tavro::app {

namespace {
const QString kWholeCatalogue;  // the only key in use: the empty text stands for the whole catalogue
// Local wall time without an offset. loadCachedCatalogIndex reads it back with Qt::ISODateWithMs,
// which also takes text without an offset as local time, so writer and reader have to change
// together.
const QString kFetchedAtFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");

// Stable within a level: shows A, B, C, D with levels 3, 0, 3, 0 come out as B, D, A, C.
QList<AsianDramaShow> bySourcePreference(const QList<AsianDramaShow> &shows) {
    // Four preference levels: a counting pass per level, each show's level computed once.
    std::vector<int> level;
    level.reserve(size_t(shows.size()));
    for (const auto &show : shows) level.push_back(asianDramaSourcePriority(show));
    QList<AsianDramaShow> sorted;
    sorted.reserve(shows.size());
    // The bounds must cover every value asianDramaSourcePriority returns. A show with a level
    // outside 0 to 3 would match no pass and drop out of the list.
    for (int wanted = 0; wanted <= 3; ++wanted) {
        for (qsizetype i = 0; i < shows.size(); ++i) {
            if (level[size_t(i)] == wanted) sorted.append(shows[i]);
        }
    }
    return sorted;
}

// Works on its own copy, so the cached entry keeps its flag. The sort and order texts stay as they
// are.
AsianCatalogEntry withoutServerSort(AsianCatalogEntry entry) {
    entry.serverSorted = false;
    return entry;
}

// The catalogue array of a response body: a bare array, or the "shows" member of an object (missing or
// null: none; another type fails). Any other JSON value counts as an empty catalogue.
QJsonArray catalogueArray(const QJsonValue &document) {
    if (document.isArray()) return document.toArray();
    if (document.isObject()) {
        const QJsonObject object = document.toObject();
        return JsonFields(object, "Asian drama catalog").arrayOrEmpty(QStringLiteral("shows"));
    }
    return {};
}
} // namespace

AsianCatalogEntry makeAsianCatalogEntry(QList<AsianDramaShow> shows, qint64 fetchedAtMs, std::optional<QString> etag) {
    AsianCatalogEntry entry;
    // Has to come before the move on the next line, which takes the list away from the parameter.
    entry.bySource = bySourcePreference(shows);
    entry.shows = std::move(shows);
    entry.fetchedAtMs = fetchedAtMs;
    entry.etag = std::move(etag);
    return entry;
}

// State shared by the service and its running fetches. The storage and the clock are plain
// references, so they must outlive the last running fetch and not just the service.
struct AsianDramaService::Shared {
    Shared(std::shared_ptr<ApiClient> client, HiveStorageService &storage, const Clock &clock, Logger log)
        : client(std::move(client)), storage(storage), clock(clock), log(std::move(log)) {}

    std::shared_ptr<ApiClient> client;
    HiveStorageService &storage;
    const Clock &clock;
    Logger log;
    TimedCache<QString, AsianCatalogEntry> catalogues{kFreshForMs};
    // Unset until a non-empty catalogue has been indexed. A set index without a given id means no
    // show carries it, and getMatchesForTmdbId then answers without loading anything.
    std::optional<QHash<qint64, QList<AsianDramaShow>>> tmdbIndex;

    // Groups the shows by positive TMDB id; several shows may share one. The new index is built
    // aside and moved in at the end, so shows that left the catalogue also leave the index.
    void buildTmdbIndex(const QList<AsianDramaShow> &shows) {
        QHash<qint64, QList<AsianDramaShow>> index;
        for (const auto &show : shows) {
            if (show.tmdbId && *show.tmdbId > 0) index[*show.tmdbId].append(show);
        }
        for (auto &list : index) list = bySourcePreference(list);
        tmdbIndex = std::move(index);
    }

    // The fallback after a failed or empty fetch: the previous entry, else the newest one held.
    std::optional<AsianCatalogEntry> fallback(const std::optional<AsianCatalogEntry> &previous) const {
        // Returned with its old fetch time, so a stale entry stays stale and the next call tries
        // the network again.
        if (previous) return previous;
        // The newest entry may lie under another key, put there by putCatalogue, hence the cleared
        // server-sort flag.
        if (const auto *newest = catalogues.newest()) return withoutServerSort(newest->value);
        return std::nullopt;
    }

    // Static, with the state passed as a shared_ptr by value: the coroutine frame holds that copy
    // and keeps Shared alive across the wait, which a plain this pointer would not do.
    static QCoro::Task<AsianCatalogEntry> fetch(std::shared_ptr<Shared> self, std::optional<AsianCatalogEntry> previous);
    // The entry a response gives; throws when it gives none.
    AsianCatalogEntry accept(const HttpResponse &response, const std::optional<AsianCatalogEntry> &previous);
    // The entry kept after a failure, or the failure again when there is none.
    AsianCatalogEntry recover(const std::optional<AsianCatalogEntry> &previous, std::exception_ptr failure) const;
};

// The coroutine only sends; what a response or a failure means is decided by the plain functions below.
QCoro::Task<AsianCatalogEntry> AsianDramaService::Shared::fetch(std::shared_ptr<Shared> self,
                                                                std::optional<AsianCatalogEntry> previous) {
    HttpRequest request;
    request.path = QStringLiteral("/catalog.json");
    addIfNoneMatch(request, previous ? previous->etag : std::nullopt);
    // A 304 has to count as a valid status, or the unchanged answer would not reach accept as a
    // response.
    request.validateStatus = [](int status) { return status < 400; };
    std::optional<AsianCatalogEntry> result;
    std::exception_ptr failure;
    try {
        const HttpResponse response = co_await self->client->send(std::move(request));
        result = self->accept(response, previous);
    } catch (...) {
        // Catches what accept throws too, so an unparsable body is handled like a failed request.
        failure = std::current_exception();
    }
    // The result is missing exactly when an exception was caught, so recover gets a non-null
    // failure, as std::rethrow_exception requires.
    if (!result) result = self->recover(previous, failure);
    co_return std::move(*result);
}

AsianCatalogEntry AsianDramaService::Shared::accept(const HttpResponse &response,
                                                    const std::optional<AsianCatalogEntry> &previous) {
    // One clock reading serves the entry, the memory cache and the disk copy, so their times
    // agree.
    const qint64 now = clock.nowMs();
    // Needs a previous entry, because a 304 brings no list of its own. The renewal changes the
    // time in memory and nothing else: the index stays, and the disk copy keeps the time of the
    // last full download.
    if (isNotModified(response) && previous) {
        AsianCatalogEntry renewed = *previous;
        renewed.fetchedAtMs = now;
        catalogues.put(kWholeCatalogue, renewed, now);
        return renewed;
    }
    // Both parsing steps come before any change of state. If one throws, memory, index and disk
    // copy are still those of the last good catalogue.
    const QJsonArray array = catalogueArray(parseJsonValue(response.body));
    QList<AsianDramaShow> shows = asianDramaShowsFromJson(array);
    // An empty list is not stored, so it neither replaces a good catalogue nor counts as fresh.
    // With nothing to fall back on, the exception goes through fetch to recover, which finds
    // nothing either and passes it on.
    if (shows.isEmpty()) {
        if (auto kept = fallback(previous)) return *kept;
        throw std::runtime_error("Empty Asian Drama catalog");
    }
    // Reads the shows before the next line moves them into the entry.
    buildTmdbIndex(shows);
    AsianCatalogEntry entry = makeAsianCatalogEntry(std::move(shows), now, responseEtag(response));
    catalogues.put(kWholeCatalogue, entry, now);
    // The disk copy holds the JSON array as received, not the parsed shows, so
    // loadCachedCatalogIndex can read it with the same parser and the same checks.
    QVariantMap stored{
        {QStringLiteral("shows"), array.toVariantList()},
        {QStringLiteral("etag"), entry.etag ? QVariant(*entry.etag) : QVariant()},
        {QStringLiteral("fetchedAt"), QDateTime::fromMSecsSinceEpoch(now).toString(kFetchedAtFormat)},
        {QStringLiteral("sort"), QVariant()},
        {QStringLiteral("order"), QVariant()},
        {QStringLiteral("serverSorted"), false},
    };
    // Not awaited: the answer to the caller does not depend on how the disk write ends.
    fireAndForget(storage.writeAsianCatalogCache(std::move(stored)), log,
                  QStringLiteral("[asian_drama] catalog cache write"));
    catalogues.trimTo(kMaxCachedCatalogues);
    return entry;
}

AsianCatalogEntry AsianDramaService::Shared::recover(const std::optional<AsianCatalogEntry> &previous,
                                                     std::exception_ptr failure) const {
    try {
        // Rethrown so that the handlers below can choose by type. A cancellation passes through
        // even when a catalogue could be served, and so does anything not derived from
        // std::exception.
        std::rethrow_exception(failure);
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &error) {
        auto kept = fallback(previous);
        // A bare throw passes on the original exception with its own type.
        if (!kept) throw;
        log.debug(QStringLiteral("[asian_drama] refresh failed, keeping the catalog held: ") +
                  QString::fromUtf8(error.what()));
        return *kept;
    }
}

AsianDramaService::AsianDramaService(const ApiClientFactory &factory, HiveStorageService &storage, const Clock &clock,
                                     Logger log, Options options)
    : m_shared(std::make_shared<Shared>(
          factory.createPlain(ApiClientOptions{
              .baseUrl = options.edgeBaseUrl + QStringLiteral("/azn"),
              .headers = {{"User-Agent", kUserAgent.toUtf8()}, {"Accept", "application/json"}},
              .queryParameters = {},
              .connectTimeoutMs = 15000,
              .receiveTimeoutMs = 25000,
          }),
          storage, clock, std::move(log))) {}

// Releases the service's own share of the state; a running fetch still holds another.
AsianDramaService::~AsianDramaService() = default;

std::unique_ptr<AsianDramaService> AsianDramaService::startNew(const ApiClientFactory &factory,
                                                               HiveStorageService &storage, const Clock &clock,
                                                               Logger log, Options options) {
    // The logger is copied here, not moved, because the background task below needs it too. QCoro
    // tasks start at once, so the disk copy has already been tried when this function returns.
    auto service = std::make_unique<AsianDramaService>(factory, storage, clock, log, std::move(options));
    // Not awaited: the refresh swallows its failures, and after its one wait it touches only state that
    // outlives the service.
    fireAndForget(service->refreshCatalogInBackground(), log, QStringLiteral("[asian_drama] background refresh"));
    return service;
}

std::size_t AsianDramaService::cachedCatalogues() const { return m_shared->catalogues.size(); }

// Changes memory alone; the TMDB index and the disk copy stay as they are. After a ninth key the
// trim brings the count back to eight.
void AsianDramaService::putCatalogue(const QString &key, AsianCatalogEntry entry) {
    const qint64 at = entry.fetchedAtMs;
    m_shared->catalogues.put(key, std::move(entry), at);
    m_shared->catalogues.trimTo(kMaxCachedCatalogues);
}

// Fills the TMDB index and, if the place is free, the memory cache from the disk copy. Missing,
// mistyped or empty data leaves everything unchanged. A show that does not parse throws before any
// state is touched: getMatchesForTmdbId lets that through, refreshCatalogInBackground logs it.
void AsianDramaService::loadCachedCatalogIndex() {
    const auto stored = m_shared->storage.readAsianCatalogCache();
    if (!stored) return;
    const QVariant showsValue = stored->value(QStringLiteral("shows"));
    if (showsValue.typeId() != QMetaType::QVariantList) return;
    QList<AsianDramaShow> shows = asianDramaShowsFromJson(QJsonArray::fromVariantList(showsValue.toList()));
    if (shows.isEmpty()) return;
    m_shared->buildTmdbIndex(shows);
    // An entry already in memory is not overwritten by the stored one.
    if (m_shared->catalogues.contains(kWholeCatalogue)) return;
    // A time that does not read back counts as the epoch: the entry serves at once but is stale.
    const QDateTime fetched =
        QDateTime::fromString(stored->value(QStringLiteral("fetchedAt")).toString(), Qt::ISODateWithMs);
    const qint64 fetchedAt = fetched.isValid() ? fetched.toMSecsSinceEpoch() : 0;
    // accept stores a null value when the response had no validator, so null has to read back as
    // none and not as an empty text.
    const QVariant etag = stored->value(QStringLiteral("etag"));
    AsianCatalogEntry entry = makeAsianCatalogEntry(
        std::move(shows), fetchedAt, etag.isNull() || !etag.isValid() ? std::nullopt : std::optional(etag.toString()));
    const QVariant serverSorted = stored->value(QStringLiteral("serverSorted"));
    // Takes a real boolean only; a stored text "true" gives false.
    entry.serverSorted = serverSorted.typeId() == QMetaType::Bool && serverSorted.toBool();
    for (auto [key, field] : {std::pair{"sort", &entry.sort}, std::pair{"order", &entry.order}}) {
        const QVariant value = stored->value(QString::fromLatin1(key));
        if (value.isValid() && !value.isNull()) *field = value.toString();
    }
    // Filed under the download time, not the time of reading: a copy fetched 20 minutes ago has 10
    // minutes of freshness left.
    m_shared->catalogues.put(kWholeCatalogue, std::move(entry), fetchedAt);
}

QCoro::Task<AsianCatalogEntry> AsianDramaService::loadCatalog() {
    auto shared = m_shared;
    const AsianCatalogEntry *fresh = shared->catalogues.fresh(kWholeCatalogue, shared->clock.nowMs());
    if (fresh) co_return *fresh;
    std::optional<AsianCatalogEntry> previous;
    // The stale entry is copied out, because the pointer leads into the cache, which can change
    // while the fetch waits. The copy supplies the ETag and is the first fallback.
    const auto *held = shared->catalogues.entry(kWholeCatalogue);
    if (held) previous = held->value;
    // The load and its task are named locals: GCC 12 mishandles temporaries inside a co_await expression.
    std::function<QCoro::Task<AsianCatalogEntry>()> start = [shared, previous] { return Shared::fetch(shared, previous); };
    // m_loads gets a function that starts the fetch, not a running task, so the decision to start
    // one lies there. The function owns its captures, and fetch takes its arguments by value, so
    // neither depends on this frame.
    auto load = m_loads.run(kWholeCatalogue, std::move(start));
    AsianCatalogEntry entry = co_await std::move(load);
    co_return entry;
}

QCoro::Task<QList<AsianDramaShow>> AsianDramaService::getCatalog() {
    const AsianCatalogEntry entry = co_await loadCatalog();
    co_return entry.bySource;
}

QCoro::Task<QList<AsianDramaShow>> AsianDramaService::getCatalogPage() {
    const QList<AsianDramaShow> all = co_await getCatalog();
    // QList::first needs a count within the list, hence the minimum: 100 shows give 24, 10 shows
    // give 10.
    co_return all.first(std::min<qsizetype>(kPageSize, all.size()));
}

// Hands out the order of the catalogue document, unlike getCatalog; no sorting happens here.
QCoro::Task<AsianDramaCatalogResult> AsianDramaService::getSortedCatalog() {
    const AsianCatalogEntry entry = co_await loadCatalog();
    co_return AsianDramaCatalogResult{entry.shows};
}

QCoro::Task<AsianDramaFacets> AsianDramaService::getFacets() {
    const QList<AsianDramaShow> all = co_await getCatalog();
    AsianDramaFacets facets = asianDramaFacets(all);
    co_return facets;
}

// The query is taken by value so that it lives in the coroutine frame during the load. A negative
// offset is therefore reported after the catalogue has been obtained.
QCoro::Task<AsianDramaSearchResult> AsianDramaService::search(AsianDramaQuery query) {
    const QList<AsianDramaShow> all = co_await getCatalog();
    AsianDramaSearchResult result = searchAsianDramaShows(all, query);
    co_return result;
}

QCoro::Task<QList<MediaItem>> AsianDramaService::getShowsForHome() {
    QList<MediaItem> items;
    // Copied before the wait, because the handler below may run when the service, and m_shared
    // with it, is gone.
    const Logger log = m_shared->log;
    try {
        const QList<AsianDramaShow> all = co_await getCatalog();
        for (qsizetype i = 0; i < std::min<qsizetype>(kHomeCards, all.size()); ++i) items.append(all[i].toMediaItem());
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("[asian_drama] home shows unavailable: ") + QString::fromUtf8(error.what()));
        // Drops cards already added if a later one failed, so the answer is the full set or
        // nothing.
        items.clear();
    }
    co_return items;
}

QCoro::Task<QList<AsianDramaShow>> AsianDramaService::getMatchesForTmdbId(qint64 tmdbId) {
    auto shared = m_shared;  // the state outlives this service while the call waits
    // Tries the disk before the network, so a stored catalogue answers without a request, even a
    // stale one.
    if (!shared->tmdbIndex) loadCachedCatalogIndex();
    if (!shared->tmdbIndex) {
        try {
            (void)co_await getCatalog();
        } catch (const std::exception &) {
            // No catalogue to be had: no matches.
        }
    }
    if (!shared->tmdbIndex) co_return QList<AsianDramaShow>{};
    // An unknown id gives an empty list, and so does zero or a negative id, since buildTmdbIndex
    // leaves those out.
    co_return shared->tmdbIndex->value(tmdbId);
}

QCoro::Task<> AsianDramaService::refreshCatalogInBackground() {
    const Logger log = m_shared->log;
    try {
        // An unreadable disk copy is logged and the load below still runs, which can replace it
        // with a new one.
        if (!m_shared->tmdbIndex) loadCachedCatalogIndex();
    } catch (const std::exception &error) {
        m_shared->log.debug(QStringLiteral("[asian_drama] stored catalog unreadable: ") + QString::fromUtf8(error.what()));
    }
    // Sends no request when the disk copy just read is still within its 30 minutes.
    try {
        (void)co_await getCatalog();
    } catch (const std::exception &error) {
        log.debug(QStringLiteral("[asian_drama] catalog refresh failed: ") + QString::fromUtf8(error.what()));
    }
}

} // namespace tavro::app
