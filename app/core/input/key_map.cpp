#include "core/input/key_map.h"

#include <array>
#include <utility>

namespace tavro::app {

namespace {

struct KeyRow {
    int qtKey;
    LogicalKey key;
};

// Qt key codes as the X11 platform plugin reports them for keyboards, remotes (through CEC/lirc keymaps)
// and media keys. The numeric-pad Enter is Qt::Key_Enter; Return is the main Enter key.
constexpr std::array kKeyTable = {
    KeyRow{Qt::Key_Up, LogicalKey::ArrowUp},
    KeyRow{Qt::Key_Down, LogicalKey::ArrowDown},
    KeyRow{Qt::Key_Left, LogicalKey::ArrowLeft},
    KeyRow{Qt::Key_Right, LogicalKey::ArrowRight},
    KeyRow{Qt::Key_Select, LogicalKey::Select},
    KeyRow{Qt::Key_Return, LogicalKey::Enter},
    KeyRow{Qt::Key_Enter, LogicalKey::NumpadEnter},
    KeyRow{Qt::Key_Space, LogicalKey::Space},
    KeyRow{Qt::Key_Escape, LogicalKey::Escape},
    KeyRow{Qt::Key_Back, LogicalKey::BrowserBack},
    KeyRow{Qt::Key_Cancel, LogicalKey::GoBack},
    KeyRow{Qt::Key_MediaTogglePlayPause, LogicalKey::MediaPlayPause},
    KeyRow{Qt::Key_MediaPlay, LogicalKey::MediaPlay},
    KeyRow{Qt::Key_MediaPause, LogicalKey::MediaPause},
    KeyRow{Qt::Key_MediaStop, LogicalKey::MediaStop},
    KeyRow{Qt::Key_AudioForward, LogicalKey::MediaFastForward},
    KeyRow{Qt::Key_AudioRewind, LogicalKey::MediaRewind},
    KeyRow{Qt::Key_MediaNext, LogicalKey::MediaNextTrack},
    KeyRow{Qt::Key_MediaPrevious, LogicalKey::MediaPreviousTrack},
    KeyRow{Qt::Key_0, LogicalKey::Digit0},
    KeyRow{Qt::Key_1, LogicalKey::Digit1},
    KeyRow{Qt::Key_2, LogicalKey::Digit2},
    KeyRow{Qt::Key_3, LogicalKey::Digit3},
    KeyRow{Qt::Key_4, LogicalKey::Digit4},
    KeyRow{Qt::Key_5, LogicalKey::Digit5},
    KeyRow{Qt::Key_6, LogicalKey::Digit6},
    KeyRow{Qt::Key_7, LogicalKey::Digit7},
    KeyRow{Qt::Key_8, LogicalKey::Digit8},
    KeyRow{Qt::Key_9, LogicalKey::Digit9},
};

struct NameRow {
    LogicalKey key;
    std::string_view name;
};

constexpr std::array kNameTable = {
    NameRow{LogicalKey::ArrowUp, "Arrow Up"},
    NameRow{LogicalKey::ArrowDown, "Arrow Down"},
    NameRow{LogicalKey::ArrowLeft, "Arrow Left"},
    NameRow{LogicalKey::ArrowRight, "Arrow Right"},
    NameRow{LogicalKey::Select, "Select"},
    NameRow{LogicalKey::Enter, "Enter"},
    NameRow{LogicalKey::NumpadEnter, "Numpad Enter"},
    NameRow{LogicalKey::Space, "Space"},
    NameRow{LogicalKey::GoBack, "Go Back"},
    NameRow{LogicalKey::Escape, "Escape"},
    NameRow{LogicalKey::BrowserBack, "Browser Back"},
    NameRow{LogicalKey::MediaPlayPause, "Media Play Pause"},
    NameRow{LogicalKey::MediaPlay, "Media Play"},
    NameRow{LogicalKey::MediaPause, "Media Pause"},
    NameRow{LogicalKey::MediaStop, "Media Stop"},
    NameRow{LogicalKey::MediaFastForward, "Media Fast Forward"},
    NameRow{LogicalKey::MediaRewind, "Media Rewind"},
    NameRow{LogicalKey::MediaNextTrack, "Media Track Next"},
    NameRow{LogicalKey::MediaPreviousTrack, "Media Track Previous"},
    NameRow{LogicalKey::Digit0, "Digit 0"},
    NameRow{LogicalKey::Digit1, "Digit 1"},
    NameRow{LogicalKey::Digit2, "Digit 2"},
    NameRow{LogicalKey::Digit3, "Digit 3"},
    NameRow{LogicalKey::Digit4, "Digit 4"},
    NameRow{LogicalKey::Digit5, "Digit 5"},
    NameRow{LogicalKey::Digit6, "Digit 6"},
    NameRow{LogicalKey::Digit7, "Digit 7"},
    NameRow{LogicalKey::Digit8, "Digit 8"},
    NameRow{LogicalKey::Digit9, "Digit 9"},
    NameRow{LogicalKey::Other, "Other"},
};

} // namespace

LogicalKey logicalKeyFor(int qtKey, bool keypad) {
    // The numeric pad's Enter arrives as Key_Enter; on some keyboards as Key_Return with the keypad flag.
    if (keypad && qtKey == Qt::Key_Return) return LogicalKey::NumpadEnter;
    for (const auto &row : kKeyTable) {
        if (row.qtKey == qtKey) return row.key;
    }
    return LogicalKey::Other;
}

std::string_view logicalKeyName(LogicalKey key) {
    for (const auto &row : kNameTable) {
        if (row.key == key) return row.name;
    }
    return "Other";
}

bool isActivationKey(LogicalKey key) {
    return key == LogicalKey::Select || key == LogicalKey::Enter || key == LogicalKey::Space ||
           key == LogicalKey::NumpadEnter;
}

bool isBackKey(LogicalKey key) {
    return key == LogicalKey::GoBack || key == LogicalKey::Escape || key == LogicalKey::BrowserBack;
}

bool isArrowKey(LogicalKey key) {
    return key == LogicalKey::ArrowUp || key == LogicalKey::ArrowDown || key == LogicalKey::ArrowLeft ||
           key == LogicalKey::ArrowRight;
}

std::optional<KeyStroke> KeyMapper::map(int qtKey, Qt::KeyboardModifiers modifiers, bool press, bool autoRepeat) {
    const LogicalKey key = logicalKeyFor(qtKey, modifiers.testFlag(Qt::KeypadModifier));
    if (press) {
        const bool held = m_held.contains(qtKey);
        m_held.insert(qtKey);
        return KeyStroke{key, (autoRepeat || held) ? KeyPhase::Repeat : KeyPhase::Down, qtKey};
    }
    if (autoRepeat) return std::nullopt;            // the release half of a held key's repeat pair
    if (!m_held.remove(qtKey)) return std::nullopt; // never seen pressed
    return KeyStroke{key, KeyPhase::Up, qtKey};
}

} // namespace tavro::app
