// Real streams in the real player: the player page with its libmpv picture on a private X display
// (Xvfb, OpenGL through Mesa), the released engine library and its loopback proxy, and the fixture
// world's stream host inside the test network namespace. It plays
//   - the world's AES-128 HLS vault, whose playlists and key only the catalogue's WebAssembly decoder
//     unmasks, through the engine proxy session its source opened;
//   - an MP4 file on the MP4 route (straight from its host);
// finds the test pattern's colours in the picture, sees the position advance, seeks, pauses and closes
// with every engine session closed exactly once. Pausing and closing an episode write its place and the
// series' progress, and the next player on it starts there. A source whose server drops the stream after two
// segments falls back to the next source; sources that fail everywhere end in the error text.
//
// The program starts its own X server and runs its cases in a child process on it.

#include "features/player/tests/stream_support.h"

#include "tavro/test_net/fixture_server.hpp"
#include "tavro/test_net/pki.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <QGuiApplication>

namespace tavro::app {
namespace {

using testing::patternHues;
using testing::PlayerHarness;
using testing::readFile;
using testing::waitUntil;

constexpr qint64 kSeries = 2003;

// The second episode of a series' first season, played from the generated episode on `url`.
TvVideoPlayerScreen secondEpisode(const QString &url) {
    TvVideoPlayerScreen screen;
    screen.title = QStringLiteral("Moonlit Courier");
    screen.mediaType = QStringLiteral("tv");
    MediaItem item;
    item.id = kSeries;
    item.title = screen.title;
    screen.item = item;
    screen.tmdbId = kSeries;
    QList<TvEpisode> episodes;
    for (int number = 1; number <= 3; ++number) {
        TvEpisode episode;
        episode.id = kSeries * 100 + number;
        episode.episodeNumber = number;
        episode.seasonNumber = 1;
        episode.name = QStringLiteral("Episode %1").arg(number);
        episodes.append(episode);
    }
    screen.episodes = episodes;
    screen.initialEpisodeIndex = 1;
    screen.sources = QList<PlaybackSource>{PlayerHarness::addressSource(QStringLiteral("episode"), url)};
    return screen;
}

class PlayerStreams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_world = std::make_unique<testing::WorldEngine>();
        ASSERT_TRUE(s_world->error.isEmpty()) << s_world->error.toStdString();

        // A host whose stream stops answering after its second segment, and that knows nothing else.
        s_flaky = std::make_unique<test_net::FixtureServer>(test_net::TestPki::load(std::getenv("TAVRO_TEST_PKI_DIR")).leaf(),
                                                           std::vector<test_net::ListenAddress>{{"2001:2::a", 0}}, 2);
        const std::filesystem::path clip = std::filesystem::path(TAVRO_WORLD_MEDIA_DIR) / "hls/feature/240p";
        const std::string playlist = readFile(clip / "index.m3u8");
        ASSERT_NE(playlist.find("seg5.ts"), std::string::npos) << "the feature has six segments";
        // Later routes win over earlier ones: the catch-all first.
        s_flaky->route("/flaky/*", [](const test_net::FixtureRequest &) {
            test_net::FixtureResponse dropped;
            dropped.raw = std::string();  // the connection closes without an answer
            return dropped;
        });
        s_flaky->route("/flaky/index.m3u8", test_net::respond(200, playlist, {{"Content-Type", "application/vnd.apple.mpegurl"}}));
        for (const char *name : {"seg0.ts", "seg1.ts"})
            s_flaky->route(std::string("/flaky/") + name, test_net::respond(200, readFile(clip / name), {{"Content-Type", "video/mp2t"}}));
        s_flakyOrigin = QStringLiteral("https://a.tavro.test:%1").arg(s_flaky->port());

        // A 40-second episode, long enough to pause and close part-way, from the same host.
        s_clip = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(s_clip->isValid());
        ASSERT_TRUE(testing::makeTestPatternHls(s_clip->path(), 40, QStringLiteral("320x180"), QStringLiteral("300k")))
            << "ffmpeg did not make the episode";
        testing::serveHlsFolder(*s_flaky, "/episode/", s_clip->path().toStdString());
    }
    static void TearDownTestSuite() {
        s_flaky.reset();
        s_clip.reset();
        s_world.reset();
    }

    void SetUp() override {
        ASSERT_TRUE(s_world && s_world->engine);
        player = std::make_unique<PlayerHarness>(s_world->engine);
    }

    void TearDown() override {
        // The product's log of the case, on request.
        if (player && qEnvironmentVariableIsSet("TAVRO_PLAYER_TEST_LOG")) std::fprintf(stderr, "%s\n", qPrintable(fullLog()));
    }

    QString fullLog() const { return player->log->lines().join(QLatin1Char('\n')); }
    TvVideoPlayerScreenModel &model() const { return *player->model; }

    // Plays until the picture shows the pattern and the position moves on.
    void expectPlaying(const QString &shot) {
        ASSERT_TRUE(waitUntil([this] {
            return !model().errorMessage().isEmpty() ||
                   (player->video() && player->video()->framesShown() >= 3 && model().pictureShown() && model().positionMs() > 300);
        }));
        ASSERT_TRUE(model().errorMessage().isEmpty()) << "no picture: " << fullLog().toStdString();
        EXPECT_TRUE(waitUntil([&] { return patternHues(player->grab(shot), QRect(0, 0, 640, 360)) >= 3; }, 20000))
            << "the picture shows no test pattern";
        const qint64 before = model().positionMs();
        EXPECT_TRUE(waitUntil([&] { return model().positionMs() >= before + 500; })) << "the position stands still";
        EXPECT_TRUE(model().playing());
    }
    void expectEverySessionClosed() {
        player->close();
        EXPECT_TRUE(player->sessionsClosed()) << player->ledger->describe().toStdString() << " open: "
                                              << player->proxy->openSessions().join(QLatin1Char(',')).toStdString();
    }

    static inline std::unique_ptr<testing::WorldEngine> s_world;
    static inline std::unique_ptr<test_net::FixtureServer> s_flaky;
    static inline QString s_flakyOrigin;
    static inline std::unique_ptr<QTemporaryDir> s_clip;
    std::unique_ptr<PlayerHarness> player;
};

TEST_F(PlayerStreams, TheVaultsEncryptedHlsPlaysThroughItsProxySessionSeeksPausesAndCloses) {
    ASSERT_TRUE(player->open({player->vault()}));
    ASSERT_NO_FATAL_FAILURE(expectPlaying(QStringLiteral("player-vault")));
    EXPECT_EQ(player->ledger->openedCount(), 1) << "the source's own session carries the rewritten playlist";
    EXPECT_EQ(player->proxy->openSessions().size(), 1);
    EXPECT_TRUE(fullLog().contains(QStringLiteral("[PLAYER] first frame source=vevara")));

    model().session()->seekTo(7000);
    ASSERT_TRUE(waitUntil([this] { return model().positionMs() >= 7000; })) << "the seek did not land";
    EXPECT_LT(model().positionMs(), 11000);

    model().togglePlayPause();
    ASSERT_TRUE(waitUntil([this] { return !model().playing(); }));
    const qint64 paused = model().positionMs();
    // The picture is drawn again while paused, and the position stays.
    const int frames = player->video()->framesShown();
    player->video()->update();
    waitUntil([&] { return player->video()->framesShown() > frames; }, 2000);
    EXPECT_LT(std::abs(model().positionMs() - paused), 100);
    EXPECT_FALSE(model().playing());

    expectEverySessionClosed();
}

TEST_F(PlayerStreams, PauseAndCloseKeepThePlaceAndTheNextPlayerStartsThere) {
    const QString url = s_flakyOrigin + QStringLiteral("/episode/index.m3u8");
    HiveStorageService &storage = *player->storage;
    const auto saved = [&] { return storage.getSavedPositionMs(kSeries, QStringLiteral("tv"), 1, 2); };
    const auto progress = [&] { return storage.getSeriesProgress(QStringLiteral("tv"), kSeries); };
    // OK on the remote, as the viewer presses it on the player page.
    const auto pressOk = [&] { return player->scene.press(Qt::Key_Return); };
    ASSERT_EQ(saved(), 0);
    ASSERT_FALSE(progress());

    ASSERT_TRUE(player->open(secondEpisode(url)));
    ASSERT_NO_FATAL_FAILURE(expectPlaying(QStringLiteral("player-episode")));
    ASSERT_TRUE(waitUntil([this] { return model().positionMs() >= 4000; })) << fullLog().toStdString();

    // Paused part-way: the place and the series' progress are written.
    ASSERT_TRUE(pressOk()) << "the player page did not take OK";
    ASSERT_TRUE(waitUntil([this] { return !model().playing(); })) << "OK did not pause";
    const qint64 pausedAt = model().positionMs();
    // The heads-up display over the paused picture: the controls with the pill bar, the first pill focused.
    EXPECT_TRUE(model().controlsVisible());
    EXPECT_EQ(model().focusedPillIndex(), 0);
    player->grab(QStringLiteral("player-paused-controls"));
    ASSERT_TRUE(waitUntil([&] { return saved() > 0; })) << "nothing saved on pause";
    EXPECT_NEAR(double(saved()), double(pausedAt), 1000);
    ASSERT_TRUE(waitUntil([&] { return progress().has_value(); })) << "no series progress on pause";
    EXPECT_EQ(progress()->seasonNumber, 1);
    EXPECT_EQ(progress()->episodeNumber, 2);
    EXPECT_EQ(progress()->episodeIndex, 1);
    EXPECT_NEAR(double(progress()->positionMs), double(pausedAt), 1000);
    EXPECT_NEAR(double(progress()->durationMs), 40000, 1500);

    // Played on and closed: the later place replaces it.
    ASSERT_TRUE(pressOk());
    ASSERT_TRUE(waitUntil([this] { return model().playing(); })) << "OK did not resume";
    ASSERT_TRUE(waitUntil([&] { return model().positionMs() >= pausedAt + 3000; }));
    const qint64 closedAt = model().positionMs();
    expectEverySessionClosed();
    ASSERT_TRUE(waitUntil([&] { return saved() >= closedAt - 500; })) << "the place at closing was not saved: " << saved();
    ASSERT_TRUE(waitUntil([&] { return progress() && progress()->positionMs >= closedAt - 500; }));
    const qint64 place = saved();
    EXPECT_LT(place, closedAt + 1500);

    // The next player on the same episode starts at the saved place: the stream opens there, so the first
    // position its video player publishes (and every one after it) is the place, never the stream's start,
    // and so is the position once playing.
    const std::size_t playersBefore = player->publishedPositions.size();
    ASSERT_TRUE(player->open(secondEpisode(url)));
    ASSERT_TRUE(waitUntil([this] { return model().playing() || !model().errorMessage().isEmpty(); })) << fullLog().toStdString();
    ASSERT_TRUE(model().errorMessage().isEmpty()) << fullLog().toStdString();
    ASSERT_EQ(player->publishedPositions.size(), playersBefore + 1);
    const std::vector<qint64> &published = player->publishedPositions.back();
    ASSERT_FALSE(published.empty());
    EXPECT_GE(published.front(), place - 1500) << "first published " << published.front() << ", the place is " << place;
    EXPECT_GE(*std::min_element(published.begin(), published.end()), place - 1500) << "the position went back to the start";
    EXPECT_GE(model().positionMs(), place - 1500) << "started at " << model().positionMs() << " not at " << place;
    EXPECT_LT(model().positionMs(), place + 4000);
    ASSERT_NO_FATAL_FAILURE(expectPlaying(QStringLiteral("player-episode-resumed")));
    expectEverySessionClosed();
}

TEST_F(PlayerStreams, AnMp4PlaysStraightFromItsHost) {
    ASSERT_TRUE(player->open({player->mp4()}));
    ASSERT_NO_FATAL_FAILURE(expectPlaying(QStringLiteral("player-mp4")));
    EXPECT_EQ(player->ledger->openedCount(), 0) << "the MP4 route needs no proxy session";
    model().session()->seekTo(6000);
    EXPECT_TRUE(waitUntil([this] { return model().positionMs() >= 6000; }));
    expectEverySessionClosed();
}

TEST_F(PlayerStreams, AServerThatDropsMidStreamFallsBackToTheNextSource) {
    ASSERT_TRUE(player->open({PlayerHarness::addressSource(QStringLiteral("flaky"), s_flakyOrigin + QStringLiteral("/flaky/index.m3u8")),
                              player->mp4()}));
    ASSERT_TRUE(waitUntil([this] { return model().currentServer() == 1; })) << "no fall-back: " << fullLog().toStdString();
    EXPECT_TRUE(player->toasts.contains(model().session()->texts().playerFallbackNextSource()))
        << player->toasts.join(QLatin1Char('|')).toStdString();
    ASSERT_NO_FATAL_FAILURE(expectPlaying(QStringLiteral("player-fallback")));
    EXPECT_TRUE(model().errorMessage().isEmpty());
    expectEverySessionClosed();
}

TEST_F(PlayerStreams, SourcesThatFailEverywhereShowTheErrorText) {
    ASSERT_TRUE(player->open({PlayerHarness::addressSource(QStringLiteral("gone"), s_flakyOrigin + QStringLiteral("/gone/master.m3u8")),
                              PlayerHarness::addressSource(QStringLiteral("missing"), s_flakyOrigin + QStringLiteral("/missing/film.mp4"))}));
    ASSERT_TRUE(waitUntil([this] { return !model().errorMessage().isEmpty(); })) << fullLog().toStdString();
    const QString failed = model().session()->texts().playerVideoPlaybackFailed();
    EXPECT_EQ(model().errorMessage(), failed);
    QQuickItem *error = player->scene.item(QStringLiteral("player-error-text"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->property("text").toString(), failed);
    player->grab(QStringLiteral("player-error"));
    expectEverySessionClosed();
}

} // namespace
} // namespace tavro::app

int main(int argc, char **argv) {
    return tavro::app::testing::runOnPrivateDisplay(argc, argv, "TAVRO_PLAYER_STREAM_CHILD", [&] {
        ::testing::InitGoogleTest(&argc, argv);
        QGuiApplication app(argc, argv);
        return RUN_ALL_TESTS();
    });
}
