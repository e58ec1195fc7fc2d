/*
 * Builds the state that lasts for the whole run and starts it in a fixed order. startAppState
 * opens and compacts the stores, starts the engine and waits for its source list, then hands
 * storage and engine to AppState. The AppState constructor builds the services on top of them,
 * passing references from one member to the next, so the members' declaration order is part of the
 * design. The palette and the detail providers are built on first request.
 */
#include "entry/app_state.h"

#include "features/player/player_route.h"
#include "features/player/session/player_services.h"

#include <QStandardPaths>

namespace tavro::app {

// Members are initialised in the order the header declares them, whatever the order here:
// m_storage before the notifiers that take it, m_engine before its client, m_content before
// m_playback. Moving a declaration can hand out a reference to something not yet built. Both
// pointers are dereferenced at once and must not be null. The initialisers use the container
// parameter because m_container is bound later than most of them.
AppState::AppState(AppContainer &container, std::unique_ptr<HiveStorageService> storage,
                   std::unique_ptr<TavroEngineRuntime> engine, std::optional<ContentProvidersConfig> content,
                   AccountProvidersConfig accounts, ImageLoaderOptions images)
    : m_storage(std::move(storage)), m_settings(*m_storage), m_engine(std::move(engine)),
      m_tavroEngine(m_engine->client()), m_http(m_network, container.timers()),
      m_metadata(m_http, TmdbServiceConfig::from(container.config())),
      m_favorites(*m_storage), m_history(*m_storage), m_recentChannels(*m_storage),
      m_images(std::make_unique<ImageLoader>(std::move(images))),
      m_content(std::make_unique<ContentProviders>(container, m_http, *m_storage, m_tavroEngine, std::move(content))),
      m_accounts(std::make_unique<AccountProviders>(container, m_http, *m_storage, std::move(accounts))),
      m_playback(std::make_unique<PlaybackProviders>(container, m_settings, *m_storage, m_tavroEngine,
                                                     m_engine->sources(), *m_content, m_http, m_network)),
      m_container(container) {
    // Every player route the launchers push plays with the run's services.
    auto services = std::make_shared<const PlayerSessionServices>(makePlayerSessionServices(
        PlayerRun{container, *m_storage, m_settings, m_history, *m_content, *m_playback, *m_accounts, m_tavroEngine,
                  m_playedEpisode, MpvOptions{}}));
    // The closure shares ownership of the services, so they live as long as the preparer does. It
    // reads m_playerLayout through `this` for each route, so setPlayerLayout affects routes
    // prepared after it.
    m_playback->setPlayerRoutePreparer(
        [this, services](PageRoute &route) { preparePlayerRouteFor(route, *services, m_playerLayout); });
}

// Members go in reverse order of declaration, so each provider is destroyed before the services it
// refers to, such as m_detail before m_detailSources.
AppState::~AppState() = default;

namespace {

// The palette's artwork through the application's one image path (its disk cache, its http(s) rule), at
// exactly the size the palette samples.
QCoro::Task<QImage> paletteArtwork(ImageLoader &images, QString url, QSize size, CancelToken cancel) {
    // The address, size and token are held by value and survive the suspension; the loader is a
    // reference and must outlive the task.
    auto loading = images.load(QUrl(url), size, cancel);
    QImage image = co_await std::move(loading);
    // Stretches to the exact size without keeping proportions: 300x450 asked for at 100x100
    // becomes 100x100. A null image stays null.
    if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    co_return image;
}

} // namespace

ArtworkPaletteService &AppState::palette() {
    // A missing image is answered by the fallback colour.
    if (!m_palette) {
        // Capturing the loader itself works because m_images is not replaced during the run and is
        // destroyed after m_palette.
        ImageLoader &images = *m_images;
        m_palette = std::make_unique<ArtworkPaletteService>(
            m_container, [&images](QString url, QSize size, CancelToken cancel) {
                return paletteArtwork(images, std::move(url), size, std::move(cancel));
            });
    }
    return *m_palette;
}

DetailProviders &AppState::detail() {
    if (!m_detail) {
        // The sources come first because the providers are given a reference to them.
        m_detailSources = std::make_unique<ServiceDetailSources>(m_metadata, m_settings.states(), m_accounts->anilistService());
        m_detail = std::make_unique<DetailProviders>(
            m_container, DetailProvidersServices{*m_detailSources, *m_storage, m_tavroEngine, m_engine->sources(),
                                                 m_content->hianimeService()});
    }
    return *m_detail;
}

// Sets no server addresses, since startAppState fills them in, and no startEngine, so the built-in
// start is used.
AppStartupConfig productStartupConfig() {
    AppStartupConfig config;
    config.storage.directory = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    config.secureStore = std::make_shared<KeychainSecureStore>();
    config.imageCacheDirectory = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/artwork");
    return config;
}

// The configuration is taken by value so that it survives the suspensions; the container is a
// reference and must outlive the returned state.
QCoro::Task<std::unique_ptr<AppState>> startAppState(AppContainer &container, AppStartupConfig config) {
    const Logger &log = container.log();
    // The addresses come from the run's configuration.
    config.storage.authServerUrl = container.config().accountBaseUrl;
    // Replaces any address the caller has set, and has to happen before the engine is started with
    // these settings.
    config.engine.engine.edgeBaseUrl = container.config().edgeBaseUrl;
    TmdbConfig::use(container.config());
    // No step of start-up waits without a limit: the keyring may sit on a prompt nobody can answer.
    if (!config.storage.timers) config.storage.timers = &container.timers();
    auto storage = std::make_unique<HiveStorageService>(log, container.clock(), container.workers(),
                                                        config.secureStore, config.storage);
    auto opening = storage->init();
    co_await std::move(opening);
    // Compaction waits until init has finished, as it works on the opened stores.
    auto compacting = storage->compactAll();
    co_await std::move(compacting);

    // A null client is not treated as a failure here: it is wrapped like any other and start-up
    // goes on.
    auto client = config.startEngine ? config.startEngine(log, config.engine) : initTavroEngine(log, config.engine);
    auto engine = std::make_unique<TavroEngineRuntime>(std::move(client), log);
    auto listing = engine->loadInitialSources();
    co_await std::move(listing);

    // The content services fetch from the configured addresses, the edge server the engine was given among them.
    auto state = std::make_unique<AppState>(container, std::move(storage), std::move(engine), std::nullopt,
                                            config.accounts,
                                            ImageLoaderOptions{.cacheDirectory = config.imageCacheDirectory});
    // Started last and not awaited, so the state is returned without waiting for the sync to end.
    state->engine().startBackgroundSync();
    co_return state;
}

} // namespace tavro::app
