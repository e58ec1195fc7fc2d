/*
 * Loads the title, season, person, stored progress and anime look-up data into observable states,
 * and shares one entry per key among its watchers. An entry fills its state from its constructor
 * on; all but the person entry fill it again when something they listen to changes. The coroutine
 * loads write through a shared state holder, so a late result still has somewhere to go once the
 * entry is gone, but they use the detail sources by reference, so those must outlive every running
 * load. Details and people also get a timed hold on their first request, while the other families
 * rely on their handles and the family's own policy.
 */
#include "features/detail/detail_providers.h"

#include "core/async.h"

namespace tavro::app {

// Orders by id, then by media type, compared case-sensitively so that it agrees with operator==.
// For example {5, "movie"} comes before {5, "tv"}, and both before {6, "movie"}. The map of timed
// holds is sorted by this.
std::weak_ordering DetailKey::operator<=>(const DetailKey &other) const {
    if (id != other.id) return id < other.id ? std::weak_ordering::less : std::weak_ordering::greater;
    const int c = QString::compare(mediaType, other.mediaType);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

namespace {

QString errorText(const std::exception &error) { return QString::fromUtf8(error.what()); }

// The key is taken by value because the caller returns while the load is still waiting. The ticket
// is tested after the await, not before: a load started meanwhile turns it false, and the older
// answer is then dropped.
QCoro::Task<> loadDetails(std::shared_ptr<StateHolder<MovieDetailValue>> state, Generation::Ticket ticket,
                          DetailKey key, DetailSources &sources) {
    try {
        if (key.mediaType == QLatin1String("anilist")) {
            auto call = sources.anilistDetails(key.id);
            std::optional<MediaDetails> details = co_await std::move(call);
            // An empty result from AniList is stored as loaded data without details, not as an
            // error.
            if (ticket) state->set(MovieDetailValue::data(std::move(details)));
        } else {
            auto call = sources.tmdbDetails(key.id, key.mediaType);
            MediaDetails details = co_await std::move(call);
            if (ticket) state->set(MovieDetailValue::data(std::optional<MediaDetails>(std::move(details))));
        }
    } catch (const CancelledError &) {
        // A newer load took over.
    } catch (const std::exception &error) {
        // A failure replaces the whole state, so a value kept from an earlier load is gone once
        // the reload fails.
        if (ticket) state->set(MovieDetailValue::failure(errorText(error)));
    }
}

// Works like loadDetails for one season; an empty list counts as loaded data.
QCoro::Task<> loadSeason(std::shared_ptr<StateHolder<SeasonEpisodesValue>> state, Generation::Ticket ticket,
                         SeasonKey key, DetailSources &sources) {
    try {
        auto call = sources.seasonEpisodes(key.tvId, key.seasonNumber);
        QList<TvEpisode> episodes = co_await std::move(call);
        if (ticket) state->set(SeasonEpisodesValue::data(std::move(episodes)));
    } catch (const CancelledError &) {
    } catch (const std::exception &error) {
        if (ticket) state->set(SeasonEpisodesValue::failure(errorText(error)));
    }
}

// Takes no ticket, since a person entry starts just one load and no newer result can compete with
// it.
QCoro::Task<> loadPerson(std::shared_ptr<StateHolder<PersonDetailsValue>> state, qint64 personId, DetailSources &sources) {
    auto call = sources.person(personId);
    std::optional<PersonDetails> person = co_await std::move(call);
    state->set(PersonDetailsValue::data(std::move(person)));
}

} // namespace

// ---- details ----

MovieDetailEntry::MovieDetailEntry(DetailKey key, DetailSources &sources, Logger log)
    : m_key(std::move(key)), m_sources(sources), m_log(std::move(log)),
      m_state(std::make_shared<StateHolder<MovieDetailValue>>()) {
    // AniList's client lives for the run; the metadata client changes with the interface language.
    if (m_key.mediaType != QLatin1String("anilist")) {
        m_clientWatch = m_sources.metadataClientChanges().listen([this](int, int) { load(); });
    }
    load();
}

void MovieDetailEntry::load() {
    // Keeps the previous value or error in the state while loading is set, so a watcher can go on
    // showing the old details during a reload.
    m_state->set(m_state->value().reloading());
    // Taking the next ticket outdates the one held by a load still running, so after two quick
    // client changes only the last load may write.
    fireAndForget(loadDetails(m_state, m_generation.next(), m_key, m_sources), m_log, QStringLiteral("[detail] details"));
}

// ---- series progress ----

SeriesProgressEntry::SeriesProgressEntry(DetailKey key, HiveStorageService &storage, Timers &timers)
    : m_key(std::move(key)), m_storage(storage), m_timers(timers),
      m_state(m_storage.getSeriesProgress(m_key.mediaType, m_key.id)) {
    // The first value was already read in the initializer list. Without a playback box there is
    // nothing to follow and that value stays.
    if (Box *box = m_storage.playbackListenable()) {
        m_storeWatch = box->listen([this] {
            // Once per burst of changes, after the writer is done with them.
            if (m_reread.isActive()) return;
            // A delay of 0 puts the read off until control is back in the event loop. Three writes
            // in a row thus cause one read: the first arms the timer and the other two find it
            // active.
            m_reread = m_timers.singleShot(0, [this] { m_state.set(m_storage.getSeriesProgress(m_key.mediaType, m_key.id)); });
        });
    }
}

// ---- seasons ----

SeasonEpisodesEntry::SeasonEpisodesEntry(SeasonKey key, DetailSources &sources, Logger log)
    : m_key(key), m_sources(sources), m_log(std::move(log)),
      m_state(std::make_shared<StateHolder<SeasonEpisodesValue>>()) {
    m_clientWatch = m_sources.metadataClientChanges().listen([this](int, int) { load(); });
    load();
}

void SeasonEpisodesEntry::load() {
    m_state->set(m_state->value().reloading());
    fireAndForget(loadSeason(m_state, m_generation.next(), m_key, m_sources), m_log, QStringLiteral("[detail] season"));
}

// Returns at once when the season is loaded; during a first load or a reload it waits for the
// outcome. A stored error text is thrown as std::runtime_error, so callers must be ready for an
// exception.
QCoro::Task<QList<TvEpisode>> SeasonEpisodesEntry::episodes() {
    auto state = m_state;  // the entry may go while this waits
    // The awaiter keeps a reference to the holder, so the shared pointer above must be declared
    // first and live longer.
    UntilLoaded<QList<TvEpisode>> loaded(*state);
    SeasonEpisodesValue value = co_await loaded;
    if (value.error) throw std::runtime_error(value.error->toStdString());
    QList<TvEpisode> episodes = value.value.value_or(QList<TvEpisode>{});
    co_return episodes;
}

// ---- anime catalogue look-up ----

AnimeEpisodesEntry::AnimeEpisodesEntry(AnimeEpisodesQuery key, AnimeLookupServices services, Timers &timers, Logger log)
    : m_key(std::move(key)), m_services(services), m_timers(timers), m_log(std::move(log)) {
    // Generic parameters let one callback serve four holders with different value types; the
    // values are ignored because start() reads the current ones itself.
    auto restart = [this](const auto &, const auto &) { start(); };
    m_budgetWatch = m_services.budgetMs.listen(restart);
    m_sourcesWatch = m_services.engineSources.listen(restart);
    m_engineWatch = m_services.engine.listen(restart);
    m_serviceWatch = m_services.animeService.rebuilds().listen(restart);
    start();
}

// Replaces the look-up as a whole. The old one is destroyed before the state goes back to loading,
// and the earlier result stays readable until the new one arrives.
void AnimeEpisodesEntry::start() {
    m_lookup.reset();
    m_state.set(m_state.value().reloading());
    // The inputs are a snapshot of this moment. A later change of the budget, the sources, the
    // engine or the service reaches the look-up only through another start().
    AnimeCatalogLookup::Inputs inputs{animeCatalogPlan(m_services.engineSources.value()), m_services.engine.value(),
                                      m_services.animeService.read(), m_key, m_services.budgetMs.value()};
    m_lookup = std::make_unique<AnimeCatalogLookup>(
        std::move(inputs), m_timers, m_log,
        [this](std::optional<AnimeEpisodesState> state) { m_state.set(AnimeEpisodesValue::data(std::move(state))); });
}

// ---- people ----

PersonDetailsEntry::PersonDetailsEntry(qint64 personId, DetailSources &sources, const Logger &log)
    : m_state(std::make_shared<StateHolder<PersonDetailsValue>>()) {
    fireAndForget(loadPerson(m_state, personId, sources), log, QStringLiteral("[detail] person"));
}

// ---- the families ----

DetailProviders::DetailProviders(AppContainer &container, DetailProvidersServices services)
    : m_container(container), m_services(services),
      m_movieDetails(container.timers(),
                     [this](const DetailKey &key) {
                         // The factories run when a key is first watched, not here, so they may
                         // use members through this.
                         return std::make_shared<MovieDetailEntry>(key, m_services.sources, m_container.log());
                     }),
      m_progress(container.timers(),
                 [this](const DetailKey &key) {
                     return std::make_shared<SeriesProgressEntry>(key, m_services.storage, m_container.timers());
                 }),
      m_seasons(
          container.timers(),
          [this](const SeasonKey &key) {
              return std::make_shared<SeasonEpisodesEntry>(key, m_services.sources, m_container.log());
          },
          ProviderFamily<SeasonKey, SeasonEpisodesEntry>::kForever),
      m_anime(container.timers(),
              [this](const AnimeEpisodesQuery &key) {
                  // The budget is handed over by reference to this object's own holder, so
                  // changing it restarts every look-up alive.
                  return std::make_shared<AnimeEpisodesEntry>(
                      key,
                      AnimeLookupServices{m_services.engine, m_services.engineSources, m_services.animeService, m_budgetMs},
                      m_container.timers(), m_container.log());
              }),
      m_people(container.timers(), [this](const qint64 &personId) {
          return std::make_shared<PersonDetailsEntry>(personId, m_services.sources, m_container.log());
      }) {}

DetailProviders::~DetailProviders() {
    // The holds go first, so their handles are given back while the families they came from still
    // exist.
    m_detailHolds.clear();
    m_personHolds.clear();
}

template <typename Key, typename Entry>
typename ProviderFamily<Key, Entry>::Handle DetailProviders::watchKeptAlive(
    ProviderFamily<Key, Entry> &family, std::map<Key, TimedHold<typename ProviderFamily<Key, Entry>::Handle>> &holds,
    const Key &key) {
    // Must be asked before watch(), which creates the entry and would make it look as if it had
    // been there already.
    const bool created = !family.peek(key);
    auto handle = family.watch(key);
    if (created) {
        // The entry keeps itself for the keep-alive time from its first request, watched or not.
        auto hold = family.watch(key);
        // The time runs from the first request and is not extended. A title opened at 0 s and
        // again at 200 s loses its hold at 300 s, and from then on only its watchers keep it.
        auto release = m_container.timers().singleShot(kKeepAliveMs, [&holds, key] { holds.erase(key); });
        holds.insert_or_assign(key, TimedHold<typename ProviderFamily<Key, Entry>::Handle>{std::move(hold), std::move(release)});
    }
    return handle;
}

DetailProviders::MovieDetailHandle DetailProviders::movieDetail(const DetailKey &key) {
    return watchKeptAlive(m_movieDetails, m_detailHolds, key);
}

DetailProviders::SeriesProgressHandle DetailProviders::seriesProgress(const DetailKey &key) { return m_progress.watch(key); }

DetailProviders::SeasonEpisodesHandle DetailProviders::seasonEpisodes(const SeasonKey &key) { return m_seasons.watch(key); }

DetailProviders::AnimeEpisodesHandle DetailProviders::animeEpisodes(const AnimeEpisodesQuery &key) { return m_anime.watch(key); }

// Uses peek(), so asking neither creates an entry nor starts a look-up.
std::optional<AnimeEpisodesState> DetailProviders::presentAnimeEpisodes(const AnimeEpisodesQuery &query) const {
    const auto entry = m_anime.peek(query);
    if (!entry) return std::nullopt;
    const AnimeEpisodesValue &value = entry->state().value();
    // The outer optional is empty until a look-up has finished, the inner one when it finished
    // without a match; both come out as nothing. During a restart the previous result is still
    // returned, because reloading() keeps it.
    return value.value ? *value.value : std::nullopt;
}

DetailProviders::PersonDetailsHandle DetailProviders::personDetails(qint64 personId) {
    return watchKeptAlive(m_people, m_personHolds, personId);
}

} // namespace tavro::app
