import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings
import Tavro.Auth

// The AniList link screen: a device code as a QR code and a typed code, polled until the link is
// approved on another device. Cancel (the first focus) and Back close it without a result; the header's
// Retry asks for a new code.
FocusScope {
    id: page
    objectName: "tv-anilist-link-screen"
    property QtObject viewModel
    readonly property var vm: viewModel
    property bool tvFocusGroup: true
    readonly property color errorColor: "#FFFF6B6B"

    function takeFocus() { header.cancelButton.forceActiveFocus() }

    Rectangle { anchors.fill: parent; color: Theme.background }

    PageHeader {
        id: header
        x: 48; y: 28
        width: page.width - 96
        title: L10n.texts.anilistConnect
        onCancelled: page.vm.cancel()
        AccountButton {
            objectName: "anilist-link-header-retry"
            icon: "refresh"
            text: L10n.texts.authRetry
            active: !page.vm.loading
            onActivated: page.vm.retry()
        }
    }

    Rectangle {
        id: panel
        objectName: "anilist-link-panel"
        x: 48
        anchors.top: header.bottom
        anchors.topMargin: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        width: page.width - 96
        radius: Math.max(8, Math.min(18, Theme.cardRadius))
        color: Theme.surface
        border.color: Theme.hairline
        border.width: Theme.cardBorderWidth

        Column {
            objectName: "anilist-link-loading"
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 18
            visible: page.vm.loading
            Spinner { anchors.horizontalCenter: parent.horizontalCenter; size: 40; running: parent.visible }
            Text {
                width: parent.width
                visible: page.vm.expiryNotice !== ""
                text: page.vm.expiryNotice
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font.family: Theme.bodyFont
                font.pixelSize: 16
                color: Theme.success
            }
        }

        Row {
            objectName: "anilist-link-code"
            anchors.centerIn: parent
            spacing: 40
            visible: !page.vm.loading && page.vm.hasCode && page.vm.error === ""
            QrPlate {
                anchors.verticalCenter: parent.verticalCenter
                text: page.vm.qrText
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(520, panel.width - 234 - 40 - 96)
                spacing: 14
                Text {
                    width: parent.width
                    text: L10n.texts.anilistLinkScanHeading
                    wrapMode: Text.WordWrap
                    font.family: Theme.displayFont
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "anilist-link-address-line"
                    width: parent.width
                    visible: page.vm.verificationUri !== ""
                    text: L10n.format("authAddressLine", [page.vm.verificationUri])
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.family: Theme.bodyFont
                    font.pixelSize: 15
                    color: Theme.textSecondary
                }
                Rectangle {
                    width: Math.min(parent.width, codeText.implicitWidth + 40)
                    height: codeText.implicitHeight + 24
                    radius: Math.max(6, Math.min(12, Theme.controlRadius))
                    color: Theme.background
                    border.color: Theme.accent
                    border.width: 2
                    Text {
                        id: codeText
                        objectName: "anilist-link-user-code"
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, parent.parent.width - 40)
                        text: L10n.format("anilistLinkCode", [page.vm.userCode])
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.monoFont
                        font.pixelSize: 28
                        font.weight: Font.Bold
                        font.letterSpacing: 2
                        color: Theme.textPrimary
                    }
                }
                Text {
                    objectName: "anilist-link-expiry-notice"
                    width: parent.width
                    visible: page.vm.expiryNotice !== ""
                    text: page.vm.expiryNotice
                    wrapMode: Text.WordWrap
                    font.family: Theme.bodyFont
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Theme.success
                }
                Row {
                    spacing: 10
                    Spinner { size: 16; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.texts.anilistLinkWaiting
                        font.family: Theme.bodyFont
                        font.pixelSize: 14
                        color: Theme.textSecondary
                    }
                }
            }
        }

        Column {
            objectName: "anilist-link-failure"
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 16
            visible: !page.vm.loading && (!page.vm.hasCode || page.vm.error !== "")
            NavIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 44; color: page.errorColor }
            Text {
                width: parent.width
                text: page.vm.error !== "" ? page.vm.error : L10n.texts.authCodeFailed
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.bodyFont
                font.pixelSize: 17
                color: Theme.textPrimary
            }
            AccountButton {
                objectName: "anilist-link-retry"
                anchors.horizontalCenter: parent.horizontalCenter
                width: implicitWidth
                icon: "refresh"
                text: L10n.texts.authRetry
                enabled: parent.visible
                onActivated: page.vm.retry()
            }
        }
    }
}
