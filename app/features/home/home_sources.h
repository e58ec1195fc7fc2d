#pragma once
// The real sources of the home feed and its cache: the metadata client of the interface language (a new
// language refetches its eight sections), AniList's trending anime, the Asian-drama catalogue (a rebuilt
// service refetches its section), and the home-feed box.

#include "content/asian_drama_service.h"
#include "content/content_providers.h"
#include "core/metadata/tmdb_service.h"
#include "core/models/app_settings.h"
#include "core/stores/hive_storage_service.h"
#include "features/home/home_feed.h"

#include <functional>

namespace tavro::app {

// AniList's anime sorted by "TRENDING_DESC", first page.
using AnimeTrendingFetch = std::function<QCoro::Task<QList<MediaItem>>()>;

class ServiceHomeFeedSources final : public HomeFeedSources {
public:
    // Without `animeTrending` the anime section fails with "AniList is not available".
    ServiceHomeFeedSources(TmdbServiceProvider &tmdb, StateHolder<AppSettings> &settings,
                           EngineServiceProvider<AsianDramaService> &asianDrama, AnimeTrendingFetch animeTrending);

    QCoro::Task<QList<MediaItem>> fetch(HomeFeedSection section) override;
    Subscription watchServices(std::function<void(HomeFeedSection)> changed) override;

private:
    TmdbServiceProvider &m_tmdb;
    StateHolder<AppSettings> &m_settings;
    EngineServiceProvider<AsianDramaService> &m_asianDrama;
    AnimeTrendingFetch m_animeTrending;
};

class HiveHomeFeedCache final : public HomeFeedCache {
public:
    explicit HiveHomeFeedCache(HiveStorageService &storage) : m_storage(storage) {}
    std::optional<QVariantMap> read() const override { return m_storage.readHomeFeedCache(); }
    QCoro::Task<> write(QVariantMap map) override { return m_storage.writeHomeFeedCache(std::move(map)); }

private:
    HiveStorageService &m_storage;
};

} // namespace tavro::app
