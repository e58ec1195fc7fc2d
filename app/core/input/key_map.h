#pragma once
// The remote-key map: turns the toolkit's key events into the application's logical keys with a phase
// (down, repeat, up). Views forward every key event here and hand the result to their view model.
//
// X11 reports a held key as a train of release+press pairs, all flagged auto-repeat. The releases of that
// train are dropped and its presses become Repeat, so a held key reads Down, Repeat…, Up. The map also
// keeps the set of held keys: a release of a key never seen pressed (focus arrived while it was held) is
// dropped, and a press of a key already held (its release went to another window) counts as Repeat.

#include <QtCore/qnamespace.h>

#include <QSet>
#include <QString>

#include <optional>
#include <string_view>

namespace tavro::app {

enum class LogicalKey {
    ArrowUp,
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    Select,
    Enter,
    NumpadEnter,
    Space,
    GoBack,
    Escape,
    BrowserBack,
    MediaPlayPause,
    MediaPlay,
    MediaPause,
    MediaStop,
    MediaFastForward,
    MediaRewind,
    MediaNextTrack,
    MediaPreviousTrack,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    Other,  // any key without a role in the application; the raw Qt key travels with it
};

enum class KeyPhase { Down, Repeat, Up };

struct KeyStroke {
    LogicalKey key = LogicalKey::Other;
    KeyPhase phase = KeyPhase::Down;
    int qtKey = 0;
    bool operator==(const KeyStroke &) const = default;
};

// Logical key for a Qt key code; `keypad` is whether the event carried Qt::KeypadModifier.
LogicalKey logicalKeyFor(int qtKey, bool keypad);

// Display name of a logical key ("Arrow Up", "Media Play Pause", ...), for logs and key hints.
std::string_view logicalKeyName(LogicalKey key);

// Key groups the screens share.
bool isActivationKey(LogicalKey key);  // OK: Select, Enter, Space, numeric-pad Enter
bool isBackKey(LogicalKey key);        // go-back, Escape, Browser Back
bool isArrowKey(LogicalKey key);

class KeyMapper {
public:
    // One raw event: press or release, with the toolkit's auto-repeat flag. Nothing when the event is
    // dropped (see above).
    std::optional<KeyStroke> map(int qtKey, Qt::KeyboardModifiers modifiers, bool press, bool autoRepeat);
    // Forgets held keys, e.g. when the window loses focus and their releases will not arrive.
    void reset() { m_held.clear(); }
    bool isHeld(int qtKey) const { return m_held.contains(qtKey); }

private:
    QSet<int> m_held;
};

} // namespace tavro::app
