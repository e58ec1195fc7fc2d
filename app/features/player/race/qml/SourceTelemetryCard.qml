import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Race

// One source's card in the race dialog: its status indicator, its name and a status word.
// status: 0 queued, 1 testing, 2 ready, 3 unavailable.
Item {
    id: card
    property string displayKey: ""
    property int status: 0
    property real phase: 0.25
    property real pulse: 0.5
    property bool reduceMotion: false
    readonly property color green: "#46D369"
    readonly property color lightText: "#F8FAFC"
    readonly property int animationMs: reduceMotion ? 0 : 200
    objectName: "fastest-stream-card-" + displayKey
    height: 44
    opacity: status === 0 ? 0.88 : status === 3 ? 0.56 : 1
    Behavior on opacity { NumberAnimation { duration: card.animationMs; easing.type: Easing.OutCubic } }

    Rectangle {
        anchors.fill: parent
        radius: Math.max(4, Math.min(14, Theme.cardRadius))
        color: card.status === 1 ? Theme.withAlpha(Theme.accent, 0.12)
             : card.status === 2 ? Theme.withAlpha(card.green, 0.10)
             : card.status === 3 ? Theme.withAlpha("white", 0.025) : Theme.withAlpha("white", 0.05)
        border.width: 1
        border.color: card.status === 1 ? Theme.withAlpha(Theme.accent, 0.35 + 0.45 * card.pulse)
                    : card.status === 2 ? Theme.withAlpha(card.green, 0.45)
                    : Theme.withAlpha("white", card.status === 3 ? 0.06 : 0.1)
        Behavior on color { ColorAnimation { duration: card.animationMs; easing.type: Easing.OutCubic } }
    }
    Item {
        id: indicator
        width: 18
        height: 18
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        NavIcon {
            anchors.centerIn: parent
            visible: card.status !== 1
            name: card.status === 0 ? "schedule" : card.status === 2 ? "check_circle" : "cancel"
            size: 16
            color: card.status === 2 ? card.green : Theme.withAlpha(card.lightText, 0.7)
        }
        ProbingEqualizer {
            objectName: "fastest-stream-equalizer"
            anchors.fill: parent
            visible: card.status === 1
            phase: card.phase
            reduceMotion: card.reduceMotion
            color: Theme.accent
        }
    }
    Text {
        anchors.left: indicator.right
        anchors.leftMargin: 8
        anchors.right: word.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: card.displayKey
        textFormat: Text.PlainText
        elide: Text.ElideRight
        maximumLineCount: 1
        font.family: Theme.bodyFont
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: card.lightText
    }
    Text {
        id: word
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: [L10n.texts.fastestStreamStatusQueued, L10n.texts.fastestStreamStatusTesting,
               L10n.texts.fastestStreamStatusReady, L10n.texts.fastestStreamStatusUnavailable][card.status]
        font.family: Theme.monoFont
        font.pixelSize: 11
        font.weight: Font.Bold
        color: card.status === 1 ? Theme.accentBright : card.status === 2 ? card.green : Theme.withAlpha(card.lightText, 0.7)
    }
}
