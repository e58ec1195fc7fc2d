// The Asian-drama catalogue at 20,000 titles, each figure against a reference measured in the same run:
//  - load: reading the catalogue document into shows (both orders), against Qt's JSON parse of the same
//    bytes alone (the floor: every byte has to be parsed once);
//  - search and filter: a genre + country query sorted by rating, and the facets, against one pass that
//    lower-cases every show's genres (the least work a genre filter can do);
//  - doubling: loading 40,000 titles against loading 20,000 (hostile input must stay near linear).
// Ratios (ours / reference) are reported as counters.

#include "content/asian_drama_service.h"
#include "content/asian_drama_show.h"
#include "content/common/json_fields.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace tavro::app;

namespace {

// CPU time of the calling thread, so waiting and other processes do not enter the figures; neither
// would work moved to another thread.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Builds the document from the index alone, without random numbers, so each run measures the same
// bytes. The four sites reach all four source levels, and the unkept "cast" and "sources" keys
// make the parser's extra type checks part of the cost.
QByteArray catalogueBody(int count) {
    static const char *const genres[] = {"Romance", "Comedy", "Drama", "Action", "Thriller", "Historical", "Fantasy"};
    static const char *const sites[] = {"kissasiantv", "kaidrama", "dramanice", "other"};
    static const char *const countries[] = {"Korea", "China", "Japan", "Thailand", "Taiwan"};
    QJsonArray shows;
    for (int i = 0; i < count; ++i) {
        QJsonObject o{
            {"slug", QStringLiteral("show-%1").arg(i)},
            {"url", QStringLiteral("https://%1.example/drama/show-%2").arg(QLatin1String(sites[i % 4])).arg(i)},
            {"type", i % 9 ? "drama" : "movie"},
            {"title", QStringLiteral("A Drama Title Number %1 (20%2)").arg(i).arg(10 + i % 15)},
            {"poster", QStringLiteral("https://img.example/p/%1.jpg").arg(i)},
            {"description", QString(200, QLatin1Char('d'))},
            {"genres", QJsonArray{genres[i % 7], genres[(i / 7) % 7], genres[(i / 49) % 7]}},
            {"year", QString::number(2010 + i % 15)},
            {"country", countries[i % 5]},
            {"episodeCount", 8 + i % 40},
            {"cast", QJsonArray{"Actor A", "Actor B"}},
            {"sources", QJsonArray{QJsonObject{{"source", "a"}, {"url", "https://a.example/x"}}}},
        };
        // Every third show, starting with show 0, has neither TMDB id nor rating, so the paths for
        // missing values run too. The others rate from 5.0 to 9.9; show 1 gets id 100001 and
        // rating 5.1.
        if (i % 3) {
            o.insert("tmdbId", 100000 + i);
            o.insert("tmdbRating", 5.0 + (i % 50) / 10.0);
        }
        shows.append(o);
    }
    return QJsonDocument(shows).toJson(QJsonDocument::Compact);
}

// Repeats the parsing and ordering steps of the service's accept, without its index, memory cache
// or disk write, so the figure covers the conversion alone.
QList<AsianDramaShow> load(const QByteArray &body) {
    QList<AsianDramaShow> shows = asianDramaShowsFromJson(parseJsonValue(body).toArray());
    return makeAsianCatalogEntry(std::move(shows), 0, std::nullopt).bySource;
}

// Gives the mean CPU seconds of one round; rounds has to be at least 1, since it is the divisor.
template <typename F>
double cpuSecondsOf(F &&work, int rounds) {
    const double t0 = threadCpuSeconds();
    for (int i = 0; i < rounds; ++i) work();
    return (threadCpuSeconds() - t0) / rounds;
}

void AsianCatalogueLoad(benchmark::State &state) {
    // Built before the loop, so making the test document is not part of either figure.
    const QByteArray body = catalogueBody(20000);
    double ours = 0, reference = 0;
    for (auto _ : state) {
        // Both sides run in turn within one iteration, so a change in machine speed during the run
        // affects them alike. The benchmark's own time covers the two together; the separate
        // figures are in the counters.
        ours += cpuSecondsOf([&] { benchmark::DoNotOptimize(load(body)); }, 1);
        reference += cpuSecondsOf([&] { benchmark::DoNotOptimize(QJsonDocument::fromJson(body)); }, 1);
    }
    state.counters["ms_ours"] = ours / double(state.iterations()) * 1e3;
    state.counters["ms_json_parse"] = reference / double(state.iterations()) * 1e3;
    // A ratio of two sums over the same iterations, so the iteration count cancels out.
    state.counters["ratio"] = ours / reference;
    state.counters["body_MB"] = double(body.size()) / 1e6;
}
BENCHMARK(AsianCatalogueLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

void AsianCatalogueSearchAndFilter(benchmark::State &state) {
    const QList<AsianDramaShow> shows = load(catalogueBody(20000));
    // The lower-case country and the uneven genre list with its empty last piece exercise the
    // normalising in searchAsianDramaShows. Offset 24 asks for the second page, and the rating key
    // adds a full sort of the matches.
    const AsianDramaQuery query{.country = "korea", .genres = " Romance , comedy ,", .offset = 24, .order = "desc",
                                .sort = "rating", .year = std::nullopt};
    double search = 0, facets = 0, reference = 0;
    qint64 total = 0;
    for (auto _ : state) {
        // Storing the total keeps the result in use and feeds the "matches" counter, which tells
        // whether the query selected anything. Three rounds are averaged, so the figure is for one
        // search.
        search += cpuSecondsOf([&] { total = searchAsianDramaShows(shows, query).total; }, 3);
        facets += cpuSecondsOf([&] { benchmark::DoNotOptimize(asianDramaFacets(shows)); }, 3);
        reference += cpuSecondsOf([&] {
            // Adding up the lengths gives the lower-cased texts a use, so the compiler cannot drop
            // the work being measured.
            qsizetype n = 0;
            for (const auto &show : shows) {
                for (const QString &genre : show.genres) n += genre.trimmed().toLower().size();
            }
            benchmark::DoNotOptimize(n);
        }, 3);
    }
    const double iterations = double(state.iterations());
    state.counters["ms_search"] = search / iterations * 1e3;
    state.counters["ms_facets"] = facets / iterations * 1e3;
    state.counters["ms_lowercase_pass"] = reference / iterations * 1e3;
    // Both ratios share one reference, a single lower-casing pass over all genres; 2 would mean
    // twice the cost of that pass.
    state.counters["ratio_search"] = search / reference;
    state.counters["ratio_facets"] = facets / reference;
    state.counters["matches"] = double(total);
}
BENCHMARK(AsianCatalogueSearchAndFilter)->Unit(benchmark::kMillisecond)->Iterations(5);

void AsianCatalogueDoubling(benchmark::State &state) {
    // Both bodies come from the same generator, so the first 20,000 shows are the same and the
    // count is the one difference.
    const QByteArray single = catalogueBody(20000), twice = catalogueBody(40000);
    double small = 0, large = 0;
    for (auto _ : state) {
        small += cpuSecondsOf([&] { benchmark::DoNotOptimize(load(single)); }, 1);
        large += cpuSecondsOf([&] { benchmark::DoNotOptimize(load(twice)); }, 1);
    }
    // Linear work gives a ratio near 2; quadratic work would push it towards 4.
    state.counters["ratio_40k_over_20k"] = large / small;
}
BENCHMARK(AsianCatalogueDoubling)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// Supplies main, which runs the benchmarks registered by the macros above.
BENCHMARK_MAIN();
