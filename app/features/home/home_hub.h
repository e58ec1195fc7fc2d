#pragma once
// The home hub as the application builds it: the real feed sources and cache, the AniList row's input
// and the screen's view model, over the run's services. The root view hands `model()` to the shell's
// home slot.

#include "content/content_providers.h"
#include "core/metadata/tmdb_service.h"
#include "features/home/home_screen_model.h"
#include "features/home/home_sources.h"

#include <memory>

namespace tavro::app {

// Where the home's actions lead while the application has no page stack: each is logged.
class LoggingHomeNavigation final : public HomeNavigation {
public:
    explicit LoggingHomeNavigation(Logger log) : m_log(std::move(log)) {}
    void openDetail(const MediaItem &item) override;
    void openSportsScreen() override;
    void launchLive(QList<PlaybackSource> sources, QString title, std::optional<QString> subtitle,
                    std::optional<QString> emptySourcesMessage) override;

private:
    Logger m_log;
};

struct HomeHubServices {
    TmdbServiceProvider &metadata;
    StateHolder<AppSettings> &settings;
    ContentProviders &content;
    HiveStorageService &storage;
    FavoritesNotifier &favorites;
    HistoryNotifier &history;
    RecentIptvChannelsNotifier &recentChannels;
    ui::LocalizationState &l10n;
    HomeNavigation &navigation;
    // AniList's trending anime; empty until the application has an AniList client.
    AnimeTrendingFetch animeTrending;
};

class HomeHub {
public:
    HomeHub(AppContainer &container, HomeHubServices services);
    ~HomeHub();
    HomeHub(const HomeHub &) = delete;
    HomeHub &operator=(const HomeHub &) = delete;

    TvHomeScreenModel &model() { return *m_model; }
    // What the AniList row shows: set by the AniList list state.
    StateHolder<AnilistWatchingInput> &anilist() { return m_anilist; }

private:
    ServiceHomeFeedSources m_sources;
    HiveHomeFeedCache m_cache;
    StateHolder<AnilistWatchingInput> m_anilist;
    std::unique_ptr<TvHomeScreenModel> m_model;
};

} // namespace tavro::app
