#pragma once
// The run's state: the local stores, the settings, the engine with its source list, the content services,
// and the counter with which the root view asks the shell to focus its navigation. Built once by
// `startAppState` in the order the application starts in, and kept for the whole run.

#include "content/content_providers.h"
#include "features/player/playback/playback_providers.h"
#include "core/accounts/account_providers.h"
#include "core/app_container.h"
#include "core/metadata/tmdb_service.h"
#include "core/models/played_episode.h"
#include "core/net/http_client.h"
#include "features/common/image/image_loader.h"
#include "core/state_holder.h"
#include "core/stores/hive_storage_service.h"
#include "core/stores/library_notifiers.h"
#include "core/stores/settings_notifier.h"
#include "features/detail/detail_providers.h"
#include "features/detail/detail_sources.h"
#include "features/mobile/player/mobile_player_route.h"
#include "ui/palette/artwork_palette_service.h"
#include "tavro_engine/engine_runtime.h"
#include "tavro_engine/engine_startup.h"

#include <QCoroTask>

#include <QNetworkAccessManager>

#include <functional>
#include <memory>

namespace tavro::app {

class AppState {
public:
    // `content` says where the content services fetch from (none: the container's configuration); their
    // engine client is the runtime's.
    AppState(AppContainer &container, std::unique_ptr<HiveStorageService> storage,
             std::unique_ptr<TavroEngineRuntime> engine, std::optional<ContentProvidersConfig> content = std::nullopt,
             AccountProvidersConfig accounts = {}, ImageLoaderOptions images = {});
    ~AppState();
    AppState(const AppState &) = delete;
    AppState &operator=(const AppState &) = delete;

    HiveStorageService &storage() { return *m_storage; }
    SettingsNotifier &settings() { return m_settings; }
    TavroEngineRuntime &engine() { return *m_engine; }
    // The engine client the services are built with: the runtime's client, or none.
    EngineClientState &tavroEngine() { return m_tavroEngine; }
    // The HTTP clients of the run's services come from here.
    const ApiClientFactory &http() const { return m_http; }
    // The metadata service of the interface language, at the configured root and with its token.
    TmdbServiceProvider &metadata() { return m_metadata; }
    // Subtitles, anime, Asian dramas, IPTV channels and sports, each built when first read.
    ContentProviders &content() { return *m_content; }
    // The account, the AniList link and list, and the library sync; built with the state, so the session
    // check, the stored link and the first sync start with it.
    AccountProviders &accounts() { return *m_accounts; }
    // The user's library lists, following their boxes.
    FavoritesNotifier &favorites() { return m_favorites; }
    HistoryNotifier &history() { return m_history; }
    RecentIptvChannelsNotifier &recentChannels() { return m_recentChannels; }
    // The one image path of every screen (shared disk cache).
    ImageLoader &images() { return *m_images; }
    // Playback: the builders' and launchers' context, the anime audio mode, skip times.
    PlaybackProviders &playback() { return *m_playback; }
    // Every change asks the shell to move focus to its navigation; the root view counts up when the
    // splash has ended.
    StateHolder<int> &shellFocusRequests() { return m_shellFocusRequests; }
    // The accent colour of a title's artwork (the ambient stage's tint), made on first use.
    ArtworkPaletteService &palette();
    // The title and person screens' data (details, seasons, progress, anime look-up, people), made on
    // first use.
    DetailProviders &detail();
    // The episode the player plays, published for the screen that opened it (`tvPlayedEpisodeProvider`).
    StateHolder<PlayedEpisodeState> &playedEpisode() { return m_playedEpisode; }
    // Which player page the launchers open: the television page, or the touch-layout page where the
    // application runs in its touch layout. This desktop build always runs the television layout.
    PlayerLayout playerLayout() const { return m_playerLayout; }
    void setPlayerLayout(PlayerLayout layout) { m_playerLayout = layout; }

private:
    std::unique_ptr<HiveStorageService> m_storage;
    SettingsNotifier m_settings;
    std::unique_ptr<TavroEngineRuntime> m_engine;
    EngineClientState m_tavroEngine;
    QNetworkAccessManager m_network;
    ApiClientFactory m_http;
    TmdbServiceProvider m_metadata;
    FavoritesNotifier m_favorites;
    HistoryNotifier m_history;
    RecentIptvChannelsNotifier m_recentChannels;
    std::unique_ptr<ImageLoader> m_images;
    // After everything its services use, so that it goes first.
    std::unique_ptr<ContentProviders> m_content;
    std::unique_ptr<AccountProviders> m_accounts;
    // After the content services its sources use, so that it goes first.
    std::unique_ptr<PlaybackProviders> m_playback;
    StateHolder<int> m_shellFocusRequests{0};
    AppContainer &m_container;
    std::unique_ptr<ArtworkPaletteService> m_palette;
    StateHolder<PlayedEpisodeState> m_playedEpisode;
    std::unique_ptr<ServiceDetailSources> m_detailSources;
    std::unique_ptr<DetailProviders> m_detail;
    PlayerLayout m_playerLayout = PlayerLayout::television;
};

// What start-up opens and starts. The addresses (the account server as the storage's default, the edge
// server of the engine and the content services) come from the container's AppConfig.
struct AppStartupConfig {
    HiveStorageService::Options storage;
    std::shared_ptr<SecureStore> secureStore;
    EngineStartupSettings engine;
    // The image path's disk cache; empty: none.
    QString imageCacheDirectory;
    // Starts the engine; empty: initTavroEngine with `engine`. Yields null when the engine is unavailable.
    std::function<std::shared_ptr<TavroEngineClient>(const Logger &, const EngineStartupSettings &)> startEngine;
    // Tests give the AniList list state a scripted AniList; the endpoint comes from the configuration.
    AccountProvidersConfig accounts;
};

// The configuration of a real run: the Documents folder, the keyring and the built-in catalogue.
AppStartupConfig productStartupConfig();

// Opens and compacts the stores, starts the engine, lists its sources, then leaves the catalogue sync
// running in the background. Each step awaits the one before. Fails only when a plain store cannot be
// opened or compacted (the settings store's failure is absorbed by the storage service).
QCoro::Task<std::unique_ptr<AppState>> startAppState(AppContainer &container, AppStartupConfig config);

} // namespace tavro::app
