import QtQuick
import Qt5Compat.GraphicalEffects
import Tavro.Ui

// Classic: a rail of icons that widens into a dark glass panel with labels while it has focus or the pointer.
Item {
    id: design
    required property Item chrome
    readonly property bool expanded: chrome.expanded
    readonly property bool dark: Theme.dark
    function entryAt(i) { return entries.itemAt(i) }

    RectangularGlow {
        anchors.fill: panel
        glowRadius: 30
        spread: 0.2
        cornerRadius: 30
        color: design.dark ? "#DD000000" : "#1F000000"
        opacity: design.expanded ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.durationMs(220); easing.type: Easing.OutCubic } }
    }
    Rectangle {
        id: panel
        anchors.fill: parent
        color: design.expanded ? (design.dark ? "#F2080808" : "#F2FFFFFF") : "transparent"
        Behavior on color { ColorAnimation { duration: Theme.durationMs(220); easing.type: Easing.OutCubic } }
    }

    Row {
        id: header
        x: 20; y: 28
        spacing: 12
        TavroTvMark { size: 32; glow: true; glowOpacity: 0.25 }
        TavroTvWordmark {
            visible: design.expanded
            anchors.verticalCenter: parent.verticalCenter
            fontSize: 19; color_: Theme.textPrimary; spacing: -0.4
        }
    }

    // The entries scroll in a short window: the focused one is always revealed (TvFocusable scrolls the
    // flickable around it), never moved off-screen.
    Flickable {
        id: entryScroller
        objectName: "nav-entry-scroller"
        anchors.top: header.bottom
        anchors.topMargin: 28 - entryColumn.topPadding
        anchors.bottom: parent.bottom
        x: 12
        width: parent.width - 24
        contentWidth: width
        contentHeight: entryColumn.height
        flickableDirection: Flickable.VerticalFlick
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: interactive

        Column {
            id: entryColumn
            property bool tvFocusGroup: true
            width: parent.width
            // Room for the focused entry's scale and ring at either end of the scrolled list.
            topPadding: 6
            bottomPadding: 6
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
                    width: parent.width
                    height: 48
                    borderRadius: 8
                    focusScale: 1.05
                    focusColor: Theme.accent
                    borderWidth: 2.0
                    glow: false
                    autofocus: selected
                    onPressed: design.chrome.select(modelData.id)
                    onArrowRight: design.chrome.focusContent()

                    Rectangle {
                        anchors.fill: parent
                        radius: 8
                        color: !entry.selected ? "transparent"
                             : design.expanded ? Theme.withAlpha(Theme.accent, 0.2)
                             : (design.dark ? "#1FFFFFFF" : "#1F000000")
                    }
                    NavIcon {
                        id: icon
                        x: 12
                        anchors.verticalCenter: parent.verticalCenter
                        name: entry.selected ? modelData.selectedIcon : modelData.icon
                        size: 23
                        color: entry.selected ? Theme.accent : Theme.textSecondary
                    }
                    Text {
                        visible: design.expanded
                        anchors.left: icon.right
                        anchors.leftMargin: 16
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        font.family: Theme.bodyFont
                        font.pixelSize: 17
                        font.weight: entry.selected ? Font.Bold : Font.Medium
                        color: entry.selected ? Theme.textPrimary : Theme.textSecondary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
    }
}
