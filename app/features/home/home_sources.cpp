/*
 * Turns a home feed section into a running request and reports when a section's answer may have
 * become outdated. Metadata sections go through a client chosen by the current locale, the anime
 * section through an injected function, and the Asian-drama section through the engine's current
 * service. Each coroutine frame keeps the service it calls, so a provider may replace that service
 * while a request is still waiting. The watcher calls back with section names only; fetching again
 * is left to the caller.
 */
#include "features/home/home_sources.h"

#include <stdexcept>

namespace tavro::app {

namespace {

constexpr qint64 kActionGenre = 28;
constexpr qint64 kSciFiGenre = 878;
constexpr qint64 kComedyGenre = 35;

bool isMetadataSection(HomeFeedSection section) {
    return section != HomeFeedSection::anime && section != HomeFeedSection::asianDrama;
}

// This is a plain function, not a coroutine, so the throw at its end leaves at once. Its caller
// here is a coroutine, which turns that into a failed task.
QCoro::Task<QList<MediaItem>> requestOf(TmdbService &service, HomeFeedSection section) {
    switch (section) {
    case HomeFeedSection::trending: return service.getTrending();
    case HomeFeedSection::popularMovies: return service.getPopularMovies();
    case HomeFeedSection::topRated: return service.getTopRatedMovies();
    case HomeFeedSection::nowPlaying: return service.getNowPlayingMovies();
    case HomeFeedSection::popularTv: return service.getPopularTv();
    case HomeFeedSection::actionMovies: return service.getByGenre(kActionGenre);
    case HomeFeedSection::sciFiMovies: return service.getByGenre(kSciFiGenre);
    case HomeFeedSection::comedyMovies: return service.getByGenre(kComedyGenre);
    case HomeFeedSection::anime:
    case HomeFeedSection::asianDrama: break;
    }
    throw std::logic_error("not a metadata section");
}

// The shared pointer is taken by value so that the coroutine frame owns a reference. A reference
// parameter could dangle after the first suspension.
QCoro::Task<QList<MediaItem>> fromMetadata(std::shared_ptr<TmdbService> tmdb, HomeFeedSection section) {
    // The service stays alive in this frame until its answer arrived, even if the language changes.
    auto fetching = requestOf(*tmdb, section);
    QList<MediaItem> items = co_await std::move(fetching);
    co_return items;
}

} // namespace

ServiceHomeFeedSources::ServiceHomeFeedSources(TmdbServiceProvider &tmdb, StateHolder<AppSettings> &settings,
                                               EngineServiceProvider<AsianDramaService> &asianDrama,
                                               AnimeTrendingFetch animeTrending)
    : m_tmdb(tmdb), m_settings(settings), m_asianDrama(asianDrama), m_animeTrending(std::move(animeTrending)) {}

QCoro::Task<QList<MediaItem>> ServiceHomeFeedSources::fetch(HomeFeedSection section) {
    if (isMetadataSection(section)) {
        // The locale is read at the moment of the call; a later language change affects only later
        // fetches.
        auto fetching = fromMetadata(m_tmdb.serviceFor(m_settings.value().localeCode), section);
        QList<MediaItem> items = co_await std::move(fetching);
        co_return items;
    }
    if (section == HomeFeedSection::anime) {
        // Calling an empty std::function would throw std::bad_function_call. This check gives a
        // readable error instead, delivered through the returned task.
        if (!m_animeTrending) throw std::runtime_error("AniList is not available");
        auto fetching = m_animeTrending();
        QList<MediaItem> items = co_await std::move(fetching);
        co_return items;
    }
    // The catalogue's home list never fails: it answers an empty list instead.
    std::shared_ptr<AsianDramaService> service = m_asianDrama.read();
    auto fetching = service->getShowsForHome();
    QList<MediaItem> items = co_await std::move(fetching);
    co_return items;
}

// The returned subscription owns both listeners and ends them together. Shared pointers keep its
// closure copyable, as std::function requires, and `changed` is copied into each listener, so the
// caller's own copy may go away.
Subscription ServiceHomeFeedSources::watchServices(std::function<void(HomeFeedSection)> changed) {
    auto language = std::make_shared<Subscription>(m_settings.listenSelected(
        [](const AppSettings &s) { return s.localeCode; },
        [changed](const QString &, const QString &) {
            for (HomeFeedSection section : kHomeFeedSections)
                if (isMetadataSection(section)) changed(section);
        }));
    auto catalogue = std::make_shared<Subscription>(
        m_asianDrama.rebuilds().listen([changed](int, int) { changed(HomeFeedSection::asianDrama); }));
    return Subscription([language, catalogue] {
        language->reset();
        catalogue->reset();
    });
}

} // namespace tavro::app
