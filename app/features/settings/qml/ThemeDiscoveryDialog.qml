import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings

// "Pick a Look for TavroTV": the five presets as live miniatures, shown once after the first splash.
// Focus moves the information strip; OK on a card selects it; Use Selected applies the last selected
// card (classic when none was pressed); Keep Classic changes nothing. Back or a tap outside closes it.
DialogFrame {
    id: dialog
    objectName: "theme-discovery-dialog"
    property var services: null
    maxWidth: 920
    closeOnBackdrop: true

    function takeFocus() {
        for (let i = 0; i < cards.children.length; ++i) {
            if (cards.children[i].objectName === "theme-card-0") {
                cards.children[i].forceActiveFocus()
                return
            }
        }
    }
    function dismissed() { if (dialog.services) dialog.services.themePromptClosed() }

    ThemeDiscoveryModel {
        id: discovery
        services: dialog.services
        onCloseRequested: dialog.closed()
    }

    Row {
        spacing: 12
        TavroTvMark { size: 30; glow: false; anchors.verticalCenter: parent.verticalCenter }
        Column {
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            Text {
                text: L10n.texts.themePromptTitle
                font.family: Theme.displayFont
                font.pixelSize: 22
                font.weight: Font.ExtraBold
                color: Theme.textPrimary
            }
            Text {
                text: L10n.texts.themePromptSubtitle
                font.family: Theme.bodyFont
                font.pixelSize: 15
                color: Theme.textSecondary
            }
        }
    }
    Item { width: 1; height: 4 }
    Flickable {
        width: parent.width
        height: cards.height + 12
        contentWidth: cards.width + 8
        clip: true
        Row {
            id: cards
            x: 4; y: 6
            spacing: 10
            Repeater {
                model: 5
                delegate: ThemePreviewCard {
                    required property int index
                    objectName: "theme-card-" + index
                    width: 162
                    preset: index
                    selected: discovery.selected === index
                    autofocus: index === 0
                    onFocusChange: (focused) => { if (focused) discovery.focusCard(index) }
                    onPressed: discovery.pressCard(index)
                }
            }
        }
    }
    Rectangle {
        objectName: "theme-info-strip"
        width: parent.width
        height: info.implicitHeight + 20
        radius: 8
        color: Theme.background
        border.color: Theme.hairline
        border.width: 1
        Row {
            id: info
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Rectangle {
                width: 10; height: 10; radius: 5
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.skinColor(discovery.previewed, Theme.dark, "accent")
            }
            Text {
                width: dialog.panel.width - 48 - 28 - 20
                text: discovery.previewLine
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.bodyFont
                font.pixelSize: 15
                color: Theme.textSecondary
            }
        }
    }
    Item { width: 1; height: 4 }
    Row {
        anchors.right: parent.right
        spacing: 12
        DialogButton {
            objectName: "theme-keep-classic"
            text: L10n.texts.themePromptKeepClassic
            onPressed: discovery.keepClassic()
        }
        DialogButton {
            objectName: "theme-use-selected"
            text: L10n.texts.themePromptUseSelected
            filled: true
            fillColor: Theme.skinColor(discovery.selected, Theme.dark, "accent")
            textColor: Theme.skinColor(discovery.selected, Theme.dark, "onAccent")
            onPressed: discovery.applySelected()
        }
    }
}
