import QtQuick
import Tavro.Ui

// Stand-in for the television player until it arrives: a black stage with the title, the episode and the
// servers in the order the player tries them, the chosen one marked. Back closes it (the page stack's
// back policy); OK does nothing yet. Every text is the title's own data, shown as plain text.
FocusScope {
    id: page
    objectName: "player-stand-in"
    property QtObject viewModel: null

    Rectangle { anchors.fill: parent; color: "#FF000000" }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 56
        spacing: 14

        Text {
            objectName: "player-title"
            width: parent.width
            text: page.viewModel ? page.viewModel.title : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.displayFont
            font.pixelSize: 34
            font.weight: Font.Bold
            color: "#FFFFFFFF"
        }
        Text {
            objectName: "player-subtitle"
            width: parent.width
            visible: text !== ""
            text: page.viewModel ? page.viewModel.subtitle : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.bodyFont
            font.pixelSize: 18
            color: "#B3FFFFFF"
        }
        Flow {
            width: parent.width
            spacing: 10
            Repeater {
                model: page.viewModel ? page.viewModel.servers : []
                delegate: Rectangle {
                    required property string modelData
                    required property int index
                    objectName: "player-server-" + index
                    readonly property bool chosen: index === 0
                    width: serverText.implicitWidth + 28
                    height: serverText.implicitHeight + 14
                    radius: height / 2
                    color: chosen ? Theme.accent : "#33FFFFFF"
                    Text {
                        id: serverText
                        anchors.centerIn: parent
                        text: modelData
                        textFormat: Text.PlainText
                        font.family: Theme.bodyFont
                        font.pixelSize: 15
                        font.weight: chosen ? Font.Bold : Font.Normal
                        color: chosen ? Theme.onAccent : "#E6FFFFFF"
                    }
                }
            }
        }
    }
}
