// Speed of the boxes against plain SQLite doing the same file work in the same run:
//  - 10,000 history or position writes issued at once (the writer batches them), against one SQLite
//    transaction inserting the same encoded rows;
//  - writes awaited one by one (each its own durable commit), against one SQLite commit per row;
//  - opening a 5,000-entry box (read and decode every entry), against reading the same rows raw;
//  - opening the five boxes of the application at realistic sizes (goal: under 50 ms in all).
// "Cold" means a new Box object and SQLite connection each time; the OS page cache stays warm.
// Ratios (ours / reference) and file sizes are reported as counters.

#include "core/models/media_models.h"
#include "core/stores/box.h"

#include <QCborValue>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <future>
#include <vector>

using namespace tavro::app;

namespace {

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// CPU time of the calling thread: on a busy machine the wall clock mostly measures the other processes.
double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Builds the same map for the same i, with the numeric suffixes keeping entries distinct. For i =
// 3 the id is 100003, the type is "tv" and both timestamps are 1700000000003. The 240-character
// overview makes up much of the encoded size.
QVariantMap historyEntry(int i) {
    MediaItem item;
    item.id = 100000 + i;
    item.title = QStringLiteral("A title of moderate length %1").arg(i);
    item.overview = QString(240, QLatin1Char('o'));
    item.posterPath = QStringLiteral("/poster%1.jpg").arg(i);
    item.backdropPath = QStringLiteral("/backdrop%1.jpg").arg(i);
    item.voteAverage = 7.5;
    item.releaseDate = QStringLiteral("2020-01-01");
    item.mediaType = i % 2 ? QStringLiteral("tv") : QStringLiteral("movie");
    item.genreIds = {18, 35, 80};
    item.genreNames = {QStringLiteral("Drama"), QStringLiteral("Comedy")};
    item.runtime = 100;
    QVariantMap map = item.toMap();
    map.insert(QStringLiteral("watched_at"), qint64(1'700'000'000'000) + i);
    map.insert(QStringLiteral("updated_at"), qint64(1'700'000'000'000) + i);
    return map;
}

// A much smaller value than a history entry: three integers, so the cost per write shows more of
// the box's overhead than of encoding and copying.
QVariantMap positionEntry(int i) {
    return {{QStringLiteral("positionMs"), qint64(60000 + i)},
            {QStringLiteral("durationMs"), qint64(5400000)},
            {QStringLiteral("updatedAt"), qint64(1'700'000'000'000) + i}};
}

// Distinct i give distinct keys, so a run inserts new rows and replaces none. For i = 7 the keys
// are "movie_100007", which carries the id of historyEntry(7), and "pos_tv_7_s1e1".
QString keyOf(bool history, int i) {
    return history ? QStringLiteral("movie_%1").arg(100000 + i) : QStringLiteral("pos_tv_%1_s1e1").arg(i);
}

// QFileInfo reports size 0 for a file that does not exist, so a WAL that was removed on close
// simply adds nothing.
qint64 filesSize(const QString &path) { return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size(); }

// Plain SQLite with the boxes' settings: WAL, synchronous=FULL.
sqlite3 *openRaw(const QString &path) {
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    // The key column has no declared type, so the UTF-16 blobs bound to it are stored unchanged.
    // WITHOUT ROWID keeps the rows in the primary key's own tree, which saves a second index.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; "
                     "CREATE TABLE IF NOT EXISTS t(k PRIMARY KEY, v BLOB) WITHOUT ROWID", nullptr, nullptr, nullptr);
    return db;
}

// With commitEach no transaction is opened, so SQLite's autocommit makes a durable commit of each
// step. Otherwise one BEGIN and COMMIT enclose the whole loop and the disk is synced for the
// batch.
void rawInsert(sqlite3 *db, const std::vector<std::pair<QString, QByteArray>> &rows, bool commitEach) {
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t(k, v) VALUES(?, ?)", -1, &stmt, nullptr);
    if (!commitEach) sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (const auto &[k, v] : rows) {
        // The length is in bytes, two per UTF-16 unit. SQLITE_STATIC makes SQLite use the memory
        // in place, which holds because rows outlives the statement.
        sqlite3_bind_blob(stmt, 1, k.utf16(), int(k.size() * 2), SQLITE_STATIC);
        sqlite3_bind_blob(stmt, 2, v.constData(), int(v.size()), SQLITE_STATIC);
        sqlite3_step(stmt);
        // A statement that has been stepped must be reset before new values can be bound to it for
        // the next row.
        sqlite3_reset(stmt);
    }
    if (!commitEach) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(stmt);
}

// The encoding happens here, ahead of the timed part, so the reference pays for SQLite's work
// alone while the box is handed plain maps.
std::vector<std::pair<QString, QByteArray>> encodedRows(bool history, int count) {
    std::vector<std::pair<QString, QByteArray>> rows;
    for (int i = 0; i < count; ++i) {
        rows.emplace_back(keyOf(history, i), QCborValue::fromVariant(history ? historyEntry(i) : positionEntry(i)).toCbor());
    }
    return rows;
}

// range(0): 1 = history entries, 0 = positions; range(1): 1 = await each write.
void BM_Writes(benchmark::State &state) {
    const bool history = state.range(0) == 1;
    const bool awaitEach = state.range(1) == 1;
    // A durable commit per write is far slower than a batch, so the awaited variant uses fewer
    // rows. The results are compared per write, which evens out the difference.
    const int count = awaitEach ? 500 : 10000;
    std::vector<QVariantMap> values;
    for (int i = 0; i < count; ++i) values.push_back(history ? historyEntry(i) : positionEntry(i));
    const auto rows = encodedRows(history, count);
    double ours = 0, reference = 0;
    qint64 size = 0;
    for (auto _ : state) {
        // A new folder per iteration, so both sides start from an empty database and later
        // iterations do not turn into replacements.
        QTemporaryDir dir;
        auto box = Box::open(dir.path(), QStringLiteral("bench"), std::nullopt, Logger());
        const auto t0 = Clock::now();
        QFuture<void> last;
        for (int i = 0; i < count; ++i) {
            last = box->put(keyOf(history, i), values[std::size_t(i)]);
            if (awaitEach) last.waitForFinished();
        }
        // The last future stands for the whole batch, which relies on the box completing writes in
        // the order they were issued. After awaited writes this wait returns at once.
        last.waitForFinished();
        ours += secondsSince(t0);
        // The box is closed outside the timed part but before the files are measured, so the size
        // includes whatever closing does to the database and its WAL.
        box.reset();
        size = filesSize(Box::filePath(dir.path(), QStringLiteral("bench")));

        sqlite3 *db = openRaw(dir.filePath(QStringLiteral("raw.sqlite")));
        const auto r0 = Clock::now();
        rawInsert(db, rows, awaitEach);
        reference += secondsSince(r0);
        sqlite3_close(db);
    }
    // Total writes over the run: 3 iterations of 10,000 give 30,000, so 0.3 s in the box would be
    // reported as 10 us per write.
    const double n = double(state.iterations()) * count;
    state.counters["us_per_write"] = ours / n * 1e6;
    state.counters["ref_us_per_write"] = reference / n * 1e6;
    state.counters["ratio"] = ours / reference;
    state.counters["file_bytes"] = double(size);
}
// The time the framework prints covers the whole loop body, including folder setup and the
// reference. The counters are what separate the two sides.
BENCHMARK(BM_Writes)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prepares a box for the opening benchmarks. Both futures are awaited, and compaction moves the
// content into a tight database file, so a later open is not measuring leftover WAL. The box
// closes on return.
void fill(const QString &dir, const QString &name, std::optional<BoxCipher> cipher, bool history, int count) {
    auto box = Box::open(dir, name, std::move(cipher), Logger());
    std::vector<std::pair<BoxKey, QVariant>> entries;
    for (int i = 0; i < count; ++i) entries.emplace_back(keyOf(history, i), history ? historyEntry(i) : positionEntry(i));
    box->putAll(entries).waitForFinished();
    box->compact().waitForFinished();
}

void BM_ColdOpen5000(benchmark::State &state) {
    QTemporaryDir dir;
    fill(dir.path(), QStringLiteral("history"), std::nullopt, true, 5000);
    const QString path = Box::filePath(dir.path(), QStringLiteral("history"));
    double ours = 0, reference = 0, oursCpu = 0, referenceCpu = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const double c0 = threadCpuSeconds();
        // Opening decodes the entries on this path, and the CPU figure counts the calling thread
        // alone; work handed to another thread would show in the wall clock only.
        auto box = Box::open(dir.path(), QStringLiteral("history"), std::nullopt, Logger());
        benchmark::DoNotOptimize(box->size());
        oursCpu += threadCpuSeconds() - c0;
        ours += secondsSince(t0);
        box.reset();  // freeing the entries is not part of opening

        const auto r0 = Clock::now();
        const double rc0 = threadCpuSeconds();
        sqlite3 *db = nullptr;
        // The reference opens the very file the box wrote, so both sides read the same pages. It
        // walks the rows without decoding the values, which makes the ratio the price of decoding
        // and building the entries.
        sqlite3_open(QFile::encodeName(path).constData(), &db);
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT k, v FROM entries", -1, &stmt, nullptr);
        qint64 bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) bytes += sqlite3_column_bytes(stmt, 1);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        // Using the sum keeps the compiler from treating the reading loop's result as unused.
        benchmark::DoNotOptimize(bytes);
        referenceCpu += threadCpuSeconds() - rc0;
        reference += secondsSince(r0);
    }
    // Seconds summed over the run become milliseconds per opening: 0.4 s over 20 iterations is 20
    // ms.
    state.counters["open_cpu_ms"] = oursCpu / double(state.iterations()) * 1e3;
    state.counters["cpu_ratio"] = oursCpu / referenceCpu;
    state.counters["open_ms"] = ours / double(state.iterations()) * 1e3;
    state.counters["ref_ms"] = reference / double(state.iterations()) * 1e3;
    state.counters["ratio"] = ours / reference;
    state.counters["file_bytes"] = double(filesSize(path));
}
BENCHMARK(BM_ColdOpen5000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// The application's five boxes: favourites and playback memory at 5,000 entries, the history at its
// cap of 500, a home-feed snapshot of 200 titles and an encrypted settings box of 40 values.
void BM_ColdOpenFiveBoxes(benchmark::State &state) {
    QTemporaryDir dir;
    // The key must be 32 bytes long; for other lengths create() can return an empty optional,
    // which must not be dereferenced.
    const auto cipher = *BoxCipher::create(QByteArray(32, 'k'));
    fill(dir.path(), QStringLiteral("vantora_favorites"), std::nullopt, true, 5000);
    fill(dir.path(), QStringLiteral("vantora_watch_history"), std::nullopt, true, 500);
    fill(dir.path(), QStringLiteral("vantora_playback_data"), std::nullopt, false, 5000);
    {
        // The scope closes both boxes before their files are measured or opened again. The feed is
        // a single entry holding 200 maps, so its decoding cost sits in one large value.
        auto feed = Box::open(dir.path(), QStringLiteral("vantora_home_feed_cache"), std::nullopt, Logger());
        QVariantList rows;
        for (int i = 0; i < 200; ++i) rows.append(historyEntry(i));
        feed->put(QStringLiteral("latest"), QVariantMap{{QStringLiteral("rows"), rows}}).waitForFinished();
        auto settings = Box::open(dir.path(), QStringLiteral("vantora_settings"), cipher, Logger());
        for (int i = 0; i < 40; ++i) settings->put(QStringLiteral("setting_%1").arg(i), QStringLiteral("value %1").arg(i));
        // The forty puts before this one go unawaited; waiting for this last one covers them too.
        settings->put(QStringLiteral("last"), true).waitForFinished();
    }
    // The settings box is left out because it needs the cipher, so it is opened separately and its
    // size is not part of plain_file_bytes.
    const QString plain[] = {QStringLiteral("vantora_favorites"), QStringLiteral("vantora_watch_history"),
                             QStringLiteral("vantora_playback_data"), QStringLiteral("vantora_home_feed_cache")};
    qint64 bytes = 0;
    for (const auto &name : plain) bytes += filesSize(Box::filePath(dir.path(), name));
    double parallel = 0, sequential = 0, sequentialCpu = 0;
    for (auto _ : state) {
        // As the storage service opens them: the four plain boxes at once, then the settings box.
        auto t0 = Clock::now();
        std::vector<std::future<std::unique_ptr<Box>>> opening;
        for (const auto &name : plain) {
            // launch::async is needed: a deferred task would run inside get(), one after the
            // other. The name is copied into the lambda, and dir outlives the futures, which are
            // all collected below.
            opening.push_back(std::async(std::launch::async, [&dir, name] { return Box::open(dir.path(), name, std::nullopt, Logger()); }));
        }
        std::vector<std::unique_ptr<Box>> boxes;
        // get() waits for its box and rethrows a failed opening, so this phase lasts about as long
        // as the slowest of the four.
        for (auto &f : opening) boxes.push_back(f.get());
        boxes.push_back(Box::open(dir.path(), QStringLiteral("vantora_settings"), cipher, Logger()));
        parallel += secondsSince(t0);
        // Closed outside the timing, and before the next pass opens the same files again.
        boxes.clear();

        t0 = Clock::now();
        // CPU time is taken in this pass alone, because here the openings are called on the
        // measuring thread; the threads of the first pass would escape the count.
        const double c0 = threadCpuSeconds();
        for (const auto &name : plain) boxes.push_back(Box::open(dir.path(), name, std::nullopt, Logger()));
        boxes.push_back(Box::open(dir.path(), QStringLiteral("vantora_settings"), cipher, Logger()));
        sequentialCpu += threadCpuSeconds() - c0;
        sequential += secondsSince(t0);
        boxes.clear();
    }
    state.counters["open_all_ms"] = parallel / double(state.iterations()) * 1e3;
    state.counters["one_by_one_ms"] = sequential / double(state.iterations()) * 1e3;
    state.counters["one_by_one_cpu_ms"] = sequentialCpu / double(state.iterations()) * 1e3;
    // A constant printed beside the results for comparison; exceeding it does not fail the run.
    state.counters["goal_ms"] = 50;
    state.counters["plain_file_bytes"] = double(bytes);
}
BENCHMARK(BM_ColdOpenFiveBoxes)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // Takes the benchmark's own flags out of argv, so it has to come before the run. The Qt
    // application object exists throughout.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
