#pragma once
// The catalogue, search, library and hub screens in an offscreen window, as the shell shows them: the
// real view models and runtime over a fixture catalogue (generated artwork over loopback), real library
// stores in a private folder, the page stack for dialogs and pages, and the shell's arrow fallback around
// the screen (an arrow that finds nothing counts as a return to the navigation, as does `backAction`).

#include "core/stores/library_notifiers.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "features/browse/browse_module.h"
#include "features/browse/browse_runtime.h"
#include "features/browse/testing/fixture_catalog.h"
#include "features/common/image/image_loader.h"
#include "features/common/media_module.h"
#include "features/common/testing/scene_support.h"
#include "features/shell/shell_module.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <QQmlContext>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tavro::app::testing {

struct BrowseSceneOptions {
    FixtureCatalogOptions catalog;
    ui::AppThemePreset preset = ui::AppThemePreset::classic;
    bool dark = true;
    QSize size{1280, 720};
    bool reduceMotion = true;
    QString locale = QStringLiteral("en");
    // More QML imports for the screen, and more set-up of the engine once the runtime is in its context
    // (a screen of another feature given to a hub as its tab).
    QString imports;
    std::function<void(QQmlEngine &, ui::UiRuntime &, FakeApp &)> setUp;
};

struct BrowseScene {
    // `screen`: the QML of the screen under test; it reads `browseRuntime` and calls `shell.back()`.
    explicit BrowseScene(const QString &screen, BrowseSceneOptions options = {})
        : loader(std::make_unique<ImageLoader>(ImageLoaderOptions{.cacheDirectory = cacheDir.path()})) {
        scriptFixtureCatalog(*catalog, images, options.catalog);
        settings.set(AppSettings{}.withUiTheme(AppThemePreset(int(options.preset))).withIsDarkMode(options.dark));
        scene = std::make_unique<ui::testing::QuickScene>(
            QStringLiteral(R"(
import Tavro.Media
import Tavro.Shell
import Tavro.Browse
%2
PageStack {
    id: stack
    anchors.fill: parent
    focus: true
    backHandler: (key) => {
        if (key !== Qt.Key_Escape && key !== Qt.Key_Back) return false
        if (!Navigator.maybePop()) shell.back()
        return true
    }
    FocusScope {
        id: shell
        objectName: "shell"
        anchors.fill: parent
        focus: true
        property int backs: 0
        property bool tvFocusGroup: true
        function back() { shell.backs += 1 }
        Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(shell, event.key, event.isAutoRepeat, () => shell.back()) }
        %1
    }
}
)").arg(screen, options.imports),
            [this, options](QQmlEngine &engine, ui::UiRuntime &ui, FakeApp &app) {
                registerMediaModule(engine, *loader);
                registerShellModule();
                registerBrowseModule();
                ui.theme().setTheme(options.preset, options.dark ? ui::Brightness::dark : ui::Brightness::light);
                ui.l10n().setLocaleCode(options.locale);
                storage = std::make_unique<HiveStorageService>(app.container.log(), app.container.clock(),
                                                               app.container.workers(), secure,
                                                               HiveStorageService::Options{storeDir.path(), {}});
                run(storage->init());
                favorites = std::make_unique<FavoritesNotifier>(*storage);
                history = std::make_unique<HistoryNotifier>(*storage);
                runtime = std::make_unique<BrowseRuntime>(BrowseRuntimeServices{
                    .container = app.container,
                    .catalogs = catalogs,
                    .settings = settings,
                    .l10n = ui.l10n(),
                    .favorites = *favorites,
                    .history = *history,
                    .openTitle = [this](const MediaItem &item) { opened.append(item.id); },
                    .storeScope = [this](SearchScope scope) { settings.set(settings.value().withSearchScope(scope)); }});
                engine.rootContext()->setContextProperty(QStringLiteral("browseRuntime"), runtime.get());
                if (options.setUp) options.setUp(engine, ui, app);
            },
            options.reduceMotion, options.size);
        if (scene->root()) {
            scene->root()->setSize(QSizeF(options.size));
            scene->root()->forceActiveFocus();
        }
        settle();
    }
    ~BrowseScene() {
        // The views before their models, the runtime and stores before the container, the engine before the
        // image loader.
        if (scene && scene->root()) delete scene->root()->findChild<QQuickItem *>(QStringLiteral("shell"));
        settle(4);
        runtime.reset();
        history.reset();
        favorites.reset();
        settle(4);
        storage.reset();
        scene.reset();
        loader.reset();
    }

    FakeApp &app() { return scene->app(); }
    QQuickItem *item(const QString &name) const { return scene->item(name); }
    int backs() const {
        QQuickItem *shell = item(QStringLiteral("shell"));
        return shell ? shell->property("backs").toInt() : -1;
    }
    bool press(int key, bool autoRepeat = false) {
        const bool accepted = scene->press(key, Qt::NoModifier, autoRepeat);
        settle(2);
        return accepted;
    }
    // Draws a frame: callbacks waiting for it run (focus hand-overs, pages shown, load-more).
    void frame() {
        app().frames->pumpFrame();
        settle(2);
    }
    std::string focusedName() const {
        QQuickItem *focused = scene->focused();
        while (focused && focused->objectName().isEmpty()) focused = focused->parentItem();
        return focused ? focused->objectName().toStdString() : std::string();
    }
    void focus(const QString &name) {
        if (QQuickItem *target = item(name)) target->forceActiveFocus();
        settle(2);
    }
    void settle(int turns = 8) {
        for (int i = 0; i < turns; ++i) {
            if (scene) scene->app().container.workers().waitForDone(20);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    static bool waitFor(const std::function<bool()> &done, int ms = 5000) { return waitUntil(done, ms); }
    bool waitForImages() {
        return waitFor([this] {
            const ImageLoaderStats st = loader->stats();
            return st.requested == st.answered();
        });
    }
    QString textOf(const QString &name) const {
        QQuickItem *target = item(name);
        return target ? target->property("text").toString() : QString();
    }
    bool visible(const QString &name) const {
        QQuickItem *target = item(name);
        return target && target->isVisible();
    }

    QTemporaryDir cacheDir;
    QTemporaryDir storeDir;
    FixtureImageServer images;
    std::unique_ptr<ImageLoader> loader;
    std::shared_ptr<FakeBrowseCatalog> catalog = std::make_shared<FakeBrowseCatalog>();
    ScriptedCatalogSource catalogs{catalog};
    StateHolder<AppSettings> settings;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    std::unique_ptr<HiveStorageService> storage;
    std::unique_ptr<FavoritesNotifier> favorites;
    std::unique_ptr<HistoryNotifier> history;
    std::unique_ptr<BrowseRuntime> runtime;
    QList<qint64> opened;
    std::unique_ptr<ui::testing::QuickScene> scene;
};

} // namespace tavro::app::testing
