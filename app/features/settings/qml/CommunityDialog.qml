import QtQuick
import Tavro.Ui
import Tavro.Shell

// The community channels side by side, each a QR code, its name and its link without the scheme. The
// cards only show the links; Cancel is the only control.
DialogFrame {
    id: dialog
    objectName: "settings-community-dialog"
    property var model: null
    maxWidth: 680
    title: L10n.texts.settingsCommunityDialogTitle
    icon: "forum"

    function takeFocus() { cancel.forceActiveFocus() }
    function withoutScheme(url) { return (url || "").replace(/^[a-zA-Z][a-zA-Z0-9+.-]*:\/\//, "").replace(/\/+$/, "") }

    Text {
        width: parent.width
        text: L10n.texts.settingsCommunityDialogBody
        wrapMode: Text.WordWrap
        font.family: Theme.bodyFont
        font.pixelSize: 15
        color: Theme.textSecondary
    }
    Row {
        id: cards
        width: parent.width
        spacing: 16
        Repeater {
            model: [
                { name: "Telegram", url: dialog.model ? dialog.model.chatUrl : "", icon: "send" },
                { name: "Discord", url: dialog.model ? dialog.model.inviteUrl : "", icon: "forum" }
            ]
            delegate: Rectangle {
                required property var modelData
                objectName: "community-" + modelData.name
                width: (cards.width - 16) / 2
                height: inner.implicitHeight + 28
                radius: Math.max(6, Math.min(14, Theme.cardRadius))
                color: Theme.background
                border.color: Theme.hairline
                Column {
                    id: inner
                    anchors.horizontalCenter: parent.horizontalCenter
                    y: 14
                    spacing: 10
                    Rectangle {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 166; height: 166; radius: 12
                        color: "white"
                        QrCode { anchors.centerIn: parent; width: 150; height: 150; text: modelData.url }
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 8
                        NavIcon { name: modelData.icon; size: 20; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: modelData.name
                            font.family: Theme.displayFont
                            font.pixelSize: 18
                            font.weight: Font.Bold
                            color: Theme.textPrimary
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: dialog.withoutScheme(modelData.url)
                        textFormat: Text.PlainText
                        font.family: Theme.monoFont
                        font.pixelSize: 13
                        color: Theme.textSecondary
                    }
                }
            }
        }
    }
    Item {
        width: parent.width
        height: cancel.height
        DialogButton {
            id: cancel
            objectName: "dialog-cancel"
            anchors.right: parent.right
            text: L10n.texts.settingsCancel
            onPressed: dialog.closed()
        }
    }
}
