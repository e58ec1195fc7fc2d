import QtQuick
import Tavro.Ui

// "TavroTV" in one line: "Tavro" in the base colour, "TV" in the accent.
Text {
    id: root
    property real fontSize: 32
    property var color_: undefined
    property var accentColor: undefined
    property real spacing: 0

    readonly property color baseColour: color_ !== undefined ? color_ : Theme.textPrimary
    readonly property color accentColour: accentColor !== undefined ? accentColor : Theme.accent

    textFormat: Text.StyledText
    text: "<font color=\"" + baseColour + "\">Tavro</font><font color=\"" + accentColour + "\">TV</font>"
    font.family: Theme.displayFont
    font.pixelSize: Math.max(1, Math.round(fontSize))
    font.weight: Font.Black
    font.letterSpacing: spacing
    lineHeightMode: Text.ProportionalHeight
    lineHeight: 1.05
    maximumLineCount: 1
    elide: Text.ElideRight
}
