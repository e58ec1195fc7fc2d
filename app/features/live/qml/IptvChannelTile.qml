import QtQuick
import Tavro.Ui
import Tavro.Media

// One channel of the live TV grid: the logo fitted into the upper part (the channel's name on the second
// surface when there is no logo or it fails to load), then the name, the group and the channel number.
TvFocusable {
    id: tile
    property string name: ""
    property string group: ""
    property string logoUrl: ""
    property string channelNumber: ""
    focusScale: 1.05
    revealOnFocus: true
    borderRadius: Theme.cardRadius

    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: Theme.surface
        border.width: Math.max(1, Theme.cardBorderWidth)
        border.color: Theme.hairline
    }

    Item {
        id: logoArea
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: caption.top; margins: 1 }
        Rectangle {
            anchors.fill: parent
            color: Theme.surfaceRaised
            visible: logo.url.length === 0 || logo.failed || logo.loading
        }
        Text {
            objectName: "tile-placeholder"
            anchors.fill: parent
            anchors.margins: 10
            visible: logo.url.length === 0 || logo.failed
            text: tile.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: 16
            font.weight: Font.Bold
        }
        TvNetworkImage {
            id: logo
            anchors.fill: parent
            anchors.margins: 12
            url: tile.logoUrl
            decodeHeight: 160
            fillMode: Image.PreserveAspectFit
            visible: !failed
        }
    }

    Column {
        id: caption
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom; margins: 10 }
        spacing: 2
        Text {
            width: parent.width
            text: tile.name
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
        Row {
            width: parent.width
            spacing: 8
            Text {
                width: parent.width - (number.visible ? number.width + 8 : 0)
                text: tile.group
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: Theme.textMuted
                font.family: Theme.bodyFont
                font.pixelSize: 12
            }
            Text {
                id: number
                visible: tile.channelNumber.length > 0
                text: tile.channelNumber
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.monoFont
                font.pixelSize: 12
            }
        }
    }
}
