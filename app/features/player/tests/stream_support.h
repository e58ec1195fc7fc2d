#pragma once
// What the programs that play real streams share (the stream tests and the player benchmark): an
// engine client that keeps a ledger of the proxy sessions, waiting on the event loop, the pattern
// check of a grabbed picture, and the private X display the program runs itself on.

#include "core/stores/hive_storage_service.h"
#include "core/stores/settings_notifier.h"
#include "core/stores/testing/fake_secure_store.h"
#include "core/stores/testing/store_test_support.h"
#include "features/player/player_route.h"
#include "features/player/video/mpv_player.h"
#include "features/player/video/mpv_video_item.h"
#include "tavro_engine/stream_proxy_service.h"
#include "tavro_engine/tavro_engine.h"
#include "tavro_engine/tavro_engine_client.h"
#include "tavro/test_net/fixture_server.hpp"
#include "ui/tests/quick_scene.h"
#include "world.hpp"
#include "x_session.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

namespace tavro::app::testing {

// The engine as the player uses it, with a ledger of the proxy sessions it handed out and closed.
class LedgerClient final : public TavroEngineClient {
public:
    explicit LedgerClient(std::shared_ptr<TavroEngineClient> inner) : m_inner(std::move(inner)) {}

    QCoro::Task<QList<SourceDto>> listSources(ListSourcesFilter filter) override {
        return m_inner->listSources(std::move(filter));
    }
    QCoro::Task<PreparedStream> resolveSource(QString sourceId, QString mediaType, EngineJson params) override {
        PreparedStream stream = co_await m_inner->resolveSource(std::move(sourceId), std::move(mediaType), std::move(params));
        if (stream.sessionId) m_opened.append(*stream.sessionId);
        co_return stream;
    }
    QCoro::Task<EngineJson> invokeSource(QString sourceId, EngineJson params) override {
        return m_inner->invokeSource(std::move(sourceId), std::move(params));
    }
    QCoro::Task<SelectionOutcome> selectFastestStream(SelectFastestRequest request) override {
        SelectionOutcome outcome = co_await m_inner->selectFastestStream(std::move(request));
        if (outcome.sessionId) m_opened.append(*outcome.sessionId);
        co_return outcome;
    }
    QCoro::Task<ProxySessionHandle> preparePlaylistRewrite(QString body, std::optional<QString> sessionId) override {
        const bool fresh = !sessionId || sessionId->isEmpty();
        ProxySessionHandle handle = co_await m_inner->preparePlaylistRewrite(std::move(body), std::move(sessionId));
        if (fresh) m_opened.append(handle.sessionId);
        co_return handle;
    }
    QCoro::Task<> closeSession(QString sessionId) override {
        m_closes[sessionId] += 1;
        co_await m_inner->closeSession(sessionId);
    }
    QCoro::Task<QString> convertSubtitle(QByteArray bytes) override { return m_inner->convertSubtitle(std::move(bytes)); }
    QCoro::Task<QList<IptvChannelDto>> parseIptvM3u(QString text) override { return m_inner->parseIptvM3u(std::move(text)); }
    QCoro::Task<SyncAllResult> syncAll() override { return m_inner->syncAll(); }

    int openedCount() const { return int(m_opened.size()); }
    // Every session handed out was closed once, and nothing else was closed.
    bool balanced() const {
        for (const QString &id : m_opened)
            if (m_closes.value(id) != 1) return false;
        for (auto it = m_closes.cbegin(); it != m_closes.cend(); ++it)
            if (!m_opened.contains(it.key())) return false;
        return true;
    }
    QString describe() const {
        QStringList lines;
        for (const QString &id : m_opened) lines << id + QStringLiteral(" closed ") + QString::number(m_closes.value(id));
        return lines.join(QStringLiteral("; "));
    }

private:
    std::shared_ptr<TavroEngineClient> m_inner;
    QStringList m_opened;
    QHash<QString, int> m_closes;
};

inline std::string readFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Waits on the event loop until `condition` holds; the limit only ends a run that would hang.
template <typename F>
bool waitUntil(F condition, int limitMs = 60000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The saturated hues (six sectors of the colour wheel) that each cover more than half a percent of
// `area`: the test pattern shows several, a black or grey picture none.
inline int patternHues(const QImage &image, QRect area) {
    std::array<int, 6> counts{};
    int samples = 0;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2) {
            ++samples;
            const QColor c = image.pixelColor(x, y);
            if (c.hsvSaturation() > 140 && c.value() > 90 && c.hsvHue() >= 0) ++counts[size_t(c.hsvHue() / 60)];
        }
    }
    int hues = 0;
    for (int n : counts)
        if (samples > 0 && n * 200 > samples) ++hues;
    return hues;
}

// The fixture world (its stream host and signed catalogues) in this process, and the released engine
// library synced with it. Needs the test network namespace (TAVRO_TEST_PKI_DIR).
struct WorldEngine {
    std::unique_ptr<world::World> world;
    QTemporaryDir folder;
    std::shared_ptr<TavroEngine> engine;
    QString error;

    WorldEngine() {
        const char *pki = std::getenv("TAVRO_TEST_PKI_DIR");
        if (!pki) {
            error = QStringLiteral("run inside the test network namespace");
            return;
        }
        world::WorldOptions options = world::WorldOptions::build_defaults();
        options.pki_dir = pki;
        world = std::make_unique<world::World>(options);
        QDir(folder.path()).mkpath(QStringLiteral("bundled"));
        TavroEngineOptions engineOptions;
        engineOptions.libraryName = TAVRO_FFI_LIBRARY;
        engineOptions.edgeBaseUrl = QStringLiteral("https://edge.world.test");
        engine = TavroEngine::init(folder.filePath(QStringLiteral("bundled")), folder.filePath(QStringLiteral("cache")),
                                   engineOptions);
        const SyncAllResult synced = run(std::make_shared<TavroEngineClientAdapter>(engine)->syncAll());
        if (!synced.hasSuccess()) error = QStringLiteral("the world's catalogues did not sync: ") + synced.toString();
    }
};

// The player page on a window of its own with the run's real parts: timers, stores, settings, the
// engine (through a ledger) and its stream proxy, and the video on libmpv.
class PlayerHarness {
public:
    static constexpr const char *kScene = R"(
Item {
    width: 640; height: 360
    Loader { anchors.fill: parent; focus: true; source: "qrc:/tavro/player/TvVideoPlayerScreen.qml" }
}
)";

    explicit PlayerHarness(const std::shared_ptr<TavroEngine> &engine)
        : container(AppServices{.logSink = log}),
          scene(QString::fromLatin1(kScene), [](QQmlEngine &, ui::UiRuntime &, auto &) { registerPlayerVideoTypes(); },
                true, {640, 360}) {
        storage = std::make_unique<HiveStorageService>(container.log(), container.clock(), container.workers(), secure,
                                                       HiveStorageService::Options{dir.path(), QStringLiteral("https://accounts.invalid")});
        run(storage->init());
        settings = std::make_unique<SettingsNotifier>(*storage);
        ledger = std::make_shared<LedgerClient>(std::make_shared<TavroEngineClientAdapter>(engine));
        proxy = std::make_shared<StreamProxyService>(ledger, container.log(), &container.timers());
    }
    ~PlayerHarness() {
        close();
        run(proxy->dispose());
    }

    // A film source that the engine resolves.
    PlaybackSource engineSource(const QString &id, EngineJson params) const {
        PlaybackSource source;
        source.id = id;
        source.label = id;
        source.resolve = [client = ledger, id, params](int) -> QCoro::Task<PlaybackResolveResult> {
            PreparedStream stream = co_await client->resolveSource(id, QStringLiteral("movie"), params);
            co_return PlaybackResolveResult{stream.url, stream.headers, stream.sessionId, {}, {}};
        };
        return source;
    }
    // A source that answers a fixed address.
    static PlaybackSource addressSource(const QString &id, const QString &url) {
        PlaybackSource source;
        source.id = id;
        source.label = id;
        source.resolve = [url](int) -> QCoro::Task<PlaybackResolveResult> { co_return PlaybackResolveResult{url, {}, {}, {}, {}}; };
        return source;
    }
    // The world's encrypted film (its source opens a proxy session with the vault's decoder) and its MP4.
    PlaybackSource vault() const { return engineSource(QStringLiteral("vevara"), {{"tmdbId", 1001}}); }
    PlaybackSource mp4() const { return engineSource(QStringLiteral("poseidon"), {{"tmdbId", 1003}, {"imdbId", "tt9100103"}}); }

    // Opens the player on `sources` for a film, as a launcher pushes its route; false when the page is missing.
    bool open(QList<PlaybackSource> sources) {
        TvVideoPlayerScreen screen;
        screen.title = QStringLiteral("Harbor Lights");
        screen.mediaType = QStringLiteral("movie");
        MediaItem item;
        item.id = 1001;
        item.title = screen.title;
        screen.item = item;
        screen.tmdbId = 1001;
        screen.sources = std::move(sources);
        return open(std::move(screen));
    }
    // Opens the player on the route's arguments `screen`, as a launcher pushes its route.
    bool open(TvVideoPlayerScreen screen) {
        PageRoute route = playerRouteFor(std::move(screen));
        model = std::dynamic_pointer_cast<TvVideoPlayerScreenModel>(route.viewModel);
        QQuickItem *page = scene.item(QStringLiteral("player"));
        if (!model || !page) return false;
        toasts.clear();
        toastWatch = QObject::connect(model.get(), &TvVideoPlayerScreenModel::stateChanged, [this] {
            if (!model->toast().isEmpty() && (toasts.isEmpty() || toasts.last() != model->toast())) toasts << model->toast();
        });
        PlayerSessionServices services;
        services.container = &container;
        services.storage = storage.get();
        services.settings = settings.get();
        services.streamProxy = [p = proxy] { return p; };
        services.createController = [this](const VideoOpenRequest &request) {
            MpvOptions options;
            options.audioOutput = QStringLiteral("null");
            auto controller = std::make_shared<MpvVideoPlayerController>(request, container.log(), container.timers(), options);
            const std::size_t index = publishedPositions.size();
            publishedPositions.emplace_back();
            positionWatches.push_back(controller->value().listen([this, index](const VideoPlayerValue &, const VideoPlayerValue &next) {
                publishedPositions[index].push_back(next.positionMs);
            }));
            return std::static_pointer_cast<VideoPlayerController>(controller);
        };
        page->setProperty("viewModel", QVariant::fromValue<QObject *>(model.get()));
        page->forceActiveFocus();
        bindPlayerRoute(route, services);
        return true;
    }
    // The page lets the model go, as the page stack does when Back closes the player.
    void close() {
        if (!model) return;
        if (QQuickItem *page = scene.item(QStringLiteral("player"))) page->setProperty("viewModel", QVariant());
        QObject::disconnect(toastWatch);
        model.reset();
    }
    // Every session handed out is closed once (waits for the closes the page started).
    bool sessionsClosed() {
        return waitUntil([this] { return ledger->balanced() && proxy->openSessions().isEmpty(); }, 20000);
    }

    MpvVideoItem *video() const { return qobject_cast<MpvVideoItem *>(scene.item(QStringLiteral("player-video"))); }
    QImage grab(const QString &name = {}) {
        QImage image = scene.window().grabWindow();
        if (!name.isEmpty()) {
            const QString folder = QStringLiteral(TAVRO_SCREENSHOT_DIR);
            QDir().mkpath(folder);
            image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
        return image;
    }

    std::shared_ptr<TestLogSink> log = std::make_shared<TestLogSink>();
    AppContainer container;
    ui::testing::QuickScene scene;
    std::shared_ptr<FakeSecureStore> secure = std::make_shared<FakeSecureStore>();
    QTemporaryDir dir;
    std::unique_ptr<HiveStorageService> storage;
    std::unique_ptr<SettingsNotifier> settings;
    std::shared_ptr<LedgerClient> ledger;
    std::shared_ptr<StreamProxyService> proxy;
    std::shared_ptr<TvVideoPlayerScreenModel> model;
    QMetaObject::Connection toastWatch;
    QStringList toasts;
    // Every position each video player published, in order from its creation: one list per player made.
    std::vector<std::vector<qint64>> publishedPositions;
    std::vector<Subscription> positionWatches;
};

// Makes an HLS stream of ffmpeg's test pattern and a tone in `folder` (index.m3u8, two-second segments
// seg<n>.ts, a key frame every second); false when ffmpeg failed.
inline bool makeTestPatternHls(const QString &folder, int seconds, const QString &size, const QString &videoRate) {
    const QString duration = QString::number(seconds);
    QProcess ffmpeg;
    ffmpeg.setWorkingDirectory(folder);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc2=duration=%1:size=%2:rate=25").arg(duration, size), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=%1").arg(duration),
                  QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                  QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("25"),
                  QStringLiteral("-b:v"), videoRate, QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
                  QStringLiteral("64k"), QStringLiteral("-shortest"), QStringLiteral("-f"), QStringLiteral("hls"),
                  QStringLiteral("-hls_time"), QStringLiteral("2"), QStringLiteral("-hls_list_size"), QStringLiteral("0"),
                  QStringLiteral("-hls_playlist_type"), QStringLiteral("vod"), QStringLiteral("-hls_segment_filename"),
                  QStringLiteral("seg%d.ts"), QStringLiteral("index.m3u8")});
    return ffmpeg.waitForFinished(-1) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// Serves the playlist and segments of `folder` under `prefix` ("/clip/") from a fixture host.
inline void serveHlsFolder(tavro::test_net::FixtureServer &host, const std::string &prefix, const std::filesystem::path &folder) {
    host.route(prefix + "*", [folder](const tavro::test_net::FixtureRequest &request) {
        const std::string name = request.path.substr(request.path.rfind('/') + 1);
        if (name.empty() || name.find("..") != std::string::npos || !std::filesystem::is_regular_file(folder / name))
            return tavro::test_net::FixtureResponse{404, {}, ""};
        const bool playlist = name.ends_with(".m3u8");
        return tavro::test_net::FixtureResponse{
            200, {{"Content-Type", playlist ? "application/vnd.apple.mpegurl" : "video/mp2t"}}, readFile(folder / name)};
    });
}

// The picture needs a display with OpenGL: without `childVariable` set, the program starts a private X
// server and runs itself on it with the same arguments (answering the child's exit code); in the child,
// `body` runs.
inline int runOnPrivateDisplay(int argc, char **argv, const char *childVariable, const std::function<int()> &body) {
    if (!qEnvironmentVariableIsEmpty(childVariable)) return body();
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    QCoreApplication app(argc, argv);
    ostrel::testing::XSession x({.windowManager = false, .sessionBus = false});
    if (!x.ok()) {
        std::fprintf(stderr, "no X server: %s\n", qPrintable(x.error()));
        return 1;
    }
    QProcessEnvironment environment = x.environment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForStarted()) return 1;
    child.waitForFinished(-1);
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace tavro::app::testing
