// Start-up of the product against the least Qt Quick window started the same way, in a private X
// session (Xvfb, a session bus with an unlocked keyring, as on a desktop): the time from launch until
// the window is mapped, and the resident memory after 10 s idle. Reported as times and counters; the
// ratios (product / reference) are what to read.

#include "../tests/x_session.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <xcb/xcb.h>

#include <chrono>
#include <memory>

using ostrel::testing::SessionOptions;
using ostrel::testing::XSession;

namespace {

// OSTREL_BENCH_PRODUCT names another build's ostrel_tv (a copy of an earlier product folder), so that two
// builds can be measured in turns on the same machine.
QString programFromEnvironment(const char *variable, const char *built) {
    const QString chosen = qEnvironmentVariable(variable);
    return chosen.isEmpty() ? QString::fromUtf8(built) : chosen;
}
const QString kProduct = programFromEnvironment("OSTREL_BENCH_PRODUCT", OSTREL_PRODUCT_EXE);
const QString kReference = QStringLiteral(OSTREL_REFERENCE_EXE);

XSession &session() {
    static std::unique_ptr<XSession> s = [] {
        SessionOptions options;
        options.windowManager = false;  // windows are children of the root: their MapNotify reaches us
        auto made = std::make_unique<XSession>(options);
        if (made->ok()) {
            // An unlocked login keyring, as a desktop session has.
            made->run(QStringLiteral("sh"), {QStringLiteral("-c"),
                                             QStringLiteral("printf bench | gnome-keyring-daemon --unlock "
                                                            "--components=secrets --daemonize")});
        }
        return made;
    }();
    return *s;
}

// The pid that owns a window, from _NET_WM_PID; 0 when it has none.
quint32 windowPid(xcb_connection_t *c, xcb_window_t window, xcb_atom_t pidAtom) {
    auto cookie = xcb_get_property(c, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
    xcb_get_property_reply_t *reply = xcb_get_property_reply(c, cookie, nullptr);
    quint32 pid = 0;
    if (reply && xcb_get_property_value_length(reply) == 4) pid = *static_cast<quint32 *>(xcb_get_property_value(reply));
    free(reply);
    return pid;
}

struct Launch {
    double mappedMs = -1;
    double rssKb = 0;
};

// Starts `program`, waits for its window to be mapped, optionally idles and reads its resident size.
Launch launch(const QString &program, int idleMs) {
    XSession &s = session();
    const QByteArray display = s.environment().value(QStringLiteral("DISPLAY")).toLocal8Bit();
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
    auto atomCookie = xcb_intern_atom(c, 0, 11, "_NET_WM_PID");
    xcb_intern_atom_reply_t *atomReply = xcb_intern_atom_reply(c, atomCookie, nullptr);
    const xcb_atom_t pidAtom = atomReply ? atomReply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(atomReply);
    xcb_flush(c);

    Launch result;
    QProcess process;
    process.setProcessEnvironment(s.environment());
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    if (!process.waitForStarted(5000)) {
        xcb_disconnect(c);
        return result;
    }
    const auto pid = quint32(process.processId());
    while (clock.elapsed() < 30000 && result.mappedMs < 0) {
        xcb_generic_event_t *event = xcb_poll_for_event(c);
        if (!event) {
            QThread::usleep(200);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            if (windowPid(c, map->window, pidAtom) == pid) result.mappedMs = double(clock.nsecsElapsed()) / 1e6;
        }
        free(event);
    }
    xcb_disconnect(c);
    if (idleMs > 0 && result.mappedMs >= 0) {
        QThread::msleep(static_cast<unsigned long>(idleMs));
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) result.rssKb = line.mid(6).trimmed().split(' ').first().toDouble();
            }
        }
    }
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return result;
}

void LaunchToMapped(benchmark::State &state, const QString &program) {
    if (!session().ok()) {
        state.SkipWithError("no X session");
        return;
    }
    launch(program, 0);  // a first start fills the caches (fonts, stores, the keyring entry)
    for (auto _ : state) {
        const Launch l = launch(program, 0);
        if (l.mappedMs < 0) {
            state.SkipWithError("the window was never mapped");
            return;
        }
        state.SetIterationTime(l.mappedMs / 1000.0);
    }
}

void ResidentAfterIdle(benchmark::State &state, const QString &program) {
    if (!session().ok()) {
        state.SkipWithError("no X session");
        return;
    }
    for (auto _ : state) {
        const Launch l = launch(program, 10000);
        state.counters["rss_kb"] = l.rssKb;
        state.SetIterationTime(l.mappedMs / 1000.0);
    }
}

} // namespace

BENCHMARK_CAPTURE(LaunchToMapped, product, kProduct)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LaunchToMapped, reference, kReference)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResidentAfterIdle, product, kProduct)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ResidentAfterIdle, reference, kReference)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
