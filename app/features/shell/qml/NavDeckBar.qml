import QtQuick
import Tavro.Ui

// Broadcast deck: a hardware-like strip, monospaced capitals, accent-filled selection and an on-air badge.
Rectangle {
    id: design
    required property Item chrome
    function entryAt(i) { return entries.itemAt(i) }
    color: Theme.surface

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.hairline }

    Text {
        id: logo
        x: 24
        anchors.verticalCenter: parent.verticalCenter
        text: "TAVRO//DECK"
        font.family: Theme.monoFont
        font.pixelSize: 13
        font.weight: Font.Bold
        font.letterSpacing: 1.1
        color: Theme.textPrimary
    }

    Flickable {
        property bool tvFocusGroup: true
        anchors.left: logo.right
        anchors.leftMargin: 24
        anchors.right: badge.left
        anchors.rightMargin: 16
        height: parent.height
        contentWidth: row.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        clip: contentWidth > width
        Row {
            id: row
            height: parent.height
            spacing: 6
            Repeater {
                id: entries
                model: design.chrome.destinations
                delegate: TvFocusable {
                id: entry
                    required property var modelData
                    required property int index
                    readonly property bool selected: modelData.id === design.chrome.selectedHub
                    objectName: "nav-entry-" + modelData.id
                    anchors.verticalCenter: parent.verticalCenter
                    width: label.implicitWidth + 24
                    height: 32
                    borderRadius: Theme.controlRadius
                    autofocus: selected
                    fillColor: selected ? Theme.accent : undefined
                    onPressed: design.chrome.select(modelData.id)
                    onArrowDown: design.chrome.focusContent()

                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.controlRadius
                        color: entry.selected ? Theme.accent : "transparent"
                    }
                    Text {
                        id: label
                        anchors.centerIn: parent
                        text: modelData.label.toUpperCase()
                        font.family: Theme.monoFont
                        font.pixelSize: 12
                        font.weight: entry.selected ? Font.Bold : Font.Medium
                        font.letterSpacing: 0.6
                        color: entry.selected ? Theme.onAccent : Theme.textSecondary
                    }
                }
            }
        }
    }

    Rectangle {
        id: badge
        anchors.right: parent.right
        anchors.rightMargin: 24
        anchors.verticalCenter: parent.verticalCenter
        width: badgeRow.implicitWidth + 18
        height: 24
        radius: Math.min(Theme.controlRadius, height / 2)
        color: Theme.surfaceRaised
        border.color: Theme.hairline
        border.width: 1
        Row {
            id: badgeRow
            anchors.centerIn: parent
            spacing: 7
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 7; height: 7; radius: 3.5
                color: Theme.live
            }
            Text {
                text: "ON AIR"
                font.family: Theme.monoFont
                font.pixelSize: 10
                font.weight: Font.Bold
                font.letterSpacing: 0.8
                color: Theme.textPrimary
            }
        }
    }
}
