import QtQuick
import Tavro.Ui
import Tavro.Shell

// Share the app: a QR code of the download site, its host in large type and the short link with the
// Downloader code. Cancel is the only control.
DialogFrame {
    id: dialog
    objectName: "settings-share-dialog"
    property var model: null
    maxWidth: 640
    title: L10n.texts.settingsShareDialogTitle
    icon: "qr_code_2"

    function takeFocus() { cancel.forceActiveFocus() }

    Text {
        width: parent.width
        text: L10n.texts.settingsShareDialogBody
        wrapMode: Text.WordWrap
        font.family: Theme.bodyFont
        font.pixelSize: 15
        color: Theme.textSecondary
    }
    Row {
        spacing: 24
        Rectangle {
            width: 196; height: 196
            radius: 14
            color: "white"
            QrCode {
                objectName: "share-qr"
                anchors.centerIn: parent
                width: 180; height: 180
                text: dialog.model ? dialog.model.shareUrl : ""
            }
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: dialog.panel.width - 48 - 196 - 24
            spacing: 14
            Text {
                width: parent.width
                text: dialog.model ? dialog.model.shareHost : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.displayFont
                font.pixelSize: 30
                font.weight: Font.ExtraBold
                color: Theme.textPrimary
            }
            Rectangle {
                width: parent.width
                height: framed.implicitHeight + 24
                radius: 10
                color: Theme.background
                border.color: Theme.hairline
                Column {
                    id: framed
                    x: 14; y: 12
                    width: parent.width - 28
                    spacing: 6
                    Text { text: L10n.texts.settingsShortLinkLabel; font.family: Theme.bodyFont; font.pixelSize: 13; color: Theme.textSecondary }
                    Text {
                        text: dialog.model ? dialog.model.shortLink : ""
                        textFormat: Text.PlainText
                        font.family: Theme.monoFont
                        font.pixelSize: 18
                        font.weight: Font.Bold
                        color: Theme.accent
                    }
                    Text {
                        text: dialog.model ? dialog.model.shortCodeLine : ""
                        textFormat: Text.PlainText
                        font.family: Theme.monoFont
                        font.pixelSize: 15
                        color: Theme.textPrimary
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
