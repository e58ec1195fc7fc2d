// The player on real streams (the harness of tests/stream_support.h: the player page with its libmpv
// picture on a private X display, the released engine and its proxy, the fixture world), ratios against
// references measured in the same run:
//   - FirstFrameAfterPush: from opening the player route on the world's encrypted film (its source's
//     proxy session, the playlist rewrite, the decoder) to its first frame on screen, against mpv's own
//     command line (`mpv --vo=null`) starting the same proxied stream, up to its log line of the first
//     frame shown (not its exit). Goal: at most 1.25.
//   - ResidentMemoryOver5MinutesOf720p: the process's resident memory after 5 minutes of a 720p stream
//     (made with ffmpeg at the start, served by a fixture host, played through a proxy session) against
//     after 30 s. Goal: at most 1.05 (no growth).
// The program runs itself inside the test network namespace and on a private X server.

#include "features/player/tests/stream_support.h"

#include "tavro/test_net/fixture_server.hpp"
#include "tavro/test_net/pki.hpp"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <unistd.h>

#include <vector>

using namespace tavro::app;

namespace {

testing::WorldEngine *g_world = nullptr;

double secondsSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) * 1e-9; }

// mpv's command line (no config, no scripts, as hardened as the player's own core) until it reports
// the stream's first video frame shown; negative when it failed.
double mpvCliSeconds(const QString &url) {
    static const QByteArray kShown = "first video frame after restart shown";
    QElapsedTimer timer;
    timer.start();
    QProcess mpv;
    mpv.setProcessChannelMode(QProcess::MergedChannels);
    mpv.start(QStringLiteral("mpv"), {QStringLiteral("--no-config"), QStringLiteral("--load-scripts=no"), QStringLiteral("--ytdl=no"),
                                      QStringLiteral("--msg-level=all=no,cplayer=v"), QStringLiteral("--vo=null"),
                                      QStringLiteral("--ao=null"), QStringLiteral("--frames=1"), url});
    QByteArray output;
    double shown = -1;
    while (shown < 0 && mpv.waitForReadyRead(120000)) {
        output += mpv.readAll();
        if (output.contains(kShown)) shown = secondsSince(timer);
    }
    if (!mpv.waitForFinished(120000) || mpv.exitStatus() != QProcess::NormalExit || mpv.exitCode() != 0) return -1;
    return shown;
}

qint64 residentBytes() {
    const std::string statm = testing::readFile("/proc/self/statm");
    long pages = 0, resident = 0;
    if (std::sscanf(statm.c_str(), "%ld %ld", &pages, &resident) != 2) return 0;
    return qint64(resident) * sysconf(_SC_PAGESIZE);
}

void FirstFrameAfterPush(benchmark::State &state) {
    double player = 0, cli = 0, resolve = 0;
    int runs = 0;
    for (auto _ : state) {
        testing::PlayerHarness harness(g_world->engine);
        QElapsedTimer timer;
        timer.start();
        if (!harness.open({harness.vault()}) ||
            !testing::waitUntil([&] { return harness.model->pictureShown(); }, 120000)) {
            state.SkipWithError("the player showed no picture");
            return;
        }
        player += secondsSince(timer);
        harness.close();
        harness.sessionsClosed();
        // The same proxied stream for mpv's command line: a fresh proxy session of the film's source.
        QElapsedTimer resolving;
        resolving.start();
        const PreparedStream stream = testing::run(
            harness.ledger->resolveSource(QStringLiteral("vevara"), QStringLiteral("movie"), {{"tmdbId", 1001}}));
        resolve += secondsSince(resolving);
        const double reference = mpvCliSeconds(stream.url);
        if (stream.sessionId) testing::run(harness.ledger->closeSession(*stream.sessionId));
        if (reference <= 0) {
            state.SkipWithError("mpv's command line did not play the stream");
            return;
        }
        cli += reference;
        ++runs;
    }
    state.counters["ms_player_first_frame"] = player / runs * 1e3;
    state.counters["ms_mpv_cli_first_frame"] = cli / runs * 1e3;
    state.counters["ratio_vs_mpv_cli"] = player / cli;
    // For reading the ratio: the player's time includes its source's resolve (the WebAssembly resolver
    // and the new proxy session), which the command line is handed done.
    state.counters["ms_source_resolve"] = resolve / runs * 1e3;
}
BENCHMARK(FirstFrameAfterPush)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void ResidentMemoryOver5MinutesOf720p(benchmark::State &state) {
    // A 5.5-minute 720p HLS stream (two-second segments), served from a fixture host.
    QTemporaryDir media;
    if (!testing::makeTestPatternHls(media.path(), 330, QStringLiteral("1280x720"), QStringLiteral("1500k"))) {
        state.SkipWithError("ffmpeg did not make the stream");
        return;
    }
    tavro::test_net::FixtureServer host(tavro::test_net::TestPki::load(std::getenv("TAVRO_TEST_PKI_DIR")).leaf(),
                                 std::vector<tavro::test_net::ListenAddress>{{"2001:2::a", 0}}, 2);
    testing::serveHlsFolder(host, "/hd/", media.path().toStdString());
    const QString url = QStringLiteral("https://a.tavro.test:%1/hd/index.m3u8").arg(host.port());

    double early = 0, late = 0;
    for (auto _ : state) {
        testing::PlayerHarness harness(g_world->engine);
        if (!harness.open({testing::PlayerHarness::addressSource(QStringLiteral("hd"), url)}) ||
            !testing::waitUntil([&] { return harness.model->positionMs() >= 30000; }, 180000)) {
            state.SkipWithError("the stream did not play for 30 s");
            return;
        }
        early = double(residentBytes());
        if (!testing::waitUntil([&] { return harness.model->positionMs() >= 300000; }, 900000)) {
            state.SkipWithError("the stream did not play for 5 minutes");
            return;
        }
        late = double(residentBytes());
        harness.close();
        harness.sessionsClosed();
    }
    state.counters["mb_resident_after_30s"] = early / 1048576.0;
    state.counters["mb_resident_after_300s"] = late / 1048576.0;
    state.counters["ratio_300s_vs_30s"] = late / early;
}
BENCHMARK(ResidentMemoryOver5MinutesOf720p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    // Inside the test network namespace first (its runner sets the PKI variable), then on a display.
    if (!std::getenv("TAVRO_TEST_PKI_DIR")) {
        setenv("TAVRO_NETNS_HOSTS", TAVRO_WORLD_HOSTS, 1);
        std::vector<char *> command{const_cast<char *>("bash"), const_cast<char *>(TAVRO_NETNS_RUN),
                                    const_cast<char *>(TAVRO_PKI_TOOL)};
        char self[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0) return 1;
        command.push_back(self);
        for (int i = 1; i < argc; ++i) command.push_back(argv[i]);
        command.push_back(nullptr);
        execvp("bash", command.data());
        std::perror("player_bench: cannot start the network namespace runner");
        return 1;
    }
    return testing::runOnPrivateDisplay(argc, argv, "TAVRO_PLAYER_BENCH_CHILD", [&] {
        QGuiApplication app(argc, argv);
        benchmark::Initialize(&argc, argv);
        testing::WorldEngine world;
        if (!world.error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(world.error));
            return 1;
        }
        g_world = &world;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    });
}
