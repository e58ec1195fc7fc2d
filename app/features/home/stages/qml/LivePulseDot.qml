import QtQuick
import Tavro.Ui

// A small live indicator: a filled circle whose opacity runs 0.45 → 1 → 0.45 (1100 ms each way) for as
// long as it shows; at full opacity and still when motion is reduced.
Rectangle {
    id: dot
    property real size: 7
    readonly property bool pulsing: pulse.running
    width: size
    height: size
    radius: size / 2
    color: Theme.live
    opacity: 1

    SequentialAnimation on opacity {
        id: pulse
        running: dot.visible && Theme.durationMs(1100) > 0
        loops: Animation.Infinite
        NumberAnimation { from: 0.45; to: 1.0; duration: 1100 }
        NumberAnimation { from: 1.0; to: 0.45; duration: 1100 }
        onRunningChanged: if (!running) dot.opacity = 1
    }
}
