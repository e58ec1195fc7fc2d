import QtQuick
import Tavro.Ui

// A chip of a filter row: OK chooses it. Selected chips are filled with the accent colour and drawn with a
// border in the focus colour and bold text; the face eases between the two looks in 150 ms. `leftEdge` is
// what Left does on this chip (the first of a row), and `holdRight` keeps the focus on it at Right (the
// last of a row that holds).
TvFocusable {
    id: chip
    property string label: ""
    property bool selected: false
    property color accentColor: Theme.accent
    property var leftEdge: null
    property bool holdRight: false

    width: face.width
    height: 40
    focusScale: 1.08
    revealOnFocus: true
    borderRadius: Theme.controlRadius >= 999 ? height / 2 : Theme.controlRadius
    fillColor: selected ? accentColor : undefined

    Keys.onLeftPressed: (event) => {
        if (chip.leftEdge && !event.isAutoRepeat) {
            event.accepted = true
            chip.leftEdge()
        } else {
            event.accepted = false
        }
    }
    Keys.onRightPressed: (event) => { event.accepted = chip.holdRight }

    Rectangle {
        id: face
        width: text.implicitWidth + 32
        height: chip.height
        radius: chip.borderRadius
        color: chip.selected ? chip.accentColor : Theme.surface
        border.width: chip.selected ? 2 : 1
        border.color: chip.selected ? Theme.focusRing : Theme.hairline
        Behavior on color { ColorAnimation { duration: Theme.durationMs(150) } }
        Text {
            id: text
            anchors.centerIn: parent
            text: chip.label
            textFormat: Text.PlainText
            color: chip.selected ? Theme.onAccent : Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: 16
            font.weight: chip.selected ? Font.Bold : Font.Medium
        }
    }
}
