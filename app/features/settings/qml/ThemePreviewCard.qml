import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings

// One preset as a selectable card: its painted miniature (in the preset's own skin at the given
// brightness), its name and tagline. Selected cards wear the preset's accent and a check badge.
TvFocusable {
    id: card
    property int preset: 0
    property bool dark: Theme.dark
    property bool selected: false
    readonly property color presetAccent: Theme.skinColor(preset, dark, "accent")
    readonly property color presetOnAccent: Theme.skinColor(preset, dark, "onAccent")
    readonly property var names: [L10n.texts.themeNameClassic, L10n.texts.themeNameCinemaProgram,
        L10n.texts.themeNameBroadcastDeck, L10n.texts.themeNameAmbientStage, L10n.texts.themeNameKineticHub]
    readonly property var taglines: [L10n.texts.themeTaglineClassic, L10n.texts.themeTaglineCinemaProgram,
        L10n.texts.themeTaglineBroadcastDeck, L10n.texts.themeTaglineAmbientStage, L10n.texts.themeTaglineKineticHub]
    readonly property real presetRadius: [6, 2, 4, 16, 14][preset]

    implicitWidth: 162
    implicitHeight: content.implicitHeight + 20
    focusScale: 1.03
    borderRadius: Math.max(6, Math.min(16, presetRadius))
    focusColor: selected ? presetAccent : Theme.focusRing
    borderWidth: 2
    revealOnFocus: true
    Accessible.role: Accessible.Button
    Accessible.name: names[preset] + ". " + taglines[preset]
    Accessible.checked: selected

    Rectangle {
        anchors.fill: parent
        radius: card.borderRadius
        color: Theme.surface
        border.color: card.selected ? card.presetAccent : Theme.hairline
        border.width: card.selected ? 2 : 1
    }
    Column {
        id: content
        x: 10; y: 10
        width: card.width - 20
        spacing: 0
        ThemeSchematic {
            width: parent.width
            height: 92
            preset: card.preset
            dark: card.dark
            Rectangle {
                visible: card.selected
                anchors.top: parent.top; anchors.right: parent.right
                anchors.topMargin: 5; anchors.rightMargin: 5
                width: 22; height: 22; radius: 11
                color: card.presetAccent
                border.color: card.presetOnAccent
                border.width: 1.5
                NavIcon { anchors.centerIn: parent; name: "check"; size: 14; color: card.presetOnAccent }
            }
        }
        Item { width: 1; height: 10 }
        Text {
            width: parent.width
            text: card.names[card.preset]
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.displayFont
            font.pixelSize: 16
            font.weight: Font.Bold
            lineHeight: 1.2
            color: Theme.textPrimary
        }
        Item { width: 1; height: 2 }
        Text {
            width: parent.width
            text: card.taglines[card.preset]
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            maximumLineCount: 2
            font.family: Theme.bodyFont
            font.pixelSize: 15
            lineHeight: 1.2
            color: Theme.textSecondary
        }
    }
}
