import QtQuick
import Tavro.Ui

// Cinema program: an editorial top bar, the wordmark, underlined text entries and a "TONIGHT" badge.
Rectangle {
    id: design
    required property Item chrome
    function entryAt(i) { return entries.itemAt(i) }
    color: Theme.background

    Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.hairline }

    TavroTvWordmark {
        id: wordmark
        x: 28
        anchors.verticalCenter: parent.verticalCenter
        fontSize: 21; color_: Theme.textPrimary; spacing: -0.4
    }

    Flickable {
        id: strip
        property bool tvFocusGroup: true
        anchors.left: wordmark.right
        anchors.leftMargin: 28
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
            spacing: 4
            Repeater {
                id: entries
                model: design.chrome.destinations
                delegate: TvFocusable {
                id: entry
                    required property var modelData
                    required property int index
                    readonly property bool selected: modelData.id === design.chrome.selectedHub
                    readonly property bool withIcon: modelData.id === "search" || modelData.id === "settings"
                    objectName: "nav-entry-" + modelData.id
                    anchors.verticalCenter: parent.verticalCenter
                    width: content.width + 24
                    height: 36
                    borderRadius: Theme.controlRadius
                    autofocus: selected
                    onPressed: design.chrome.select(modelData.id)
                    onArrowDown: design.chrome.focusContent()

                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 6
                        NavIcon {
                            visible: entry.withIcon
                            anchors.verticalCenter: parent.verticalCenter
                            name: entry.selected ? modelData.selectedIcon : modelData.icon
                            size: 15
                            color: entry.selected ? Theme.textPrimary : Theme.textSecondary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.label
                            font.family: Theme.bodyFont
                            font.pixelSize: 13
                            font.weight: entry.selected ? Font.Bold : Font.Medium
                            color: entry.selected ? Theme.textPrimary : Theme.textSecondary
                        }
                    }
                    Rectangle {
                        visible: entry.selected
                        anchors.bottom: parent.bottom
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: content.width
                        height: 2
                        color: Theme.accent
                    }
                }
            }
        }
    }

    Rectangle {
        id: badge
        anchors.right: parent.right
        anchors.rightMargin: 28
        anchors.verticalCenter: parent.verticalCenter
        width: badgeText.implicitWidth + 16
        height: 22
        radius: Math.min(Theme.controlRadius, height / 2)
        color: "transparent"
        border.color: Theme.hairline
        border.width: 1
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: "TONIGHT"
            font.family: Theme.monoFont
            font.pixelSize: 10
            font.weight: Font.Bold
            font.letterSpacing: 1.2
            color: Theme.success
        }
    }
}
