import QtQuick
import Tavro.Ui
import Tavro.Shell

// A transient message: a green check for success, red for a failure. Shown while `text` is set.
Rectangle {
    id: bar
    property string text: ""
    property bool success: true
    visible: text !== ""
    width: Math.min(row.implicitWidth + 40, 720)
    height: 52
    radius: Math.min(12, Theme.controlRadius)
    color: success ? Theme.surfaceRaised : "#FFB3261E"
    border.color: success ? Theme.hairline : "transparent"
    Row {
        id: row
        anchors.centerIn: parent
        spacing: 10
        NavIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: bar.success ? "check_circle" : "error"
            size: 22
            color: bar.success ? "#FF46D369" : "#FFFFFFFF"
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: bar.text
            textFormat: Text.PlainText
            font.family: Theme.bodyFont
            font.pixelSize: 15
            color: bar.success ? Theme.textPrimary : "#FFFFFFFF"
        }
    }
}
