import QtQuick
import Tavro.Ui
import Tavro.Shell

// A stepper button of the entry dialog: 40 by 36 with an 18-point icon. Disabled (`active: false`) it is
// dimmed and ignores presses.
TvFocusable {
    id: button
    property string icon: "add"
    property bool active: true
    property string spokenLabel: ""
    signal activated()
    width: 40
    height: 36
    focusScale: 1.06
    borderRadius: Math.max(4, Math.min(10, Theme.controlRadius))
    opacity: active ? 1 : 0.35
    Accessible.role: Accessible.Button
    Accessible.name: spokenLabel
    onPressed: if (button.active) button.activated()

    Rectangle {
        anchors.fill: parent
        radius: button.borderRadius
        color: Theme.surfaceRaised
        border.color: Theme.hairline
        border.width: 1
    }
    NavIcon { anchors.centerIn: parent; name: button.icon; size: 18; color: Theme.textPrimary }
}
