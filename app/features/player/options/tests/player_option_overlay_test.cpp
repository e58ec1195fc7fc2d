// The option popup on screen: the card's header follows the active tab, the remote's keys (handed over
// by the player page, which keeps the focus) move the highlight and the tabs, Back walks back out of a
// language's tracks and then closes; clicks choose tabs and rows, and Cancel and the scrim close. Every
// control is a TvFocusable that never takes the keyboard focus.

#include "features/player/options/tests/option_scene.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::OptionScene;
using testing::audioTrack;
using testing::movieInputs;
using testing::seasonOf;
using testing::subtitleTrack;

PlayerOptionInputs seriesInputs() {
    PlayerOptionInputs in = movieInputs({"Vevara", "Dezo", "Razidere"});
    in.mediaType = "tv";
    in.episodes = seasonOf(12);
    in.currentEpisodeIndex = 2;
    in.subtitleTracks = {subtitleTrack("en1", "English"), subtitleTrack("en2", "English"), subtitleTrack("fr1", "French")};
    in.audioTracks = {audioTrack(0, "en", "English"), audioTrack(1, "fr", "French")};
    return in;
}

TEST(PlayerOptionOverlay, TabsFollowTheKeysAndClicks) {
    OptionScene s(seriesInputs());
    EXPECT_FALSE(s.shown("tv_player_option_overlay_card"));
    s.popup->open(PlayerHudSection::subtitles);
    s.frame();
    ASSERT_TRUE(s.shown("tv_player_option_overlay_card"));
    for (const char *name : {"subtitles", "server", "resolution", "audio", "episodes"})
        EXPECT_NE(s.item(QStringLiteral("tv_player_hud_tab_") + name), nullptr) << name;
    EXPECT_EQ(s.text("tv_player_option_title"), "Subtitles");
    EXPECT_EQ(s.text("tv_player_option_count"), "3 available");
    EXPECT_EQ(s.text("tv_player_option_hint"), "D-Pad: ←/→ Category • ↑/↓ Select • OK Apply • Back Close");

    EXPECT_TRUE(s.press(Qt::Key_Right));
    EXPECT_EQ(s.text("tv_player_option_title"), "Select Source");
    EXPECT_EQ(s.text("tv_player_option_count"), "4 available");
    EXPECT_EQ(s.rowLabel(0), "AUTO");

    s.press(Qt::Key_Right);
    s.press(Qt::Key_Right);
    s.press(Qt::Key_Right);
    EXPECT_EQ(s.popup->section(), PlayerHudSection::episodes);
    EXPECT_EQ(s.text("tv_player_option_title"), "Episodes (12)");
    EXPECT_TRUE(s.press(Qt::Key_Right));  // the last tab stays
    EXPECT_EQ(s.popup->section(), PlayerHudSection::episodes);
    // The chips scroll along with the keys: the active one is in view.
    QQuickItem *chips = s.item("tv_player_hud_tabs");
    QQuickItem *episodes = s.item("tv_player_hud_tab_episodes");
    ASSERT_TRUE(chips && episodes);
    const qreal left = episodes->x() - chips->property("contentX").toReal();
    EXPECT_GE(left, 0);
    EXPECT_LE(left + episodes->width(), chips->width() + 1);  // within a pixel of rounding

    s.click("tv_player_hud_tab_audio");
    EXPECT_EQ(s.popup->section(), PlayerHudSection::audio);
    EXPECT_EQ(s.text("tv_player_option_title"), "Audio");
    EXPECT_EQ(s.rowLabel(1), "French (fr)");
    // The page kept the keyboard focus all along.
    EXPECT_EQ(s.scene->focused(), s.item("player"));
}

TEST(PlayerOptionOverlay, RowsShowTheHighlightAndAClickChoosesOne) {
    OptionScene s(seriesInputs());
    s.popup->open(PlayerHudSection::episodes);
    s.frame();
    EXPECT_EQ(s.rowLabel(2), "Episode 3");
    QQuickItem *list = s.item("tv_player_option_list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(s.popup->viewportHeight(), list->height());
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), 96);  // the third row, 48 per row
    for (int i = 0; i < 4; ++i) s.press(Qt::Key_Down);
    EXPECT_EQ(s.popup->focusedOptionIndex(), 6);
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(),
                     std::min<qreal>(6 * 48, 12 * 56 - list->height()));
    EXPECT_TRUE(s.popup->options()[6].isFocused);
    EXPECT_TRUE(s.popup->options()[2].isSelected);

    s.click("tv_player_option_7");
    EXPECT_EQ(s.host->calls, QStringList{"switchEpisode(7)"});
    EXPECT_FALSE(s.shown("tv_player_option_overlay_card"));
    EXPECT_EQ(s.resets, 1);
}

TEST(PlayerOptionOverlay, BackLeavesALanguagesTracksThenCloses) {
    OptionScene s(seriesInputs());
    s.popup->open(PlayerHudSection::subtitles);
    s.frame();
    s.press(Qt::Key_Down);
    s.press(Qt::Key_Return);
    EXPECT_EQ(s.rowLabel(0), "All Languages");
    EXPECT_EQ(s.rowLabel(2), "English 2");
    EXPECT_EQ(s.text("tv_player_option_count"), "2 tracks");

    EXPECT_TRUE(s.press(Qt::Key_Escape));
    EXPECT_TRUE(s.shown("tv_player_option_overlay_card"));
    EXPECT_EQ(s.rowLabel(1), "English (2)");
    EXPECT_TRUE(s.press(Qt::Key_Escape));
    EXPECT_FALSE(s.shown("tv_player_option_overlay_card"));
    EXPECT_EQ(s.suppressions, 2);
    EXPECT_EQ(s.resets, 1);
    EXPECT_FALSE(s.press(Qt::Key_Down));  // closed: the page's keys pass on
}

TEST(PlayerOptionOverlay, CancelAndTheScrimCloseAndClicksInTheCardDoNot) {
    OptionScene s(seriesInputs());
    s.popup->open(PlayerHudSection::resolution);
    s.frame();
    EXPECT_EQ(s.text("tv_player_option_title"), "Quality");
    QQuickItem *card = s.item("tv_player_option_overlay_card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), 480);
    EXPECT_EQ(card->mapToScene({0, 0}), QPointF(1280 - 80 - 480, 48));
    EXPECT_EQ(card->height(), 720 - 96);

    s.clickAt(card->mapToScene({240, 4}).toPoint());  // inside the card, on no control
    EXPECT_TRUE(s.popup->isOpen());
    s.click("tv_player_option_cancel");
    EXPECT_FALSE(s.popup->isOpen());
    EXPECT_EQ(s.resets, 1);

    s.popup->open(PlayerHudSection::audio);
    s.frame();
    s.clickAt({100, 360});
    EXPECT_FALSE(s.popup->isOpen());
    EXPECT_EQ(s.host->calls, QStringList{});
    EXPECT_EQ(s.scene->focused(), s.item("player"));
}

} // namespace
} // namespace tavro::app
