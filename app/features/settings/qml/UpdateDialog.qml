import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings

// "Update Available": version, size and changelog; Update Now downloads with a progress bar, verifies
// and installs. While a download runs there is no way to close it; otherwise Close, Later and Back do.
DialogFrame {
    id: dialog
    objectName: "update-dialog"
    property var services: null
    property int offer: 0
    readonly property alias model: update
    maxWidth: 580
    closable: !update.downloading

    function takeFocus() { mainButton.forceActiveFocus() }
    function dismissed() { update.dismissed() }

    UpdateDialogModel {
        id: update
        services: dialog.services
        offer: dialog.offer
        onCloseRequested: dialog.closed()
        onDownloadingChanged: if (!update.downloading) Qt.callLater(dialog.takeFocus)
    }

    Item {
        width: parent.width
        height: 40
        Rectangle {
            width: 40; height: 40; radius: 12
            color: Theme.withAlpha(Theme.accent, 0.16)
            NavIcon { anchors.centerIn: parent; name: "system_update"; size: 24; color: Theme.accent }
        }
        MouseArea {
            objectName: "update-close"
            visible: !update.downloading
            anchors.right: parent.right
            width: 40; height: 40
            Accessible.role: Accessible.Button
            Accessible.name: L10n.texts.updateDialogClose
            onClicked: update.later()
            NavIcon { anchors.centerIn: parent; name: "close"; size: 22; color: Theme.textSecondary }
        }
    }
    Text {
        text: L10n.texts.updateDialogTitle
        font.family: Theme.displayFont
        font.pixelSize: 24
        font.weight: Font.ExtraBold
        color: Theme.textPrimary
    }
    Row {
        spacing: 12
        Rectangle {
            width: versionLabel.implicitWidth + 20
            height: 28
            radius: Math.min(14, Theme.controlRadius)
            color: Theme.withAlpha(Theme.accent, 0.16)
            Text {
                id: versionLabel
                anchors.centerIn: parent
                text: update.versionText
                textFormat: Text.PlainText
                font.family: Theme.monoFont
                font.pixelSize: 13
                font.weight: Font.Bold
                color: Theme.accent
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            visible: text !== ""
            text: update.sizeText
            font.family: Theme.bodyFont
            font.pixelSize: 14
            color: Theme.textSecondary
        }
    }
    Rectangle { width: parent.width; height: 1; color: Theme.hairline }
    Flickable {
        width: parent.width
        height: Math.min(180, changelog.implicitHeight)
        contentHeight: changelog.implicitHeight
        clip: true
        Text {
            id: changelog
            width: parent.width
            text: update.changelog
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.family: Theme.bodyFont
            font.pixelSize: 15
            lineHeight: 1.3
            color: Theme.textPrimary
        }
    }
    Column {
        visible: update.downloading
        width: parent.width
        spacing: 10
        Rectangle {
            objectName: "update-progress"
            width: parent.width
            height: 6
            radius: 3
            color: Theme.surfaceRaised
            clip: true
            Rectangle {
                visible: update.progress > 0
                width: parent.width * update.progress
                height: parent.height
                radius: 3
                color: Theme.accent
            }
            // Indeterminate while no fraction is known.
            Rectangle {
                id: sweep
                visible: update.progress <= 0
                width: parent.width * 0.3
                height: parent.height
                radius: 3
                color: Theme.accent
                NumberAnimation on x {
                    running: sweep.visible && Theme.durationMs(1200) > 0
                    from: -sweep.width; to: sweep.parent.width; duration: 1200; loops: Animation.Infinite
                }
            }
        }
        Text {
            objectName: "update-status"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: update.statusText
            font.family: Theme.bodyFont
            font.pixelSize: 14
            color: Theme.textSecondary
        }
    }
    Rectangle {
        objectName: "update-error"
        visible: update.errorText !== ""
        width: parent.width
        height: errorRow.implicitHeight + 20
        radius: 8
        color: Theme.withAlpha("#FFE53935", 0.12)
        border.color: Theme.withAlpha("#FFE53935", 0.5)
        Row {
            id: errorRow
            x: 12; y: 10
            width: parent.width - 24
            spacing: 10
            NavIcon { name: "error"; size: 20; color: "#FFE53935" }
            Text {
                width: parent.width - 30
                text: update.errorText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.family: Theme.bodyFont
                font.pixelSize: 14
                color: Theme.textPrimary
            }
        }
    }
    Flow {
        visible: !update.downloading
        width: parent.width
        layoutDirection: Qt.RightToLeft
        spacing: 12
        DialogButton {
            id: mainButton
            objectName: "update-main"
            text: update.mainButtonText
            icon: "download"
            filled: true
            onPressed: update.updateNow()
        }
        DialogButton {
            objectName: "update-later"
            text: L10n.texts.updateDialogLater
            onPressed: update.later()
        }
        DialogButton {
            objectName: "update-skip"
            text: L10n.texts.updateDialogSkip
            onPressed: update.skip()
        }
    }
}
