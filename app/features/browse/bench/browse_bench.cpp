// The catalogue's costs, each next to a reference measured in the same run:
//  - merging a 1,000-title page into a 10,000-title list, and twice both (the merge is linear: the
//    doubled case costs at most about twice as much);
//  - a key press to its drawn frame while Down is held through a 500-title grid that grows page by page,
//    against drawing a frame with nothing changed.
// Run offscreen with the software scene graph: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software.

#include "features/browse/filtered_browse_notifier.h"
#include "features/browse/tests/browse_scene.h"
#include "features/browse/tests/browse_test_support.h"
#include "ui/bench/frame_timing.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <vector>

using namespace tavro::app;
using bench::ms;
using bench::percentile;
using bench::Steady;

namespace {

// Median time of merging `incoming` new titles (half of them already shown) into `existing` titles.
double mergeMs(int existing, int incoming) {
    const QList<MediaItem> shown = testing::titlesFrom(1, existing);
    const QList<MediaItem> page = testing::titlesFrom(existing - incoming / 2 + 1, incoming);
    std::vector<double> runs;
    for (int i = 0; i < 15; ++i) {
        const auto start = Steady::now();
        QList<MediaItem> merged = FilteredBrowseNotifier::mergePage(shown, page);
        benchmark::DoNotOptimize(merged);
        runs.push_back(ms(Steady::now() - start));
    }
    return percentile(runs, 0.5);
}

void BM_MergePage(benchmark::State &state) {
    double single = 0, doubled = 0;
    for (auto _ : state) {
        single = mergeMs(10000, 1000);
        doubled = mergeMs(20000, 2000);
    }
    state.counters["merge_1k_into_10k_ms"] = single;
    state.counters["merge_2k_into_20k_ms"] = doubled;
    state.counters["doubled_over_single"] = doubled / std::max(1e-6, single);
}
BENCHMARK(BM_MergePage)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HoldDownThroughAGrid(benchmark::State &state) {
    testing::BrowseSceneOptions options;
    options.catalog.pages = 25;  // 25 pages of 20 titles: 500
    testing::BrowseScene s(QStringLiteral(R"(TvFilteredBrowseScreen {
        anchors.fill: parent; focus: true; runtime: browseRuntime
        mediaType: "movie"; title: "Movies"; autofocus: true; backAction: () => shell.back()
    })"),
                           options);
    testing::BrowseScene::waitFor([&] { return s.visible(QStringLiteral("grid-card-0")); });
    s.focus(QStringLiteral("grid-card-0"));

    // The next page arrives between presses (on the scene's fake frame clock), as while a user holds the key.
    bench::FrameTimer timer(s.scene->window(), bench::onFakeFrames(*s.app().frames, [&s] { s.settle(2); }));
    for (auto _ : state) timer.press(Qt::Key_Down);
    QQuickItem *grid = s.item(QStringLiteral("title-grid"));
    state.counters["titles_loaded"] = grid ? grid->property("count").toDouble() : 0;
    timer.report(state);
}
// 500 titles at five columns: 100 rows.
BENCHMARK(BM_HoldDownThroughAGrid)->Unit(benchmark::kMillisecond)->Iterations(100);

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
