import QtQuick
import Tavro.Ui
import Tavro.Media

// The watch history as landscape cards with the watched fraction as a bar; the model's `progress` role
// follows the playback store. With no titles the row takes no space.
Item {
    id: row
    property var model: null
    property var firstLeftEdge: null
    signal activated(int index)
    signal focusedAt(int index)

    readonly property int count: model ? model.count : 0
    visible: count > 0
    implicitHeight: count > 0 ? heading.height + 10 + cards.height : 0
    height: implicitHeight

    Row {
        id: heading
        x: 64
        spacing: 8
        MediaIcon { name: "history"; size: 20; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.texts.homeContinueWatching
            color: Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: 19
            font.weight: Font.Bold
            font.letterSpacing: 0.2
        }
    }

    ListView {
        id: cards
        objectName: "continue-cards"
        y: heading.height + 10
        width: row.width
        height: 190
        orientation: ListView.Horizontal
        model: row.count > 0 ? row.model : null
        leftMargin: 64
        rightMargin: 64
        spacing: 14
        cacheBuffer: 300
        interactive: false
        currentIndex: -1
        highlightFollowsCurrentItem: false
        keyNavigationEnabled: false
        delegate: TvFocusable {
            id: card
            objectName: "continue-" + model.key
            readonly property var title: model.item
            readonly property real progress: model.progress
            y: (ListView.view.height - height) / 2
            width: 240
            height: 160
            z: focused ? 2 : 0
            focusScale: 1.1
            borderRadius: 6
            borderWidth: 3
            glow: true
            revealOnFocus: true
            revealContext: row
            Keys.onLeftPressed: (event) => {
                if (index === 0 && row.firstLeftEdge && !event.isAutoRepeat) {
                    event.accepted = true
                    row.firstLeftEdge()
                } else {
                    event.accepted = false
                }
            }
            onPressed: row.activated(index)
            onFocusChange: (focused) => {
                if (!focused) return
                ListView.view.currentIndex = index
                row.focusedAt(index)
            }

            Rectangle { anchors.fill: parent; radius: 6; color: Theme.surface }
            // The backdrop, or the poster when the backdrop cannot be had.
            TvNetworkImage {
                id: backdrop
                anchors.fill: parent
                url: card.title.backdropUrl || ""
                decodeWidth: 400
                decodeHeight: 225
            }
            TvNetworkImage {
                anchors.fill: parent
                visible: backdrop.failed
                url: backdrop.failed ? (card.title.posterUrl || "") : ""
                decodeWidth: 400
                decodeHeight: 225
            }
            Rectangle {
                anchors.centerIn: parent
                width: 56
                height: 56
                radius: 28
                color: Qt.rgba(0, 0, 0, 0.6)
                border.width: 1.5
                border.color: "white"
                MediaIcon { anchors.centerIn: parent; name: "play_arrow"; size: 28; color: "white" }
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: cardTitle.implicitHeight + 12 + (bar.visible ? bar.height + bar.anchors.bottomMargin : 0)
                color: Qt.rgba(0, 0, 0, 0.75)
                Text {
                    id: cardTitle
                    x: 8
                    y: 6
                    width: parent.width - 16
                    text: card.title.title || ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Rectangle {
                    id: bar
                    objectName: "continue-progress"
                    visible: card.progress >= 0
                    anchors.bottom: parent.bottom
                    // Clear of the focus ring, which is drawn inside the card's edge.
                    anchors.bottomMargin: card.focused ? 3 : 0
                    width: parent.width
                    height: 3.5
                    color: Qt.rgba(1, 1, 1, 0.24)
                    Rectangle {
                        objectName: "continue-progress-fill"
                        width: parent.width * Math.max(0, card.progress)
                        height: parent.height
                        color: Theme.accent
                    }
                }
            }
            CornerMask { anchors.fill: parent; radius: 6; color: Theme.background }
        }
    }
}
