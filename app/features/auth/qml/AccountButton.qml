import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings

// A button of the account pages: filled (accent) or outlined, with an optional icon; `busy` shows a
// small spinner in place of the text, and a disabled (`active: false`) button is dimmed and ignores
// presses while it can still hold the focus.
TvFocusable {
    id: button
    property string text: ""
    property string icon: ""
    property bool filled: false
    property bool busy: false
    // A small spinner in place of the icon (the text stays).
    property bool iconBusy: false
    property bool active: true
    property bool destructive: false
    readonly property color labelColor: filled ? Theme.onAccent : (destructive ? "#FFFF6B6B" : Theme.textPrimary)
    signal activated()

    implicitWidth: Math.max(96, row.implicitWidth + 40)
    height: 48
    focusScale: 1.03
    borderRadius: Math.max(4, Math.min(12, Theme.controlRadius))
    revealOnFocus: true
    fillColor: filled ? Theme.accent : undefined
    opacity: active ? 1 : 0.45
    Accessible.role: Accessible.Button
    Accessible.name: text
    onPressed: if (button.active && !button.busy && !button.iconBusy) button.activated()

    Rectangle {
        anchors.fill: parent
        radius: button.borderRadius
        color: button.filled ? Theme.accent : Theme.surfaceRaised
        border.color: button.destructive ? Theme.withAlpha("#FFFF6B6B", 0.6) : Theme.hairline
        border.width: button.filled ? 0 : 1
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        visible: !button.busy
        NavIcon { visible: button.icon !== "" && !button.iconBusy; name: button.icon; size: 20; color: button.labelColor; anchors.verticalCenter: parent.verticalCenter }
        Spinner { objectName: "account-button-spinner"; visible: button.iconBusy; running: visible; size: 18; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.text !== ""
            text: button.text
            font.family: Theme.bodyFont
            font.pixelSize: 15
            font.weight: button.filled ? Font.Bold : Font.DemiBold
            color: button.labelColor
        }
    }
    Spinner { anchors.centerIn: parent; visible: button.busy; running: visible; size: 20 }
}
