import QtQuick
import Tavro.Ui

// The rating of a card: a star, a small gap and the rating text.
Row {
    id: star
    property string rating: ""
    property real starSize: 11
    property real gap: 2
    property color color: Theme.highlight
    property color textColor: color
    property string fontFamily: Theme.bodyFont
    property real fontSize: 12
    property int fontWeight: Font.Bold
    spacing: gap
    MediaIcon { name: "star"; size: star.starSize; color: star.color; anchors.verticalCenter: parent.verticalCenter }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: star.rating
        textFormat: Text.PlainText
        color: star.textColor
        font.family: star.fontFamily
        font.pixelSize: Math.round(star.fontSize)
        font.weight: star.fontWeight
    }
}
