import QtQuick
import Tavro.Ui
import Tavro.Shell

// The header row of an account page: the Cancel button (which takes the first focus), the title filling
// the row, and whatever the page adds at the right end (`trailing`).
Item {
    id: header
    property string title: ""
    property alias cancelButton: cancel
    default property alias trailing: trailingRow.data
    signal cancelled()
    height: 52

    AccountButton {
        id: cancel
        objectName: "account-cancel"
        anchors.verticalCenter: parent.verticalCenter
        icon: "arrow_back"
        text: L10n.texts.authCancel
        onActivated: header.cancelled()
    }
    Text {
        anchors.left: cancel.right
        anchors.leftMargin: 24
        anchors.right: trailingRow.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: header.title
        elide: Text.ElideRight
        font.family: Theme.displayFont
        font.pixelSize: 30
        font.weight: Font.ExtraBold
        color: Theme.textPrimary
    }
    Row {
        id: trailingRow
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12
    }
}
