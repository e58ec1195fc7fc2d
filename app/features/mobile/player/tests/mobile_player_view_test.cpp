// The touch-layout player page on screen: a launcher's player route becomes the touch page where the app
// runs in its touch layout (and stays the television page otherwise); a tap shows and hides the controls;
// the options button opens the sheet with its tabs, a tab switches the rows, a row closes it; the close
// button and the scrim close it with the video paused. Screenshots of the controls and the sheet, dark and
// light.

#include "features/common/testing/scene_support.h"
#include "features/mobile/player/mobile_player_route.h"
#include "features/mobile/player/mobile_video_player_screen.h"
#include "features/player/playback/launch_plans.h"
#include "features/player/testing/player_page_scene.h"

#include <QTest>

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

// The pages in a phone-sized window, on a page stack without a Back handler.
class MobilePlayerView : public testing::PlayerPageScene {
protected:
    MobilePlayerView()
        : PlayerPageScene(
              [](QQmlEngine &, ui::UiRuntime &, auto &) {
                  registerPlayerVideoTypes();
                  testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), QStringLiteral(TAVRO_SCREENSHOT_DIR));
              },
              {844, 390}, testing::playerPageStack(false)) {
        context->navigator = &scene.app().container.navigator();
        players.autoInitialize.emplace();
    }
    void useLayout(PlayerLayout layout) {
        context->preparePlayerRoute = [this, layout](PageRoute &route) {
            PlayerSessionServices s = services();
            s.animeAudioMode = &audioMode;
            preparePlayerRouteFor(route, s, layout);
        };
    }
    PlaybackSource source(const QString &id) {
        PlaybackSource s;
        s.id = id;
        s.label = id.left(1).toUpper() + id.mid(1);
        s.resolve = [](int) -> QCoro::Task<PlaybackResolveResult> {
            co_return PlaybackResolveResult{QStringLiteral("https://media.example/film.mp4"), {}, {}, {}, {}};
        };
        return s;
    }
    MobileVideoPlayerScreenModel *model() {
        QQuickItem *page = scene.item(QStringLiteral("mobile-player"));
        return page ? page->property("viewModel").value<MobileVideoPlayerScreenModel *>() : nullptr;
    }
    bool videoPlays() {
        auto session = model()->session();
        return session && session->controller() && session->controller()->current().isPlaying;
    }
    // A series from the title page, played in the touch layout.
    void openSeries() {
        useLayout(PlayerLayout::touch);
        EpisodeLaunchParams params;
        params.title = QStringLiteral("Harbour Lights");
        params.mediaType = QStringLiteral("tv");
        for (int i = 0; i < 4; ++i) {
            TvEpisode e;
            e.episodeNumber = i + 1;
            e.name = i == 3 ? QString() : QStringLiteral("Chapter %1").arg(i + 1);
            e.overview = i == 0 ? QStringLiteral("The harbour wakes to a ship nobody sent for.") : QString();
            params.episodes.append(e);
        }
        params.episodeIndex = 1;
        params.sources = {source("vevara"), source("dezo")};
        PageRoute route = playerRoute(params);
        context->preparePlayerRoute(route);
        auto pushing = scene.app().container.navigator().push(std::move(route));
        pump();
        ASSERT_NE(model(), nullptr);
        ASSERT_TRUE(testing::waitUntil([this] {
            pump();
            return !model()->loading();
        }));
    }
    void shoot(const QString &name) {
        for (const bool dark : {true, false}) {
            scene.runtime().theme().setDark(dark);
            pump();
            ASSERT_TRUE(testing::saveScreenshot(scene.window(), QStringLiteral(TAVRO_SCREENSHOT_DIR),
                                                name + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"))));
        }
        scene.runtime().theme().setDark(true);
    }

    std::shared_ptr<PlaybackContext> context = std::make_shared<PlaybackContext>();
    StateHolder<QString> audioMode{QStringLiteral("sub")};
};

TEST_F(MobilePlayerView, TheLayoutChoosesThePlayerPage) {
    useLayout(PlayerLayout::television);
    launchPlayback(context, [this] { return QList<PlaybackSource>{source("vevara")}; }, livePlayerRoute,
                   QStringLiteral("News 24"), std::nullopt);
    pump();
    EXPECT_NE(scene.item(QStringLiteral("player")), nullptr);
    EXPECT_EQ(scene.item(QStringLiteral("mobile-player")), nullptr);
    scene.app().container.navigator().maybePop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    pump();

    useLayout(PlayerLayout::touch);
    launchPlayback(context, [this] { return QList<PlaybackSource>{source("vevara")}; }, livePlayerRoute,
                   QStringLiteral("News 24"), std::nullopt);
    pump();
    ASSERT_NE(model(), nullptr);
    EXPECT_EQ(model()->title(), QStringLiteral("News 24"));
    ASSERT_TRUE(testing::waitUntil([this] {
        pump();
        return !model()->loading();
    }));
    EXPECT_EQ(model()->session()->policy().toastMs, PlayerSessionPolicy::touch().toastMs);
    EXPECT_TRUE(videoPlays());
}

TEST_F(MobilePlayerView, TapsShowTheControlsAndTheSheetOpensSwitchesAndCloses) {
    openSeries();
    // Controls are up after the start and hide after 4 s of playing.
    EXPECT_TRUE(visible("mobile-player-controls"));
    scene.app().time->advance(4000);
    pump();
    EXPECT_FALSE(visible("mobile-player-controls"));
    click(QStringLiteral("mobile-player-gestures"));
    EXPECT_TRUE(visible("mobile-player-controls"));
    shoot(QStringLiteral("touch_player_controls"));

    // The source's subtitles, one of them chosen and delayed.
    auto session = model()->session();
    PlayerSessionState withTracks = session->current();
    const QStringList languages{"en", "fr", "vi", "en"};
    for (int i = 0; i < languages.size(); ++i) {
        SubtitleTrack t;
        t.id = QStringLiteral("t%1").arg(i);
        t.language = languages[i];
        t.label = languages[i];
        t.url = QStringLiteral("https://subs.example/t%1.vtt").arg(i);
        withTracks.subtitleTracks.append(t);
    }
    withTracks.selectedSubtitle = withTracks.subtitleTracks.first();
    session->state().set(withTracks);
    session->setSubtitleOffset(1500);

    // The options button pauses and opens the sheet on subtitles; its tabs follow the title.
    click(QStringLiteral("mobile-player-options"));
    EXPECT_TRUE(visible("mobile_player_hud_sheet"));
    EXPECT_FALSE(videoPlays());
    for (const char *tab : {"mobile_hud_tab_subtitles", "mobile_hud_tab_server", "mobile_hud_tab_resolution",
                            "mobile_hud_tab_episodes"})
        EXPECT_TRUE(visible(QString::fromLatin1(tab))) << tab;
    EXPECT_EQ(scene.item(QStringLiteral("mobile_hud_tab_audio")), nullptr);
    EXPECT_TRUE(visible("mobile-player-sheet-search"));
    EXPECT_TRUE(visible("mobile_hud_subtitle_off"));
    EXPECT_TRUE(visible("mobile-player-sheet-delay"));
    EXPECT_EQ(scene.item(QStringLiteral("mobile-player-sheet-delay-value"))->property("text").toString(), "+1.5s");
    shoot(QStringLiteral("touch_player_sheet_subtitles"));
    click(QStringLiteral("mobile-player-delay-reset"));
    EXPECT_EQ(session->current().subtitleOffsetMs, 0);
    click(QStringLiteral("mobile_hud_subtitle_language_English"));
    EXPECT_TRUE(visible("mobile_hud_subtitle_all_languages"));
    shoot(QStringLiteral("touch_player_sheet_subtitle_tracks"));

    click(QStringLiteral("mobile_hud_tab_episodes"));
    EXPECT_EQ(model()->sheetSectionName(), QStringLiteral("episodes"));
    EXPECT_FALSE(visible("mobile-player-sheet-search"));
    EXPECT_TRUE(visible("mobile_hud_episode_2"));
    shoot(QStringLiteral("touch_player_sheet_episodes"));

    click(QStringLiteral("mobile_hud_tab_server"));
    EXPECT_TRUE(visible("mobile_hud_server_auto"));
    shoot(QStringLiteral("touch_player_sheet_servers"));

    // The close button leaves the video paused.
    click(QStringLiteral("mobile-player-sheet-close"));
    EXPECT_FALSE(visible("mobile_player_hud_sheet"));
    EXPECT_FALSE(videoPlays());

    // A row closes the sheet and starts its action: the current quality keeps the stream, a new one restarts.
    model()->showUnifiedHudSheet(QStringLiteral("resolution"));
    pump();
    click(QStringLiteral("mobile_hud_resolution_720"));
    EXPECT_FALSE(visible("mobile_player_hud_sheet"));
    ASSERT_TRUE(testing::waitUntil([this] {
        pump();
        return settings->state().preferredResolution == 720 && !model()->loading() && videoPlays();
    }));
    EXPECT_TRUE(visible("mobile-player-toast"));

    // A tap outside the sheet closes it.
    model()->showUnifiedHudSheet(QStringLiteral("episodes"));
    pump();
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, QPoint(422, 20));
    pump();
    EXPECT_FALSE(model()->sheetOpen());
    EXPECT_FALSE(videoPlays());
}

} // namespace
} // namespace tavro::app
