import QtQuick
import Tavro.Ui
import Tavro.Shell

// A dialog's button: filled (accent) or outlined, at least 48 high, announced as a button.
TvFocusable {
    id: button
    property string text: ""
    property string icon: ""
    property bool filled: false
    property color fillColor: Theme.accent
    property color textColor: filled ? Theme.onAccent : Theme.textPrimary
    width: Math.max(96, row.implicitWidth + 40)
    height: 48
    focusScale: 1.02
    borderRadius: Math.max(4, Math.min(12, Theme.controlRadius))
    focusColor: Theme.focusRing
    borderWidth: 2
    revealOnFocus: true
    Accessible.role: Accessible.Button
    Accessible.name: text

    Rectangle {
        anchors.fill: parent
        radius: button.borderRadius
        color: button.filled ? button.fillColor : Theme.background
        border.color: Theme.hairline
        border.width: button.filled ? 0 : 1
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        NavIcon { visible: button.icon !== ""; name: button.icon; size: 20; color: button.textColor; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            font.family: Theme.bodyFont
            font.pixelSize: 15
            font.weight: button.filled ? Font.Bold : Font.DemiBold
            color: button.textColor
        }
    }
}
