import QtQuick
import Tavro.Ui
import Tavro.Media

// One episode of the seasons section: its still (decoded at 400 × 225) with "E<n>", the watched mark
// and the runtime over it, then "<n>. <name>" and two lines of overview. OK plays the episode. Built by
// the section's carousel or grid over its episode model (roles: absoluteIndex, number, heading,
// overview, stillUrl, runtime, watched).
TvFocusable {
    id: card
    property var owner: null
    property real stillHeight: 140
    readonly property int absolute: absoluteIndex

    objectName: "episode-" + absoluteIndex
    height: stillHeight + 74
    borderRadius: Theme.cardRadius
    focusScale: 1.05
    Accessible.role: Accessible.Button
    Accessible.name: heading
    onPressed: owner.vm.playEpisode(absoluteIndex)
    Component.onCompleted: if (owner && owner.vm && absoluteIndex === owner.vm.pendingFocus) Qt.callLater(owner.applyPendingFocus)

    Rectangle {
        id: still
        width: parent.width
        height: card.stillHeight
        radius: Theme.cardRadius
        color: Theme.surface
        clip: true
        TvNetworkImage {
            id: stillImage
            anchors.fill: parent
            url: stillUrl
            decodeWidth: 400
            decodeHeight: 225
        }
        MediaIcon {
            anchors.centerIn: parent
            visible: stillImage.failed
            name: "tv"
            size: 40
            color: Theme.textMuted
        }
        Rectangle {
            x: 8
            y: 8
            width: numberText.implicitWidth + 12
            height: numberText.implicitHeight + 4
            radius: 4
            color: Qt.rgba(0, 0, 0, 0.7)
            Text {
                id: numberText
                anchors.centerIn: parent
                text: "E" + number
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.monoFont
                font.pixelSize: 12
                font.weight: Font.Bold
            }
        }
        Rectangle {
            objectName: "watched"
            visible: watched
            anchors.right: parent.right
            anchors.rightMargin: 8
            y: 8
            width: watchedRow.implicitWidth + 12
            height: watchedRow.implicitHeight + 4
            radius: 4
            color: Theme.success
            Row {
                id: watchedRow
                anchors.centerIn: parent
                spacing: 3
                MediaIcon { name: "check"; size: 13; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.owner && card.owner.vm ? card.owner.vm.watchedText : ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 11
                    font.weight: Font.Bold
                }
            }
        }
        Rectangle {
            visible: runtime.length > 0
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 8
            width: runtimeText.implicitWidth + 10
            height: runtimeText.implicitHeight + 4
            radius: 4
            color: Qt.rgba(0, 0, 0, 0.7)
            Text {
                id: runtimeText
                anchors.centerIn: parent
                text: runtime
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.monoFont
                font.pixelSize: 11
            }
        }
    }
    Text {
        y: still.height + 8
        width: parent.width
        text: heading
        textFormat: Text.PlainText
        elide: Text.ElideRight
        color: Theme.textPrimary
        font.family: Theme.bodyFont
        font.pixelSize: 14
        font.weight: Font.Bold
    }
    Text {
        y: still.height + 30
        width: parent.width
        text: overview
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        color: Theme.textSecondary
        font.family: Theme.bodyFont
        font.pixelSize: 12
        lineHeight: 1.2
    }
}
