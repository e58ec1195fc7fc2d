// Round trips of cheap exports (the source listing of the built-in catalogue, a tiny M3U) through the binding —
// worker hop, reopening the library, decoding the reply into records — against calling the export
// directly on the calling thread and parsing its reply.

#include "core/async.h"
#include "tavro_engine/engine_startup.h"
#include "tavro_engine/tests/finish_task.h"

#include <benchmark/benchmark.h>
#include <tavro_ffi.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

using namespace tavro::app;

std::shared_ptr<TavroEngineClient> g_client;

void DirectListSources(benchmark::State &state) {
    for (auto _ : state) {
        char *reply = tavro_engine_list_sources("{}");
        auto json = EngineJson::parse(reply);
        tavro_engine_free_string(reply);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(DirectListSources)->UseRealTime();

void BindingListSources(benchmark::State &state) {
    for (auto _ : state) {
        auto sources = testing::finish(g_client->listSources());
        benchmark::DoNotOptimize(sources);
    }
}
BENCHMARK(BindingListSources)->UseRealTime();

// A cheaper export, so the hop itself shows: a two-channel M3U playlist.
const char kPlaylist[] = "#EXTM3U\n#EXTINF:-1 group-title=\"News\",One\nhttps://a.example/1.m3u8\n"
                         "#EXTINF:-1,Two\nhttps://a.example/2.m3u8\n";

void DirectParseM3u(benchmark::State &state) {
    for (auto _ : state) {
        char *reply = tavro_engine_parse_iptv_m3u(kPlaylist);
        auto json = EngineJson::parse(reply);
        tavro_engine_free_string(reply);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(DirectParseM3u)->UseRealTime();

void BindingParseM3u(benchmark::State &state) {
    const QString playlist = QString::fromUtf8(kPlaylist);
    for (auto _ : state) {
        auto channels = testing::finish(g_client->parseIptvM3u(playlist));
        benchmark::DoNotOptimize(channels);
    }
}
BENCHMARK(BindingParseM3u)->UseRealTime();

// The hop alone: an empty function on a worker, awaited from the calling thread's event loop.
struct Nothing {
    int operator()() const { return 1; }
};
void WorkerHopOnly(benchmark::State &state) {
    QThreadPool pool;
    for (auto _ : state) benchmark::DoNotOptimize(testing::finish(runOnWorker(pool, Nothing{})));
}
BENCHMARK(WorkerHopOnly)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir support;
    EngineStartupSettings settings;
    settings.supportDir = support.path();
    g_client = initTavroEngine(Logger(), settings);
    if (!g_client) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_client.reset();
    return 0;
}
