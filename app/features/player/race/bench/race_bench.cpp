// The race's own cost: a race over 40 sources of 6 variants each (and of 12, and 80 sources of 6) against a
// scripted engine, everything answering in fake time, so only the race's work is measured: discovery's
// workers, statuses and progress snapshots, de-duplication and the engine request, the winner's mapping,
// session closing and the telemetry line.
// Counters: microseconds per race and per variant (goal: at most 50 µs a variant), the ratio to a
// reference measured in the same run (ordering the same variants for probing, the least a race does with
// them), and the ratios at twice the variants and twice the sources (near linear: at most about 2.5).

#include "core/testing/fake_app.h"
#include "features/player/playback/stream_checks.h"
#include "features/player/race/stream_selector.h"
#include "features/player/race/testing/scripted_race_engine.h"

#include <benchmark/benchmark.h>

#include <ctime>

using namespace tavro::app;

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

QCoro::Task<QList<StreamVariant>> answerLater(Timers *timers, int delayMs, QList<StreamVariant> variants) {
    co_await sleepFor(*timers, delayMs);
    co_return variants;
}

QCoro::Task<> runRace(std::shared_ptr<StreamSelector> selector, bool *done) {
    auto racing = selector->select(CancelToken(), [](const StreamSelectionProgress &p) { benchmark::DoNotOptimize(&p); });
    const auto outcome = co_await std::move(racing);
    benchmark::DoNotOptimize(outcome);
    *done = true;
}

struct Fixture {
    testing::FakeApp app;
    std::shared_ptr<testing::ScriptedRaceEngine> engine = std::make_shared<testing::ScriptedRaceEngine>(*app.time);
    QList<PlaybackSource> sources;
    QList<StreamVariant> all;

    Fixture(int sourceCount, int variantsPerSource) {
        engine->selectDelayMs = 500;
        engine->onSelect = [](const SelectFastestRequest &r) {
            const StreamVariantDto &pick = r.sources[r.sources.size() / 2];
            SelectionOutcome o;
            o.sourceId = pick.sourceId;
            o.url = QStringLiteral("http://127.0.0.1:7000/s/win/master.m3u8");
            o.upstreamUrl = pick.url;
            o.sessionId = QStringLiteral("winner");
            o.bytesPerSec = 3e6;
            return o;
        };
        Timers *timers = app.time.get();
        static const qint64 heights[] = {2160, 1080, 720, 480, 360, 240};
        for (int s = 0; s < sourceCount; ++s) {
            QList<StreamVariant> variants;
            for (int v = 0; v < variantsPerSource; ++v) {
                StreamVariant variant;
                variant.url = QStringLiteral("https://cdn%1.example/title/%2/index.m3u8?token=abcdef").arg(s).arg(v);
                variant.height = heights[v % 6];
                variant.declaredBandwidthBps = 800000 + v * 100000;
                variant.headers = {{QStringLiteral("Referer"), QStringLiteral("https://site%1.example/").arg(s)}};
                if (v % 3 == 0) variant.sessionId = QStringLiteral("s%1-%2").arg(s).arg(v);
                variants.append(variant);
                all.append(variant);
            }
            PlaybackSource source;
            source.id = QStringLiteral("source%1").arg(s);
            source.label = QStringLiteral("Source %1").arg(s);
            const int delay = 20 + (s * 37) % 400;
            source.variants = [timers, delay, variants](int) { return answerLater(timers, delay, variants); };
            sources.append(source);
        }
    }

    // One race from start to end, driven in 10 ms steps of fake time; its thread CPU time.
    double race() {
        StreamSelectorOptions options;
        options.engine = engine;
        options.sources = sources;
        options.streamSelectionSpeed = StreamSelectionSpeed::balanced;
        options.processorCount = 8;
        options.deviceTier = ui::DeviceTier::desktop;
        auto selector = std::make_shared<StreamSelector>(app.container, options);
        bool done = false;
        const double t0 = threadCpuSeconds();
        auto running = runRace(selector, &done);
        while (!done) app.time->advance(10);
        const double spent = threadCpuSeconds() - t0;
        app.log->clear();
        return spent;
    }
};

void RaceOf40SourcesBy6Variants(benchmark::State &state) {
    Fixture base(40, 6), moreVariants(40, 12), moreSources(80, 6);
    double ours = 0, ours2v = 0, ours2s = 0, reference = 0;
    constexpr int kRounds = 20;
    for (auto _ : state) {
        for (int i = 0; i < kRounds; ++i) {
            ours += base.race();
            ours2v += moreVariants.race();
            ours2s += moreSources.race();
        }
        const double t0 = threadCpuSeconds();
        for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(prioritizeVariantsForProbing(base.all, 1080));
        reference += threadCpuSeconds() - t0;
    }
    const double races = double(state.iterations()) * kRounds;
    state.counters["us_race_240"] = ours / races * 1e6;
    state.counters["us_per_variant"] = ours / races * 1e6 / 240;
    state.counters["us_order_240"] = reference / races * 1e6;
    state.counters["ratio_vs_order"] = ours / reference;
    state.counters["ratio_2x_variants"] = ours2v / ours;
    state.counters["ratio_2x_sources"] = ours2s / ours;
}
BENCHMARK(RaceOf40SourcesBy6Variants)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
