import QtQuick
import Tavro.Ui

// Draws the application's snack bar (the `SnackBar` singleton) at the bottom centre of the window, over
// every page. It takes no focus and no keys.
Item {
    id: host
    objectName: "snack-bar-host"
    anchors.fill: parent
    // The last message stays drawn while the bar fades out.
    property string shownText: ""
    property string shownIcon: ""
    property string shownTone: "neutral"

    Connections {
        target: SnackBar
        function onChanged() {
            if (SnackBar.shown) {
                host.shownText = SnackBar.text
                host.shownIcon = SnackBar.icon
                host.shownTone = SnackBar.tone
            }
        }
    }

    Rectangle {
        id: bar
        objectName: "snack-bar"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 36
        width: Math.min(row.implicitWidth + 44, host.width - 96)
        height: 56
        radius: Math.min(12, Theme.controlRadius + 4)
        color: Theme.dark ? "#FF2A2A2E" : "#FF323236"
        border.color: Theme.withAlpha("#FFFFFFFF", 0.08)
        border.width: 1
        visible: opacity > 0
        opacity: SnackBar.shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.durationMs(180) } }

        Row {
            id: row
            anchors.centerIn: parent
            spacing: 12
            Text {
                visible: host.shownIcon !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: host.shownIcon
                font.family: "Material Icons"
                font.pixelSize: 22
                color: host.shownTone === "success" ? Theme.success
                     : host.shownTone === "error" ? "#FFFF6B6B" : "#FFFFFFFF"
            }
            Text {
                objectName: "snack-bar-text"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, host.width - 96 - 44 - 34)
                text: host.shownText
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.bodyFont
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: "#FFFFFFFF"
            }
        }
    }
}
