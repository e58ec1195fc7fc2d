/*
 * Runs one live screen inside a QuickScene against real stores while every answer, the clock and
 * the navigator are under the test's control. Construction goes through the setup callback: it
 * registers the QML modules, opens the store, builds the recent-channels notifier and the model,
 * then publishes the model to the QML text by name. Scripted answers are queued per screen type
 * and consumed one per load. Key presses go in through press() and type(), and effects come out
 * through the model, the named items, the backs counter and the app's navigator. Nothing runs by
 * itself between calls, so settle(), frame() and advance() must move events, layout and fake time
 * forward before a result can be read.
 */
#pragma once
// A live screen (live TV or sports) in an offscreen window as a hub shows it: the real view model over
// real stores (a private folder), scripted channel and event answers in fake time, generated artwork
// over loopback, recorded navigation, and the shell's arrow fallback around it (an arrow that finds
// nothing, and the screen's own left edges, count as a return to the navigation).

#include "core/stores/hive_storage_service.h"
#include "core/stores/library_notifiers.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "features/common/image/image_loader.h"
#include "features/common/media_module.h"
#include "features/common/testing/fixture_images.h"
#include "features/common/testing/scene_support.h"
#include "features/live/live_module.h"
#include "features/live/live_screen_models.h"
#include "features/live/tests/live_fixtures.h"
#include "ui/tests/quick_scene.h"
#include "ui/theme/theme_controller.h"

#include <QQmlContext>
#include <QTemporaryDir>

#include <memory>

namespace tavro::app::testing {

enum class LiveKind { iptv, sports };

// Tests fill this with designated initializers, which must follow declaration order, so moving a
// field breaks callers such as the one that sets size before channels.
struct LiveSceneOptions {
    LiveKind kind = LiveKind::iptv;
    bool dark = true;
    QSize size{1280, 720};
    QString locale = QStringLiteral("en");
    // Answers to the screen's loads, in order; an unscripted load answers an empty list.
    QList<Scripted<QList<IptvChannel>>> channels;
    QList<Scripted<QList<SportsEvent>>> events;
};

struct LiveScene {
    explicit LiveScene(LiveSceneOptions options = {})
        : options(options), loader(std::make_unique<ImageLoader>(ImageLoaderOptions{.cacheDirectory = cacheDir.path()})) {
        // Keys that the screen leaves unaccepted bubble up to the shell's handler. Both that
        // handler's callback and the screen's backAction raise the same counter, so backs() does
        // not tell which of the two returned to the navigation.
        scene = std::make_unique<ui::testing::QuickScene>(
            QStringLiteral(R"(
import Tavro.Media
import Tavro.Live
FocusScope {
    id: shell
    property int backs: 0
    property bool tvFocusGroup: true
    Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(shell, event.key, event.isAutoRepeat, () => shell.backs += 1) }
    Loader {
        objectName: "loader"
        anchors.fill: parent
        focus: true
        sourceComponent: liveKind === "iptv" ? iptv : sports
    }
    Component {
        id: iptv
        TvIptvScreen { objectName: "screen"; focus: true; autofocus: true; viewModel: liveModel; backAction: function() { shell.backs += 1 } }
    }
    Component {
        id: sports
        TvSportsScreen { objectName: "screen"; focus: true; autofocus: true; viewModel: liveModel; backAction: function() { shell.backs += 1 } }
    }
})"),
            [this, options](QQmlEngine &engine, ui::UiRuntime &runtime, FakeApp &app) {
                registerMediaModule(engine, *loader);
                registerLiveModule();
                runtime.theme().setTheme(ui::AppThemePreset::classic, options.dark ? ui::Brightness::dark : ui::Brightness::light);
                runtime.l10n().setLocaleCode(options.locale);
                // 2026-03-14 20:00 UTC: kickoffs are written relative to it.
                app.time->setNowMs(QDateTime(QDate(2026, 3, 14), QTime(20, 0), QTimeZone::utc()).toMSecsSinceEpoch());
                // The service takes the app's log, clock and worker pool, which belong to the
                // scene. This is why the destructor drops the storage before the scene.
                storage = std::make_unique<HiveStorageService>(app.container.log(), app.container.clock(),
                                                               app.container.workers(), secure,
                                                               HiveStorageService::Options{storeDir.path(), {}});
                run(storage->init());
                recent = std::make_unique<RecentIptvChannelsNotifier>(*storage);
                LiveScreenDeps deps = makeDeps(app, runtime);
                if (options.kind == LiveKind::iptv)
                    model = std::make_unique<TvIptvScreenModel>(deps);
                else
                    model = std::make_unique<TvSportsScreenModel>(deps);
                // A context property does not take ownership: the model stays with the unique_ptr,
                // and the view's bindings must be gone before it is reset.
                engine.rootContext()->setContextProperty(QStringLiteral("liveModel"), model.get());
                engine.rootContext()->setContextProperty(
                    QStringLiteral("liveKind"), options.kind == LiveKind::iptv ? QStringLiteral("iptv") : QStringLiteral("sports"));
            },
            true, options.size);
        // The shell has no size of its own, so it gets the window's. Forcing focus on it passes
        // active focus down the chain of focus: true, through the Loader to the screen.
        if (scene->root()) {
            scene->root()->setSize(QSizeF(options.size));
            scene->root()->forceActiveFocus();
        }
        // The first load is answered here when its script has no delay, so a test can check the
        // body right after construction. A delayed answer stays pending until advance().
        settle();
        frame();
    }
    // The explicit order matters: by default the scene, declared last, would be destroyed first
    // and take the app away under the model, the notifier and the storage, which still refer to
    // it.
    ~LiveScene() {
        // The view before its model.
        if (QQuickItem *loader = item(QStringLiteral("loader"))) loader->setProperty("active", false);
        settle(2);
        model.reset();
        settle(10);  // recent-channel writes under way end before the stores go
        recent.reset();
        storage.reset();
        scene.reset();
        loader.reset();
    }

    // Call this only once the recent notifier exists, since the dependencies hold a reference to
    // it.
    LiveScreenDeps makeDeps(FakeApp &app, ui::UiRuntime &runtime) {
        Timers *timers = &app.container.timers();
        // The queue is shared so that copies of the callback draw from one script. With two
        // answers scripted, the first two loads take them in order and a third falls back to the
        // default answer. The bool argument is ignored, so a forced load also takes the next one.
        auto channels = std::make_shared<QList<Scripted<QList<IptvChannel>>>>(options.channels);
        auto events = std::make_shared<QList<Scripted<QList<SportsEvent>>>>(options.events);
        return LiveScreenDeps{
            .container = app.container,
            .l10n = runtime.l10n(),
            .recentChannels = *recent,
            .iptvChannels = [timers, channels](bool) {
                return answerLater<QList<IptvChannel>>(timers, channels->isEmpty() ? Scripted<QList<IptvChannel>>{} : channels->takeFirst());
            },
            .iptvSources = channelSources,
            .sportsEvents = [timers, events](QString, bool) {
                return answerLater<QList<SportsEvent>>(timers, events->isEmpty() ? Scripted<QList<SportsEvent>>{} : events->takeFirst());
            },
            .sportsSources = [this](const SportsEvent &e) { return eventSources(e, noPlayableSources); }};
    }

    FakeApp &app() { return scene->app(); }
    QQuickItem *item(const QString &name) const { return scene->item(name); }
    // Lays out and draws the window once: list views place their delegates when polished, and focus moves
    // by the geometry they have then.
    void frame() {
        settle(2);
        (void)scene->window().grabWindow();
    }
    // The frame before the key gives new delegates their geometry, and the short settle after it
    // lets focus and bindings follow before the caller looks.
    bool press(int key) {
        frame();
        const bool accepted = scene->press(key);
        settle(2);
        return accepted;
    }
    // The events carry text but key code 0, so they act as plain input to whatever has focus. The
    // field must be focused first.
    void type(const QString &text) {
        for (QChar c : text) {
            QKeyEvent down(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(&scene->window(), &down);
            QCoreApplication::sendEvent(&scene->window(), &up);
        }
        settle(2);
    }
    int backs() const { return scene->root()->property("backs").toInt(); }
    // An unnamed inner item reports its nearest named ancestor, and the result is empty when
    // nothing is focused or no ancestor has a name.
    std::string focusedName() const {
        QQuickItem *focused = scene->focused();
        while (focused && focused->objectName().isEmpty()) focused = focused->parentItem();
        return focused ? focused->objectName().toStdString() : std::string();
    }
    void advance(int ms) {
        app().time->advance(ms);
        settle();
    }
    // One turn lets workers finish, delivers what they posted, then runs deferred deletes, which
    // processEvents leaves alone. Several turns are needed because each step can queue the next.
    // The waits are bounded, so work that may take longer needs waitUntil.
    void settle(int turns = 10) {
        for (int i = 0; i < turns; ++i) {
            if (scene) scene->app().container.workers().waitForDone(20);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    // Also true when nothing has been requested yet, so settle first to let the items ask for
    // their images.
    bool waitForImages() {
        return waitUntil([this] {
            const ImageLoaderStats st = loader->stats();
            return st.requested == st.answered();
        });
    }
    // Null in a sports scene, just as sports() is null in an IPTV scene.
    TvIptvScreenModel *iptv() const { return qobject_cast<TvIptvScreenModel *>(model.get()); }
    TvSportsScreenModel *sports() const { return qobject_cast<TvSportsScreenModel *>(model.get()); }

    LiveSceneOptions options;
    // Must stay above the loader, whose initializer reads this folder's path.
    QTemporaryDir cacheDir;
    QTemporaryDir storeDir;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    FixtureImageServer images;
    std::unique_ptr<ImageLoader> loader;
    std::unique_ptr<HiveStorageService> storage;
    std::unique_ptr<RecentIptvChannelsNotifier> recent;
    std::unique_ptr<QObject> model;
    std::unique_ptr<ui::testing::QuickScene> scene;
    // Read at each sources request rather than captured at construction, so a test can flip it
    // between two presses.
    bool noPlayableSources = false;
};

} // namespace tavro::app::testing
