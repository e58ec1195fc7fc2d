import QtQuick
import Qt5Compat.GraphicalEffects
import Tavro.Ui

// Kinetic: a surface rail of 44-high tiles; the selected tile is filled with the accent in both widths.
Item {
    id: design
    required property Item chrome
    readonly property bool expanded: chrome.expanded
    function entryAt(i) { return entries.itemAt(i) }

    RectangularGlow {
        anchors.fill: panel
        glowRadius: 24
        spread: 0.1
        color: Theme.dark ? Theme.withAlpha("black", 0.55) : "#1F000000"
        opacity: design.expanded ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.durationMs(220); easing.type: Easing.OutCubic } }
    }
    Rectangle {
        id: panel
        anchors.fill: parent
        color: Theme.surface
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.hairline }
    }

    Item {
        id: header
        x: 0; y: 24
        width: parent.width
        height: 32
        Row {
            x: design.expanded ? 16 : (parent.width - 32) / 2
            spacing: 10
            TavroTvMark { size: 32; glow: true; glowOpacity: 0.25 }
            TavroTvWordmark {
                visible: design.expanded
                anchors.verticalCenter: parent.verticalCenter
                fontSize: 18; color_: Theme.textPrimary; spacing: -0.4
            }
        }
    }

    // The entries scroll in a short window: the focused one is always revealed (TvFocusable scrolls the
    // flickable around it), never moved off-screen.
    Flickable {
        id: entryScroller
        objectName: "nav-entry-scroller"
        anchors.top: header.bottom
        anchors.topMargin: 24 - entryColumn.topPadding
        anchors.bottom: parent.bottom
        x: 10
        width: parent.width - 20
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
            spacing: 8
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
                    height: 44
                    borderRadius: Theme.controlRadius
                    autofocus: selected
                    fillColor: selected ? Theme.accent : undefined
                    onPressed: design.chrome.select(modelData.id)
                    onArrowRight: design.chrome.focusContent()

                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.controlRadius
                        color: entry.selected ? Theme.accent : Theme.withAlpha(Theme.surfaceRaised, 0.45)
                    }
                    NavIcon {
                        id: icon
                        x: design.expanded ? 12 : (parent.width - width) / 2
                        anchors.verticalCenter: parent.verticalCenter
                        name: entry.selected ? modelData.selectedIcon : modelData.icon
                        size: 21
                        color: entry.selected ? Theme.onAccent : Theme.textSecondary
                    }
                    Text {
                        visible: design.expanded
                        anchors.left: icon.right
                        anchors.leftMargin: 12
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        font.family: Theme.displayFont
                        font.pixelSize: 15
                        font.weight: entry.selected ? Font.Bold : Font.Medium
                        color: entry.selected ? Theme.onAccent : Theme.textPrimary
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
    }
}
