/*
 * Keeps the home feed state, filling it from the cache at start and then from one fetch per
 * section. A table ties each section to its names and its list, so lookups, the JSON conversion
 * and merges share one mapping. A fetch goes through startFetch, which issues a ticket and a
 * future, then runFetch, which awaits the source, and ends in mergeSection, which replaces the
 * state held in m_state. A merge that brings titles also queues the new state for a single drain
 * coroutine that writes the cache. Tickets decide whether a late result may still touch the
 * notifier.
 */
#include "features/home/home_feed.h"

#include <QCoroFuture>

#include <bit>
#include <stdexcept>

namespace tavro::app {

namespace {

// The pointer to member lets one loop read or assign the section lists of any HomeFeedState
// without a switch per section.
struct SectionRow {
    HomeFeedSection section;
    const char *name;
    const char *cacheKey;
    QList<MediaItem> HomeFeedState::*field;
};

// Rows must stand in the enum's declaration order, because rowOf uses the enum value as the index:
// topRated is 2 and so has to be the third row.
constexpr SectionRow kSectionRows[] = {
    {HomeFeedSection::trending, "trending", "trending", &HomeFeedState::trending},
    {HomeFeedSection::popularMovies, "popularMovies", "popular_movies", &HomeFeedState::popularMovies},
    {HomeFeedSection::topRated, "topRated", "top_rated", &HomeFeedState::topRated},
    {HomeFeedSection::nowPlaying, "nowPlaying", "now_playing", &HomeFeedState::nowPlaying},
    {HomeFeedSection::popularTv, "popularTv", "popular_tv", &HomeFeedState::popularTv},
    {HomeFeedSection::actionMovies, "actionMovies", "action_movies", &HomeFeedState::actionMovies},
    {HomeFeedSection::sciFiMovies, "sciFiMovies", "sci_fi_movies", &HomeFeedState::sciFiMovies},
    {HomeFeedSection::comedyMovies, "comedyMovies", "comedy_movies", &HomeFeedState::comedyMovies},
    {HomeFeedSection::anime, "anime", "anime", &HomeFeedState::anime},
    {HomeFeedSection::asianDrama, "asianDrama", "asian_drama", &HomeFeedState::asianDrama},
};
// Catches a missing or extra row but not a swapped pair, which would compile and file titles under
// the wrong section.
static_assert(std::size(kSectionRows) == kHomeFeedSectionCount);

const SectionRow &rowOf(HomeFeedSection section) { return kSectionRows[int(section)]; }

constexpr int kTop10 = 10;
const QString kBillboardKey = QStringLiteral("billboard_item");
const QString kSavedAtKey = QStringLiteral("saved_at");

// Turns both a value that is not a map and a map that MediaItem::fromMap rejects with a
// std::exception into "no item", so one bad entry does not spoil the rest of a cached list.
std::optional<MediaItem> itemFromJson(const QVariant &value) {
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    try {
        return MediaItem::fromMap(value.toMap());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace

QString homeFeedCacheKey(HomeFeedSection section) { return QString::fromLatin1(rowOf(section).cacheKey); }
QString homeFeedSectionName(HomeFeedSection section) { return QString::fromLatin1(rowOf(section).name); }
QString homeFeedSectionText(HomeFeedSection section) {
    return QStringLiteral("HomeFeedSection.") + homeFeedSectionName(section);
}

// One bit per section: (1u << 10) - 1 is 1023, which sets bits 0 to 9, the enum values trending to
// asianDrama.
HomeFeedSectionSet HomeFeedSectionSet::all() { return HomeFeedSectionSet((1u << kHomeFeedSectionCount) - 1); }
int HomeFeedSectionSet::size() const { return std::popcount(m_bits); }

bool HomeFeedSectionErrors::contains(HomeFeedSection s) const { return value(s).has_value(); }

std::optional<QString> HomeFeedSectionErrors::value(HomeFeedSection s) const {
    for (const auto &entry : m_entries)
        if (entry.first == s) return entry.second;
    return std::nullopt;
}

std::optional<QString> HomeFeedSectionErrors::firstValue() const {
    if (m_entries.isEmpty()) return std::nullopt;
    return m_entries.first().second;
}

// Works on a copy and overwrites an existing entry in place. With trending "a" and anime "b"
// recorded, a new trending text "c" gives trending "c", anime "b", and firstValue returns "c".
HomeFeedSectionErrors HomeFeedSectionErrors::with(HomeFeedSection s, const QString &text) const {
    HomeFeedSectionErrors next = *this;
    for (auto &entry : next.m_entries) {
        if (entry.first == s) {
            entry.second = text;
            return next;
        }
    }
    next.m_entries.push_back({s, text});
    return next;
}

HomeFeedSectionErrors HomeFeedSectionErrors::without(HomeFeedSection s) const {
    HomeFeedSectionErrors next = *this;
    next.m_entries.removeIf([s](const auto &entry) { return entry.first == s; });
    return next;
}

bool HomeFeedState::hasContent() const {
    for (const SectionRow &row : kSectionRows)
        if (!(this->*row.field).isEmpty()) return true;
    return false;
}

// The reference points into this state object, so it must not outlive it.
const QList<MediaItem> &HomeFeedState::items(HomeFeedSection section) const { return this->*rowOf(section).field; }

// top10 and the billboard are derived from the lists but are not recomputed here; mergeSection
// does that after calling this.
HomeFeedState HomeFeedState::withItems(HomeFeedSection section, QList<MediaItem> items) const {
    HomeFeedState next = *this;
    next.*rowOf(section).field = std::move(items);
    return next;
}

// ------------------------------------------------------------------------------------------------ cache

QList<MediaItem> homeFeedItemsFromJson(const QVariant &value) {
    QList<MediaItem> out;
    if (value.typeId() != QMetaType::QVariantList) return out;
    const QVariantList list = value.toList();
    // An upper bound, since elements that do not read as a title are left out.
    out.reserve(list.size());
    for (const QVariant &element : list)
        if (auto item = itemFromJson(element)) out.push_back(std::move(*item));
    return out;
}

QVariantList homeFeedItemsToJson(const QList<MediaItem> &items) {
    QVariantList out;
    out.reserve(items.size());
    for (const MediaItem &item : items) out.push_back(item.toMap());
    return out;
}

// A key absent from the map yields an invalid QVariant, which is not a list, so that section
// simply starts empty.
HomeFeedState homeFeedStateFromJson(const QVariantMap &map) {
    HomeFeedState state;
    for (const SectionRow &row : kSectionRows)
        state.*row.field = homeFeedItemsFromJson(map.value(QString::fromLatin1(row.cacheKey)));
    state.billboardItem = itemFromJson(map.value(kBillboardKey));
    if (!state.billboardItem && !state.trending.isEmpty()) state.billboardItem = state.trending.first();
    // mid stops at the end of the list, so four trending titles give a top10 of four.
    state.top10 = state.trending.mid(0, kTop10);
    // A new state starts with isLoading true, so it has to be cleared explicitly.
    state.isLoading = false;
    return state;
}

// top10, pending sections and errors are not stored: homeFeedStateFromJson rebuilds top10 from
// trending and starts without the other two. It uses nothing but its arguments and constants,
// which lets the cache drain run it on a worker.
QVariantMap homeFeedStateToJson(const HomeFeedState &state, qint64 savedAtMs) {
    QVariantMap map;
    for (const SectionRow &row : kSectionRows)
        map.insert(QString::fromLatin1(row.cacheKey), homeFeedItemsToJson(state.*row.field));
    // Without a billboard the key is still written, with a null value that itemFromJson reads back
    // as no item.
    map.insert(kBillboardKey, state.billboardItem ? QVariant(state.billboardItem->toMap()) : QVariant());
    map.insert(kSavedAtKey, savedAtMs);
    return map;
}

HomeFeedState readCachedHomeFeedState(const HomeFeedCache &cache) {
    try {
        const auto map = cache.read();
        if (!map) return HomeFeedState::initial();
        return homeFeedStateFromJson(*map);
    } catch (const std::exception &) {
        return HomeFeedState::initial();
    }
}

// ---------------------------------------------------------------------------------------- home designs

QString homeSectionTitle(HomeFeedSection section, const ui::AppLocalizations &l10n) {
    // There is no default label; nowPlaying and any value outside the enum fall through to the
    // throw below.
    switch (section) {
    case HomeFeedSection::trending: return l10n.homeTrendingNow();
    case HomeFeedSection::popularMovies: return l10n.homePopularMovies();
    case HomeFeedSection::topRated: return l10n.homeTopRated();
    case HomeFeedSection::popularTv: return l10n.homePopularTv();
    case HomeFeedSection::actionMovies: return l10n.homeActionMovies();
    case HomeFeedSection::sciFiMovies: return l10n.homeSciFiMovies();
    case HomeFeedSection::comedyMovies: return l10n.homeComedyMovies();
    case HomeFeedSection::anime: return l10n.homeTopAnime();
    case HomeFeedSection::asianDrama: return l10n.homeAsianDrama();
    case HomeFeedSection::nowPlaying: break;
    }
    throw std::invalid_argument("nowPlaying has no home row title");
}

std::optional<QString> sectionFeedError(const HomeFeedSectionErrors &errors, HomeFeedSection section,
                                        const QList<MediaItem> &items, const QString &message) {
    if (items.isEmpty() && errors.contains(section)) return message;
    return std::nullopt;
}

std::function<void()> homeSectionRetry(std::function<void(HomeFeedSection)> retry, HomeFeedSection section) {
    // The lambda owns its copy of the retry function, so the callback can outlive the caller's.
    return [retry = std::move(retry), section] { retry(section); };
}

// ------------------------------------------------------------------------------------------- notifier

// One section's provider: its fetches (a newer one makes an older one's result stale) and the future of
// the latest one.
struct HomeFeedNotifier::Slot {
    // Issues a ticket per fetch; runFetch checks its ticket before merging.
    Generation generation;
    // Default-constructed until the first startFetch, and replaced by each later one.
    QFuture<void> settled;
};

// The cache writes waiting to go out, one at a time, in order.
struct HomeFeedNotifier::Writer {
    // Each state with the time it was merged at, which the map stores as its "saved_at".
    std::deque<std::pair<HomeFeedState, qint64>> queue;
    // True while a drain coroutine is working through the queue, which keeps a second one from
    // starting.
    bool running = false;
};

HomeFeedNotifier::HomeFeedNotifier(AppContainer &container, HomeFeedSources &sources, HomeFeedCache &cache)
    : m_container(container), m_sources(sources), m_cache(cache), m_state(readCachedHomeFeedState(cache)),
      m_writer(std::make_shared<Writer>()) {
    // The slots must exist before loadHomeData is called: a QCoro task starts running at once, and
    // it uses them before its first suspension.
    for (auto &slot : m_slots) slot = std::make_unique<Slot>();
    fireAndForget(loadHomeData(), m_container.log(), QStringLiteral("[home] feed load"));
    // m_services is declared last, so it is destroyed before the slots and the state that the
    // callback uses.
    m_services = m_sources.watchServices([this](HomeFeedSection section) { startFetch(section); });
}

// Defined here because destroying the slots needs the complete Slot type, which the header only
// declares.
HomeFeedNotifier::~HomeFeedNotifier() = default;

QCoro::Task<> HomeFeedNotifier::loadHomeData() {
    // Every section is marked pending before any fetch starts. Otherwise a section that finished
    // at once could leave the pending set empty and switch isLoading off while nine others had yet
    // to start.
    m_state.update([](HomeFeedState s) {
        return s.withIsLoading(true)
            .withPendingSections(HomeFeedSectionSet::all())
            .withSectionErrors({})
            .withError(std::nullopt);
    });
    for (HomeFeedSection section : kHomeFeedSections) startFetch(section);
    // The futures are copied before the first wait, since a later startFetch replaces the one in
    // the slot. This call therefore waits for the fetches it started, and after a wait it touches
    // just its own list.
    QList<QFuture<void>> waits;
    for (HomeFeedSection section : kHomeFeedSections) waits.push_back(m_slots[int(section)]->settled);
    for (QFuture<void> &wait : waits) co_await wait;
}

QCoro::Task<> HomeFeedNotifier::retrySection(HomeFeedSection section) {
    const HomeFeedState &now = m_state.value();
    // Returns at once without waiting for the fetch already under way.
    if (now.pendingSections.contains(section)) co_return;
    // Dropping the entry also gives up its place. With trending "a" and anime "b", a trending
    // retry that fails again is appended after anime, so the state's error becomes "b".
    const HomeFeedSectionErrors errors = now.sectionErrors.without(section);
    m_state.update([&](HomeFeedState s) {
        s = s.withIsLoading(true).withPendingSections(s.pendingSections.with(section)).withSectionErrors(errors);
        // With other failures left, the recorded error stays what it was.
        if (errors.isEmpty()) s = s.withError(std::nullopt);
        return s;
    });
    startFetch(section);
    // Read after startFetch, which has just put this fetch's future into the slot.
    QFuture<void> wait = m_slots[int(section)]->settled;
    co_await wait;
}

// The choice is not cached by itself; it is stored with the next successful merge, and a trending
// merge picks the billboard anew.
void HomeFeedNotifier::setBillboardItem(const MediaItem &item) {
    const auto &current = m_state.value().billboardItem;
    if (current && current->id == item.id) return;
    m_state.update([&](HomeFeedState s) { return s.withBillboardItem(item); });
}

void HomeFeedNotifier::startFetch(HomeFeedSection section) {
    Slot &slot = *m_slots[int(section)];
    auto settled = std::make_shared<QPromise<void>>();
    settled->start();
    slot.settled = settled->future();
    // Taking the next ticket makes an earlier fetch of this section stale, so its result will not
    // be merged.
    Generation::Ticket ticket = slot.generation.next();
    // A default SectionValue is of kind loading. It is merged before the fetch runs, so that a
    // fetch finishing immediately is not overwritten by the loading state.
    mergeSection(section, SectionValue{});
    fireAndForget(runFetch(section, ticket, settled), m_container.log(), QStringLiteral("[home] section fetch"));
}

// Ticket and promise are taken by value, so they live in the coroutine frame and remain usable
// after the notifier has gone.
QCoro::Task<> HomeFeedNotifier::runFetch(HomeFeedSection section, Generation::Ticket ticket,
                                         std::shared_ptr<QPromise<void>> settled) {
    SectionValue value;
    // Failures become an error value instead of leaving the coroutine, so the section is taken off
    // the pending set and the waiters are released.
    try {
        auto fetching = m_sources.fetch(section);
        value.items = co_await std::move(fetching);
        value.kind = SectionValue::Kind::data;
    } catch (const std::exception &error) {
        value.kind = SectionValue::Kind::error;
        value.error = QString::fromUtf8(error.what());
    } catch (...) {
        value.kind = SectionValue::Kind::error;
        value.error = QStringLiteral("unknown error");
    }
    // A newer fetch of the section, or the notifier's end, makes this result stale.
    if (ticket.isCurrent()) mergeSection(section, value);
    // A stale fetch finishes its promise too; otherwise a loadHomeData waiting on the older future
    // would never complete.
    settled->finish();
}

void HomeFeedNotifier::mergeSection(HomeFeedSection section, const SectionValue &value) {
    HomeFeedState next = m_state.value();
    switch (value.kind) {
    case SectionValue::Kind::loading:
        // Lists, errors and billboard stay as they are, so existing titles remain visible during a
        // refetch.
        next = next.withIsLoading(true).withPendingSections(next.pendingSections.with(section));
        m_state.set(std::move(next));
        return;
    // Leaves the section's list untouched and returns before cacheState, so a failure causes no
    // cache write.
    case SectionValue::Kind::error: {
        const HomeFeedSectionSet pending = next.pendingSections.without(section);
        const HomeFeedSectionErrors errors = next.sectionErrors.with(section, value.error);
        next = next.withPendingSections(pending)
                   .withSectionErrors(errors)
                   .withIsLoading(!pending.isEmpty())
                   .withError(errors.firstValue());
        m_state.set(std::move(next));
        return;
    }
    case SectionValue::Kind::data: break;
    }
    next = next.withPendingSections(next.pendingSections.without(section))
               .withSectionErrors(next.sectionErrors.without(section))
               .withItems(section, value.items);
    // A trending result always picks the billboard anew, popular movies do so while trending is
    // empty, and another section does so when there is no billboard. An anime result thus leaves a
    // billboard set by setBillboardItem alone.
    const bool choose = section == HomeFeedSection::trending ||
                        (section == HomeFeedSection::popularMovies && next.trending.isEmpty()) || !next.billboardItem;
    if (choose) {
        if (!next.trending.isEmpty())
            next.billboardItem = next.trending.first();
        else if (!next.popularMovies.isEmpty())
            next.billboardItem = next.popularMovies.first();
        else
            next.billboardItem.reset();
    }
    next.top10 = next.trending.mid(0, kTop10);
    next.isLoading = !next.pendingSections.isEmpty();
    next.error = next.sectionErrors.firstValue();
    // Copied rather than moved, because cacheState still needs the state.
    m_state.set(next);
    cacheState(next);
}

void HomeFeedNotifier::cacheState(const HomeFeedState &state) {
    // Counts states queued for writing, including ones whose write later fails or is dropped.
    ++m_cacheWritesStarted;
    m_writer->queue.emplace_back(state, m_container.clock().nowMs());
    // The running drain checks the queue again after each write and will pick this entry up.
    if (m_writer->running) return;
    m_writer->running = true;
    // The cache and the worker pool belong to the notifier's owners: once the notifier has gone, the drain
    // touches neither of them again (the write under way ends in the cache's own hands; the rest is dropped,
    // the next start fetches afresh).
    auto drain = [](std::shared_ptr<Writer> writer, Generation::Ticket alive, HomeFeedCache &cache,
                    QThreadPool &workers, Logger log) -> QCoro::Task<> {
        while (alive && !writer->queue.empty()) {
            HomeFeedState next = std::move(writer->queue.front().first);
            const qint64 savedAt = writer->queue.front().second;
            // The entry leaves the queue before the first suspension, so a failed write is not
            // tried again.
            writer->queue.pop_front();
            try {
                // The map of a whole feed is a few hundred titles: built off the UI thread.
                auto building = runOnWorker(workers, [next, savedAt] { return homeFeedStateToJson(next, savedAt); });
                QVariantMap map = co_await std::move(building);
                // The notifier may have gone while the worker was building the map, so its life is
                // checked again before the cache is used.
                if (!alive) break;
                auto writing = cache.write(std::move(map));
                co_await std::move(writing);
            } catch (const std::exception &error) {
                // The next write holds the whole state again; a failed one loses nothing it needs.
                log.error(QStringLiteral("[home] feed cache write failed: ") + QString::fromUtf8(error.what()));
            }
        }
        // Nothing suspends between finding the queue empty and this line, so a cacheState call on
        // the same thread either has its entry seen by the loop or starts a new drain.
        writer->running = false;
    };
    // The lambda takes everything as parameters because they are kept in the coroutine frame,
    // whereas captures would die with the lambda object when this function returns.
    fireAndForget(drain(m_writer, m_life.current(), m_cache, m_container.workers(), m_container.log()),
                  m_container.log(), QStringLiteral("[home] feed cache write"));
}

} // namespace tavro::app
