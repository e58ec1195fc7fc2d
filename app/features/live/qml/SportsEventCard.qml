import QtQuick
import Tavro.Ui
import Tavro.Media

// One event of the sports grid: the thumbnail (or a dark blue-grey gradient with a faint sports icon)
// under a shade; at the top the LIVE badge with the viewers or the kickoff, and the number of streams;
// at the bottom the league tag and the event's name. The focused card draws its border in the focus
// colour, the others in the hairline colour.
TvFocusable {
    id: card
    property string name: ""
    property string league: ""
    property string thumbnailUrl: ""
    property bool live: false
    property int viewers: 0
    property string kickoff: ""
    property int sourceCount: 0
    focusScale: 1.05
    revealOnFocus: true
    borderRadius: Theme.cardRadius
    focusColor: Theme.focusRing
    borderWidth: Math.max(3, Theme.focusBorderWidth)

    Item {
        id: fallback
        anchors.fill: parent
        visible: card.thumbnailUrl.length === 0 || thumb.failed || thumb.loading
        // From the top left to the bottom right over three dark blue-greys: a vertical gradient on a square
        // that covers the card, turned so that it runs along the card's diagonal.
        Rectangle {
            readonly property real diagonal: Math.sqrt(card.width * card.width + card.height * card.height)
            anchors.centerIn: parent
            width: diagonal
            height: diagonal
            rotation: -Math.atan2(card.width, card.height) * 180 / Math.PI
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(30 / 255, 38 / 255, 56 / 255, 1) }
                GradientStop { position: 0.5; color: Qt.rgba(20 / 255, 25 / 255, 38 / 255, 1) }
                GradientStop { position: 1; color: Qt.rgba(15 / 255, 18 / 255, 27 / 255, 1) }
            }
        }
        MediaIcon {
            anchors.centerIn: parent
            name: "sports"
            size: 48
            color: Qt.rgba(1, 1, 1, 0.08)
        }
    }
    TvNetworkImage {
        id: thumb
        anchors.fill: parent
        url: card.thumbnailUrl
        decodeWidth: 400
        visible: url.length > 0 && !failed
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.25) }
            GradientStop { position: 0.45; color: Qt.rgba(0, 0, 0, 0.5) }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.9) }
        }
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
        height: 24
        Rectangle {
            objectName: "event-live-badge"
            visible: card.live
            height: 24
            width: liveRow.implicitWidth + 16
            radius: 12
            color: Theme.live
            Row {
                id: liveRow
                anchors.centerIn: parent
                spacing: 6
                Rectangle { width: 6; height: 6; radius: 3; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: L10n.texts.sportsLiveBadge
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.bodyFont
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    visible: card.viewers > 0
                    text: card.viewers
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.monoFont
                    font.pixelSize: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
        Rectangle {
            objectName: "event-kickoff-badge"
            visible: !card.live && card.kickoff.length > 0
            height: 24
            width: kickoffText.implicitWidth + 16
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.6)
            Text {
                id: kickoffText
                anchors.centerIn: parent
                text: card.kickoff
                textFormat: Text.PlainText
                color: "white"
                font.family: Theme.monoFont
                font.pixelSize: 12
            }
        }
        Rectangle {
            visible: card.sourceCount > 0
            anchors.right: parent.right
            height: 24
            width: sourcesRow.implicitWidth + 14
            radius: 12
            color: Qt.rgba(0, 0, 0, 0.6)
            Row {
                id: sourcesRow
                anchors.centerIn: parent
                spacing: 2
                MediaIcon { name: "play_arrow"; size: 16; color: "white"; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: card.sourceCount
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.monoFont
                    font.pixelSize: 12
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }
    }

    Column {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; leftMargin: 14; rightMargin: 14; bottomMargin: 12 }
        spacing: 6
        Rectangle {
            visible: card.league.length > 0
            height: 20
            width: leagueText.implicitWidth + 12
            radius: 4
            color: Theme.withAlpha(Theme.accent, 0.85)
            Text {
                id: leagueText
                anchors.centerIn: parent
                text: card.league.toUpperCase()
                textFormat: Text.PlainText
                color: Theme.onAccent
                font.family: Theme.bodyFont
                font.pixelSize: 11
                font.weight: Font.Bold
                font.letterSpacing: 0.5
            }
        }
        Text {
            width: parent.width
            text: card.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: "white"
            font.family: Theme.displayFont
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }

    // Unfocused cards keep a hairline border (the focus ring draws over it).
    Rectangle {
        anchors.fill: parent
        visible: !card.focused
        color: "transparent"
        radius: Theme.cardRadius
        border.width: Math.max(1, Theme.cardBorderWidth)
        border.color: Theme.hairline
    }
}
