#include "entry/root_view.h"

#include "core/app_container.h"
#include "entry/deep_link_bridge.h"
#include "entry/desktop_motion.h"
#include "entry/quick_frame_scheduler.h"
#include "entry/root_view_model.h"
#include "features/settings/settings_module.h"
#include "features/settings/settings_runtime.h"
#include "features/browse/browse_catalog.h"
#include "features/browse/browse_module.h"
#include "features/browse/browse_runtime.h"
#include "features/auth/account_screens_runtime.h"
#include "features/auth/auth_module.h"
#include "features/common/media_module.h"
#include "features/detail/detail_runtime.h"
#include "features/home/home_hub.h"
#include "features/home/home_module.h"
#include "features/live/live_module.h"
#include "features/live/live_screen_models.h"
#include "features/player/race/fastest_stream_dialog.h"
#include "features/player/video/mpv_video_item.h"
#include "features/shell/shell_module.h"
#include "features/shell/tv_shell_controller.h"
#include "platform/portal_settings.h"
#include "ui/fonts/app_fonts.h"
#include "ui/ui_runtime.h"

#include <QCoreApplication>
#include <QPointer>
#include <QDBusConnection>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QPointer>

#include <exception>
#include <memory>

namespace tavro::app {

namespace {

// The window's frames, once there is a window (start-up runs before it).
AppServices withWindowFrames(AppServices services, std::shared_ptr<QuickFrameScheduler> &windowFrames) {
    if (!services.frames) {
        windowFrames = std::make_shared<QuickFrameScheduler>();
        services.frames = windowFrames;
    }
    return services;
}

// A run reads its configuration once: the build's defaults, the user's file, the environment.
AppServices withRunConfig(AppServices services) {
    if (!services.logSink) services.logSink = std::make_shared<QtLogSink>();
    if (!services.config) {
        services.config = std::make_shared<const AppConfig>(
            loadAppConfig(AppConfig::builtIn(), AppConfigSources::ofThisProcess(), Logger(services.logSink)));
    }
    return services;
}

// Holds the container and the run's state for the engine's lifetime: the engine ends the application
// when the host closes it.
class ApplicationRuntime final : public QObject {
public:
    ApplicationRuntime(QQmlEngine &engine, QStringList arguments, AppServices services)
        : QObject(&engine),
          m_container(withWindowFrames(std::move(services), m_windowFrames), std::move(arguments)),
          m_desktopSettings(QDBusConnection::sessionBus(), this),
          m_motion(m_container.motion(), m_desktopSettings, this) {}
    ~ApplicationRuntime() override {
        // The views go before the state they watch, and the state before the container its stores use.
        delete m_links;
        delete m_shell;
        delete m_root;
        home.reset();
        browse.reset();
        browseCatalogs.reset();
        detail.reset();
        live.reset();
        accountScreens.reset();
        settings.reset();
        state.reset();
    }

    AppContainer &container() { return m_container; }
    void attachWindow(QQuickWindow &window) {
        if (m_windowFrames) m_windowFrames->setWindow(&window);
    }
    // Start-up has run and waits for the window (the host prepared the application before making it).
    bool waitingForWindow = false;
    // The folder of the theme fonts.
    QString fontsDir;
    std::unique_ptr<AppState> state;
    std::unique_ptr<SettingsRuntime> settings;
    RootViewModel *m_root = nullptr;
    TvShellController *m_shell = nullptr;
    std::unique_ptr<HomeNavigation> homeNavigation;
    std::unique_ptr<HomeHub> home;
    std::unique_ptr<DetailRuntime> detail;
    std::unique_ptr<LiveScreens> live;
    std::unique_ptr<ServiceBrowseCatalogSource> browseCatalogs;
    std::unique_ptr<BrowseRuntime> browse;
    DeepLinkBridge *m_links = nullptr;
    std::unique_ptr<AccountScreensRuntime> accountScreens;

private:
    std::shared_ptr<QuickFrameScheduler> m_windowFrames;  // before the container, which is made with it
    AppContainer m_container;
    ostrel::platform::PortalSettings m_desktopSettings;
    DesktopMotionWatcher m_motion;
};

// What the live screens read: the IPTV and sports services of the run (read when a load starts, so a
// rebuilt service is used from then on), the recent channels, the texts.
LiveScreenDeps liveScreenDeps(AppContainer &container, AppState &state, ui::LocalizationState &l10n) {
    ContentProviders &content = state.content();
    IptvNotifier::Fetch channels = [&content](bool forceRefresh) -> QCoro::Task<QList<IptvChannel>> {
        std::shared_ptr<IptvService> service = content.iptvService().read();
        auto fetching = service->fetchChannels(forceRefresh);
        QList<IptvChannel> list = co_await std::move(fetching);
        co_return list;
    };
    SportsNotifier::Fetch events = [&content](QString category, bool force) -> QCoro::Task<QList<SportsEvent>> {
        std::shared_ptr<SportsService> service = content.sportsService().read();
        auto fetching = service->fetchEvents(category, force);
        QList<SportsEvent> list = co_await std::move(fetching);
        co_return list;
    };
    return LiveScreenDeps{.container = container,
                          .l10n = l10n,
                          .recentChannels = state.recentChannels(),
                          .iptvChannels = std::move(channels),
                          .iptvSources = [](const IptvChannel &channel) { return IptvService::buildPlaybackSources(channel); },
                          .sportsEvents = std::move(events),
                          .sportsSources = [&content](const SportsEvent &event) {
                              return content.sportsService().read()->buildPlaybackSources(event);
                          },
                          .playback = state.playback().context()};
}

// The families a preset draws its texts with.
QStringList fontFamiliesOf(ui::AppThemePreset preset, bool dark) {
    const ui::AppSkin &skin = ui::AppSkin::of(preset, dark ? ui::Brightness::dark : ui::Brightness::light);
    QStringList families;
    for (std::string_view family : {skin.displayFont, skin.bodyFont, skin.monoFont})
        families.append(QString::fromUtf8(family.data(), qsizetype(family.size())));
    return families;
}

// Runs start-up to its end in a nested event loop (the host waits for the entry point anyway) and gives
// the state, or nothing after a log line when a store could not be opened.
std::unique_ptr<AppState> runStartup(AppContainer &container, AppStartupConfig config) {
    auto guarded = [](AppContainer &c, AppStartupConfig cfg) -> QCoro::Task<std::unique_ptr<AppState>> {
        try {
            auto starting = startAppState(c, std::move(cfg));
            std::unique_ptr<AppState> state = co_await std::move(starting);
            co_return state;
        } catch (const std::exception &error) {
            c.log().error(QStringLiteral("[main] start-up failed: ") + QString::fromUtf8(error.what()));
        }
        std::unique_ptr<AppState> none;
        co_return none;
    };
    return QCoro::waitFor(guarded(container, std::move(config)));
}

// The start-up steps that need no window: configuration, fonts, the QML types, then the run's state in
// its fixed order. Null (after a log line) when start-up failed.
ApplicationRuntime *prepareRuntime(QQmlEngine &engine, QStringList arguments, StartOptions &options) {
    auto *runtime = new ApplicationRuntime(engine, std::move(arguments), withRunConfig(std::move(options.services)));
    AppContainer &container = runtime->container();
    container.log().debug(QStringLiteral("[main] starting with %1 argument(s)").arg(container.arguments().size()));
    logDisabledFeatures(container.config(), container.log());

    ui::registerUiModule(engine, container);
    registerShellModule();
    registerSettingsModule();

    runtime->state = runStartup(container, std::move(options.startup));
    if (!runtime->state) {
        delete runtime;
        return nullptr;
    }
    // The fonts of the stored preset, before anything is drawn; another preset's come when it is chosen.
    runtime->fontsDir = options.fontsDir.isEmpty()
                            ? QCoreApplication::applicationDirPath() + QStringLiteral("/data/fonts")
                            : options.fontsDir;
    const AppSettings &settings = runtime->state->settings().state();
    ui::registerAppFonts(runtime->fontsDir, container.log(),
                         fontFamiliesOf(ui::AppThemePreset(int(settings.uiTheme)), settings.isDarkMode));
    return runtime;
}

ApplicationRuntime *preparedRuntime(QQmlEngine &engine) {
    for (QObject *child : engine.children()) {
        auto *runtime = dynamic_cast<ApplicationRuntime *>(child);
        if (runtime && runtime->waitingForWindow) return runtime;
    }
    return nullptr;
}

} // namespace

bool prepareApplication(QQmlEngine &engine, QStringList arguments, StartOptions options) {
    if (preparedRuntime(engine)) return true;
    ApplicationRuntime *runtime = prepareRuntime(engine, std::move(arguments), options);
    if (!runtime) return false;
    runtime->waitingForWindow = true;
    return true;
}

bool startApplication(QQmlEngine &engine, QQuickWindow &window, QStringList arguments, StartOptions options) {
    ApplicationRuntime *runtime = preparedRuntime(engine);
    if (runtime) {
        runtime->waitingForWindow = false;
    } else {
        runtime = prepareRuntime(engine, std::move(arguments), options);
        if (!runtime) return false;
    }
    runtime->attachWindow(window);
    AppContainer &container = runtime->container();
    ui::UiRuntime &ui = *ui::UiRuntime::ofEngine(&engine);
    AppState &state = *runtime->state;
    // The settings hub's services: the silent update check after start and the theme prompt after the
    // splash reach them; an installed update asks the window to close, as leaving the application does.
    QPointer<QQuickWindow> windowGuard(&window);
    runtime->settings = std::make_unique<SettingsRuntime>(container, state.settings(), state.accounts(), ui.l10n(), [windowGuard] {
        if (windowGuard) QMetaObject::invokeMethod(windowGuard, &QQuickWindow::close, Qt::QueuedConnection);
    });
    SettingsServices &settingsServices = runtime->settings->services();
    // A preset chosen later brings its fonts along before its skin is drawn.
    QObject::connect(&ui.theme(), &ui::ThemeController::targetChanged, runtime,
                     [&ui, fontsDir = runtime->fontsDir, log = container.log()] {
                         ui::registerAppFonts(fontsDir, log,
                                              fontFamiliesOf(ui.theme().preset(), ui.theme().dark()));
                     });
    runtime->m_root = new RootViewModel(container, state.settings().states(), state.shellFocusRequests(), ui.theme(),
                                        ui.l10n(), [&settingsServices] { settingsServices.requestThemePrompt(); });
    runtime->m_shell = new TvShellController(container, state.settings().states(), state.shellFocusRequests(),
                                             ui.l10n(), ui.backGate(),
                                             [&settingsServices] { return settingsServices.silentUpdateCheck(); });
    TvShellController *shell = runtime->m_shell;
    settingsServices.setShellOnTop([shell] { return shell->pagesOnTop() == 0; });
    registerMediaModule(engine, state.images());
    registerHomeModule();
    registerRaceModule();
    registerLiveModule();
    runtime->live = std::make_unique<LiveScreens>(liveScreenDeps(container, state, ui.l10n()));
    // The sign-in and AniList link screens, the entry dialog and the AniList library.
    registerAuthModule();
    runtime->accountScreens = std::make_unique<AccountScreensRuntime>(container, state.accounts(), ui.l10n());
    // Title pages: every card of the application opens them; trailers go to the desktop's browser through
    // the host's URL launcher, which the host registers once this entry point has returned.
    QPointer<QQmlEngine> engineGuard(&engine);
    runtime->detail = std::make_unique<DetailRuntime>(DetailRuntimeServices{
        container, state.detail(), state.favorites(), state.history(), state.content(), state.accounts(), state.playback(),
        state.playedEpisode(), ui.l10n(), [engineGuard](const QUrl &url) {
            QObject *launcher =
                engineGuard ? engineGuard->property("ostrel.plugin.url_launcher").value<QObject *>() : nullptr;
            bool launched = false;
            if (launcher) QMetaObject::invokeMethod(launcher, "launch", Q_RETURN_ARG(bool, launched), Q_ARG(QUrl, url));
            return launched;
        }});
    registerPlayerVideoTypes();
    auto homeNavigation = std::make_unique<PageHomeNavigation>(container.navigator(), container.log(),
                                                               state.playback().context());
    DetailPages &titlePages = runtime->detail->pages();
    homeNavigation->setTitleOpener([&titlePages](const MediaItem &item) { titlePages.openDetail(item); });
    homeNavigation->setSportsPage([live = runtime->live.get()] { return live->sportsPage(); });
    runtime->homeNavigation = std::move(homeNavigation);
    // The title page's AniList button opens the link screen or the entry dialog; the AniList library's
    // titles open the title page.
    AccountScreens &accountPages = runtime->accountScreens->screens();
    runtime->detail->setAnilistPages(
        [&accountPages] { accountPages.openAnilistLink(); },
        [&accountPages, log = container.log()](const MediaItem &item, std::optional<int> total, std::optional<AniListMediaEntry> entry) {
            fireAndForget(accountPages.editAnilistEntry(item, total, std::move(entry)), log,
                          QStringLiteral("[anilist] entry dialog"));
        });
    accountPages.setTitleOpener([&titlePages](const MediaItem &item) { titlePages.openDetail(item); });
    runtime->home = std::make_unique<HomeHub>(
        container, HomeHubServices{.metadata = state.metadata(),
                                   .settings = state.settings().states(),
                                   .content = state.content(),
                                   .storage = state.storage(),
                                   .favorites = state.favorites(),
                                   .history = state.history(),
                                   .recentChannels = state.recentChannels(),
                                   .l10n = ui.l10n(),
                                   .navigation = *runtime->homeNavigation,
                                   .accounts = state.accounts(),
                                   .palette = &state.palette()});

    // The catalogue, search, library and hub screens; their titles open the way the home's do.
    registerBrowseModule();
    runtime->browseCatalogs = std::make_unique<ServiceBrowseCatalogSource>(
        state.metadata(), state.settings().states(), state.accounts().anilistService(), state.content());
    HomeNavigation &titleNavigation = *runtime->homeNavigation;
    SettingsNotifier &settingsNotifier = state.settings();
    runtime->browse = std::make_unique<BrowseRuntime>(BrowseRuntimeServices{
        .container = container,
        .catalogs = *runtime->browseCatalogs,
        .settings = state.settings().states(),
        .l10n = ui.l10n(),
        .favorites = state.favorites(),
        .history = state.history(),
        .openTitle = [&titleNavigation](const MediaItem &item) { titleNavigation.openDetail(item); },
        .storeScope = [&settingsNotifier, &container](SearchScope scope) {
            fireAndForget(settingsNotifier.setSearchScope(scope), container.log(), QStringLiteral("[search] store scope"));
        }});

    // Views build the delegates they keep ahead of the screen between frames; the window paces them.
    if (!engine.incubationController()) engine.setIncubationController(window.incubationController());
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/tavro/app/RootView.qml")));
    if (component.isError()) {
        container.log().error(QStringLiteral("[main] root view failed: ") + component.errorString());
        delete runtime;
        return false;
    }
    // The parent is set as an initial property so the view's anchors see the window's content item.
    QObject *object = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue(window.contentItem())},
         {QStringLiteral("rootModel"), QVariant::fromValue<QObject *>(runtime->m_root)},
         {QStringLiteral("shellController"), QVariant::fromValue<QObject *>(runtime->m_shell)},
         {QStringLiteral("splashEnabled"), options.splash},
         {QStringLiteral("homeModel"), QVariant::fromValue<QObject *>(&runtime->home->model())},
         {QStringLiteral("liveScreens"), QVariant::fromValue<QObject *>(runtime->live.get())},
         {QStringLiteral("browseRuntime"), QVariant::fromValue<QObject *>(runtime->browse.get())},
         {QStringLiteral("accountScreens"), QVariant::fromValue<QObject *>(&runtime->accountScreens->screens())},
         {QStringLiteral("settingsServices"), QVariant::fromValue<QObject *>(&settingsServices)}},
        engine.rootContext());
    auto *root = qobject_cast<QQuickItem *>(object);
    if (!root) {
        container.log().error(QStringLiteral("[main] root view failed: ") + component.errorString());
        delete object;
        delete runtime;
        return false;
    }
    root->setParent(window.contentItem());
    root->forceActiveFocus();
    // Without the splash the shell was built at once: a shell that failed to build fails the start.
    constexpr int kLoaderError = 3;  // Loader.Error
    const QObject *shellLoader = root->findChild<QObject *>(QStringLiteral("root-shell"));
    if (!shellLoader || shellLoader->property("status").toInt() == kLoaderError) {
        // (The view logged the failure of a shell it could not build.)
        if (!shellLoader) container.log().error(QStringLiteral("[main] root view failed: no shell loader"));
        delete root;
        delete runtime;
        return false;
    }

    // The application theme follows the chosen preset and brightness around the root view as well.
    QPointer<QQuickWindow> themed(&window);
    const auto applyTheme = [&ui, themed] {
        if (themed) ui::applyAppTheme(*themed, ui.theme().themeData());
    };
    QObject::connect(&ui.theme(), &ui::ThemeController::targetChanged, runtime, applyTheme);
    applyTheme();

    // Deep links (sign-in and AniList callbacks) come through the host's plug-in, which the host registers
    // once this entry point has returned.
    runtime->m_links = new DeepLinkBridge(engine, state.accounts().deepLinks(), container.log());
    QMetaObject::invokeMethod(runtime->m_links, &DeepLinkBridge::attach, Qt::QueuedConnection);
    if (options.onStarted) options.onStarted(state);
    return true;
}

} // namespace tavro::app
