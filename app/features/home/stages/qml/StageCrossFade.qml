import QtQuick
import Tavro.Ui

// Shows `value` (a map with a "key") through `delegate`, which receives it as `value`. When the key
// changes the old view fades out while the new one fades in over `duration` ms (linear), both in place;
// a new value with the same key replaces the shown one at once. At once under reduced motion.
Item {
    id: fade
    property var value: null
    property Component delegate: null
    property int duration: 220
    readonly property Item current: active === 0 ? first.item : second.item

    property int active: 0
    property string shownKey: value ? (value.key || "") : ""
    onValueChanged: {
        const key = value ? (value.key || "") : ""
        if (key === shownKey) {
            (active === 0 ? first : second).shown = value
            return
        }
        shownKey = key
        const next = 1 - active
        ;(next === 0 ? first : second).shown = value
        active = next
    }

    Loader {
        id: first
        property var shown: fade.value
        anchors.fill: parent
        sourceComponent: fade.delegate
        active: fade.active === 0 || opacity > 0
        opacity: fade.active === 0 ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.durationMs(fade.duration) } }
        onLoaded: item.value = Qt.binding(() => first.shown)
    }
    Loader {
        id: second
        property var shown: null
        anchors.fill: parent
        sourceComponent: fade.delegate
        active: fade.active === 1 || opacity > 0
        opacity: fade.active === 1 ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.durationMs(fade.duration) } }
        onLoaded: item.value = Qt.binding(() => second.shown)
    }
}
