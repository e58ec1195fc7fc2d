// The themed homes while the focus moves: a key press to its drawn frame for each stage (cinema, deck,
// ambient, kinetic) with the fixture feed, history, live events and recent channels, next to a frame drawn
// with nothing changed in the same window. The ambient glow is measured on its own as well: its paint
// against a plain fill of the same size, and the ambient stage's focus frames with the glow hidden.
// Run with the software scene graph: QT_QUICK_BACKEND=software (offscreen by default; under Xvfb with
// QT_QPA_PLATFORM=xcb).

#include "core/stores/library_notifiers.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "core/testing/fake_app.h"
#include "features/common/media_module.h"
#include "features/home/home_module.h"
#include "features/home/home_screen_model.h"
#include "features/home/stages/ambient_glow_item.h"
#include "features/home/testing/fake_home.h"
#include "ui/palette/artwork_palette_service.h"
#include "ui/bench/frame_timing.h"
#include "ui/theme/theme_controller.h"
#include "ui/ui_runtime.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <vector>

using namespace tavro::app;
using bench::ms;
using bench::percentile;
using bench::spin;
using bench::Steady;

namespace {

// Reads artwork for the palette service. The url, size and token are taken by value because the
// coroutine can suspend in the load and must own what it uses afterwards; `images` is only a
// reference, so the loader has to outlive the task.
QCoro::Task<QImage> paletteArtwork(ImageLoader &images, QString url, QSize size, CancelToken cancel) {
    auto loading = images.load(QUrl(url), size, cancel);
    QImage image = co_await std::move(loading);
    // An image of another size is squeezed to the requested one without keeping its proportions: a
    // 300x450 poster asked for at 64x64 comes back as 64x64, neither cropped nor padded.
    if (image.size() != size) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    co_return image;
}

// Basketball gives three events, e0 to e2, with one source each; another category gives an empty
// list. Nothing here suspends and a QCoro task starts running at once, so the answer is ready when
// the call returns.
QCoro::Task<QList<SportsEvent>> liveEvents(QString category) {
    QList<SportsEvent> events;
    if (category == QLatin1String("basketball")) {
        for (int i = 0; i < 3; ++i) {
            SportsEvent event;
            event.id = QStringLiteral("e%1").arg(i);
            event.name = QStringLiteral("Harbour Hawks vs Northern Lights %1").arg(i);
            event.category = category;
            event.league = QStringLiteral("NBA");
            event.sources.push_back({QStringLiteral("hd"), QStringLiteral("https://live.test/%1").arg(i), true, {}});
            events.push_back(event);
        }
    }
    co_return events;
}

// The home with a stage, its stores in a private folder, the fixture feed answered at once.
struct StageBench {
    // The order of the steps matters: the feed answers, settings, stores and library entries are
    // in place before the model is built over them, and the model is in the QML context before the
    // scene that reads it is created.
    explicit StageBench(ui::AppThemePreset preset) {
        app.motion->setReduceMotion(false);
        sources.answers = testing::fixtureHomeFeed(images, 20);
        // The preset goes to two places, the app settings here and the UI theme further down. This
        // cast goes through the number, so both preset types must keep the same values, or
        // settings and theme would disagree.
        settings.set(AppSettings{}.withUiTheme(AppThemePreset(int(preset))));
        storage = std::make_unique<HiveStorageService>(app.container.log(), app.container.clock(), app.container.workers(),
                                                       std::make_shared<testing::FakeSecureStore>(),
                                                       HiveStorageService::Options{dir.path(), {}});
        // The storage is initialised before the notifiers are built over it and before anything is
        // recorded.
        testing::run(storage->init());
        favorites = std::make_unique<FavoritesNotifier>(*storage);
        history = std::make_unique<HistoryNotifier>(*storage);
        recent = std::make_unique<RecentIptvChannelsNotifier>(*storage);
        // The loop reads indices 0 to 2, so the fixture feed must hold at least three popular
        // movies.
        const auto &movies = sources.answers.at(HomeFeedSection::popularMovies).items;
        for (int i = 0; i < 3; ++i) testing::run(history->record(movies[i]));
        IptvChannel channel;
        channel.id = QStringLiteral("c1");
        channel.name = QStringLiteral("Harbour News");
        channel.streamUrl = QStringLiteral("https://iptv.test/c1.m3u8");
        channel.channelNumber = QStringLiteral("101");
        testing::run(recent->record(channel));

        runtime = &ui::registerUiModule(engine, app.container);
        // Set before the window is shown and the scene is created, so the change of theme doesn't
        // fall into the measured frames.
        runtime->theme().setTheme(preset, ui::Brightness::dark);
        loader = std::make_unique<ImageLoader>(ImageLoaderOptions{.cacheDirectory = imageCache.path()});
        // The callback captures this bench and reads `loader` when it is called, so the loader
        // must live as long as the palette service can ask for artwork.
        palette = std::make_unique<ArtworkPaletteService>(app.container, [this](QString url, QSize size, CancelToken cancel) {
            return paletteArtwork(*loader, std::move(url), size, std::move(cancel));
        });
        registerMediaModule(engine, *loader);
        registerHomeModule();
        model = std::make_unique<TvHomeScreenModel>(
            app.container, HomeScreenDeps{.sources = sources, .cache = cache, .settings = settings, .l10n = runtime->l10n(),
                                          .favorites = *favorites, .history = *history, .recentChannels = *recent,
                                          .storage = *storage, .anilist = anilist, .sportsEvents = liveEvents,
                                          .sportsSources = {}, .navigation = navigation, .palette = palette.get()});
        // The scene's `model: homeModel` binding looks the name up in this context, so it has to
        // be there before creation. The context does not take ownership; the bench keeps the
        // model.
        engine.rootContext()->setContextProperty(QStringLiteral("homeModel"), model.get());
        window.resize(1280, 720);
        window.show();
        QQmlComponent component(&engine);
        component.setData(R"(
import QtQuick
import Tavro.Ui
import Tavro.Home
FocusScope {
    id: shell
    width: 1280; height: 720
    focus: true
    Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(shell, event.key, event.isAutoRepeat, null) }
    TvHomeScreen { anchors.fill: parent; focus: true; model: homeModel }
})",
                          QUrl(QStringLiteral("qrc:/bench.qml")));
        root = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
        if (!root) qFatal("bench scene: %s", qPrintable(component.errorString()));
        // Parented between beginCreate and completeCreate, so the item is already in the window
        // when its bindings and completion handlers run.
        root->setParentItem(window.contentItem());
        component.completeCreate();
        // The window hands key presses to its active focus item, so the home needs the focus
        // before the timed presses begin.
        root->forceActiveFocus();
        spin(1500);  // the feed, the live events and the first artwork arrive
    }
    // Tears down from user to used: the scene reads the model, and the model was given a raw
    // pointer to the palette service. The wait in between lets work under way finish while the
    // palette service, the loader and the stores still exist.
    ~StageBench() {
        delete root;
        model.reset();
        spin(100);
        palette.reset();
    }
    // Members are destroyed from the bottom up, so their order is part of the teardown: the window
    // goes before the engine, the palette service before the loader it calls, the notifiers before
    // the storage they were built on, and the app last.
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
    QQmlEngine engine;
    // Points to the runtime that registerUiModule returned for this engine; the bench doesn't
    // delete it.
    ui::UiRuntime *runtime = nullptr;
    std::unique_ptr<ImageLoader> loader;
    std::unique_ptr<ArtworkPaletteService> palette;
    std::unique_ptr<TvHomeScreenModel> model;
    QQuickWindow window;
    QQuickItem *root = nullptr;
};

// Focus moves that walk each stage: down into its rows, along a row and back, up again.
const int kWalk[] = {Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Down, Qt::Key_Right,
                     Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Up, Qt::Key_Left, Qt::Key_Left, Qt::Key_Up};

// Builds a new bench for the preset before the timed loop, so the setup and its 1500 ms wait stay
// out of the loop.
void measureWalk(benchmark::State &state, ui::AppThemePreset preset, bool hideGlow = false) {
    StageBench bench(preset);
    // The glow is found by its object name, so that name must match the one in the stage's QML.
    // Without a match the walk runs with nothing hidden.
    if (hideGlow)
        if (QObject *glow = bench.root->findChild<QObject *>(QStringLiteral("ambient-glow"))) glow->setProperty("visible", false);
    bench::FrameTimer timer(bench.window);
    std::size_t step = 0;
    // The walk has 13 keys and starts over after the last: step 12 presses Up, and step 13 gives
    // 13 % 13 = 0, the first Down again.
    for (auto _ : state) timer.press(kWalk[step++ % std::size(kWalk)]);
    timer.report(state);
}

void BM_CinemaFocusMoves(benchmark::State &state) { measureWalk(state, ui::AppThemePreset::cinemaProgram); }
void BM_DeckFocusMoves(benchmark::State &state) { measureWalk(state, ui::AppThemePreset::broadcastDeck); }
void BM_AmbientFocusMoves(benchmark::State &state) { measureWalk(state, ui::AppThemePreset::ambientStage); }
// Same preset and walk as the run above, so the difference between the two is the glow's share of
// a focus frame.
void BM_AmbientFocusMovesWithoutGlow(benchmark::State &state) { measureWalk(state, ui::AppThemePreset::ambientStage, true); }
void BM_KineticFocusMoves(benchmark::State &state) { measureWalk(state, ui::AppThemePreset::kineticHub); }
// 104 presses are eight full walks of 13 keys, so each key of the walk counts equally often. Keep
// a multiple of 13 when changing the walk or the count.
BENCHMARK(BM_CinemaFocusMoves)->Unit(benchmark::kMillisecond)->Iterations(104);
BENCHMARK(BM_DeckFocusMoves)->Unit(benchmark::kMillisecond)->Iterations(104);
BENCHMARK(BM_AmbientFocusMoves)->Unit(benchmark::kMillisecond)->Iterations(104);
BENCHMARK(BM_AmbientFocusMovesWithoutGlow)->Unit(benchmark::kMillisecond)->Iterations(104);
BENCHMARK(BM_KineticFocusMoves)->Unit(benchmark::kMillisecond)->Iterations(104);

// The glow's own paint with a new accent every frame (as while it animates): blending the background
// towards the accent through the per-pixel strengths worked out once, against a plain fill of the same
// full-size image, and against painting the radial gradient itself at full size; the strengths' one-off
// cost is reported too.
void BM_AmbientGlowPaint(benchmark::State &state) {
    const QColor background(9, 10, 14);
    const QSize full(1280, 720);
    auto start = Steady::now();
    // The strengths are worked out from the size alone, with no colour passed in, which is why one
    // result can serve each new accent in the loop.
    const QImage weights = ambientGlowWeights(full, true);
    const double weightsMs = ms(Steady::now() - start);
    auto paintGradient = [&](int hue) {
        QImage image(full, QImage::Format_RGB32);
        image.fill(background);
        QPainter painter(&image);
        // QColor takes hues from 0 to 359, hence the remainder. The loop raises `hue` twice a
        // pass, so pass 199 paints the glow with 398 % 360 = 38 and the gradient with 39.
        const AmbientGlowGeometry g = ambientGlowGeometry(full.width(), full.height(), QColor::fromHsv(hue % 360, 200, 240), background, true);
        QRadialGradient gradient(g.centre, g.radius);
        for (const auto &[at, colour] : g.stops) gradient.setColorAt(at, colour);
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(full)), gradient);
        return image;
    };
    std::vector<double> glow, plain, gradient;
    // `image` is allocated once here, so the plain fill's time holds no allocation, whereas
    // paintGradient creates a new image on each call and its time includes that.
    QImage frame, image(full, QImage::Format_RGB32);
    int hue = 0;
    for (auto _ : state) {
        start = Steady::now();
        composeAmbientGlow(weights, QColor::fromHsv(hue++ % 360, 200, 240), background, frame);
        // Keeps the compiler from dropping a paint whose result is not read; the other two timings
        // are guarded in the same way.
        benchmark::DoNotOptimize(frame);
        glow.push_back(ms(Steady::now() - start));
        start = Steady::now();
        image.fill(background);
        benchmark::DoNotOptimize(image);
        plain.push_back(ms(Steady::now() - start));
        start = Steady::now();
        benchmark::DoNotOptimize(paintGradient(hue++));
        gradient.push_back(ms(Steady::now() - start));
    }
    state.counters["glow_paint_p50_ms"] = percentile(glow, 0.5);
    state.counters["glow_paint_p95_ms"] = percentile(glow, 0.95);
    state.counters["plain_fill_p50_ms"] = percentile(plain, 0.5);
    state.counters["gradient_paint_p50_ms"] = percentile(gradient, 0.5);
    state.counters["weights_once_ms"] = weightsMs;
    // The floor of 1e-6 ms avoids a division by zero if the fill is too quick to measure. With
    // medians of 0.6 and 0.2 ms the ratio is 3.
    state.counters["glow_over_plain"] = percentile(glow, 0.5) / std::max(1e-6, percentile(plain, 0.5));
}
BENCHMARK(BM_AmbientGlowPaint)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv) {
    // Qt picks its platform plugin while the application object is constructed, so this default
    // must be set earlier. A value already in the environment is kept, which lets a run under xcb
    // choose its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    // Comes after the application has taken Qt's own options out of the arguments; the benchmark
    // library then takes its flags from what is left.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
