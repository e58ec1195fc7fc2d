// Filtering a 50,000-channel playlist as the user types a query, one keystroke at a time: the state
// change of a keystroke and the filtered list the grid shows (IptvState::filteredChannels), and the same
// at 100,000 channels (near linear: at most about 2.5). Reference measured in the same run: one plain
// case-insensitive scan of the channel names for the same query, the least a search can do.
// Counters: milliseconds per keystroke (goal: at most 10 ms at 50,000 channels), the ratio to the
// reference, and the ratio at twice the channels.

#include "features/live/live_states.h"

#include <benchmark/benchmark.h>

#include <ctime>

using namespace tavro::app;

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

QList<IptvChannel> playlist(int count) {
    static const char *const kGroups[] = {"News", "Sports", "Movies", "Kids", "Music", "Documentary", "Entertainment"};
    static const char *const kWords[] = {"World", "Metro", "Prime", "Cinema", "Star", "Ocean", "Arena", "Family"};
    QList<IptvChannel> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        IptvChannel c;
        c.id = QStringLiteral("ch%1").arg(i);
        c.name = QStringLiteral("%1 %2 %3").arg(QLatin1String(kWords[i % 8]), QLatin1String(kWords[(i / 8) % 8])).arg(i);
        c.group = QLatin1String(kGroups[i % 7]);
        if (i % 3) c.channelNumber = QString::number(100 + i);
        c.streamUrl = QStringLiteral("https://live.example/%1/index.m3u8").arg(i);
        out.append(std::move(c));
    }
    return out;
}

const QStringList kKeystrokes = {"s", "st", "sta", "star", "star ", "star o", "star oc", "star oce"};

// Types the query one keystroke at a time; the thread CPU seconds per keystroke.
double typeQuery(const IptvState &loaded) {
    IptvState state = loaded;
    const double t0 = threadCpuSeconds();
    for (const QString &typed : kKeystrokes) {
        state = state.copyWith({.searchQuery = typed});
        benchmark::DoNotOptimize(state.filteredChannels());
    }
    return (threadCpuSeconds() - t0) / double(kKeystrokes.size());
}

double plainScan(const QList<IptvChannel> &channels) {
    const double t0 = threadCpuSeconds();
    for (const QString &typed : kKeystrokes) {
        int hits = 0;
        for (const IptvChannel &c : channels) hits += c.name.contains(typed, Qt::CaseInsensitive) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    return (threadCpuSeconds() - t0) / double(kKeystrokes.size());
}

void FilterChannelsWhileTyping(benchmark::State &state) {
    const QList<IptvChannel> small = playlist(50000), large = playlist(100000);
    const IptvState loaded = IptvState{}.copyWith({.channels = small, .groups = iptvGroupsOf(small)});
    const IptvState loadedLarge = IptvState{}.copyWith({.channels = large, .groups = iptvGroupsOf(large)});
    double ours = 0, ours2x = 0, reference = 0;
    for (auto _ : state) {
        ours += typeQuery(loaded);
        ours2x += typeQuery(loadedLarge);
        reference += plainScan(small);
    }
    const double n = double(state.iterations());
    state.counters["ms_per_keystroke_50k"] = ours / n * 1e3;
    state.counters["ms_plain_scan_50k"] = reference / n * 1e3;
    state.counters["ratio_vs_plain_scan"] = ours / reference;
    state.counters["ratio_2x_channels"] = ours2x / ours;
}
BENCHMARK(FilterChannelsWhileTyping)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
