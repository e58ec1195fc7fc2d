// The player route on screen: a launcher pushes the stand-in player, which shows the title, the episode
// and the servers with the chosen one first; Back closes it and the launcher's wait ends.

#include "features/player/player_route.h"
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

PlaybackSource named(const char *label) {
    PlaybackSource s;
    s.id = QString::fromLatin1(label).toLower();
    s.label = QString::fromLatin1(label);
    return s;
}

QString textOf(QuickScene &scene, const char *name) {
    QQuickItem *item = scene.item(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

TEST(PlayerRoute, TheStandInShowsTheChosenServerAndBackClosesIt) {
    QuickScene scene(QString::fromLatin1(kScene), {}, true, {1280, 720});
    scene.root()->setSize({1280, 720});
    auto context = std::make_shared<PlaybackContext>();
    context->navigator = &scene.app().container.navigator();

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
    scene.app().frames->pumpFrame();
    QCoreApplication::processEvents();

    ASSERT_NE(scene.item("player-stand-in"), nullptr);
    EXPECT_EQ(textOf(scene, "player-title"), "Breaking <b>Bad</b>");  // plain text, as given
    EXPECT_EQ(textOf(scene, "player-subtitle"), "S1 · E1 · Pilot");
    // No engine: the fall-back servers, the chosen one (Vevara) first and marked.
    EXPECT_TRUE(scene.item("player-server-0")->property("chosen").toBool());
    EXPECT_FALSE(scene.item("player-server-1")->property("chosen").toBool());
    EXPECT_NE(scene.item("player-server-2"), nullptr);
    auto *model = scene.item("player-stand-in")->property("viewModel").value<PlayerStandInModel *>();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->servers(), (QStringList{"Vevara", "Dezo", "Razidere"}));
    EXPECT_EQ(model->chosenServer(), "Vevara");
    EXPECT_FALSE(closed);

    scene.press(Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed);
    EXPECT_EQ(scene.item("player-stand-in"), nullptr);

    // A live event opens the same route at once, with its league under the name.
    launchPlayback(context, [] { return QList<PlaybackSource>{named("HD (Anubis)"), named("SD (Ra)")}; }, livePlayerRoute,
                   "Derby", QStringLiteral("Premier League"));
    scene.app().frames->pumpFrame();
    QCoreApplication::processEvents();
    EXPECT_EQ(textOf(scene, "player-subtitle"), "Premier League");
    auto *live = scene.item("player-stand-in")->property("viewModel").value<PlayerStandInModel *>();
    EXPECT_EQ(live->mediaType(), "sports");
    EXPECT_EQ(live->chosenServer(), "HD (Anubis)");
}

TEST(PlayerRoute, TheSnackBarShowsItsTextOverTheStack) {
    QuickScene scene(QString::fromLatin1(kScene), {}, true, {1280, 720});
    auto context = std::make_shared<PlaybackContext>();
    context->navigator = &scene.app().container.navigator();
    launchPlayback(context, [] { return QList<PlaybackSource>(); }, livePlayerRoute, "Final", std::nullopt,
                   QStringLiteral("No streams available"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(scene.item("snack-bar")->isVisible());
    EXPECT_EQ(textOf(scene, "snack-bar-text"), "No streams available");
    scene.app().time->advance(kEmptySourcesSnackBarMs);
    QCoreApplication::processEvents();
    EXPECT_FALSE(scene.item("snack-bar")->isVisible());
}

} // namespace
} // namespace tavro::app
