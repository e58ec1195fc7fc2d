// Renders the option popup over a paused frame on each of its sections (and one language's tracks), dark
// and light, plus the server section of an anime in Vietnamese, to PNG files in the build folder
// (`make screenshots`).

#include "features/player/options/tests/option_scene.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

using testing::OptionScene;
using testing::audioTrack;
using testing::seasonOf;
using testing::subtitleTrack;

QString dir() { return QStringLiteral(TAVRO_SCREENSHOT_DIR); }

PlayerOptionInputs series() {
    PlayerOptionInputs in;
    in.mediaType = "tv";
    in.sourceLabels = {"Vevara", "Dezo", "Razidere"};
    in.currentSourceIndex = 1;
    in.episodes = seasonOf(12);
    in.episodes[0].name = "Pilot";
    in.episodes[1].name = "The Crossing at Night, Where Every Lantern Goes Out One by One";
    in.currentEpisodeIndex = 2;
    in.subtitleTracks = {subtitleTrack("en1", "English", true), subtitleTrack("en2", "English"), subtitleTrack("zh1", "Chinese"),
                         subtitleTrack("fr1", "French"), subtitleTrack("vi1", "Vietnamese")};
    in.selectedSubtitle = in.subtitleTracks[0];
    in.subtitleOffsetMs = 1500;
    in.audioTracks = {audioTrack(0, "en", "English"), audioTrack(1, "fr", "Français"), audioTrack(2, "ja", "")};
    in.selectedAudioTrackIndex = 1;
    in.preferredResolution = 720;
    return in;
}

void shoot(OptionScene &s, const QString &name) {
    // The paused frame behind the popup arrives over loopback HTTP.
    ASSERT_TRUE(testing::waitUntil([&] {
        s.frame();
        return s.loader->stats().decoded >= 1;
    }));
    // The decoded picture reaches the item on a later turn of the event loop (as in the race's shots).
    testing::waitUntil([] { return false; }, 150);
    s.frame();
    ASSERT_TRUE(testing::saveScreenshot(s.scene->window(), dir(), name));
}

class OptionScreenshots : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testing::prepareScreenshots(QStringLiteral(TAVRO_FONTS_DIR), dir()); }
};

TEST_F(OptionScreenshots, EverySectionDarkAndLight) {
    for (const bool dark : {true, false}) {
        const QString theme = dark ? "dark" : "light";
        for (const PlayerHudSection section : {PlayerHudSection::subtitles, PlayerHudSection::server, PlayerHudSection::resolution,
                                               PlayerHudSection::audio, PlayerHudSection::episodes}) {
            OptionScene s(series(), {.dark = dark});
            s.popup->open(section);
            if (section == PlayerHudSection::episodes)
                for (int i = 0; i < 5; ++i) s.press(Qt::Key_Down);  // scrolled down the list
            shoot(s, QStringLiteral("player_options_%1_%2").arg(playerHudSectionName(section), theme));
        }
        OptionScene s(series(), {.dark = dark});
        s.popup->open(PlayerHudSection::subtitles);  // on the delay row
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Return);  // English
        s.press(Qt::Key_Down);
        shoot(s, QStringLiteral("player_options_subtitle_tracks_%1").arg(theme));
    }
}

TEST_F(OptionScreenshots, AnAnimesServersInVietnamese) {
    PlayerOptionInputs in;
    in.mediaType = "anime";
    in.sourceLabels = {"Vevara", "Dezo"};
    in.animeAudioMode = "dub";
    OptionScene s(in, {.locale = "vi"});
    s.popup->open(PlayerHudSection::server);
    shoot(s, "player_options_server_anime_vi");
}

} // namespace
} // namespace tavro::app
