#include "features/home/home_hub.h"

namespace tavro::app {

HomeHub::HomeHub(AppContainer &container, HomeHubServices services)
    : m_sources(services.metadata, services.settings, services.content.asianDramaService(),
                std::move(services.animeTrending)),
      m_cache(services.storage) {
    ContentProviders &content = services.content;
    SportsCategoryFetch sportsEvents = [&content](QString category) -> QCoro::Task<QList<SportsEvent>> {
        // The service read at the moment; it stays alive in this frame while its answer comes.
        std::shared_ptr<SportsService> service = content.sportsService().read();
        auto fetching = service->fetchEvents(category);
        QList<SportsEvent> events = co_await std::move(fetching);
        co_return events;
    };
    auto sportsSources = [&content](const SportsEvent &event) {
        return content.sportsService().read()->buildPlaybackSources(event);
    };
    m_model = std::make_unique<TvHomeScreenModel>(
        container, HomeScreenDeps{.sources = m_sources,
                                  .cache = m_cache,
                                  .settings = services.settings,
                                  .l10n = services.l10n,
                                  .favorites = services.favorites,
                                  .history = services.history,
                                  .recentChannels = services.recentChannels,
                                  .storage = services.storage,
                                  .anilist = m_anilist,
                                  .sportsEvents = std::move(sportsEvents),
                                  .sportsSources = std::move(sportsSources),
                                  .navigation = services.navigation});
}

HomeHub::~HomeHub() = default;

void LoggingHomeNavigation::openDetail(const MediaItem &item) {
    m_log.debug(QStringLiteral("[home] open detail: ") + item.libraryKey());
}

void LoggingHomeNavigation::openSportsScreen() { m_log.debug(QStringLiteral("[home] open sports")); }

void LoggingHomeNavigation::launchLive(QList<PlaybackSource> sources, QString title, std::optional<QString>,
                                       std::optional<QString>) {
    m_log.debug(QStringLiteral("[home] live playback of %1 with %2 source(s)").arg(title).arg(sources.size()));
}

} // namespace tavro::app
