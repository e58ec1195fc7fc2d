#pragma once
// The data behind the title screen, its seasons section and the person screen, as keyed families of
// shared entries (one instance for the run, `AppState`'s `detail()`):
//
//   movieDetail({id, mediaType})      `movieDetailProvider`: the title's details; AniList for "anilist",
//                                     else the metadata service. Kept at least 300 s from its first
//                                     request, then dropped once nobody watches it.
//   seriesProgress({id, mediaType})   `seriesProgressProvider`: the stored series progress, following the
//                                     playback store ("tv" for series, "anime" for AniList titles).
//   seasonEpisodes({season, tvId})    `tvSeasonEpisodesProvider`: one season's episodes, kept (failures
//                                     too) until a new metadata client.
//   animeEpisodes(key)                `animeEpisodesProvider`: the anime catalogue look-up.
//   personDetails(personId)           `personDetailsProvider`: a person, kept at least 300 s.
//   animeLookupBudgetMs()             `animeLookupBudgetProvider`: 2500 ms.
//   preferredSourceIndex()            `_preferredSourceIndexProvider`: the source picked on the title screen.
//
// Hold the handles as members; each entry's `state()` is a StateHolder to listen to. Use on the UI thread.

#include "content/anime_catalog_lookup.h"
#include "content/content_providers.h"
#include "core/app_container.h"
#include "core/provider_family.h"
#include "core/state_holder.h"
#include "core/stores/hive_storage_service.h"
#include "features/detail/detail_sources.h"

#include <QCoroTask>

#include <compare>
#include <coroutine>
#include <map>
#include <memory>
#include <optional>

namespace tavro::app {

// The value of an asynchronous provider: loading (with the value of the previous load, if any), a value,
// or an error text.
template <typename T>
struct Loadable {
    bool loading = true;
    std::optional<T> value;
    std::optional<QString> error;

    static Loadable data(T v) { return {false, std::move(v), std::nullopt}; }
    static Loadable failure(QString message) { return {false, std::nullopt, std::move(message)}; }
    // Loading again, keeping what was there.
    Loadable reloading() const { return {true, value, error}; }
    bool hasError() const { return !loading && error.has_value(); }
    friend bool operator==(const Loadable &, const Loadable &) = default;
};

struct DetailKey {
    qint64 id = 0;
    QString mediaType;
    friend bool operator==(const DetailKey &, const DetailKey &) = default;
    std::weak_ordering operator<=>(const DetailKey &other) const;
};

struct SeasonKey {
    int seasonNumber = 1;
    qint64 tvId = 0;
    friend bool operator==(const SeasonKey &, const SeasonKey &) = default;
    friend auto operator<=>(const SeasonKey &, const SeasonKey &) = default;
};

// Awaits the first state of `holder` that is not loading.
template <typename T>
class UntilLoaded {
public:
    explicit UntilLoaded(StateHolder<Loadable<T>> &holder) : m_holder(holder) {}
    // Copied only before it waits (GCC copies awaited lvalues): the copy listens afresh.
    UntilLoaded(const UntilLoaded &other) : m_holder(other.m_holder) {}
    bool await_ready() const noexcept { return !m_holder.value().loading; }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_subscription = m_holder.listen([this, waiting](const auto &, const auto &next) {
            if (next.loading || m_resumed) return;
            m_resumed = true;
            waiting.resume();
        });
    }
    Loadable<T> await_resume() {
        m_subscription.reset();
        return m_holder.value();
    }

private:
    StateHolder<Loadable<T>> &m_holder;
    Subscription m_subscription;
    bool m_resumed = false;
};

using MovieDetailValue = Loadable<std::optional<MediaDetails>>;
using SeasonEpisodesValue = Loadable<QList<TvEpisode>>;
using AnimeEpisodesValue = Loadable<std::optional<AnimeEpisodesState>>;
using PersonDetailsValue = Loadable<std::optional<PersonDetails>>;

class MovieDetailEntry {
public:
    MovieDetailEntry(DetailKey key, DetailSources &sources, Logger log);
    StateHolder<MovieDetailValue> &state() { return *m_state; }

private:
    void load();
    DetailKey m_key;
    DetailSources &m_sources;
    Logger m_log;
    std::shared_ptr<StateHolder<MovieDetailValue>> m_state;
    Generation m_generation;
    Subscription m_clientWatch;
};

class SeriesProgressEntry {
public:
    SeriesProgressEntry(DetailKey key, HiveStorageService &storage, Timers &timers);
    StateHolder<std::optional<SeriesProgress>> &state() { return m_state; }

private:
    DetailKey m_key;
    HiveStorageService &m_storage;
    Timers &m_timers;
    StateHolder<std::optional<SeriesProgress>> m_state;
    TimerHandle m_reread;
    Subscription m_storeWatch;
};

class SeasonEpisodesEntry {
public:
    SeasonEpisodesEntry(SeasonKey key, DetailSources &sources, Logger log);
    StateHolder<SeasonEpisodesValue> &state() { return *m_state; }
    // The episodes once loaded; the load's failure is raised.
    QCoro::Task<QList<TvEpisode>> episodes();

private:
    void load();
    SeasonKey m_key;
    DetailSources &m_sources;
    Logger m_log;
    std::shared_ptr<StateHolder<SeasonEpisodesValue>> m_state;
    Generation m_generation;
    Subscription m_clientWatch;
};

struct AnimeLookupServices {
    EngineClientState &engine;
    StateHolder<QList<SourceDto>> &engineSources;
    EngineServiceProvider<HiAnimeService> &animeService;
    StateHolder<int> &budgetMs;
};

class AnimeEpisodesEntry {
public:
    AnimeEpisodesEntry(AnimeEpisodesQuery key, AnimeLookupServices services, Timers &timers, Logger log);
    StateHolder<AnimeEpisodesValue> &state() { return m_state; }

private:
    void start();
    AnimeEpisodesQuery m_key;
    AnimeLookupServices m_services;
    Timers &m_timers;
    Logger m_log;
    StateHolder<AnimeEpisodesValue> m_state;
    std::unique_ptr<AnimeCatalogLookup> m_lookup;
    Subscription m_budgetWatch, m_sourcesWatch, m_engineWatch, m_serviceWatch;
};

class PersonDetailsEntry {
public:
    PersonDetailsEntry(qint64 personId, DetailSources &sources, const Logger &log);
    StateHolder<PersonDetailsValue> &state() { return *m_state; }

private:
    std::shared_ptr<StateHolder<PersonDetailsValue>> m_state;
};

struct DetailProvidersServices {
    DetailSources &sources;
    HiveStorageService &storage;
    EngineClientState &engine;
    StateHolder<QList<SourceDto>> &engineSources;
    EngineServiceProvider<HiAnimeService> &animeService;
};

class DetailProviders {
public:
    // How long details and people stay after their first request.
    static constexpr int kKeepAliveMs = 300'000;

    DetailProviders(AppContainer &container, DetailProvidersServices services);
    ~DetailProviders();
    DetailProviders(const DetailProviders &) = delete;
    DetailProviders &operator=(const DetailProviders &) = delete;

    using MovieDetailHandle = ProviderFamily<DetailKey, MovieDetailEntry>::Handle;
    using SeriesProgressHandle = ProviderFamily<DetailKey, SeriesProgressEntry>::Handle;
    using SeasonEpisodesHandle = ProviderFamily<SeasonKey, SeasonEpisodesEntry>::Handle;
    using AnimeEpisodesHandle = ProviderFamily<AnimeEpisodesQuery, AnimeEpisodesEntry>::Handle;
    using PersonDetailsHandle = ProviderFamily<qint64, PersonDetailsEntry>::Handle;

    MovieDetailHandle movieDetail(const DetailKey &key);
    SeriesProgressHandle seriesProgress(const DetailKey &key);
    SeasonEpisodesHandle seasonEpisodes(const SeasonKey &key);
    AnimeEpisodesHandle animeEpisodes(const AnimeEpisodesQuery &key);
    PersonDetailsHandle personDetails(qint64 personId);

    // The look-up's result for `query` while a title page keeps it (nothing while it runs or without one).
    std::optional<AnimeEpisodesState> presentAnimeEpisodes(const AnimeEpisodesQuery &query) const;

    StateHolder<int> &animeLookupBudgetMs() { return m_budgetMs; }
    StateHolder<int> &preferredSourceIndex() { return m_preferredSourceIndex; }

    DetailSources &sources() { return m_services.sources; }
    EngineClientState &engine() { return m_services.engine; }
    StateHolder<QList<SourceDto>> &engineSources() { return m_services.engineSources; }
    EngineServiceProvider<HiAnimeService> &animeService() { return m_services.animeService; }
    HiveStorageService &storage() { return m_services.storage; }

    // Entries alive now (for tests of the keep-alive rules).
    int liveMovieDetails() const { return m_movieDetails.size(); }
    int livePeople() const { return m_people.size(); }
    int liveSeriesProgress() const { return m_progress.size(); }
    int liveAnimeLookups() const { return m_anime.size(); }

private:
    // A hold that keeps an entry for kKeepAliveMs after it was made.
    template <typename Handle>
    struct TimedHold {
        Handle handle;
        TimerHandle release;
    };
    template <typename Key, typename Entry>
    typename ProviderFamily<Key, Entry>::Handle watchKeptAlive(ProviderFamily<Key, Entry> &family,
                                                               std::map<Key, TimedHold<typename ProviderFamily<Key, Entry>::Handle>> &holds,
                                                               const Key &key);

    AppContainer &m_container;
    DetailProvidersServices m_services;
    StateHolder<int> m_budgetMs{kAnimeLookupBudgetMs};
    StateHolder<int> m_preferredSourceIndex{0};
    ProviderFamily<DetailKey, MovieDetailEntry> m_movieDetails;
    ProviderFamily<DetailKey, SeriesProgressEntry> m_progress;
    ProviderFamily<SeasonKey, SeasonEpisodesEntry> m_seasons;
    ProviderFamily<AnimeEpisodesQuery, AnimeEpisodesEntry> m_anime;
    ProviderFamily<qint64, PersonDetailsEntry> m_people;
    std::map<DetailKey, TimedHold<MovieDetailHandle>> m_detailHolds;
    std::map<qint64, TimedHold<PersonDetailsHandle>> m_personHolds;
};

} // namespace tavro::app
