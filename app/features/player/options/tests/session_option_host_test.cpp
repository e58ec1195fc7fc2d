// The popup over a real player session: it reads the session's sources, the settings' quality and the
// session's popup state, and its rows run the session's switches (a restart closes the popup).

#include "features/player/hud/session_hud_target.h"
#include "features/player/options/player_option_popup_model.h"
#include "features/player/tests/session_fixture.h"

#include <gtest/gtest.h>

namespace tavro::app {
namespace {

const QString kA = QStringLiteral("https://a.example/film.mp4");
const QString kB = QStringLiteral("https://b.example/film.mp4");

class SessionOptions : public testing::SessionFixture {
protected:
    void scriptOk(const QString &id, const QString &url) { script(id, {testing::SourceAnswer{url, false}}); }
    bool waitPlaying() { return waitUntil([this] { return playing(); }); }
    QStringList rows(const TvPlayerOptionPopupModel &popup) const {
        QStringList out;
        for (const TvPlayerOption &o : popup.options()) out.append(o.label);
        return out;
    }
};

TEST_F(SessionOptions, TheRowsSwitchTheSessionsSourceAndQuality) {
    testing::run(settings->setAutoSelectFastestStream(false));
    scriptOk("a", kA);
    scriptOk("b", kB);
    open(movie({source("a"), source("b")}));
    ASSERT_TRUE(waitPlaying());
    TvPlayerOptionPopupModel popup(makeSessionOptionHost(session, services()));
    int resets = 0;
    popup.setHooks({.resetControlsTimer = [&] { ++resets; }, .focus = {}, .suppressPop = {}});

    popup.open(PlayerHudSection::server);
    EXPECT_TRUE(session->current().popup.open);
    EXPECT_EQ(rows(popup), (QStringList{"AUTO", "A", "B"}));
    EXPECT_EQ(popup.focusedOptionIndex(), 1);
    EXPECT_EQ(popup.countText(), "3 available");
    popup.handleKey(LogicalKey::ArrowDown, KeyPhase::Down);
    EXPECT_EQ(session->current().popup.focusedOptionIndex, 2);
    popup.handleKey(LogicalKey::Select, KeyPhase::Down);
    EXPECT_FALSE(popup.isOpen());
    EXPECT_EQ(resets, 1);
    settle();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(session->current().currentSourceIndex, 1);
    EXPECT_EQ(toasts.last(), "Switched to B");

    popup.open(PlayerHudSection::resolution);
    EXPECT_EQ(popup.focusedOptionIndex(), 1);  // 1080, the setting's default
    popup.handleKey(LogicalKey::ArrowDown, KeyPhase::Down);
    popup.handleKey(LogicalKey::Enter, KeyPhase::Down);
    EXPECT_FALSE(session->current().popup.open);
    EXPECT_TRUE(waitUntil([&] { return toasts.last() == "Quality set to 720p"; }));
    EXPECT_EQ(settings->state().preferredResolution, 720);
    EXPECT_EQ(popup.tabs().at(2).badge, "720p");
    ASSERT_TRUE(waitPlaying());

    // A restart of playback closes an open popup.
    popup.open(PlayerHudSection::subtitles);
    EXPECT_EQ(rows(popup), QStringList{"Off"});
    session->retryPlayback();
    EXPECT_FALSE(popup.isOpen());
    settle();
    closeAndCheckLedger();
}

TEST_F(SessionOptions, TheHeadsUpDisplayOpensThePopupAndHandsItItsKeys) {
    testing::run(settings->setAutoSelectFastestStream(false));
    scriptOk("a", kA);
    scriptOk("b", kB);
    open(movie({source("a"), source("b")}));
    ASSERT_TRUE(waitPlaying());
    SessionHudTarget target(session, app.container.log());
    PlayerHudController hud(target, app.container.clock(), app.container.timers());
    TvPlayerOptionPopupModel popup(makeSessionOptionHost(session, services()));
    int focuses = 0;
    linkPopupToHud(hud, popup, [&] { ++focuses; });

    // Down while playing: paused, the server section.
    EXPECT_TRUE(hud.handleKey(LogicalKey::ArrowDown, KeyPhase::Down));
    EXPECT_TRUE(popup.isOpen());
    EXPECT_TRUE(hud.popupOpen());
    EXPECT_EQ(popup.section(), PlayerHudSection::server);
    EXPECT_FALSE(hud.controlsTimerRunning());
    EXPECT_EQ(focuses, 1);
    hud.handleKey(LogicalKey::ArrowDown, KeyPhase::Up);
    EXPECT_TRUE(hud.handleKey(LogicalKey::ArrowLeft, KeyPhase::Down));  // a tab to the left
    EXPECT_EQ(popup.section(), PlayerHudSection::subtitles);
    // Back closes it: the controls' timer runs again, the release and a second Back stay with the player.
    EXPECT_TRUE(hud.handleKey(LogicalKey::GoBack, KeyPhase::Down));
    EXPECT_FALSE(popup.isOpen());
    EXPECT_TRUE(hud.controlsTimerRunning());
    EXPECT_TRUE(hud.handleKey(LogicalKey::GoBack, KeyPhase::Up));
    EXPECT_FALSE(hud.canPop());

    // A row that switches closes the popup and restarts the timer through the controller.
    hud.openOptions(PlayerHudSection::server);
    EXPECT_FALSE(hud.controlsTimerRunning());
    hud.handleKey(LogicalKey::ArrowDown, KeyPhase::Down);
    hud.handleKey(LogicalKey::Select, KeyPhase::Down);
    EXPECT_FALSE(hud.popupOpen());
    EXPECT_TRUE(hud.controlsTimerRunning());
    settle();
    ASSERT_TRUE(waitPlaying());
    EXPECT_EQ(session->current().currentSourceIndex, 1);
    hud.dispose();
    closeAndCheckLedger();
}

} // namespace
} // namespace tavro::app
