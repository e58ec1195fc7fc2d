// Costs of reading what AniList sends, on inputs built to be expensive, at doubling sizes: each reports
// Google Benchmark's complexity fit, which must stay linear (a doubled input about twice the time).
//  - cleanHtml on descriptions of "<" without a closing ">", of many small tags, and of plain text;
//  - the list collection of N entries (entryFromGraphQL over every entry);
//  - the details of an anime with N streaming episodes whose titles all carry numbers, synthesised.

#include "core/anilist/anilist_service.h"

#include <benchmark/benchmark.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace tavro::app;

namespace {

QString hostileDescription(qsizetype size, int kind) {
    switch (kind) {
    case 0: return QString(size, QLatin1Char('<'));                                   // tags that never close
    case 1: return QStringLiteral("<b>x</b> ").repeated(size / 9);                   // many small tags
    default: return QStringLiteral("word  \n ").repeated(size / 8);                  // white space runs
    }
}

void BM_CleanHtml(benchmark::State &state) {
    const QString text = hostileDescription(state.range(0), int(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(AniListService::cleanHtml(text));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}

QJsonObject media(int id) {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("title"), QJsonObject{{QStringLiteral("romaji"), QStringLiteral("Title %1").arg(id)}}},
                       {QStringLiteral("coverImage"), QJsonObject{{QStringLiteral("large"), QStringLiteral("https://img/%1.jpg").arg(id)}}},
                       {QStringLiteral("description"), QStringLiteral("<p>About %1</p>").arg(id)},
                       {QStringLiteral("genres"), QJsonArray{QStringLiteral("Action"), QStringLiteral("Drama")}},
                       {QStringLiteral("episodes"), 12}};
}

void BM_ListEntries(benchmark::State &state) {
    QJsonArray entries;
    for (int i = 0; i < state.range(0); ++i) {
        entries.append(QJsonObject{{QStringLiteral("id"), i}, {QStringLiteral("mediaId"), i},
                                   {QStringLiteral("status"), QStringLiteral("CURRENT")}, {QStringLiteral("progress"), 3},
                                   {QStringLiteral("score"), 7.5}, {QStringLiteral("media"), media(i)}});
    }
    for (auto _ : state) {
        int kept = 0;
        for (const QJsonValue &entry : entries) kept += AniListService::entryFromGraphQL(entry.toObject()).has_value();
        benchmark::DoNotOptimize(kept);
    }
    state.SetComplexityN(state.range(0));
}

void BM_SynthesisedEpisodes(benchmark::State &state) {
    QJsonArray streaming;
    for (int i = 0; i < state.range(0); ++i) {
        // Numbered in reverse, so every episode is found by its number, not its place.
        streaming.append(QJsonObject{{QStringLiteral("title"), QStringLiteral("Episode %1 - Part").arg(state.range(0) - i)},
                                     {QStringLiteral("thumbnail"), QStringLiteral("https://img/t%1.jpg").arg(i)}});
    }
    QJsonObject anime = media(1);
    anime.insert(QStringLiteral("episodes"), QJsonValue());
    anime.insert(QStringLiteral("streamingEpisodes"), streaming);
    for (auto _ : state) benchmark::DoNotOptimize(AniListService::detailsFromMedia(anime).episodeList.size());
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(BM_CleanHtml)->ArgsProduct({{1 << 16, 1 << 17, 1 << 18}, {0, 1, 2}})->Complexity(benchmark::oN);
BENCHMARK(BM_ListEntries)->Arg(1000)->Arg(2000)->Arg(4000)->Complexity(benchmark::oN);
BENCHMARK(BM_SynthesisedEpisodes)->Arg(2000)->Arg(4000)->Arg(8000)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
