import QtQuick
import Tavro.Ui
import Tavro.Media

// Stands in for a page that is not part of this build yet (a title's detail, the sports page, the
// player): what was opened, over its backdrop when it has one, a note that it comes later, and a Back
// control. Back (the key or the control) closes the page.
FocusScope {
    id: page
    objectName: "page-stand-in-" + kind
    // "detail", "sports" or "player".
    property string kind: "detail"
    // The title opened (detail), as the title models give it.
    property var item: ({})
    property string heading: ""
    property string subheading: ""
    signal closeRequested(var result)

    readonly property string shownTitle: heading.length > 0 ? heading : (item.title || L10n.texts.navSports)
    function takeFocus() { back.forceActiveFocus() }

    Rectangle { anchors.fill: parent; color: Theme.background }
    TvNetworkImage {
        anchors.fill: parent
        visible: status === Image.Ready
        url: page.item.backdropUrl || ""
        decodeWidth: 960
        opacity: 0.35
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.withAlpha(Theme.background, 0.95) }
            GradientStop { position: 0.7; color: Theme.withAlpha(Theme.background, 0.4) }
        }
    }

    Column {
        x: 96
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(720, parent.width - 192)
        spacing: 16
        Text {
            width: parent.width
            text: page.shownTitle
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.family: Theme.displayFont
            font.pixelSize: 40
            font.weight: Font.Black
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Text {
            visible: text.length > 0
            width: parent.width
            text: page.subheading.length > 0 ? page.subheading : (page.item.overview || "")
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.family: Theme.bodyFont
            font.pixelSize: 17
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }
        Row {
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: soon.implicitWidth + 20
                height: 26
                radius: 13
                color: Theme.withAlpha(Theme.accent, 0.18)
                Text {
                    id: soon
                    anchors.centerIn: parent
                    text: L10n.texts.shellComingSoon.toUpperCase()
                    font.family: Theme.monoFont
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    font.letterSpacing: 1.2
                    color: Theme.accent
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: page.kind === "player" ? L10n.texts.standInPlayer
                    : page.kind === "sports" ? L10n.texts.standInSports : L10n.texts.standInDetail
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 15
            }
        }
        Item { width: 1; height: 8 }
        TvRetryButton {
            id: back
            objectName: "stand-in-back"
            focus: true
            showIcon: false
            label: L10n.texts.commonBack
            onPressed: page.closeRequested(undefined)
        }
    }
}
