import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings
import Tavro.Auth

// The sign-in screen: a device code as a QR code and a typed code on the left, e-mail and password on
// the right. Cancel (the first focus) and Back close it without a result; the view model closes it with
// true once signed in.
FocusScope {
    id: page
    objectName: "tv-auth-screen"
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
        title: L10n.texts.authTitle
        onCancelled: page.vm.cancel()
    }

    Row {
        id: panels
        x: 48
        anchors.top: header.bottom
        anchors.topMargin: 24
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        width: page.width - 96
        spacing: 24
        readonly property real unit: (width - spacing) / 10

        // The device code: 6 parts of the width.
        Rectangle {
            id: devicePanel
            objectName: "auth-device-panel"
            width: panels.unit * 6
            height: panels.height
            radius: Math.max(8, Math.min(18, Theme.cardRadius))
            color: Theme.surface
            border.color: Theme.hairline
            border.width: Theme.cardBorderWidth

            Spinner {
                objectName: "auth-loading"
                anchors.centerIn: parent
                visible: page.vm.loading
                running: visible
                size: 40
            }

            Column {
                objectName: "auth-code-failure"
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 16
                visible: !page.vm.loading && page.vm.error !== ""
                NavIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 44; color: page.errorColor }
                Text {
                    width: parent.width
                    text: page.vm.error
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    horizontalAlignment: Text.AlignHCenter
                    font.family: Theme.bodyFont
                    font.pixelSize: 17
                    color: Theme.textPrimary
                }
                AccountButton {
                    id: retry
                    objectName: "auth-retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: implicitWidth
                    icon: "refresh"
                    text: L10n.texts.authRetry
                    enabled: parent.visible
                    onActivated: page.vm.retry()
                }
            }

            Row {
                objectName: "auth-code"
                anchors.centerIn: parent
                spacing: 32
                visible: !page.vm.loading && page.vm.error === "" && page.vm.hasCode
                QrPlate {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.vm.qrText
                }
                Column {
                    id: instructions
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(220, devicePanel.width - 234 - 32 - 64)
                    spacing: 14
                    Text {
                        width: parent.width
                        text: L10n.texts.authScanHeading
                        wrapMode: Text.WordWrap
                        font.family: Theme.displayFont
                        font.pixelSize: 22
                        font.weight: Font.Bold
                        color: Theme.textPrimary
                    }
                    Text {
                        objectName: "auth-address-line"
                        width: parent.width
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
                            objectName: "auth-user-code"
                            anchors.centerIn: parent
                            text: page.vm.userCode
                            textFormat: Text.PlainText
                            font.family: Theme.monoFont
                            font.pixelSize: 32
                            font.weight: Font.Bold
                            font.letterSpacing: 4
                            color: Theme.textPrimary
                        }
                    }
                    Row {
                        spacing: 10
                        Spinner { size: 16; running: parent.visible; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.texts.authWaiting
                            font.family: Theme.bodyFont
                            font.pixelSize: 14
                            color: Theme.textSecondary
                        }
                    }
                }
            }
        }

        // E-mail and password: 4 parts of the width.
        Rectangle {
            id: emailPanel
            objectName: "auth-email-panel"
            width: panels.unit * 4
            height: panels.height
            radius: Math.max(8, Math.min(18, Theme.cardRadius))
            color: Theme.surface
            border.color: Theme.hairline
            border.width: Theme.cardBorderWidth

            Flickable {
                anchors.fill: parent
                anchors.margins: 28
                contentWidth: width
                contentHeight: form.implicitHeight
                clip: true
                interactive: contentHeight > height
                Column {
                    id: form
                    width: parent.width
                    spacing: 18
                    Text {
                        width: parent.width
                        text: L10n.texts.authEmailHeading
                        wrapMode: Text.WordWrap
                        font.family: Theme.displayFont
                        font.pixelSize: 20
                        font.weight: Font.Bold
                        color: Theme.textPrimary
                    }
                    Rectangle {
                        objectName: "auth-email-error"
                        visible: page.vm.emailError !== ""
                        width: parent.width
                        height: visible ? errorText.implicitHeight + 20 : 0
                        radius: Math.max(4, Math.min(10, Theme.controlRadius))
                        color: Theme.withAlpha(page.errorColor, 0.14)
                        border.color: Theme.withAlpha(page.errorColor, 0.5)
                        border.width: 1
                        Text {
                            id: errorText
                            x: 12
                            width: parent.width - 24
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.vm.emailError
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.family: Theme.bodyFont
                            font.pixelSize: 14
                            color: Theme.textPrimary
                        }
                    }
                    TvTextField {
                        id: email
                        objectName: "auth-email"
                        width: parent.width
                        label: L10n.texts.authEmailLabel
                        inputHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase
                        onAccepted: password.forceActiveFocus()
                    }
                    TvTextField {
                        id: password
                        objectName: "auth-password"
                        width: parent.width
                        label: L10n.texts.authPasswordLabel
                        password: true
                        onAccepted: signIn.activated()
                    }
                    AccountButton {
                        id: signIn
                        objectName: "auth-sign-in"
                        width: parent.width
                        filled: true
                        text: L10n.texts.authSignIn
                        busy: page.vm.emailBusy
                        onActivated: page.vm.signInWithEmail(email.text, password.text)
                    }
                }
            }
        }
    }
}
