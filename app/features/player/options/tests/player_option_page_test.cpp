// The option popup on the player page, driven by the remote over fake video controllers and fake time:
// Up opens it on the subtitles, Right moves to the servers, OK on a server switches to it and closes the
// popup; Back closes it without leaving the page (and its release and a quick second Back stay with the
// page); a click on a pill opens that pill's section, Cancel closes. Screenshots of each section over the
// paused page, dark and light, go to the build folder.

#include "features/common/testing/scene_support.h"
#include "features/player/testing/player_page_scene.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace tavro::app {
namespace {

class PlayerOptionPage : public testing::PlayerPageScene {
protected:
    explicit PlayerOptionPage(bool dark = true) : PlayerPageScene(testing::playerPagePrepare(dark)) {
        players.autoInitialize.emplace();
    }
    static void SetUpTestSuite() {
        testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), QStringLiteral(TAVRO_SCREENSHOT_DIR));
    }

    PlaybackSource source(const QString &id, const QString &label) {
        PlaybackSource s;
        s.id = id;
        s.label = label;
        s.resolve = [](int) -> QCoro::Task<PlaybackResolveResult> {
            co_return PlaybackResolveResult{QStringLiteral("https://media.example/film.mp4"), {}, {},
                                            QStringLiteral("https://media.example/film.en.vtt"), {}};
        };
        return s;
    }
    TvVideoPlayerScreen series() {
        return lighthouseKeepers({source("vevara", "Vevara"), source("dezo", "Dezo"), source("razidere", "Razidere")}, 10);
    }
    TvPlayerOptionPopupModel *popup() { return model() ? model()->optionPopup() : nullptr; }
    bool shown(const char *name) { return visible(QString::fromLatin1(name)); }

    // Each section over the paused page, to `player_popup_<section>_<theme>.png`.
    void shootEverySection(const QString &theme) {
        for (const PlayerHudSection section : kPlayerHudSections) {
            model()->openOptions(playerHudSectionName(section));
            pump();
            ASSERT_TRUE(testing::saveScreenshot(scene.window(), QStringLiteral(TAVRO_SCREENSHOT_DIR),
                                                QStringLiteral("player_popup_%1_%2").arg(playerHudSectionName(section), theme)));
            popup()->close();
            pump();
        }
    }
};

TEST_F(PlayerOptionPage, UpOpensThePopupAndItsKeysSwitchTheServer) {
    open(series());
    ASSERT_NE(model(), nullptr);
    ASSERT_TRUE(model()->playing());
    EXPECT_FALSE(shown("tv_player_option_overlay_card"));

    press(Qt::Key_Up);
    EXPECT_FALSE(model()->playing());
    EXPECT_TRUE(model()->popupOpen());
    EXPECT_TRUE(shown("tv_player_option_overlay_card"));
    EXPECT_EQ(textOf("tv_player_option_title"), "Subtitles");
    // The stream's own English track plays, so the highlight starts on the delay row, which takes Right.
    EXPECT_EQ(popup()->focusedOptionIndex(), 1);
    press(Qt::Key_Right);
    EXPECT_EQ(popup()->options().at(1).badge, "+0.5s");
    press(Qt::Key_Up);
    press(Qt::Key_Right);
    EXPECT_EQ(textOf("tv_player_option_title"), "Select Source");
    EXPECT_EQ(textOf("tv_player_option_count"), "4 available");
    EXPECT_EQ(popup()->focusedOptionIndex(), 1);
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    EXPECT_FALSE(shown("tv_player_option_overlay_card"));
    EXPECT_EQ(model()->currentServer(), 1);
    EXPECT_EQ(model()->toast(), "Switched to Dezo");
    EXPECT_EQ(scene.focused(), scene.item("player"));
}

TEST_F(PlayerOptionPage, BackClosesThePopupAndOnlyALaterBackLeaves) {
    open(series());
    press(Qt::Key_Down);  // paused, on the servers
    ASSERT_TRUE(model()->popupOpen());
    EXPECT_EQ(popup()->section(), PlayerHudSection::server);
    press(Qt::Key_Escape);
    EXPECT_FALSE(model()->popupOpen());
    press(Qt::Key_Escape);  // within the suppression: the page stays
    EXPECT_FALSE(closed);
    EXPECT_NE(scene.item("player"), nullptr);
    scene.app().time->advance(400);
    press(Qt::Key_Escape);
    EXPECT_TRUE(closed);
}

TEST_F(PlayerOptionPage, APillOpensItsSectionAndCancelCloses) {
    open(series());
    press(Qt::Key_Return);  // paused: the pill bar shows
    click("tv_player_hud_pill_episodes");
    ASSERT_TRUE(model()->popupOpen());
    EXPECT_EQ(textOf("tv_player_option_title"), "Episodes (10)");
    EXPECT_EQ(popup()->focusedOptionIndex(), 2);
    click("tv_player_option_cancel");
    EXPECT_FALSE(model()->popupOpen());
    model()->openOptions("resolution");
    pump();
    EXPECT_EQ(textOf("tv_player_option_title"), "Quality");
}

// ------------------------------------------------------------------------------------------ screenshots

class PlayerOptionPageLight : public PlayerOptionPage {
protected:
    PlayerOptionPageLight() : PlayerOptionPage(false) {}
};

TEST_F(PlayerOptionPage, ScreenshotsDark) {
    open(series());
    press(Qt::Key_Return);
    shootEverySection("dark");
}

TEST_F(PlayerOptionPageLight, ScreenshotsLight) {
    open(series());
    press(Qt::Key_Return);
    shootEverySection("light");
}

} // namespace
} // namespace tavro::app
