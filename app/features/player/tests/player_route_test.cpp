// The player route on screen: a launcher pushes it with the title and the episode; the page shows the
// loading state, then the error with Retry when nothing plays (OK retries); Back closes it and the
// launcher's wait ends. A live event opens the same route with its league under the name.

#include "features/player/testing/player_page_scene.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

class PlayerRoute : public testing::PlayerPageScene {
protected:
    PlayerRoute()
        : PlayerPageScene([](QQmlEngine &, ui::UiRuntime &, auto &) { registerPlayerVideoTypes(); }) {
        context->navigator = &scene.app().container.navigator();
    }
    // Services whose single source fails until `succeed` is set.
    void playWithServices() {
        context->preparePlayerRoute = [this](PageRoute &route) { bindPlayerRoute(route, services()); };
    }

    std::shared_ptr<PlaybackContext> context = std::make_shared<PlaybackContext>();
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
    EXPECT_EQ(textOf("player-title"), "Breaking <b>Bad</b>");  // plain text, as given
    EXPECT_EQ(textOf("player-subtitle"), "");                   // no session yet: the route's own
    EXPECT_TRUE(visible("player-loading"));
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
    EXPECT_EQ(textOf("player-subtitle"), "Premier League");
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
    EXPECT_TRUE(visible("player-error"));
    EXPECT_EQ(textOf("player-error-text"), "Video playback failed. Try again.");
    EXPECT_FALSE(visible("player-loading"));
    EXPECT_EQ(attempts, 1);

    succeed = true;
    scene.press(Qt::Key_Return);
    pump();
    EXPECT_EQ(attempts, 2);
    EXPECT_FALSE(visible("player-error"));
    EXPECT_FALSE(visible("player-loading"));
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
