import QtQuick
import Tavro.Ui
import Tavro.Media

// A hub tab whose screen arrives later: its icon and title, a "coming soon" note and one focusable tile,
// so the remote can enter the tab and leave it the way it will with the real screen.
FocusScope {
    id: tab
    property string title: ""
    property string icon: "auto_awesome"
    property var backAction: null

    Column {
        x: 64
        y: 40
        spacing: 18
        Row {
            spacing: 12
            MediaIcon { anchors.verticalCenter: parent.verticalCenter; name: tab.icon; size: 28; color: Theme.accent }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: tab.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.displayFont
                font.pixelSize: 28
                font.weight: Font.Black
            }
        }
        Text {
            text: L10n.texts.shellComingSoonHint
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.family: Theme.bodyFont
            font.pixelSize: 16
        }
        TvFocusable {
            objectName: "hub-tab-stand-in"
            width: 220
            height: 132
            borderRadius: Theme.cardRadius
            onArrowLeft: if (tab.backAction) tab.backAction()
            Rectangle {
                anchors.fill: parent
                radius: Theme.cardRadius
                color: Theme.surface
                border.color: Theme.hairline
                border.width: 1
                Text {
                    anchors.centerIn: parent
                    text: L10n.texts.shellComingSoon.toUpperCase()
                    font.family: Theme.monoFont
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    font.letterSpacing: 1.2
                    color: Theme.accent
                }
            }
        }
    }
}
