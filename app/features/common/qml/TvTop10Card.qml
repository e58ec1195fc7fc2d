import QtQuick
import QtQuick.Shapes
import Tavro.Ui
import Tavro.Media

// The numbered card of the "Top 10 Today" row: a large outlined rank standing on the card's bottom line,
// partly covered by the poster on the right. OK emits `pressed`; `leftEdge` as on TvMovieCard.
TvFocusable {
    id: card
    property int rank: 1
    property var item: ({})
    property var leftEdge: null
    readonly property string title: item.title || ""

    width: 210
    height: 210
    z: focused ? 2 : 0
    revealOnFocus: true
    focusScale: 1.12
    borderRadius: 6
    borderWidth: 3
    glow: true

    Keys.onLeftPressed: (event) => {
        if (card.leftEdge && !event.isAutoRepeat) {
            event.accepted = true
            card.leftEdge()
        } else {
            event.accepted = false
        }
    }

    // The rank: stroked 6 pixels wide, then filled with the background colour over its own stroke.
    Shape {
        id: numeral
        objectName: "top10-rank"
        x: 4
        width: card.width
        height: card.height
        readonly property real textBaseline: card.height + 15 - numeralMetrics.descent
        // A path text is placed by the top of its glyphs, not by its line box.
        readonly property real glyphTop: numeralMetrics.tightBoundingRect(String(card.rank)).y
        ShapePath {
            strokeColor: Theme.dark ? "#595959" : Theme.textSecondary
            strokeWidth: 6
            fillColor: "transparent"
            joinStyle: ShapePath.RoundJoin
            PathText {
                y: numeral.textBaseline + numeral.glyphTop
                text: String(card.rank)
                font: numeralMetrics.font
            }
        }
        ShapePath {
            strokeColor: "transparent"
            strokeWidth: 0
            fillColor: Theme.background
            PathText {
                y: numeral.textBaseline + numeral.glyphTop
                text: String(card.rank)
                font: numeralMetrics.font
            }
        }
    }
    FontMetrics {
        id: numeralMetrics
        font.family: Theme.displayFont
        font.pixelSize: 140
        font.weight: Font.Black
    }

    Rectangle {
        anchors.right: parent.right
        width: 140
        height: parent.height
        radius: 6
        color: poster.failed ? Theme.surfaceRaised : Theme.surface
        TvNetworkImage {
            id: poster
            objectName: "card-poster"
            anchors.fill: parent
            url: card.item.posterUrl || ""
            decodeWidth: 300
            decodeHeight: 450
        }
        CornerMask { anchors.fill: parent; radius: 6; color: Theme.background }
        Text {
            visible: poster.failed
            anchors.centerIn: parent
            width: parent.width - 12
            text: card.title
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.family: Theme.bodyFont
            font.pixelSize: 11
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
    }
}
