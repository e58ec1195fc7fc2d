// The home's costs with its cache present, each next to a reference measured in the same run:
//  - filling the home's models from a cached feed of ~200 titles (reading the cache map, every row's
//    model, the billboard), against parsing the same map alone;
//  - the first frame of the home with those cached rows, from the screen's creation, against the first
//    frame of an empty page in the same window;
//  - a key press to its drawn frame while Right is held along a 20-card row, against drawing a frame with
//    nothing changed.
// Run offscreen with the software scene graph: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software.

#include "core/stores/library_notifiers.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "core/testing/fake_app.h"
#include "features/common/media_module.h"
#include "features/home/home_module.h"
#include "features/home/home_screen_model.h"
#include "features/home/testing/fake_home.h"
#include "ui/bench/frame_timing.h"
#include "ui/theme/theme_controller.h"
#include "ui/ui_runtime.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

using namespace tavro::app;
using bench::ms;
using bench::percentile;
using bench::spin;
using bench::Steady;

namespace {

// Everything the home needs, over a private folder, with ~200 cached titles (20 per section).
struct Bench {
    Bench() {
        auto feed = testing::fixtureHomeFeed(images, 20);
        HomeFeedState cached;
        for (const auto &[section, answer] : feed) cached = cached.withItems(section, answer.items);
        cache.stored = homeFeedStateToJson(cached, 0);
        sources.manual = true;  // the reload never answers: the cached rows stay
        storage = std::make_unique<HiveStorageService>(app.container.log(), app.container.clock(), app.container.workers(),
                                                       std::make_shared<testing::FakeSecureStore>(),
                                                       HiveStorageService::Options{dir.path(), {}});
        testing::run(storage->init());
        favorites = std::make_unique<FavoritesNotifier>(*storage);
        history = std::make_unique<HistoryNotifier>(*storage);
        recent = std::make_unique<RecentIptvChannelsNotifier>(*storage);
    }
    std::unique_ptr<TvHomeScreenModel> makeModel(ui::LocalizationState &l10n) {
        return std::make_unique<TvHomeScreenModel>(
            app.container, HomeScreenDeps{.sources = sources, .cache = cache, .settings = settings, .l10n = l10n,
                                          .favorites = *favorites, .history = *history, .recentChannels = *recent,
                                          .storage = *storage, .anilist = anilist, .sportsEvents = {},
                                          .sportsSources = {}, .navigation = navigation});
    }

    testing::FakeApp app;
    QTemporaryDir dir, imageCache;
    testing::FixtureImageServer images;
    testing::ScriptedHomeFeedSources sources;
    testing::RecordingHomeFeedCache cache;
    testing::RecordingHomeNavigation navigation;
    StateHolder<AppSettings> settings;
    StateHolder<AnilistWatchingInput> anilist;
    std::unique_ptr<HiveStorageService> storage;
    std::unique_ptr<FavoritesNotifier> favorites;
    std::unique_ptr<HistoryNotifier> history;
    std::unique_ptr<RecentIptvChannelsNotifier> recent;
};

void BM_HomeModelFromCache(benchmark::State &state) {
    Bench bench;
    ui::LocalizationState l10n;
    std::vector<double> fill, parse;
    int titles = 0;
    for (auto _ : state) {
        auto start = Steady::now();
        auto model = bench.makeModel(l10n);
        model->attach();
        fill.push_back(ms(Steady::now() - start));
        titles = 0;
        for (QObject *row : model->rows()) titles += qobject_cast<HomeRow *>(row)->titles().count();
        start = Steady::now();
        benchmark::DoNotOptimize(readCachedHomeFeedState(bench.cache));
        parse.push_back(ms(Steady::now() - start));
        model.reset();
        QCoreApplication::processEvents();
    }
    state.counters["titles_in_rows"] = titles;
    state.counters["fill_p50_ms"] = percentile(fill, 0.5);
    state.counters["fill_p95_ms"] = percentile(fill, 0.95);
    state.counters["parse_p50_ms"] = percentile(parse, 0.5);
    state.counters["fill_p50_over_parse_p50"] = percentile(fill, 0.5) / std::max(1e-6, percentile(parse, 0.5));
}
BENCHMARK(BM_HomeModelFromCache)->Unit(benchmark::kMillisecond)->Iterations(30);

// A window with the home (or an empty page) over its own engine.
struct Screen {
    explicit Screen(Bench &bench) {
        bench.app.motion->setReduceMotion(false);
        runtime = &ui::registerUiModule(engine, bench.app.container);
        loader = std::make_unique<ImageLoader>(ImageLoaderOptions{.cacheDirectory = bench.imageCache.path()});
        registerMediaModule(engine, *loader);
        registerHomeModule();
        window.resize(1280, 720);
        window.show();
        QCoreApplication::processEvents();
    }
    ~Screen() {
        delete root;
        model.reset();
        spin(100);  // cache writes under way end before the bench's cache goes
    }
    QQuickItem *create(const char *qml) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/bench.qml")));
        auto *item = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        if (!item) qFatal("bench scene: %s", qPrintable(component.errorString()));
        item->setParentItem(window.contentItem());
        component.completeCreate();
        return item;
    }
    void drop(QQuickItem *&item) {
        delete item;
        item = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QQmlEngine engine;
    ui::UiRuntime *runtime = nullptr;
    std::unique_ptr<ImageLoader> loader;
    QQuickWindow window;
    std::unique_ptr<TvHomeScreenModel> model;
    QQuickItem *root = nullptr;
};

const char *kHome = R"(
import QtQuick
import Tavro.Ui
import Tavro.Home
FocusScope {
    id: shell
    width: 1280; height: 720
    focus: true
    Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(shell, event.key, event.isAutoRepeat, null) }
    TvHomeScreen { anchors.fill: parent; focus: true; model: homeModel }
})";

const char *kEmpty = R"(
import QtQuick
import Tavro.Ui
Rectangle { width: 1280; height: 720; color: Theme.background }
)";

void BM_HomeFirstFrameFromCache(benchmark::State &state) {
    Bench bench;
    Screen screen(bench);
    std::vector<double> home, empty;
    for (auto _ : state) {
        auto start = Steady::now();
        screen.model = bench.makeModel(screen.runtime->l10n());
        screen.engine.rootContext()->setContextProperty(QStringLiteral("homeModel"), screen.model.get());
        screen.root = screen.create(kHome);
        benchmark::DoNotOptimize(screen.window.grabWindow());
        home.push_back(ms(Steady::now() - start));
        screen.drop(screen.root);
        screen.model.reset();

        start = Steady::now();
        QQuickItem *page = screen.create(kEmpty);
        benchmark::DoNotOptimize(screen.window.grabWindow());
        empty.push_back(ms(Steady::now() - start));
        screen.drop(page);
        QCoreApplication::processEvents();
    }
    state.counters["first_frame_p50_ms"] = percentile(home, 0.5);
    state.counters["first_frame_p95_ms"] = percentile(home, 0.95);
    state.counters["empty_frame_p50_ms"] = percentile(empty, 0.5);
    state.counters["first_frame_over_empty"] = percentile(home, 0.5) / std::max(1e-6, percentile(empty, 0.5));
}
BENCHMARK(BM_HomeFirstFrameFromCache)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_HoldRightAlongARow(benchmark::State &state) {
    Bench bench;
    Screen screen(bench);
    screen.model = bench.makeModel(screen.runtime->l10n());
    screen.engine.rootContext()->setContextProperty(QStringLiteral("homeModel"), screen.model.get());
    screen.root = screen.create(kHome);
    screen.root->forceActiveFocus();
    spin(300);
    // Into the trending row, then let its artwork arrive so the frames measured draw real posters.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QGuiApplication::sendEvent(&screen.window, &down);
    QKeyEvent downUp(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QGuiApplication::sendEvent(&screen.window, &downUp);
    spin(1500);

    bench::FrameTimer timer(screen.window);
    int step = 0;
    for (auto _ : state) {
        // Held Right: auto-repeated presses to the row's end, then Left back along it.
        timer.press((step / 19) % 2 == 0 ? Qt::Key_Right : Qt::Key_Left);
        ++step;
    }
    timer.report(state);
}
BENCHMARK(BM_HoldRightAlongARow)->Unit(benchmark::kMillisecond)->Iterations(114);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
