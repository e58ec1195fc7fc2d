// The player page's heads-up display on screen, driven by the remote over fake video controllers and fake
// time: the controls fade after 4 s of playing, OK pauses and shows the pill bar, Left and Right move the
// pill focus, Back returns to the first pill and then leaves, a held arrow shows the seek panel and its
// release seeks, Up pauses and focuses the second pill, and OK on the first pill retries after an error.
// Screenshots (dark and light) of loading, the error, the controls with the pill bar, the seek panel and
// captions with a delay go to the build folder for review.

#include "features/common/testing/scene_support.h"
#include "features/player/testing/player_page_scene.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace tavro::app {
namespace {

class PlayerHudPage : public testing::PlayerPageScene {
protected:
    explicit PlayerHudPage(bool dark = true) : PlayerPageScene(testing::playerPagePrepare(dark)) {}
    // Before the first window: the software renderer and the application's fonts (icons included).
    static void SetUpTestSuite() {
        testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), QStringLiteral(TAVRO_SCREENSHOT_DIR));
    }

    PlaybackSource source(const QString &id, const QString &label, bool fails = false) {
        PlaybackSource s;
        s.id = id;
        s.label = label;
        s.resolve = [this, fails](int) -> QCoro::Task<PlaybackResolveResult> {
            ++resolves;
            if (fails && !recover) throw SourceUnavailableError();
            co_return PlaybackResolveResult{QStringLiteral("https://media.example/film.mp4"), {}, {}, {}, {}};
        };
        return s;
    }
    TvVideoPlayerScreen movie(QList<PlaybackSource> sources) {
        TvVideoPlayerScreen screen;
        screen.title = QStringLiteral("Harbour Lights");
        screen.mediaType = QStringLiteral("movie");
        screen.sources = std::move(sources);
        return screen;
    }
    TvVideoPlayerScreen series() { return lighthouseKeepers({source("vevara", "Vevara"), source("dezo", "Dezo")}, 8); }
    // On screen: visible, and neither it nor a parent faded out.
    bool shown(const char *name) {
        QQuickItem *item = scene.item(QString::fromLatin1(name));
        if (!item || !item->isVisible()) return false;
        for (QQuickItem *p = item; p; p = p->parentItem())
            if (p->opacity() <= 0.0) return false;
        return true;
    }
    // The pill drawn focused (its 2-wide border), by its object name.
    QString focusedPill() {
        for (const char *id : {"playPause", "subtitles", "server", "resolution", "audio", "episodes", "nextEpisode"}) {
            QQuickItem *pill = scene.item(QStringLiteral("tv_player_hud_pill_") + QLatin1String(id));
            if (pill && pill->property("focused").toBool()) return QString::fromLatin1(id);
        }
        return {};
    }
    void holdKey(int key) { QTest::keyPress(&scene.window(), Qt::Key(key)); }
    void releaseKey(int key) { QTest::keyRelease(&scene.window(), Qt::Key(key)); }
    void screenshot(const QString &name, bool dark) {
        pump();
        ASSERT_TRUE(testing::saveScreenshot(scene.window(), QStringLiteral(TAVRO_SCREENSHOT_DIR),
                                            name + (dark ? QStringLiteral("_dark") : QStringLiteral("_light"))));
    }

    int resolves = 0;
    bool recover = false;
};

TEST_F(PlayerHudPage, TheRemoteDrivesControlsPillsBackAndSeek) {
    players.autoInitialize.emplace();
    open(movie({source("vevara", "Vevara"), source("dezo", "Dezo")}));
    ASSERT_NE(model(), nullptr);
    ASSERT_TRUE(model()->playing());
    EXPECT_TRUE(shown("player-controls"));
    EXPECT_FALSE(shown("tv_player_hud_bar"));  // no pills while the video plays
    EXPECT_EQ(textOf("player-title"), "Harbour Lights");

    // Playing for 4 s hides the controls.
    scene.app().time->advance(4000);
    pump();
    EXPECT_FALSE(shown("player-controls"));

    // OK pauses and shows the controls with the pill bar, the first pill focused.
    scene.press(Qt::Key_Return);
    pump();
    EXPECT_FALSE(model()->playing());
    EXPECT_TRUE(shown("player-controls"));
    EXPECT_TRUE(shown("tv_player_hud_bar"));
    EXPECT_EQ(focusedPill(), "playPause");
    EXPECT_TRUE(shown("tv_player_hud_pill_server"));
    EXPECT_EQ(scene.item("tv_player_hud_pill_server")->childItems().isEmpty(), false);

    // Left and Right walk the pills without wrapping; paused, the controls stay.
    scene.press(Qt::Key_Left);
    EXPECT_EQ(focusedPill(), "playPause");
    scene.press(Qt::Key_Right);
    scene.press(Qt::Key_Right);
    pump();
    EXPECT_EQ(focusedPill(), "server");
    for (int i = 0; i < 5; ++i) scene.press(Qt::Key_Right);
    pump();
    EXPECT_EQ(focusedPill(), "resolution");
    scene.app().time->advance(10000);
    pump();
    EXPECT_TRUE(shown("player-controls"));

    // Back returns the focus to the first pill and the page stays.
    scene.press(Qt::Key_Escape);
    pump();
    EXPECT_EQ(focusedPill(), "playPause");
    EXPECT_FALSE(closed);

    // OK on the first pill plays; a held Right shows the seek panel and its release seeks.
    scene.press(Qt::Key_Return);
    pump();
    ASSERT_TRUE(model()->playing());
    holdKey(Qt::Key_Right);
    pump();
    EXPECT_TRUE(shown("player-seek-panel"));
    EXPECT_EQ(textOf("player-seek-target"), "00:10");
    EXPECT_EQ(textOf("player-seek-step"), "+10s");
    EXPECT_EQ(textOf("player-elapsed"), "00:10");
    releaseKey(Qt::Key_Right);
    pump();
    EXPECT_FALSE(shown("player-seek-panel"));
    EXPECT_TRUE(players.last()->calls.contains("seekTo 10000")) << players.last()->calls.join(',').toStdString();

    // Up pauses, focuses the second pill and opens the option popup on the subtitles.
    scene.press(Qt::Key_Up);
    pump();
    EXPECT_FALSE(model()->playing());
    EXPECT_EQ(focusedPill(), "subtitles");
    EXPECT_TRUE(model()->popupOpen());

    // Back closes the popup (a Back right after it stays with the page); then Back: first pill; Back
    // again: the player closes and lets its controller go.
    scene.press(Qt::Key_Escape);
    pump();
    EXPECT_FALSE(model()->popupOpen());
    scene.app().time->advance(400);
    scene.press(Qt::Key_Escape);
    pump();
    EXPECT_EQ(focusedPill(), "playPause");
    EXPECT_FALSE(closed);
    scene.press(Qt::Key_Escape);
    pump();
    EXPECT_TRUE(closed);
    EXPECT_EQ(scene.item("player"), nullptr);
    EXPECT_EQ(players.live(), 0);
}

TEST_F(PlayerHudPage, AnEpisodeShowsItsTitleLineAndEpisodePills) {
    players.autoInitialize.emplace();
    open(series());
    ASSERT_NE(model(), nullptr);
    EXPECT_EQ(textOf("player-title"), QStringLiteral("The Lighthouse Keepers \u2022 S1E3: The Long Night"));
    scene.press(Qt::Key_Space);
    pump();
    QStringList labels;
    for (const QVariant &pill : model()->pills()) labels << pill.toMap().value("label").toString();
    EXPECT_EQ(labels, QStringList({"Play", "Subtitles", "Source: Vevara", "1080p", "Episodes (8)", "Next Ep"}));
    // The next-episode pill starts episode 4.
    for (int i = 0; i < 5; ++i) scene.press(Qt::Key_Right);
    scene.press(Qt::Key_Return);
    pump();
    EXPECT_EQ(textOf("player-title"), QStringLiteral("The Lighthouse Keepers \u2022 S1E4"));
}

TEST_F(PlayerHudPage, OkOnTheFirstPillRetriesAfterTheErrorAndClickingRetryToo) {
    players.autoInitialize.emplace();
    open(movie({source("dezo", "Dezo", true)}));
    ASSERT_TRUE(waitFor([&] { return shown("player-error"); }));
    EXPECT_EQ(resolves, 1);
    scene.press(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return resolves == 2 && shown("player-error"); }));
    recover = true;
    QQuickItem *retry = scene.item("player-retry");
    ASSERT_NE(retry, nullptr);
    const QPointF centre = retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2));
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    EXPECT_TRUE(waitFor([&] { return model()->playing(); }));
    EXPECT_EQ(resolves, 3);
    EXPECT_FALSE(shown("player-error"));
}

// ------------------------------------------------------------------------------------------ screenshots

class PlayerHudScreenshots : public PlayerHudPage, public ::testing::WithParamInterface<bool> {
protected:
    PlayerHudScreenshots() : PlayerHudPage(GetParam()) { players.durationMs = 2'520'000; }
};

TEST_P(PlayerHudScreenshots, LoadingErrorControlsSeekAndCaptions) {
    const bool dark = GetParam();
    // Loading: the controller never finishes opening.
    open(series());
    ASSERT_TRUE(shown("player-loading"));
    screenshot("player_loading", dark);
    scene.app().container.navigator().closeAll();
    pump();

    // The error with Retry.
    players.autoInitialize.emplace();
    open(movie({source("dezo", "Dezo", true)}));
    ASSERT_TRUE(waitFor([&] { return shown("player-error"); }));
    screenshot("player_error", dark);
    scene.app().container.navigator().closeAll();
    pump();

    // Paused with the pill bar, the server pill focused, a caption on screen with a delay.
    open(series());
    auto *video = players.last();
    video->setClosedCaptionFile(std::make_shared<OffsetCaptionFile>(
        std::make_shared<ParsedCaptionFile>(QList<Caption>{{1, 740'000'000, 760'000'000, QStringLiteral("Keep the lamp lit until dawn.")}}),
        1'500'000));
    video->setPosition(754'000);
    scene.press(Qt::Key_Return);
    scene.press(Qt::Key_Right);
    scene.press(Qt::Key_Right);
    pump();
    ASSERT_EQ(focusedPill(), "server");
    screenshot("player_controls_paused", dark);
    // Each pill focused in turn.
    for (int i = 0; i < 6; ++i) scene.press(Qt::Key_Left);
    for (const QVariant &pill : model()->pills()) {
        pump();
        const QString id = pill.toMap().value(QStringLiteral("id")).toString();
        ASSERT_EQ(focusedPill(), id);
        screenshot(QStringLiteral("player_pill_") + id, dark);
        scene.press(Qt::Key_Right);
    }

    // Playing with a held Right: the seek panel over the fading controls.
    scene.press(Qt::Key_Escape);
    scene.press(Qt::Key_Return);
    pump();
    holdKey(Qt::Key_Right);
    scene.app().time->advance(250 * 10);
    pump();
    ASSERT_TRUE(shown("player-seek-panel"));
    screenshot("player_seek", dark);
    releaseKey(Qt::Key_Right);
    pump();
}

INSTANTIATE_TEST_SUITE_P(DarkAndLight, PlayerHudScreenshots, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "Dark" : "Light"; });

} // namespace
} // namespace tavro::app
