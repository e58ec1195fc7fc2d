#include "core/input/key_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavro::app {
namespace {

TEST(KeyMap, QtKeysMapToLogicalKeys) {
    struct Case {
        int qtKey;
        bool keypad;
        LogicalKey expected;
    };
    const Case cases[] = {
        {Qt::Key_Up, false, LogicalKey::ArrowUp},        {Qt::Key_Down, false, LogicalKey::ArrowDown},
        {Qt::Key_Left, false, LogicalKey::ArrowLeft},    {Qt::Key_Right, false, LogicalKey::ArrowRight},
        {Qt::Key_Select, false, LogicalKey::Select},     {Qt::Key_Return, false, LogicalKey::Enter},
        {Qt::Key_Enter, true, LogicalKey::NumpadEnter},  {Qt::Key_Return, true, LogicalKey::NumpadEnter},
        {Qt::Key_Space, false, LogicalKey::Space},       {Qt::Key_Escape, false, LogicalKey::Escape},
        {Qt::Key_Back, false, LogicalKey::BrowserBack},  {Qt::Key_AudioForward, false, LogicalKey::MediaFastForward},
        {Qt::Key_AudioRewind, false, LogicalKey::MediaRewind}, {Qt::Key_MediaNext, false, LogicalKey::MediaNextTrack},
        {Qt::Key_MediaPrevious, false, LogicalKey::MediaPreviousTrack},
        {Qt::Key_MediaTogglePlayPause, false, LogicalKey::MediaPlayPause},
        {Qt::Key_7, true, LogicalKey::Digit7},           {Qt::Key_A, false, LogicalKey::Other},
        {Qt::Key_Backspace, false, LogicalKey::Other},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(logicalKeyFor(c.qtKey, c.keypad), c.expected) << logicalKeyName(c.expected) << " " << c.qtKey;
    }
    EXPECT_EQ(logicalKeyName(LogicalKey::MediaFastForward), "Media Fast Forward");
}

TEST(KeyMap, KeyGroups) {
    for (auto k : {LogicalKey::Select, LogicalKey::Enter, LogicalKey::Space, LogicalKey::NumpadEnter})
        EXPECT_TRUE(isActivationKey(k));
    for (auto k : {LogicalKey::GoBack, LogicalKey::Escape, LogicalKey::BrowserBack}) EXPECT_TRUE(isBackKey(k));
    EXPECT_FALSE(isActivationKey(LogicalKey::Escape));
    EXPECT_FALSE(isBackKey(LogicalKey::Enter));
    EXPECT_TRUE(isArrowKey(LogicalKey::ArrowLeft));
    EXPECT_FALSE(isArrowKey(LogicalKey::Space));
}

// A held arrow as X11 delivers it: press, then (release, press) pairs flagged auto-repeat, then the real
// release. The auto-repeat releases are dropped.
TEST(KeyMapper, HeldKeyReadsDownRepeatUp) {
    KeyMapper mapper;
    struct Raw {
        bool press;
        bool autoRepeat;
    };
    const Raw train[] = {{true, false}, {false, true}, {true, true}, {false, true}, {true, true}, {false, false}};
    std::vector<KeyPhase> phases;
    for (const auto &raw : train) {
        if (auto stroke = mapper.map(Qt::Key_Right, Qt::NoModifier, raw.press, raw.autoRepeat)) {
            EXPECT_EQ(stroke->key, LogicalKey::ArrowRight);
            phases.push_back(stroke->phase);
        }
    }
    EXPECT_EQ(phases, (std::vector<KeyPhase>{KeyPhase::Down, KeyPhase::Repeat, KeyPhase::Repeat, KeyPhase::Up}));
    EXPECT_FALSE(mapper.isHeld(Qt::Key_Right));
}

TEST(KeyMapper, UnmatchedReleasesAndPressesOfHeldKeys) {
    KeyMapper mapper;
    // A release without a press (the key went down before the window had focus): dropped.
    EXPECT_EQ(mapper.map(Qt::Key_Return, Qt::NoModifier, false, false), std::nullopt);
    // A second press while held (its release went elsewhere): a repeat, not a second down.
    EXPECT_EQ(mapper.map(Qt::Key_Return, Qt::NoModifier, true, false)->phase, KeyPhase::Down);
    EXPECT_EQ(mapper.map(Qt::Key_Return, Qt::NoModifier, true, false)->phase, KeyPhase::Repeat);
    // The numeric-pad flag travels with the event.
    auto numpad = mapper.map(Qt::Key_Enter, Qt::KeypadModifier, true, false);
    EXPECT_EQ(numpad, (KeyStroke{LogicalKey::NumpadEnter, KeyPhase::Down, Qt::Key_Enter}));
    mapper.reset();
    EXPECT_EQ(mapper.map(Qt::Key_Return, Qt::NoModifier, false, false), std::nullopt);
}

} // namespace
} // namespace tavro::app
