import QtQuick
import Tavro.Ui
import Tavro.Media

// A chip of the live screens' category, group and league rows: 40 pixels high, filled with the accent
// and bold while selected; an optional icon before its label.
TvFocusable {
    id: chip
    property string label: ""
    property string icon: ""
    property bool selected: false
    height: 40
    width: content.implicitWidth + 32
    focusScale: 1.08
    borderRadius: 20
    revealOnFocus: true
    fillColor: selected ? Theme.accent : undefined

    Rectangle {
        anchors.fill: parent
        radius: 20
        color: chip.selected ? Theme.accent : Theme.surfaceRaised
        border.width: chip.selected ? 0 : 1
        border.color: Theme.hairline
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        MediaIcon {
            visible: chip.icon.length > 0
            name: chip.icon
            size: 18
            color: chip.selected ? Theme.onAccent : Theme.textSecondary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: chip.label
            textFormat: Text.PlainText
            color: chip.selected ? Theme.onAccent : Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: 14
            font.weight: chip.selected ? Font.Bold : Font.Medium
        }
    }
}
