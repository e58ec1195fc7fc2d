// The player route on screen: a launcher pushes it with the title and the episode; the page shows the
// loading state, then the error with Retry when nothing plays (OK retries); Back closes it and the
// launcher's wait ends. A live event opens the same route with its league under the name.

#include "core/stores/settings_notifier.h"
#include "core/stores/testing/store_fixture.h"
#include "features/player/player_route.h"
#include "features/player/video/mpv_video_item.h"
#include "features/player/video/testing/fake_video_player_controller.h"
#include "ui/tests/quick_scene.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using ui::testing::QuickScene;

constexpr const char *kScene = R"(
PageStack {
    anchors.fill: parent
    focus: true
    backHandler: (key) => {
        if (key !== Qt.Key_Escape && key !== Qt.Key_Back) return false
        Navigator.maybePop()
        return true
    }
    Item { objectName: "home"; focus: true }
}
)";

QString textOf(QuickScene &scene, const char *name) {
    QQuickItem *item = scene.item(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}
bool shown(QuickScene &scene, const char *name) {
    QQuickItem *item = scene.item(QString::fromLatin1(name));
    return item && item->isVisible();
}

class PlayerRoute : public testing::StoreFixture {
protected:
    PlayerRoute() : scene(QString::fromLatin1(kScene), [](QQmlEngine &, ui::UiRuntime &, auto &) { registerPlayerVideoTypes(); }, true,
                          {1280, 720}) {
        start();
        settings = std::make_unique<SettingsNotifier>(*service);
        scene.root()->setSize({1280, 720});
        context->navigator = &scene.app().container.navigator();
    }
    void pump() {
        for (int i = 0; i < 10; ++i) {
            scene.app().frames->pumpFrame();
            QCoreApplication::processEvents();
        }
    }
    // Services whose single source fails until `succeed` is set.
    void playWithServices() {
        context->preparePlayerRoute = [this](PageRoute &route) {
            PlayerSessionServices s;
            s.container = &scene.app().container;
            s.storage = service.get();
            s.settings = settings.get();
            s.createController = [this](const VideoOpenRequest &request) { return players.make(request); };
            bindPlayerRoute(route, s);
        };
    }

    QuickScene scene;
    std::unique_ptr<SettingsNotifier> settings;
    std::shared_ptr<PlaybackContext> context = std::make_shared<PlaybackContext>();
    testing::FakeVideoPlayers players;
};

TEST_F(PlayerRoute, TheLauncherPushesThePlayerAndBackClosesIt) {
    MediaDetails details;
    details.item.id = 1396;
    details.item.title = "Breaking <b>Bad</b>";
    details.item.mediaType = "tv";
    TvEpisode pilot;
    pilot.seasonNumber = 1;
    pilot.episodeNumber = 1;
    pilot.name = "Pilot";
    bool closed = false;
    auto watch = [&]() -> QCoro::Task<> {
        auto playing = launchEpisodePlayback(context, EpisodeLaunch{.details = details,
                                                                    .episodes = {pilot},
                                                                    .buildPlayer = playerRoute,
                                                                    .preferredSourceIndex = 1});
        co_await std::move(playing);
        closed = true;
    };
    auto watching = watch();
    pump();

    ASSERT_NE(scene.item("player"), nullptr);
    EXPECT_EQ(textOf(scene, "player-title"), "Breaking <b>Bad</b>");  // plain text, as given
    EXPECT_EQ(textOf(scene, "player-subtitle"), "");                   // no session yet: the route's own
    EXPECT_TRUE(shown(scene, "player-loading"));
    auto *model = scene.item("player")->property("viewModel").value<TvVideoPlayerScreenModel *>();
    ASSERT_NE(model, nullptr);
    // No engine: the fall-back servers, the chosen one (Vevara) first.
    EXPECT_EQ(model->servers(), (QStringList{"Vevara", "Dezo", "Razidere"}));
    EXPECT_FALSE(closed);

    scene.press(Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pump();
    EXPECT_TRUE(closed);
    EXPECT_EQ(scene.item("player"), nullptr);

    launchPlayback(context, [] { return QList<PlaybackSource>{}; }, livePlayerRoute, "Derby",
                   QStringLiteral("Premier League"));
    pump();
    EXPECT_EQ(textOf(scene, "player-subtitle"), "Premier League");
    EXPECT_EQ(scene.item("player")->property("viewModel").value<TvVideoPlayerScreenModel *>()->mediaType(), "sports");
}

TEST_F(PlayerRoute, ThePageShowsTheErrorAndOkRetries) {
    playWithServices();
    int attempts = 0;
    bool succeed = false;
    PlaybackSource only;
    only.id = "dezo";
    only.label = "Dezo";
    only.resolve = [&](int) -> QCoro::Task<PlaybackResolveResult> {
        ++attempts;
        if (!succeed) throw SourceUnavailableError();
        co_return PlaybackResolveResult{QStringLiteral("https://media.example/film.mp4"), {}, {}, {}, {}};
    };
    players.autoInitialize.emplace();
    launchPlayback(context, [&] { return QList<PlaybackSource>{only}; }, livePlayerRoute, "News 24", std::nullopt);
    pump();
    ASSERT_NE(scene.item("player"), nullptr);
    EXPECT_TRUE(shown(scene, "player-error"));
    EXPECT_EQ(textOf(scene, "player-error-text"), "Video playback failed. Try again.");
    EXPECT_FALSE(shown(scene, "player-loading"));
    EXPECT_EQ(attempts, 1);

    succeed = true;
    scene.press(Qt::Key_Return);
    pump();
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(shown(scene, "player-error"));
    EXPECT_FALSE(shown(scene, "player-loading"));
    ASSERT_EQ(players.created.size(), 1u);
    auto *model = scene.item("player")->property("viewModel").value<TvVideoPlayerScreenModel *>();
    EXPECT_EQ(model->videoPlayer(), players.created.front().get());
    EXPECT_TRUE(model->playing());

    // OK pauses and plays; Back leaves and lets the controller go.
    scene.press(Qt::Key_Return);
    EXPECT_FALSE(model->playing());
    scene.press(Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pump();
    EXPECT_EQ(scene.item("player"), nullptr);
    EXPECT_EQ(players.live(), 0);
}

} // namespace
} // namespace tavro::app
