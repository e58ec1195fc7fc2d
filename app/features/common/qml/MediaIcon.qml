import QtQuick

// A Material icon by its name, from the icon font that ships in data/fonts.
Text {
    property string name: ""
    property real size: 24
    text: name
    textFormat: Text.PlainText
    font.family: "Material Icons"
    font.pixelSize: Math.round(size)
    renderType: Text.QtRendering
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
}
