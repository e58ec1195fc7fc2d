// The player's heads-up display on fake time: the seven ordered key rules with every phase (down, repeat,
// up), the OK key's long press, pop suppression after Back in the popup, the subtitle delay keys with
// their clamp, the controls' auto-hide, the pills, and the arrow-key seek. Then the same controller over
// the real session with fake video controllers: the keys pause the video, the delay reaches the session
// and its toast, and toasts replace each other.

#include "core/testing/fake_time.h"
#include "features/player/hud/player_hud_controller.h"
#include "features/player/hud/session_hud_target.h"
#include "features/player/tests/session_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tavro::app {
namespace {

using K = LogicalKey;
using P = KeyPhase;

// Drives PlayerHudController with keys, pointer moves and a fake clock, then checks what it asked
// of its two collaborators, the session target and the option popup. Both fakes keep ordered call
// lists and also change their own state, so the controller's next question gets the answer its
// last action caused. One FakeTime serves as clock and timers, so a deadline passes only when a
// test advances it. Most key rules are rows of a table: arrange a situation, send one key, compare
// one line of text. The last tests put a real session behind the controller and read the results
// from the session's own state.
QString phaseName(KeyPhase phase) {
    switch (phase) {
    case KeyPhase::Down: return QStringLiteral("down");
    case KeyPhase::Repeat: return QStringLiteral("repeat");
    case KeyPhase::Up: return QStringLiteral("up");
    }
    // The switch has no default, so a compiler can warn when a phase is added. This line is
    // reached only by a value outside the enumerators.
    return {};
}

// The session as the HUD sees it; every action is recorded.
class FakeHudTarget final : public PlayerHudTarget {
public:
    QString type = QStringLiteral("movie");
    bool controller = true;
    bool playing = false;
    // One minute into a ten-minute title. A single arrow press moves 10 s, which is where the
    // 70000 and 50000 of the tests come from.
    qint64 position = 60000;
    qint64 duration = 600000;
    int sources = 2;
    int audioTracks = 0;
    int episodes = 0;
    int episodeIndex = 0;
    bool subtitle = false;
    qint64 offset = 0;
    bool error = false;
    // Holds every action in order, so a test can tell "save,pause" from the reverse.
    QStringList calls;
    QStringList toasts;

    QString mediaType() const override { return type; }
    bool hasController() const override { return controller; }
    bool isPlaying() const override { return playing; }
    qint64 positionMs() const override { return position; }
    qint64 durationMs() const override { return duration; }
    int sourceCount() const override { return sources; }
    int hlsAudioTrackCount() const override { return audioTracks; }
    int episodeCount() const override { return episodes; }
    int currentEpisodeIndex() const override { return episodeIndex; }
    bool hasActiveSubtitle() const override { return subtitle; }
    qint64 subtitleOffsetMs() const override { return offset; }
    bool hasError() const override { return error; }
    ui::AppLocalizations texts() const override { return ui::AppLocalizations(); }

    // Changes the state as well as recording the call, because the controller asks isPlaying()
    // again to choose its next action.
    void play() override {
        calls << "play";
        playing = true;
    }
    void pause() override {
        calls << "pause";
        playing = false;
    }
    // Only records: position stays where it was. A test that seeks again from another place has to
    // set position itself.
    void seekTo(qint64 ms) override { calls << QStringLiteral("seek %1").arg(ms); }
    void savePlaybackProgress() override { calls << "save"; }
    // Stores the new value so that repeated presses add up, as they do over a session.
    void setSubtitleOffset(qint64 ms) override {
        calls << QStringLiteral("offset %1").arg(ms);
        offset = ms;
    }
    // The text goes to its own list and calls gets only the word "toast", which keeps the expected
    // lines of the key table short.
    void showToast(const QString &text) override {
        calls << "toast";
        toasts << text;
    }
    void reselectFastestStream(qint64 ms, bool wasPlaying) override {
        calls << QStringLiteral("reselect %1 %2").arg(ms).arg(wasPlaying ? "playing" : "paused");
    }
    void playNextEpisode() override { calls << "next"; }
    void retryPlayback() override { calls << "retry"; }
};

// The option popup: opens on a section, closes on Back, records the keys it gets.
struct FakePopup {
    bool open = false;
    QStringList calls;
    // The callbacks point back at this object, so it must stay in place and outlive the use of the
    // port.
    PlayerHudPopupPort port() {
        PlayerHudPopupPort p;
        p.isOpen = [this] { return open; };
        // Marks the popup as open at once, so the controller already treats it as open for the
        // next key.
        p.open = [this](PlayerHudSection section) {
            open = true;
            calls << QStringLiteral("open ") + playerHudSectionName(section);
        };
        p.handleBack = [this] {
            open = false;
            calls << "back";
        };
        p.handleKey = [this](LogicalKey key, KeyPhase phase) {
            // Data and size are passed together, so the conversion does not depend on a
            // terminating zero.
            calls << QStringLiteral("key %1 %2").arg(QString::fromLatin1(logicalKeyName(key).data(), int(logicalKeyName(key).size())), phaseName(phase));
        };
        return p;
    }
};

class PlayerHud : public ::testing::Test {
protected:
    PlayerHud() {
        hud.setPopup(popup.port());
        QObject::connect(&hud, &PlayerHudController::popRequested, [this] { ++pops; });
    }
    // Returns whether the key was consumed. False means it is passed on to whoever handles keys
    // next.
    bool press(K key, P phase = P::Down) { return hud.handleKey(key, phase); }
    // A full press, needed for OK, which acts on its release. The results are dropped, so use
    // press() where consumption matters.
    void tap(K key) {
        hud.handleKey(key, P::Down);
        hud.handleKey(key, P::Up);
    }
    // Clears the records only. Playback state, subtitle offset, popup state and pill focus stay as
    // the test arranged them.
    void clearRecords() {
        target.calls.clear();
        target.toasts.clear();
        popup.calls.clear();
        pops = 0;
    }
    // What a key did, in one line: the session's calls, the popup's calls, the pill focus, the controls,
    // a pop request and a running seek.
    QString effects() const {
        // Empty parts are left out, so a key without effect reads "pill 0 | shown". Up during a
        // movie reads "save,pause | open subtitles | pill 1 | shown".
        QStringList parts;
        if (!target.calls.isEmpty()) parts << target.calls.join(',');
        if (!popup.calls.isEmpty()) parts << popup.calls.join(',');
        parts << QStringLiteral("pill %1").arg(hud.focusedPillIndex());
        parts << (hud.controlsVisible() ? "shown" : "hidden");
        if (pops) parts << "pop";
        if (hud.isSeeking()) parts << QStringLiteral("seeking %1").arg(hud.seekTargetMs());
        return parts.join(" | ");
    }

    testing::FakeTime time;
    FakeHudTarget target;
    FakePopup popup;
    // The same fake serves as clock and as timers, so timestamps and timer deadlines cannot drift
    // apart. The controller is declared after the objects it refers to and is destroyed before
    // them.
    PlayerHudController hud{target, time, time};
    int pops = 0;
};

// ------------------------------------------------------------------------------------------ situations

enum class Situation {
    playing,            // playing, controls shown (auto-hide running), pill 0
    playingHidden,      // playing, controls hidden
    paused,             // paused, controls shown, pill 0
    pausedThirdPill,    // paused, controls shown, the third pill (server) focused
    popupOpen,          // paused, the popup open
    suppressed,         // paused, pill 0, within 350 ms of a Back that closed the popup
    playingWithTrack,   // playing with a subtitle track active
};


// One row sends one key event. consumed is the expected return value, and effects is the exact
// line that effects() must give afterwards.
struct KeyRuleCase {
    const char *name;
    Situation situation;
    K key;
    P phase;
    bool consumed;
    const char *effects;
};

class PlayerHudKeyRules : public PlayerHud, public ::testing::WithParamInterface<KeyRuleCase> {
public:
    void arrangeSituation(Situation situation) {
        switch (situation) {
        case Situation::playing:
            target.playing = true;
            // Setting playing on the fake tells the controller nothing; this call is what starts
            // the hide timer.
            hud.resetControlsTimer();
            break;
        case Situation::playingHidden:
            target.playing = true;
            hud.resetControlsTimer();
            // Advances to exactly the hiding time, which is enough to hide the controls.
            time.advance(PlayerHudController::kControlsHideMs);
            break;
        case Situation::paused: break;
        case Situation::pausedThirdPill:
            // While paused the arrows move the pill focus instead of seeking: from 0 to 1 to 2.
            tap(K::ArrowRight);
            tap(K::ArrowRight);
            break;
        // Opened behind the controller's back, so no section is recorded and the focus stays on
        // pill 0.
        case Situation::popupOpen: popup.open = true; break;
        case Situation::suppressed:
            // The state is reached by a real Back that closes the popup. After 100 ms, 250 of the
            // 350 ms of suppression remain.
            popup.open = true;
            press(K::GoBack);
            time.advance(100);
            break;
        case Situation::playingWithTrack:
            target.playing = true;
            target.subtitle = true;
            hud.resetControlsTimer();
            break;
        }
        // Drops what the arrangement itself recorded, such as the "back" of the suppressed
        // situation, so a row sees only its own key.
        clearRecords();
    }
};

// Movie, two sources: pills playPause, subtitles, server, resolution.
const KeyRuleCase kKeyRules[] = {
    // 1. Back released while the popup is open or within the suppression: consumed, nothing else.
    {"BackReleasedPopupOpen", Situation::popupOpen, K::GoBack, P::Up, true, "pill 0 | shown"},
    {"EscapeReleasedPopupOpen", Situation::popupOpen, K::Escape, P::Up, true, "pill 0 | shown"},
    {"BrowserBackReleasedSuppressed", Situation::suppressed, K::BrowserBack, P::Up, true, "pill 0 | shown"},
    {"BackReleasedSuppressed", Situation::suppressed, K::GoBack, P::Up, true, "pill 0 | shown"},
    // 2. Back with the pill bar showing and a pill other than the first focused: the first pill.
    {"BackPressedOnThirdPill", Situation::pausedThirdPill, K::GoBack, P::Down, true, "pill 0 | shown"},
    {"EscapePressedOnThirdPill", Situation::pausedThirdPill, K::Escape, P::Down, true, "pill 0 | shown"},
    {"BackRepeatedOnThirdPill", Situation::pausedThirdPill, K::GoBack, P::Repeat, true, "pill 2 | shown"},
    {"BackReleasedOnThirdPill", Situation::pausedThirdPill, K::GoBack, P::Up, true, "pill 2 | shown"},
    // 3. The popup open: Back goes to its back handling, other keys to the popup, releases pass on.
    {"BackPressedPopupOpen", Situation::popupOpen, K::GoBack, P::Down, true, "back | pill 0 | shown"},
    {"BackRepeatedPopupOpen", Situation::popupOpen, K::GoBack, P::Repeat, true, "pill 0 | shown"},
    {"UpPressedPopupOpen", Situation::popupOpen, K::ArrowUp, P::Down, true, "key Arrow Up down | pill 0 | shown"},
    {"DownRepeatedPopupOpen", Situation::popupOpen, K::ArrowDown, P::Repeat, true, "key Arrow Down repeat | pill 0 | shown"},
    {"OkPressedPopupOpen", Situation::popupOpen, K::Select, P::Down, true, "key Select down | pill 0 | shown"},
    {"LeftReleasedPopupOpen", Situation::popupOpen, K::ArrowLeft, P::Up, false, "pill 0 | shown"},
    {"OkReleasedPopupOpen", Situation::popupOpen, K::Enter, P::Up, false, "pill 0 | shown"},
    {"DigitPressedPopupOpen", Situation::popupOpen, K::Digit5, P::Down, true, "key Digit 5 down | pill 0 | shown"},
    {"PlayPausePressedPopupOpen", Situation::popupOpen, K::MediaPlayPause, P::Down, true,
     "key Media Play Pause down | pill 0 | shown"},
    // 4. OK with the popup closed: the press only starts the long-press clock; the release acts.
    {"OkPressedPlaying", Situation::playing, K::Select, P::Down, true, "pill 0 | shown"},
    {"OkRepeatedPlaying", Situation::playing, K::Enter, P::Repeat, true, "pill 0 | shown"},
    {"OkReleasedPlaying", Situation::playing, K::Space, P::Up, true, "save,pause | pill 0 | shown"},
    {"OkReleasedPaused", Situation::paused, K::Select, P::Up, true, "play | pill 0 | shown"},
    {"OkReleasedOnThirdPill", Situation::pausedThirdPill, K::Select, P::Up, true, "open server | pill 2 | shown"},
    // 5. Other keys pressed or repeated, popup closed.
    {"FastForwardWithTrack", Situation::playingWithTrack, K::MediaFastForward, P::Down, true,
     "offset 500,toast | pill 0 | shown"},
    {"PreviousTrackRepeatedWithTrack", Situation::playingWithTrack, K::MediaPreviousTrack, P::Repeat, true,
     "offset -500,toast | pill 0 | shown"},
    {"FastForwardWithoutTrack", Situation::playing, K::MediaFastForward, P::Down, false, "pill 0 | shown"},
    {"UpPlaying", Situation::playing, K::ArrowUp, P::Down, true, "save,pause | open subtitles | pill 1 | shown"},
    {"UpRepeatedControlsHidden", Situation::playingHidden, K::ArrowUp, P::Repeat, true,
     "save,pause | open subtitles | pill 1 | shown"},
    {"UpPausedOnThirdPill", Situation::pausedThirdPill, K::ArrowUp, P::Down, true, "open server | pill 2 | shown"},
    {"UpPausedOnPlayPill", Situation::paused, K::ArrowUp, P::Down, true, "open subtitles | pill 0 | shown"},
    {"DownPlaying", Situation::playing, K::ArrowDown, P::Down, true, "save,pause | open server | pill 0 | shown"},
    {"DownRepeatedPaused", Situation::paused, K::ArrowDown, P::Repeat, true, "open server | pill 0 | shown"},
    {"EscapePressed", Situation::paused, K::Escape, P::Down, true, "pill 0 | shown | pop"},
    {"BrowserBackRepeated", Situation::playing, K::BrowserBack, P::Repeat, true, "pill 0 | shown | pop"},
    {"EscapePressedSuppressed", Situation::suppressed, K::Escape, P::Down, true, "pill 0 | shown"},
    {"BackPressed", Situation::paused, K::GoBack, P::Down, false, "pill 0 | shown"},
    {"BackPressedSuppressed", Situation::suppressed, K::GoBack, P::Down, true, "pill 0 | shown"},
    {"RightPressedPlaying", Situation::playing, K::ArrowRight, P::Down, true, "pill 0 | shown | seeking 70000"},
    {"LeftRepeatedControlsHidden", Situation::playingHidden, K::ArrowLeft, P::Repeat, true,
     "pill 0 | hidden | seeking 50000"},
    {"RightPressedPausedMovesPill", Situation::paused, K::ArrowRight, P::Down, true, "pill 1 | shown"},
    {"LeftRepeatedPausedMovesPill", Situation::pausedThirdPill, K::ArrowLeft, P::Repeat, true, "pill 1 | shown"},
    {"LeftOnFirstPillStays", Situation::paused, K::ArrowLeft, P::Down, true, "pill 0 | shown"},
    {"DigitPressed", Situation::playing, K::Digit1, P::Down, false, "pill 0 | shown"},
    {"PlayPausePressed", Situation::paused, K::MediaPlayPause, P::Down, false, "pill 0 | shown"},
    {"OtherKeyRepeated", Situation::playing, K::Other, P::Repeat, false, "pill 0 | shown"},
    // 6. Other keys released, popup closed: arrows end a seek; everything else passes on.
    {"RightReleased", Situation::playing, K::ArrowRight, P::Up, true, "pill 0 | shown"},
    {"LeftReleasedPaused", Situation::paused, K::ArrowLeft, P::Up, true, "pill 0 | shown"},
    {"EscapeReleased", Situation::paused, K::Escape, P::Up, false, "pill 0 | shown"},
    {"UpReleased", Situation::playing, K::ArrowUp, P::Up, false, "pill 0 | shown"},
    {"FastForwardReleasedWithTrack", Situation::playingWithTrack, K::MediaFastForward, P::Up, false, "pill 0 | shown"},
    {"DigitReleased", Situation::paused, K::Digit9, P::Up, false, "pill 0 | shown"},
};

TEST_P(PlayerHudKeyRules, ConsumeOrPassOnWithTheRuleEffects) {
    const KeyRuleCase &c = GetParam();
    arrangeSituation(c.situation);
    // The key has to be handled before effects() is read, hence two statements and not one
    // combined check.
    EXPECT_EQ(press(c.key, c.phase), c.consumed);
    EXPECT_EQ(effects(), QString::fromUtf8(c.effects));
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(EveryRuleAndPhase, PlayerHudKeyRules, ::testing::ValuesIn(kKeyRules),
                         [](const ::testing::TestParamInfo<KeyRuleCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------------------------------------------------ OK long press

TEST_F(PlayerHud, OkHeld699MsIsAShortPressAndPausesOnRelease) {
    target.playing = true;
    EXPECT_TRUE(press(K::Select));
    // One millisecond short of the long press, so the release still counts as an ordinary OK.
    time.advance(699);
    EXPECT_FALSE(hud.longPressFired());
    EXPECT_TRUE(press(K::Select, P::Up));
    // The progress is saved before the pause, not after it.
    EXPECT_EQ(target.calls, QStringList({"save", "pause"}));
    EXPECT_TRUE(hud.controlsVisible());
    EXPECT_EQ(hud.focusedPillIndex(), 0);
}

TEST_F(PlayerHud, OkHeldPast700MsReracesTheSourcesAndTheReleaseDoesNothingMore) {
    target.playing = true;
    press(K::Select);
    press(K::Select, P::Repeat);  // repeats neither restart nor end the press
    time.advance(699);
    EXPECT_TRUE(target.calls.isEmpty());
    time.advance(2);  // 701 ms
    EXPECT_TRUE(hud.longPressFired());
    // The position and the playing state are handed over, so the newly chosen stream can carry on
    // from the same place.
    EXPECT_EQ(target.calls, QStringList({"reselect 60000 playing"}));
    EXPECT_TRUE(press(K::Select, P::Up));
    // Still one call: a release after a long press neither saves nor pauses.
    EXPECT_EQ(target.calls, QStringList({"reselect 60000 playing"}));
    EXPECT_FALSE(hud.okKeyDown());
}

TEST_F(PlayerHud, ALongPressNeedsTwoSourcesAMediaCategoryAndNoPopup) {
    struct Case {
        const char *name;
        std::function<void(FakeHudTarget &)> setup;
        const char *expected;  // the session's calls after the release
    };
    // Without a controller the position is given as 0, although the fake still answers 60000. One
    // source leaves nothing to race, and the type "clip" has no category, so both rows expect no
    // re-selection.
    const Case cases[] = {
        {"two sources", [](FakeHudTarget &) {}, "reselect 60000 playing"},
        {"without a controller", [](FakeHudTarget &t) { t.controller = false; }, "reselect 0 playing"},
        {"paused", [](FakeHudTarget &t) { t.playing = false; }, "reselect 60000 paused"},
        {"one source", [](FakeHudTarget &t) { t.sources = 1; }, ""},
        {"a media type without a category", [](FakeHudTarget &t) { t.type = QStringLiteral("clip"); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own target and controller, so no key state or recorded call carries
        // over. Only the clock is shared.
        FakeHudTarget fresh;
        fresh.playing = true;
        c.setup(fresh);
        PlayerHudController controller(fresh, time, time);
        controller.handleKey(K::Enter, P::Down);
        time.advance(PlayerHudController::kLongPressMs);
        controller.handleKey(K::Enter, P::Up);
        // Looks at re-selections alone, since the release may add other calls when the long press
        // did not fire.
        EXPECT_EQ(fresh.calls.filter("reselect").join(','), QString::fromUtf8(c.expected));
    }
}

TEST_F(PlayerHud, OpeningThePopupCancelsARunningLongPress) {
    target.playing = true;
    press(K::Select);
    // Opening the popup ends the press without a release: okKeyDown() turns false and the 700 ms
    // timer must not fire later.
    hud.openOptions(PlayerHudSection::resolution);
    time.advance(1000);
    EXPECT_FALSE(hud.okKeyDown());
    EXPECT_FALSE(target.calls.contains("reselect 60000 playing"));
    EXPECT_EQ(popup.calls, QStringList({"open resolution"}));
}

// ------------------------------------------------------------------------------------------ pop suppression

TEST_F(PlayerHud, BackThatClosesThePopupSuppressesPopsFor350Ms) {
    // The popup is open when Back arrives, so Back goes to the popup's own handling, and the 350
    // ms are counted from this press.
    popup.open = true;
    EXPECT_TRUE(hud.canPop() == false);
    EXPECT_TRUE(press(K::GoBack));
    EXPECT_FALSE(popup.open);
    EXPECT_TRUE(hud.isPopSuppressed());
    // The last millisecond of the suppression, when Back and Escape are both still swallowed.
    time.advance(349);
    EXPECT_TRUE(press(K::GoBack, P::Up));     // the closing Back's release is swallowed
    EXPECT_TRUE(press(K::GoBack));            // a second Back within 350 ms stays on the player
    EXPECT_TRUE(press(K::Escape));
    EXPECT_EQ(pops, 0);
    EXPECT_FALSE(hud.canPop());
    // The presses swallowed a moment ago did not extend the suppression: it still ends 350 ms
    // after the Back that closed the popup.
    time.advance(1);  // 350 ms
    EXPECT_FALSE(hud.isPopSuppressed());
    EXPECT_TRUE(hud.canPop());
    // The two keys leave in different ways. GoBack is not consumed and raises no request here,
    // while Escape is consumed and emits popRequested, so pops ends at 1.
    EXPECT_FALSE(press(K::GoBack));  // passed on: the page stack leaves the player
    EXPECT_TRUE(press(K::Escape));
    EXPECT_EQ(pops, 1);
}

TEST_F(PlayerHud, BackReturnsToTheFirstPillThenLeaves) {
    tap(K::ArrowRight);
    tap(K::ArrowRight);
    EXPECT_EQ(hud.focusedPillIndex(), 2);
    EXPECT_TRUE(press(K::GoBack));
    EXPECT_EQ(hud.focusedPillIndex(), 0);
    // Returning to the first pill starts no suppression, unlike closing the popup. This release
    // therefore passes through, and the next Back may leave the player.
    EXPECT_FALSE(press(K::GoBack, P::Up));  // a release goes on; the page stack acts on presses
    EXPECT_FALSE(press(K::GoBack));
}

// ------------------------------------------------------------------------------------------ subtitle delay

TEST_F(PlayerHud, MediaKeysStepTheSubtitleDelayByHalfSecondsWithinThirtySeconds) {
    struct Case {
        qint64 from;
        K key;
        int presses;
        qint64 to;
        const char *lastToast;
    };
    // Each press moves the delay by 500 ms and the result is held between -30000 and 30000. From
    // 29500 one press reaches 30000, and further presses stay there. From the limit, one step back
    // gives -29500 at once.
    const Case cases[] = {
        {0, K::MediaFastForward, 4, 2000, "Subtitle delay +2.0s"},
        {0, K::MediaNextTrack, 1, 500, "Subtitle delay +0.5s"},
        {0, K::MediaRewind, 3, -1500, "Subtitle delay -1.5s"},
        {500, K::MediaPreviousTrack, 1, 0, "Subtitle delay 0.0s"},
        {29500, K::MediaFastForward, 1, 30000, "Subtitle delay +30.0s"},
        {30000, K::MediaFastForward, 2, 30000, "Subtitle delay +30.0s"},
        {-30000, K::MediaRewind, 1, -30000, "Subtitle delay -30.0s"},
        {-30000, K::MediaNextTrack, 1, -29500, "Subtitle delay -29.5s"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2x%3").arg(c.from).arg(QString::fromLatin1(logicalKeyName(c.key).data())).arg(c.presses).toStdString());
        // Without an active track the keys would be passed on and no delay would change.
        target.subtitle = true;
        target.offset = c.from;
        clearRecords();
        // The first event is a press and the rest are repeats, so holding the key steps the delay
        // just as separate presses do.
        for (int i = 0; i < c.presses; ++i) EXPECT_TRUE(press(c.key, i == 0 ? P::Down : P::Repeat));
        EXPECT_EQ(target.offset, c.to);
        // One toast for each press, even when the limit kept the delay from moving.
        ASSERT_EQ(target.toasts.size(), c.presses);
        EXPECT_EQ(target.toasts.last(), QString::fromUtf8(c.lastToast));
    }
}

TEST_F(PlayerHud, FourFastForwardsToastEachHalfSecond) {
    target.subtitle = true;
    // Full taps, so the releases in between are shown to add no step and no toast.
    for (int i = 0; i < 4; ++i) tap(K::MediaFastForward);
    EXPECT_EQ(target.toasts, QStringList({"Subtitle delay +0.5s", "Subtitle delay +1.0s", "Subtitle delay +1.5s",
                                          "Subtitle delay +2.0s"}));
}

TEST_F(PlayerHud, OnlyMediaSeekKeysNudgeTheDelay) {
    EXPECT_FALSE(hud.nudgeSubtitleOffsetFor(K::MediaPlayPause));
    EXPECT_FALSE(hud.nudgeSubtitleOffsetFor(K::ArrowRight));
    EXPECT_TRUE(target.calls.isEmpty());
    // Works although no subtitle track is active: this method looks only at the key. The check for
    // a track is made on the way through handleKey, as the row FastForwardWithoutTrack shows.
    EXPECT_TRUE(hud.nudgeSubtitleOffsetFor(K::MediaRewind));
    EXPECT_EQ(target.offset, -500);
}

// ------------------------------------------------------------------------------------------ auto-hide

TEST_F(PlayerHud, ControlsHideAfterFourSecondsOnlyWhilePlayingWithoutAPopup) {
    struct Case {
        const char *name;
        bool playing;
        bool popupOpen;
        bool controller;
        bool hiddenAfter;
    };
    // Hiding needs all three at once: playing, a controller and a closed popup. Each of the later
    // rows takes one of them away.
    const Case cases[] = {
        {"playing", true, false, true, true},
        {"paused", false, false, true, false},
        {"playing with the popup open", true, true, true, false},
        {"without a controller", true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHudTarget fresh;
        fresh.playing = c.playing;
        fresh.controller = c.controller;
        FakePopup freshPopup;
        freshPopup.open = c.popupOpen;
        PlayerHudController controller(fresh, time, time);
        controller.setPopup(freshPopup.port());
        // Called after the state is set up, so the timer starts under the row's conditions.
        controller.resetControlsTimer();
        // 3999 ms and then 1 ms show that nothing happens early and that the change comes at
        // exactly four seconds.
        time.advance(3999);
        EXPECT_TRUE(controller.controlsVisible());
        time.advance(1);
        EXPECT_EQ(controller.controlsVisible(), !c.hiddenAfter);
    }
}

TEST_F(PlayerHud, PointerMovesAndTapsRevealHiddenControls) {
    target.playing = true;
    hud.resetControlsTimer();
    time.advance(4000);
    ASSERT_FALSE(hud.controlsVisible());
    // surfaceTapAction() tells in advance what a tap will do. With hidden controls it reveals
    // them; with visible ones it toggles playback.
    EXPECT_EQ(hud.surfaceTapAction(), PlayerSurfaceTapAction::revealControls);
    hud.tapSurface();
    EXPECT_TRUE(hud.controlsVisible());
    EXPECT_TRUE(target.calls.isEmpty());  // the tap revealed, it did not pause
    time.advance(4000);
    hud.pointerMoved({100, 100});
    EXPECT_TRUE(hud.controlsVisible());
    time.advance(4000);
    hud.pointerMoved({101, 101});  // within 2 px of the last reveal
    EXPECT_FALSE(hud.controlsVisible());
    // 3 px to the right of the reveal at 100, 100, so it counts as a real move. The small
    // threshold keeps a jittering pointer from holding the controls up.
    hud.pointerMoved({103, 100});
    EXPECT_TRUE(hud.controlsVisible());
    EXPECT_EQ(hud.surfaceTapAction(), PlayerSurfaceTapAction::togglePlayPause);
    hud.tapSurface();
    EXPECT_EQ(target.calls, QStringList({"save", "pause"}));
}

TEST_F(PlayerHud, ThePopupKeepsTheControlsUpAndClosingRestartsTheTimer) {
    target.playing = true;
    hud.resetControlsTimer();
    // Stops the hide timer outright, so even 10 s later the controls are still there.
    hud.openOptions(PlayerHudSection::subtitles);
    EXPECT_FALSE(hud.controlsTimerRunning());
    time.advance(10000);
    EXPECT_TRUE(hud.controlsVisible());
    popup.open = false;
    hud.resetControlsTimer();  // what the popup calls when it closes
    time.advance(4000);
    EXPECT_FALSE(hud.controlsVisible());
}

// ------------------------------------------------------------------------------------------ pills

TEST_F(PlayerHud, PillsFollowTheTitle) {
    struct Case {
        const char *name;
        QString type;
        int sources;
        int audioTracks;
        int episodes;
        int episodeIndex;
        const char *pills;
        const char *sections;
    };
    // The server pill needs two sources. The audio pill needs two tracks, except for anime, which
    // shows it with none listed. nextEpisode needs a later episode: index 2 of 10 has one, index 9
    // does not. Sports titles show neither subtitles nor resolution.
    const Case cases[] = {
        {"movie, one source", "movie", 1, 0, 0, 0, "playPause subtitles resolution", "subtitles resolution"},
        {"movie, three sources, two audio tracks", "movie", 3, 2, 0, 0,
         "playPause subtitles server resolution audio", "subtitles server resolution audio"},
        {"anime episode 3 of 10", "anime", 2, 0, 10, 2, "playPause subtitles server resolution audio episodes nextEpisode",
         "subtitles server resolution audio episodes"},
        {"the last episode", "tv", 1, 0, 10, 9, "playPause subtitles resolution episodes",
         "subtitles resolution episodes"},
        {"an episode list of one", "tv", 1, 0, 1, 0, "playPause subtitles resolution episodes",
         "subtitles resolution episodes"},
        {"sports, one source", "sports", 1, 5, 0, 0, "playPause audio", "audio"},
        {"sports, one source, one audio track", "sports", 1, 1, 0, 0, "playPause", ""},
        {"sports, two sources", "sports", 2, 0, 0, 0, "playPause server", "server"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same controller serves every row, because the pills are worked out from the target
        // each time they are asked for.
        target.type = c.type;
        target.sources = c.sources;
        target.audioTracks = c.audioTracks;
        target.episodes = c.episodes;
        target.episodeIndex = c.episodeIndex;
        QStringList pills, sections;
        // The sections are the pills without playPause and nextEpisode, which act directly and
        // open no part of the popup.
        for (TvHudPillId pill : hud.hudPillIds()) pills << memberName(pill);
        for (PlayerHudSection section : hud.availableSections()) sections << playerHudSectionName(section);
        EXPECT_EQ(pills.join(' '), QString::fromUtf8(c.pills));
        EXPECT_EQ(sections.join(' '), QString::fromUtf8(c.sections));
    }
}

TEST_F(PlayerHud, DefaultSectionAndPillSections) {
    EXPECT_EQ(hud.defaultHudSection(), PlayerHudSection::subtitles);
    // The play pill acts directly and has no section, so callers must expect an empty answer.
    EXPECT_EQ(hud.sectionForPill(0), std::nullopt);
    EXPECT_EQ(hud.sectionForPill(2), PlayerHudSection::server);
    EXPECT_EQ(hud.sectionForPill(99), PlayerHudSection::resolution);  // clamped to the last pill
    target.type = QStringLiteral("sports");
    EXPECT_EQ(hud.defaultHudSection(), PlayerHudSection::server);
    target.sources = 1;
    // A sports title with one source and no choice of audio has only the play pill, so there is no
    // section to open by default.
    EXPECT_EQ(hud.defaultHudSection(), std::nullopt);
}

TEST_F(PlayerHud, LiveWithOnePillUpPausesButOpensNothing) {
    target.type = QStringLiteral("sports");
    target.sources = 1;
    target.playing = true;
    // The key is consumed even though there is nothing to open: pausing is already its effect, and
    // the focus has no second pill to move to.
    EXPECT_TRUE(press(K::ArrowUp));
    EXPECT_EQ(target.calls, QStringList({"save", "pause"}));
    EXPECT_TRUE(popup.calls.isEmpty());
    EXPECT_EQ(hud.focusedPillIndex(), 0);
    EXPECT_TRUE(hud.controlsVisible());
}

TEST_F(PlayerHud, DownWithOneSourceAndNoAudioChoicePausesAndKeepsTheControls) {
    // Down leads to the server or audio choice, and here neither exists.
    target.sources = 1;
    target.playing = true;
    EXPECT_TRUE(press(K::ArrowDown));
    EXPECT_TRUE(popup.calls.isEmpty());
    EXPECT_EQ(target.calls, QStringList({"save", "pause"}));
    time.advance(10000);
    EXPECT_TRUE(hud.controlsVisible());  // paused: the auto-hide leaves them up
}

TEST_F(PlayerHud, OkOnThePlayPillRetriesWhileTheErrorShows) {
    target.controller = false;
    tap(K::Select);
    EXPECT_TRUE(target.calls.isEmpty());  // loading: nothing to play yet
    // The error turns the play pill into a retry, even though there is still no controller to
    // play.
    target.error = true;
    tap(K::Select);
    EXPECT_EQ(target.calls, QStringList({"retry"}));
}

TEST_F(PlayerHud, PillsActivate) {
    // Four episodes with the first one current give six pills, so the last index is 5.
    target.episodes = 4;
    // playPause subtitles server resolution episodes nextEpisode
    hud.clickPill(5);
    EXPECT_EQ(target.calls, QStringList({"next"}));
    hud.clickPill(4);
    EXPECT_EQ(popup.calls, QStringList({"open episodes"}));
    // A click moves the focus too, so the keys carry on from the pill that was clicked.
    EXPECT_EQ(hud.focusedPillIndex(), 4);
    // Opening a section leaves the fake popup open, so it is closed by hand before the next click.
    popup.open = false;
    hud.clickPill(0);
    // Starting playback is not preceded by a save; only pausing is.
    EXPECT_EQ(target.calls, QStringList({"next", "play"}));
}

// ------------------------------------------------------------------------------------------ seek

TEST_F(PlayerHud, HoldingRightMovesTheTargetFasterAndTheReleaseSeeks) {
    target.playing = true;
    press(K::ArrowRight);
    EXPECT_EQ(hud.seekTargetMs(), 70000);
    EXPECT_EQ(hud.seekStepText(), "+10s");
    press(K::ArrowRight, P::Repeat);  // the running seek keeps its pace
    EXPECT_EQ(hud.seekTargetMs(), 70000);
    // The press made the first 10 s step without a tick. Seven ticks of 10 s then lead from 70000
    // to 140000.
    time.advance(PlayerHudController::kSeekTickMs * 7);
    EXPECT_EQ(hud.seekTargetMs(), 140000);
    time.advance(PlayerHudController::kSeekTickMs);  // the eighth tick: 30 s steps
    EXPECT_EQ(hud.seekTargetMs(), 170000);
    EXPECT_EQ(hud.seekStepText(), "+30s");
    // 24 ticks in all by now, which is enough for the step to have grown to two minutes.
    time.advance(PlayerHudController::kSeekTickMs * 16);
    EXPECT_EQ(hud.seekStepText(), "+2m");
    EXPECT_TRUE(press(K::ArrowRight, P::Up));
    EXPECT_FALSE(hud.isSeeking());
    // The release sets the pace back to 10 s, so the next hold starts slowly again.
    EXPECT_EQ(hud.seekStepSeconds(), 10);
    // The target moves only inside the controller during the hold. The session gets a single seek,
    // at the release.
    EXPECT_EQ(target.calls.size(), 1);
    EXPECT_TRUE(target.calls.first().startsWith("seek "));
    // Skips the five characters of "seek " to read the number.
    const qint64 target1 = target.calls.first().mid(5).toLongLong();
    EXPECT_GT(target1, 170000);
    time.advance(10000);
    EXPECT_EQ(target.calls.size(), 1);  // the timer stopped
}

TEST_F(PlayerHud, SeekStaysWithinTheStreamAndTurnsWithTheOtherArrow) {
    target.playing = true;
    target.position = 5000;
    press(K::ArrowLeft);
    // 5000 - 10000 would be negative, so the target stops at the start of the stream.
    EXPECT_EQ(hud.seekTargetMs(), 0);
    EXPECT_EQ(hud.seekStepText(), "-10s");
    press(K::ArrowRight);  // the other arrow carries on from the target
    // Counted from the running target of 0, not from the position of 5000, which would give 15000.
    EXPECT_EQ(hud.seekTargetMs(), 10000);
    press(K::ArrowRight, P::Up);
    EXPECT_EQ(target.calls, QStringList({"seek 10000"}));
    // The fake did not move with the seek, so the place near the end is set by hand. 595000 +
    // 10000 passes the duration and is held at 600000.
    target.position = 595000;
    press(K::ArrowRight);
    EXPECT_EQ(hud.seekTargetMs(), 600000);
}

TEST_F(PlayerHud, LiveStreamsDoNotSeek) {
    target.type = QStringLiteral("sports");
    target.playing = true;
    // Consumed without effect, so an arrow on a live stream does not wander on to another handler.
    EXPECT_TRUE(press(K::ArrowRight));
    EXPECT_FALSE(hud.isSeeking());
    EXPECT_TRUE(press(K::ArrowRight, P::Up));
    EXPECT_TRUE(target.calls.isEmpty());
}

TEST_F(PlayerHud, DisposedControllerStopsItsTimersAndPassesKeysOn) {
    target.playing = true;
    hud.resetControlsTimer();
    press(K::Select);
    // Two timers are pending at this point, the hide timer and the long press. The 10 s that
    // follow would fire both if disposal left either one running.
    hud.dispose();
    time.advance(10000);
    EXPECT_TRUE(hud.controlsVisible());
    EXPECT_TRUE(target.calls.isEmpty());
    // After disposal the controller consumes nothing; a key that reaches it late is passed on.
    EXPECT_FALSE(press(K::ArrowUp));
}

// ------------------------------------------------------------------------------------------ over the session

class PlayerHudOnSession : public testing::SessionFixture {
protected:
    // Scripts one answer for each source before the session opens, since the session resolves them
    // while it starts. The HUD is built only once the video plays, so a test's first key meets a
    // playing movie.
    void openMovie(int sources) {
        QList<PlaybackSource> list;
        for (int i = 0; i < sources; ++i) {
            const QString id = QStringLiteral("src%1").arg(i);
            script(id, {testing::SourceAnswer{QStringLiteral("https://%1.example/film.mp4").arg(id)}});
            list << source(id);
        }
        open(movie(list));
        ASSERT_TRUE(waitUntil([this] { return playing(); }));
        target = std::make_unique<SessionHudTarget>(session, app.container.log());
        hud = std::make_unique<PlayerHudController>(*target, app.container.clock(), app.container.timers());
        hud->setPopup(popup.port());
    }
    // The cast is unchecked and holds only while the session's controllers are these fakes. The
    // pointer is borrowed, so fetch it again after the session may have switched streams.
    testing::FakeVideoPlayerController *video() const {
        return static_cast<testing::FakeVideoPlayerController *>(session->controller().get());
    }
    // Declared before the controller that refers to it, so it is destroyed after it.
    std::unique_ptr<SessionHudTarget> target;
    std::unique_ptr<PlayerHudController> hud;
    FakePopup popup;
};

TEST_F(PlayerHudOnSession, UpWhileAMoviePlaysPausesItAndOpensTheSubtitles) {
    openMovie(1);
    ASSERT_TRUE(session->playerValue().value().isPlaying);
    EXPECT_TRUE(hud->handleKey(K::ArrowUp, P::Down));
    // Lets the session finish its work before the player's value and the fake video's calls are
    // read.
    settle();
    EXPECT_FALSE(session->playerValue().value().isPlaying);
    EXPECT_EQ(video()->calls.last(), "pause");
    EXPECT_EQ(hud->focusedPillIndex(), 1);
    EXPECT_EQ(popup.calls, QStringList({"open subtitles"}));
    closeAndCheckLedger();
}

TEST_F(PlayerHudOnSession, TheDelayReachesTheSessionAndItsToastsReplaceEachOther) {
    openMovie(1);
    SubtitleTrack track;
    track.id = QStringLiteral("t1");
    track.language = QStringLiteral("english");
    track.url = QStringLiteral("https://subs.example/t1.vtt");
    // The delay keys act only while a track is active, so one is selected first. The test body is
    // no coroutine, so the task is started without being awaited.
    fireAndForget(session->applySubtitleTrack(track, false), app.container.log(), QStringLiteral("test"));
    settle();
    ASSERT_TRUE(session->current().selectedSubtitle.has_value());
    EXPECT_TRUE(hud->handleKey(K::MediaFastForward, P::Down));
    EXPECT_EQ(session->current().subtitleOffsetMs, 500);
    EXPECT_EQ(session->current().toastMessage, QStringLiteral("Subtitle delay +0.5s"));
    // 2000 ms into the first toast's 2500. If its timer kept running after the replacement, it
    // would clear the second toast only 500 ms later.
    app.time->advance(2000);
    EXPECT_TRUE(hud->handleKey(K::MediaFastForward, P::Repeat));
    EXPECT_EQ(session->current().toastMessage, QStringLiteral("Subtitle delay +1.0s"));
    app.time->advance(2499);  // the second toast shows its full 2500 ms
    EXPECT_EQ(session->current().toastMessage, QStringLiteral("Subtitle delay +1.0s"));
    // Completes the second toast's own 2500 ms, and only now does the message go.
    app.time->advance(1);
    EXPECT_FALSE(session->current().toastMessage.has_value());
    closeAndCheckLedger();
}

TEST_F(PlayerHudOnSession, OkLongPressWithTwoSourcesStartsARace) {
    // Two sources are the least a long press needs; with one, nothing would be raced.
    openMovie(2);
    ASSERT_FALSE(forcedSpeed.value().has_value());
    EXPECT_TRUE(hud->handleKey(K::Select, P::Down));
    app.time->advance(699);
    EXPECT_FALSE(forcedSpeed.value().has_value());
    // 701 ms since the press, just past the limit that 699 ms did not reach.
    app.time->advance(2);
    // The re-selection forgets the remembered source and races thoroughly.
    EXPECT_EQ(forcedSpeed.value(), StreamSelectionSpeed::thorough);
    EXPECT_TRUE(hud->handleKey(K::Select, P::Up));
    // The race replaces the stream, so the test waits for playback to return before it checks that
    // the release left it playing.
    EXPECT_TRUE(waitUntil([this] { return playing(); }));
    EXPECT_TRUE(session->playerValue().value().isPlaying);  // the release did not pause it
    closeAndCheckLedger();
}

} // namespace
} // namespace tavro::app
