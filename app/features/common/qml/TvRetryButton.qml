import QtQuick
import Tavro.Ui

// The raised retry button of rows and screens that failed: refresh icon and "Retry" on the accent colour.
TvFocusable {
    id: button
    property bool showIcon: true
    property string label: L10n.texts.commonRetry
    width: content.implicitWidth + 36
    height: 44
    borderRadius: Theme.controlRadius
    Rectangle {
        anchors.fill: parent
        radius: Theme.controlRadius
        color: Theme.accent
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        MediaIcon { visible: button.showIcon; name: "refresh"; size: 20; color: "white"; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: 15
            font.weight: Font.DemiBold
        }
    }
}
