/*
 * Assembles a complete home screen for tests and takes it apart in a fixed order. The HomeScene
 * constructor first fills the scripted feed, cache and settings, then creates the QuickScene,
 * whose setup callback builds the stores and the model and publishes the model to QML as
 * homeModel. Tests drive it through press(), the scripted sources and the state holders, and read
 * the recorded navigation and cache writes. settle() is the shared way to let queued work finish
 * before anything is checked.
 */
#pragma once
// The home hub in an offscreen window, as the shell shows it: the real view model over real stores (a
// private folder), scripted sections, generated artwork over loopback, recorded navigation, and the
// shell's arrow fallback around it (an arrow that finds nothing counts as a return to the navigation).

#include "core/stores/library_notifiers.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "features/common/image/image_loader.h"
#include "features/common/media_module.h"
#include "features/common/testing/scene_support.h"
#include "features/home/home_module.h"
#include "features/home/home_screen_model.h"
#include "features/home/testing/fake_home.h"
#include "ui/l10n/localization_state.h"
#include "ui/tests/quick_scene.h"
#include "ui/palette/artwork_palette_service.h"
#include "ui/theme/theme_controller.h"

#include <QElapsedTimer>
#include <QQmlContext>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tavro::app::testing {

// The palette's artwork through the scene's image loader, as the application reads it.
inline QCoro::Task<QImage> paletteArtwork(ImageLoader &images, QString url, QSize size, CancelToken cancel) {
    // The coroutine keeps its own copies of url and cancel, but images is a reference, so the
    // loader must outlive the task.
    auto loading = images.load(QUrl(url), size, cancel);
    QImage image = co_await std::move(loading);
    // The result has exactly the requested size even if that distorts it: a 300x450 image asked
    // for at 32x32 comes back as 32x32. A null image stays null.
    if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    co_return image;
}

// Tests fill this with designated initialisers, which must follow declaration order, so moving a
// field can stop them compiling.
struct HomeSceneOptions {
    bool manual = false;  // sections wait for the test's answers
    // When false, the sources start with no scripted answers.
    bool fixtureFeed = true;
    std::optional<QVariantMap> cached;
    ui::AppThemePreset preset = ui::AppThemePreset::classic;
    bool dark = true;
    QSize size{1280, 720};
    bool reduceMotion = true;
    SportsCategoryFetch sportsEvents;
};

struct HomeScene {
    explicit HomeScene(HomeSceneOptions options = {}) : loader(std::make_unique<ImageLoader>(ImageLoaderOptions{.cacheDirectory = cacheDir.path()})) {
        // The feed, cache and settings are filled before the scene exists because the setup
        // callback hands them to the model while the scene is being built.
        sources.manual = options.manual;
        if (options.fixtureFeed) sources.answers = fixtureHomeFeed(images);
        cache.stored = options.cached;
        // The preset crosses between two enums through int, so both must keep the same numeric
        // values.
        settings.set(AppSettings{}.withUiTheme(AppThemePreset(int(options.preset))).withIsDarkMode(options.dark));
        // backs counts two routes out of the home: its own backAction, and an arrow key that the
        // home leaves unaccepted, which bubbles up to the shell's handler and finds no target
        // there.
        scene = std::make_unique<ui::testing::QuickScene>(
            QStringLiteral(R"(
import Tavro.Media
import Tavro.Home
FocusScope {
    id: shell
    property int backs: 0
    property bool tvFocusGroup: true
    Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(shell, event.key, event.isAutoRepeat, () => shell.backs += 1) }
    TvHomeScreen {
        id: home
        objectName: "home"
        anchors.fill: parent
        focus: true
        model: homeModel
        backAction: function() { shell.backs += 1 }
    }
})"),
            [this, options](QQmlEngine &engine, ui::UiRuntime &runtime, FakeApp &app) {
                // The QML types must be registered before the document that imports them is
                // loaded.
                registerMediaModule(engine, *loader);
                registerHomeModule();
                runtime.theme().setTheme(options.preset, options.dark ? ui::Brightness::dark : ui::Brightness::light);
                palette = std::make_unique<ArtworkPaletteService>(
                    app.container, [this](QString url, QSize size, CancelToken cancel) {
                        return paletteArtwork(*loader, std::move(url), size, std::move(cancel));
                    });
                storage = std::make_unique<HiveStorageService>(app.container.log(), app.container.clock(),
                                                               app.container.workers(), secure,
                                                               HiveStorageService::Options{storeDir.path(), {}});
                // The storage is initialised before the notifiers and the model are built on it.
                run(storage->init());
                favorites = std::make_unique<FavoritesNotifier>(*storage);
                history = std::make_unique<HistoryNotifier>(*storage);
                recent = std::make_unique<RecentIptvChannelsNotifier>(*storage);
                model = std::make_unique<TvHomeScreenModel>(
                    app.container,
                    HomeScreenDeps{.sources = sources,
                                   .cache = cache,
                                   .settings = settings,
                                   .l10n = runtime.l10n(),
                                   .favorites = *favorites,
                                   .history = *history,
                                   .recentChannels = *recent,
                                   .storage = *storage,
                                   .anilist = anilist,
                                   .sportsEvents = options.sportsEvents,
                                   .sportsSources = {},
                                   .navigation = navigation,
                                   .palette = palette.get()});
                // The context does not take ownership; the model member does, which is why the
                // destructor removes the view first.
                engine.rootContext()->setContextProperty(QStringLiteral("homeModel"), model.get());
            },
            options.reduceMotion, options.size);
        // The shell is a focus scope, so forcing focus on it passes active focus down to the home,
        // its child with focus set.
        if (scene->root()) {
            scene->root()->setSize(QSizeF(options.size));
            scene->root()->forceActiveFocus();
        }
    }
    ~HomeScene() {
        // The view before its model, the model and the stores before the container they use, the engine
        // before the image loader.
        delete item(QStringLiteral("home"));
        // Lets deletions and events left by the removed view run while the model still exists.
        settle(2);
        model.reset();
        settle(10);  // cache writes under way end before the cache goes
        // The model holds a raw pointer to the palette service, so the palette goes only after the
        // model.
        palette.reset();
        // The three notifiers were built on the storage by reference and therefore go before it.
        recent.reset();
        history.reset();
        favorites.reset();
        storage.reset();
        // The scene gives access to the container whose log, clock and workers the storage was
        // given, so it outlives the storage.
        scene.reset();
        loader.reset();
    }

    FakeApp &app() { return scene->app(); }
    // The theme preset chosen in the settings, as the root view applies it: the settings and the skin.
    void setPreset(ui::AppThemePreset preset) {
        settings.set(settings.value().withUiTheme(AppThemePreset(int(preset))));
        // Brightness is passed back unchanged, so a dark scene stays dark when its preset changes.
        scene->runtime().theme().setTheme(preset, scene->runtime().theme().brightness());
        settle();
    }
    QQuickItem *item(const QString &name) const { return scene->item(name); }
    bool press(int key) {
        // The result is taken before settling, so it tells whether the key event itself was
        // accepted.
        const bool accepted = scene->press(key);
        settle(2);
        return accepted;
    }
    int backs() const { return scene->root()->property("backs").toInt(); }
    std::string focusedName() const {
        // Focus may rest on an unnamed inner item, so the walk goes up to the nearest named
        // ancestor; the result is empty if there is none or nothing has focus.
        QQuickItem *item = scene->focused();
        while (item && item->objectName().isEmpty()) item = item->parentItem();
        return item ? item->objectName().toStdString() : std::string();
    }
    // Event-loop turns for queued answers, worker results, deletions and frames.
    void settle(int turns = 10) {
        // Each turn lets workers finish first, then delivers what they posted, then sends deferred
        // deletions explicitly, since processEvents() alone does not run them. Work that queues
        // more work needs further turns; the default ten wait at most 200 ms on workers.
        for (int i = 0; i < turns; ++i) {
            if (scene) scene->app().container.workers().waitForDone(20);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static bool waitFor(const std::function<bool()> &done, int ms = 5000) { return waitUntil(done, ms); }
    // Waits until every artwork request has been answered.
    bool waitForImages() {
        // Also true at once when nothing has been requested yet, so call it after the items that
        // load artwork exist. Returns false on timeout.
        return waitFor([this] {
            const ImageLoaderStats st = loader->stats();
            return st.requested == st.answered();
        });
    }

    // Declared before loader because members are built in declaration order and the loader's
    // initialiser reads this path.
    QTemporaryDir cacheDir;
    QTemporaryDir storeDir;
    FixtureImageServer images;
    std::unique_ptr<ImageLoader> loader;
    ScriptedHomeFeedSources sources;
    RecordingHomeFeedCache cache;
    RecordingHomeNavigation navigation;
    StateHolder<AppSettings> settings;
    StateHolder<AnilistWatchingInput> anilist;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::unique_ptr<HiveStorageService> storage;
    std::unique_ptr<FavoritesNotifier> favorites;
    std::unique_ptr<HistoryNotifier> history;
    std::unique_ptr<RecentIptvChannelsNotifier> recent;
    std::unique_ptr<ArtworkPaletteService> palette;
    std::unique_ptr<TvHomeScreenModel> model;
    // Declared last, so default destruction would remove it before the model and stores; the
    // destructor's explicit resets prevent that.
    std::unique_ptr<ui::testing::QuickScene> scene;
};

} // namespace tavro::app::testing
