import QtQuick
import Tavro.Ui
import Tavro.Shell

// Stands in for the sign-in and AniList link screens until they are part of this build: says so and
// closes on Cancel or Back.
DialogFrame {
    id: dialog
    objectName: "settings-sign-in-stand-in"
    property bool anilist: false
    maxWidth: 520
    title: anilist ? L10n.texts.settingsConnectAnilist : L10n.texts.settingsSignIn
    icon: anilist ? "auto_awesome" : "person_outline"

    function takeFocus() { cancel.forceActiveFocus() }

    Text {
        width: parent.width
        text: L10n.texts.shellComingSoonHint
        wrapMode: Text.WordWrap
        font.family: Theme.bodyFont
        font.pixelSize: 15
        color: Theme.textSecondary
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
