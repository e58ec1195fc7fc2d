// Two costs of the shared UI, each next to a reference measured in the same run:
//  - one splash frame painted at 1280 × 720 on the raster engine (what the software renderer does for a
//    painted item), per-frame p50/p95 over the whole run, against a plain fill of the same image;
//  - a focus move on a grid of 200 cards: the key event through the focusable, the shell's fallback and the
//    navigator, plus the frame that shows the new focus, against drawing a frame with nothing changed.
// Run offscreen with the software scene graph: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software.

#include "ui/bench/frame_timing.h"
#include "ui/splash/splash_painter.h"
#include "ui/theme/app_skin.h"
#include "ui/ui_runtime.h"

#include "core/testing/fake_app.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <string>
#include <vector>

using namespace tavro::app;
using bench::ms;
using bench::Steady;

namespace {

void reportPercentiles(benchmark::State &state, const std::vector<double> &samples, const char *prefix) {
    state.counters[std::string(prefix) + "p50_ms"] = bench::percentile(samples, 0.5);
    state.counters[std::string(prefix) + "p95_ms"] = bench::percentile(samples, 0.95);
}

void BM_SplashFramePaint(benchmark::State &state) {
    const ui::AppSkin &skin = ui::AppSkin::of(ui::AppThemePreset::classic, ui::Brightness::dark);
    QImage image(1280, 720, QImage::Format_ARGB32_Premultiplied);
    constexpr int kFrames = 144;  // one run at 60 fps
    std::vector<double> paint, fill;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            auto start = Steady::now();
            {
                QPainter p(&image);
                ui::splash::paintSplash(p, image.size(), double(i) / (kFrames - 1), skin,
                                        QStringLiteral("Cinematic Streaming"));
            }
            paint.push_back(ms(Steady::now() - start));
            start = Steady::now();
            {
                QPainter p(&image);
                p.fillRect(image.rect(), Qt::black);
            }
            fill.push_back(ms(Steady::now() - start));
        }
        benchmark::DoNotOptimize(image.constBits());
    }
    reportPercentiles(state, paint, "splash_");
    reportPercentiles(state, fill, "fill_");
    std::sort(paint.begin(), paint.end());
    std::sort(fill.begin(), fill.end());
    state.counters["splash_p50_over_fill_p50"] = paint[paint.size() / 2] / std::max(1e-6, fill[fill.size() / 2]);
}
BENCHMARK(BM_SplashFramePaint)->Unit(benchmark::kMillisecond)->Iterations(3);

const char *kGrid = R"(
import QtQuick
import Tavro.Ui
Item {
    id: shell
    width: 1280; height: 720
    Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(shell, event.key, event.isAutoRepeat, null) }
    Rectangle { anchors.fill: parent; color: Theme.background }
    Item {
        property bool tvFocusGroup: true
        anchors.fill: parent
        Repeater {
            model: 200
            TvFocusable {
                x: 20 + (index % 20) * 62; y: 20 + Math.floor(index / 20) * 68
                width: 56; height: 60
                autofocus: index === 0
                Rectangle { anchors.fill: parent; color: Theme.surface }
            }
        }
    }
})";

void BM_FocusMoveOnGrid(benchmark::State &state) {
    testing::FakeApp app;
    app.motion->setReduceMotion(true);  // the new focus shows in full in the next frame
    QQmlEngine engine;
    ui::registerUiModule(engine, app.container);
    QQuickWindow window;
    window.resize(1280, 720);
    QQmlComponent component(&engine);
    component.setData(kGrid, QUrl(QStringLiteral("qrc:/bench.qml")));
    auto *root = qobject_cast<QQuickItem *>(component.beginCreate(engine.rootContext()));
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    root->setParentItem(window.contentItem());
    component.completeCreate();
    window.show();
    QCoreApplication::processEvents();

    bench::FrameTimer timer(window);
    int step = 0;
    for (auto _ : state) {
        // Right along a row, down at its end: every move changes the focused card.
        const int key = (step++ % 20 == 19) ? ((step / 20) % 2 ? Qt::Key_Up : Qt::Key_Down) : Qt::Key_Right;
        timer.press(key, false, true);
    }
    timer.report(state);
    delete root;
}
BENCHMARK(BM_FocusMoveOnGrid)->Unit(benchmark::kMillisecond)->Iterations(200);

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
