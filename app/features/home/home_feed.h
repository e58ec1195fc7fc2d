#pragma once
// The home feed: ten catalogue sections fetched in parallel (TMDB, AniList, the Asian-drama catalogue),
// merged one by one into one immutable HomeFeedState as each arrives, and written to the home-feed cache
// after every successful merge, so the next start shows the last feed at once. Each section loads, fails
// and is retried on its own; a failed section keeps whatever titles it had. The feed also picks the
// billboard title and the ten leading trending titles.
//
// HomeFeedNotifier runs on the UI thread. Where its sections come from is HomeFeedSources (the real one
// reads the metadata, AniList and Asian-drama services; tests script it); where the cache lives is
// HomeFeedCache (the real one is the home-feed box). The cache's map is built on a worker, and the writes
// go out one at a time in the order of the merges that caused them, so a merge never waits for one.

#include "core/app_container.h"
#include "core/async.h"
#include "core/models/media_models.h"
#include "core/state_holder.h"
#include "core/record.h"
#include "ui/l10n/app_localizations.h"

#include <QCoroTask>
#include <QFuture>
#include <QPromise>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tavro::app {

// Declaration order is the load order, the cache key order and the order of the section providers.
enum class HomeFeedSection {
    trending,
    popularMovies,
    topRated,
    nowPlaying,
    popularTv,
    actionMovies,
    sciFiMovies,
    comedyMovies,
    anime,
    asianDrama
};
inline constexpr int kHomeFeedSectionCount = 10;
inline constexpr std::array<HomeFeedSection, kHomeFeedSectionCount> kHomeFeedSections{
    HomeFeedSection::trending,     HomeFeedSection::popularMovies, HomeFeedSection::topRated,
    HomeFeedSection::nowPlaying,   HomeFeedSection::popularTv,     HomeFeedSection::actionMovies,
    HomeFeedSection::sciFiMovies,  HomeFeedSection::comedyMovies,  HomeFeedSection::anime,
    HomeFeedSection::asianDrama};

// "trending", "popular_movies" …: the section's key in the cache map.
QString homeFeedCacheKey(HomeFeedSection section);
// "trending", "popularMovies" …: the member name.
QString homeFeedSectionName(HomeFeedSection section);
// "HomeFeedSection.trending" …
QString homeFeedSectionText(HomeFeedSection section);

// A set of sections (the ones being fetched).
class HomeFeedSectionSet {
public:
    HomeFeedSectionSet() = default;
    static HomeFeedSectionSet all();
    bool contains(HomeFeedSection s) const { return m_bits & bit(s); }
    bool isEmpty() const { return m_bits == 0; }
    int size() const;
    HomeFeedSectionSet with(HomeFeedSection s) const { return HomeFeedSectionSet(m_bits | bit(s)); }
    HomeFeedSectionSet without(HomeFeedSection s) const { return HomeFeedSectionSet(m_bits & ~bit(s)); }
    bool operator==(const HomeFeedSectionSet &) const = default;

private:
    explicit HomeFeedSectionSet(quint32 bits) : m_bits(bits) {}
    static quint32 bit(HomeFeedSection s) { return 1u << int(s); }
    quint32 m_bits = 0;
};

// The sections whose last fetch failed, with the error's text, in the order the failures were recorded.
// A repeated failure keeps the section's first place.
class HomeFeedSectionErrors {
public:
    bool isEmpty() const { return m_entries.isEmpty(); }
    bool contains(HomeFeedSection s) const;
    std::optional<QString> value(HomeFeedSection s) const;
    std::optional<QString> firstValue() const;
    HomeFeedSectionErrors with(HomeFeedSection s, const QString &text) const;
    HomeFeedSectionErrors without(HomeFeedSection s) const;
    const QList<QPair<HomeFeedSection, QString>> &entries() const { return m_entries; }
    bool operator==(const HomeFeedSectionErrors &) const = default;

private:
    QList<QPair<HomeFeedSection, QString>> m_entries;
};

struct HomeFeedState {
    bool isLoading = true;
    std::optional<QString> error;
    QList<MediaItem> trending;
    QList<MediaItem> top10;
    QList<MediaItem> popularMovies;
    QList<MediaItem> topRated;
    QList<MediaItem> nowPlaying;
    QList<MediaItem> popularTv;
    QList<MediaItem> actionMovies;
    QList<MediaItem> sciFiMovies;
    QList<MediaItem> comedyMovies;
    QList<MediaItem> anime;
    QList<MediaItem> asianDrama;
    std::optional<MediaItem> billboardItem;
    HomeFeedSectionSet pendingSections;
    HomeFeedSectionErrors sectionErrors;

    TAVRO_WITH(isLoading, withIsLoading)
    TAVRO_WITH(error, withError)
    TAVRO_WITH(top10, withTop10)
    TAVRO_WITH(billboardItem, withBillboardItem)
    TAVRO_WITH(pendingSections, withPendingSections)
    TAVRO_WITH(sectionErrors, withSectionErrors)
    bool operator==(const HomeFeedState &) const = default;

    // Loading, every list empty, no billboard, no error.
    static HomeFeedState initial() { return {}; }
    // Any of the ten section lists has a title (top10 and the billboard do not count).
    bool hasContent() const;
    const QList<MediaItem> &items(HomeFeedSection section) const;
    // The state with `items` as the section's list (nothing else changes).
    HomeFeedState withItems(HomeFeedSection section, QList<MediaItem> items) const;
};

// ------------------------------------------------------------------------------------------------ cache

// The home-feed cache: one map under the key `latest` of the home-feed box.
class HomeFeedCache {
public:
    virtual ~HomeFeedCache() = default;
    // The stored map, or nothing (no box, no entry, not a map).
    virtual std::optional<QVariantMap> read() const = 0;
    // Replaces the stored map; completes when written (a closed box skips the write).
    virtual QCoro::Task<> write(QVariantMap map) = 0;
};

// The titles of a cached list: elements that are not maps or do not read as a title are skipped.
QList<MediaItem> homeFeedItemsFromJson(const QVariant &value);
QVariantList homeFeedItemsToJson(const QList<MediaItem> &items);
// The state a cache map gives: its lists, its billboard (else the first cached trending title), top10,
// nothing loading, no errors.
HomeFeedState homeFeedStateFromJson(const QVariantMap &map);
// The ten lists in section order, "billboard_item" (map or null) and "saved_at".
QVariantMap homeFeedStateToJson(const HomeFeedState &state, qint64 savedAtMs);
// The cached state, or the initial state when there is none or it cannot be read.
HomeFeedState readCachedHomeFeedState(const HomeFeedCache &cache);

// ---------------------------------------------------------------------------------------- home designs

// The row title of a section; nowPlaying has none (std::invalid_argument).
QString homeSectionTitle(HomeFeedSection section, const ui::AppLocalizations &l10n);
// `message` when the section's list is empty and its last fetch failed, else nothing: only then does a
// row show its error block.
std::optional<QString> sectionFeedError(const HomeFeedSectionErrors &errors, HomeFeedSection section,
                                        const QList<MediaItem> &items, const QString &message);
// A callback that retries one section.
std::function<void()> homeSectionRetry(std::function<void(HomeFeedSection)> retry, HomeFeedSection section);

// --------------------------------------------------------------------------------------------- sources

// Where the sections come from.
class HomeFeedSources {
public:
    virtual ~HomeFeedSources() = default;
    // The section's titles; throws on failure (the exception's text is recorded as the section's error).
    virtual QCoro::Task<QList<MediaItem>> fetch(HomeFeedSection section) = 0;
    // Calls `changed` with each section whose service was replaced (the metadata client rebuilt for a new
    // interface language, say): that section fetches again.
    virtual Subscription watchServices(std::function<void(HomeFeedSection)> changed) = 0;
};

// ------------------------------------------------------------------------------------------- notifier

class HomeFeedNotifier {
public:
    // Starts from the cache and starts loading every section. `cache` and `sources` must outlive the
    // notifier; a cache write still under way when the notifier goes ends inside `cache.write`, and the
    // writes queued behind it are dropped.
    HomeFeedNotifier(AppContainer &container, HomeFeedSources &sources, HomeFeedCache &cache);
    ~HomeFeedNotifier();
    HomeFeedNotifier(const HomeFeedNotifier &) = delete;
    HomeFeedNotifier &operator=(const HomeFeedNotifier &) = delete;

    const HomeFeedState &state() const { return m_state.value(); }
    StateHolder<HomeFeedState> &states() { return m_state; }

    // Fetches every section again; completes when each has ended.
    QCoro::Task<> loadHomeData();
    // Fetches one section again unless it is being fetched; completes when it has ended.
    QCoro::Task<> retrySection(HomeFeedSection section);
    // The billboard shows `item` (a title with the same id changes nothing).
    void setBillboardItem(const MediaItem &item);
    // Cache writes started since the notifier was built (each holds the whole state).
    int cacheWritesStarted() const { return m_cacheWritesStarted; }

private:
    struct Slot;
    struct Writer;
    // A section's value as its provider delivers it.
    struct SectionValue {
        enum class Kind { loading, error, data } kind = Kind::loading;
        QList<MediaItem> items;
        QString error;
    };

    void startFetch(HomeFeedSection section);
    QCoro::Task<> runFetch(HomeFeedSection section, Generation::Ticket ticket, std::shared_ptr<QPromise<void>> settled);
    QCoro::Task<> awaitSection(HomeFeedSection section);
    void mergeSection(HomeFeedSection section, const SectionValue &value);
    void cacheState(const HomeFeedState &state);

    AppContainer &m_container;
    HomeFeedSources &m_sources;
    HomeFeedCache &m_cache;
    StateHolder<HomeFeedState> m_state;
    std::array<std::unique_ptr<Slot>, kHomeFeedSectionCount> m_slots;
    std::shared_ptr<Writer> m_writer;
    int m_cacheWritesStarted = 0;
    Generation m_life;
    Subscription m_services;
};

} // namespace tavro::app
