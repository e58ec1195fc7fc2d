// Building a title's sources and reading a master playlist, each against a reference measured in the same
// run and against itself at twice the input (hostile input must stay near linear: doubling may cost at
// most about 2.5 times):
//  - sources: building and ordering the sources of a series from an engine list of 40 catalogue sources
//    (and 80), against copying that list and sorting it by priority (the least an ordering can do);
//  - master playlist: parseMasterVariants on 2,000 variants (and 4,000), against splitting the same text
//    into lines (every line has to be looked at once).
// Counters: microseconds per run, and the ratios ours/reference and 2n/n.

#include "features/player/playback/launch_plans.h"
#include "features/player/playback/source_builders.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

using namespace tavro::app;

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <typename F>
double cpuSecondsOf(F &&work, int rounds) {
    const double t0 = threadCpuSeconds();
    for (int i = 0; i < rounds; ++i) work();
    return (threadCpuSeconds() - t0) / rounds;
}

QList<SourceDto> engineList(int count) {
    QList<SourceDto> sources;
    for (int i = 0; i < count; ++i) {
        SourceDto s;
        // Half of them in the identity table, the rest under the engine's names; priorities out of order.
        const auto table = sourceIdentityTable();
        s.id = i % 2 ? table[std::size_t(i / 2) % table.size()].id + QString::number(i) : table[std::size_t(i) % table.size()].id;
        s.kind = i % 7 == 6 ? QStringLiteral("html") : QStringLiteral("video");
        s.displayName = QStringLiteral("Source %1").arg(i);
        s.mediaTypes = {QStringLiteral("movie"), QStringLiteral("tv")};
        s.priority = (i * 37) % 11;
        s.enabled = i % 9 != 8;
        sources.append(s);
    }
    return sources;
}

double buildSeconds(const QList<SourceDto> &list, const QList<TvEpisode> &episodes, int rounds) {
    auto context = std::make_shared<PlaybackContext>();
    context->engineSources = [list] { return list; };
    AsianDramaShow show;
    show.url = QStringLiteral("https://drama.example/show");
    show.title = QStringLiteral("Show");
    const QList<AsianDramaShow> matches{show};
    return cpuSecondsOf(
        [&] { benchmark::DoNotOptimize(orderPlaybackSources(buildEpisodeSources(context, matches, episodes, 1396), 3)); },
        rounds);
}

double sortSeconds(const QList<SourceDto> &list, int rounds) {
    return cpuSecondsOf(
        [&] {
            QList<SourceDto> copy = list;
            std::stable_sort(copy.begin(), copy.end(), [](const SourceDto &a, const SourceDto &b) { return a.priority < b.priority; });
            benchmark::DoNotOptimize(copy);
        },
        rounds);
}

void SourcesOfATitle(benchmark::State &state) {
    QList<TvEpisode> episodes;
    for (int i = 1; i <= 10; ++i) {
        TvEpisode e;
        e.episodeNumber = i;
        episodes.append(e);
    }
    const QList<SourceDto> forty = engineList(40), eighty = engineList(80);
    double ours40 = 0, ours80 = 0, reference = 0;
    for (auto _ : state) {
        ours40 += buildSeconds(forty, episodes, 200);
        ours80 += buildSeconds(eighty, episodes, 200);
        reference += sortSeconds(forty, 200);
    }
    const double n = double(state.iterations());
    state.counters["us_ours_40"] = ours40 / n * 1e6;
    state.counters["us_ours_80"] = ours80 / n * 1e6;
    state.counters["us_sort_40"] = reference / n * 1e6;
    state.counters["ratio_vs_sort"] = ours40 / reference;
    state.counters["ratio_2n_n"] = ours80 / ours40;
}
BENCHMARK(SourcesOfATitle)->Iterations(5)->Unit(benchmark::kMillisecond);

QString masterPlaylist(int variants) {
    QString body = QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n");
    for (int i = 0; i < variants; ++i) {
        body += QStringLiteral("#EXT-X-STREAM-INF:PROGRAM-ID=1,AVERAGE-BANDWIDTH=%1,BANDWIDTH=%2,RESOLUTION=%3x%4,"
                               "CODECS=\"avc1.640028,mp4a.40.2\"\n")
                    .arg(400000 + i)
                    .arg(500000 + i)
                    .arg(640 + i % 5 * 320)
                    .arg(360 + i % 5 * 180);
        body += i % 3 ? QStringLiteral("v%1/index.m3u8\n").arg(i) : QStringLiteral("https://cdn%1.example/v/index.m3u8\n").arg(i % 4);
    }
    return body;
}

void MasterPlaylistOf2000Variants(benchmark::State &state) {
    const QString small = masterPlaylist(2000), large = masterPlaylist(4000);
    const TextMap headers{{QStringLiteral("Referer"), QStringLiteral("https://site.example/")}};
    const QString url = QStringLiteral("https://cdn.example/path/master.m3u8?token=abc");
    double ours2000 = 0, ours4000 = 0, reference = 0, reference4000 = 0;
    for (auto _ : state) {
        ours2000 += cpuSecondsOf([&] { benchmark::DoNotOptimize(parseMasterVariants(url, small, headers)); }, 5);
        ours4000 += cpuSecondsOf([&] { benchmark::DoNotOptimize(parseMasterVariants(url, large, headers)); }, 5);
        reference += cpuSecondsOf([&] { benchmark::DoNotOptimize(small.split(QLatin1Char('\n'))); }, 5);
        reference4000 += cpuSecondsOf([&] { benchmark::DoNotOptimize(large.split(QLatin1Char('\n'))); }, 5);
    }
    const double n = double(state.iterations());
    state.counters["us_ours_2000"] = ours2000 / n * 1e6;
    state.counters["us_ours_4000"] = ours4000 / n * 1e6;
    state.counters["us_split_2000"] = reference / n * 1e6;
    state.counters["ratio_vs_split"] = ours2000 / reference;
    state.counters["ratio_2n_n"] = ours4000 / ours2000;
    // The same doubling for the reference: what the machine's memory adds to any linear pass.
    state.counters["split_2n_n"] = reference4000 / reference;
}
BENCHMARK(MasterPlaylistOf2000Variants)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
