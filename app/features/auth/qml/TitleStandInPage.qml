import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings
import Tavro.Media
import Tavro.Auth

// A title's page while the application has none of its own: the poster, the name and the overview, and
// the title's AniList button (connect, add, or its entry), which opens the link screen or the entry
// dialog. Back closes it.
FocusScope {
    id: page
    objectName: "title-stand-in-page"
    property QtObject viewModel
    readonly property var vm: viewModel
    property bool tvFocusGroup: true

    function takeFocus() { anilist.forceActiveFocus() }

    Rectangle { anchors.fill: parent; color: Theme.background }

    Rectangle {
        id: posterBox
        x: 64; y: 56
        width: Math.min(300, page.width * 0.28)
        height: width * 1.5
        radius: Theme.cardRadius
        color: Theme.surface
        clip: true
        TvNetworkImage {
            id: poster
            objectName: "title-stand-in-poster"
            anchors.fill: parent
            url: page.vm.posterUrl
            decodeWidth: 300
            decodeHeight: 450
            visible: !failed
        }
        NavIcon { anchors.centerIn: parent; visible: poster.failed; name: "movie"; size: 48; color: Theme.textMuted }
    }

    Column {
        anchors.left: posterBox.right
        anchors.leftMargin: 48
        anchors.right: parent.right
        anchors.rightMargin: 64
        y: posterBox.y
        spacing: 18
        Text {
            objectName: "title-stand-in-title"
            width: parent.width
            text: page.vm.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.family: Theme.displayFont
            font.pixelSize: 38
            font.weight: Font.ExtraBold
            color: Theme.textPrimary
        }
        AccountButton {
            id: anilist
            objectName: "title-stand-in-anilist"
            width: implicitWidth
            icon: page.vm.anilistIcon
            text: page.vm.anilistText
            filled: !page.vm.onList
            onActivated: page.vm.pressAnilist()
        }
        Text {
            width: parent.width
            visible: text !== ""
            text: page.vm.overview
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 8
            elide: Text.ElideRight
            font.family: Theme.bodyFont
            font.pixelSize: 16
            lineHeight: 1.3
            color: Theme.textSecondary
        }
        Text {
            width: parent.width
            text: L10n.texts.shellComingSoonHint
            wrapMode: Text.WordWrap
            font.family: Theme.bodyFont
            font.pixelSize: 14
            color: Theme.textMuted
        }
    }
}
