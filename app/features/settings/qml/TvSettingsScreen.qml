import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings

// The settings hub: one scrolling column of cards in five sections. Left on a card (or on the first
// theme card) and Back anywhere return to the navigation; the screen itself stays.
FocusScope {
    id: screen
    objectName: "tv-settings-screen"
    property var services: null
    property var modalHost: null
    // The shell's return-to-navigation.
    property var backAction: null
    // Pages this screen opens that are built elsewhere ("auth", "anilistLink"): name → function that
    // pushes the page.
    property var pages: ({})
    property bool tvFocusGroup: true
    readonly property alias model: settingsModel

    function goBack() { if (screen.backAction) screen.backAction() }
    function openDialog(component, properties) {
        return screen.modalHost ? screen.modalHost.open(component, properties) : null
    }

    TvSettingsModel {
        id: settingsModel
        services: screen.services
        onDialogRequested: (dialog) => {
            if (dialog === "quality") screen.openDialog(choiceDialog, {
                title: L10n.texts.settingsPreferredQuality, icon: "high_quality",
                text: L10n.texts.settingsPreferredQualityDescription, options: settingsModel.qualityOptions(),
                choose: (value) => settingsModel.chooseQuality(value) })
            else if (dialog === "speed") screen.openDialog(choiceDialog, {
                title: L10n.texts.settingsSelectionSpeed, icon: "speed",
                text: L10n.texts.settingsSelectionSpeedDescription, options: settingsModel.speedOptions(),
                choose: (value) => settingsModel.chooseSpeed(value) })
            else if (dialog === "share") screen.openDialog(shareDialog, { model: settingsModel })
            else if (dialog === "community") screen.openDialog(communityDialog, { model: settingsModel })
        }
        onPageRequested: (page) => {
            const open = screen.pages[page]
            if (typeof open === "function") open()
        }
        onUpdateDialogRequested: (offer) => screen.openDialog(updateDialog, { services: screen.services, offer: offer })
    }
    Component { id: choiceDialog; ChoiceDialog {} }
    Component { id: shareDialog; ShareDialog {} }
    Component { id: communityDialog; CommunityDialog {} }
    Component { id: updateDialog; UpdateDialog {} }

    Rectangle { anchors.fill: parent; color: Theme.background }

    Row {
        id: header
        x: 48; y: 28
        spacing: 14
        NavIcon { name: "settings"; size: 30; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: L10n.texts.settingsTitle
            font.family: Theme.displayFont
            font.pixelSize: 30
            font.weight: Font.ExtraBold
            color: Theme.textPrimary
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(chip.implicitWidth + 24, screen.width - 48 - 300)
            height: 28
            radius: Math.min(14, Theme.controlRadius)
            color: Theme.surfaceRaised
            Text {
                id: chip
                anchors.centerIn: parent
                width: parent.width - 24
                text: settingsModel.headerChip
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.bodyFont
                font.pixelSize: 12
                color: Theme.textSecondary
            }
        }
    }

    Flickable {
        id: list
        objectName: "settings-list"
        anchors.top: header.bottom
        anchors.topMargin: 18
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        contentWidth: width
        contentHeight: sections.implicitHeight + 48
        clip: true
        Column {
            id: sections
            x: 48
            width: Math.min(list.width - 96, 980)
            spacing: 26
            Repeater {
                model: settingsModel.layout
                delegate: Column {
                    id: section
                    required property var modelData
                    width: sections.width
                    spacing: 10
                    Text {
                        text: section.modelData.heading
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        font.letterSpacing: 1.4
                        color: Theme.textMuted
                    }
                    Repeater {
                        model: section.modelData.ids
                        delegate: Loader {
                            id: slot
                            required property string modelData
                            width: section.width
                            readonly property var card: settingsModel.cards[modelData] || ({})
                            // A loader is a focus scope: the first card's own focus needs its loader's.
                            focus: card.autofocus === true
                            sourceComponent: card.kind === "themeGallery" ? gallery : plainCard
                            Component {
                                id: plainCard
                                SettingsCard {
                                    objectName: "settings-card-" + slot.modelData
                                    width: slot.width
                                    data_: slot.card
                                    autofocus: slot.card.autofocus === true
                                    onPressed: settingsModel.press(slot.modelData)
                                    onBack: screen.goBack()
                                }
                            }
                            Component {
                                id: gallery
                                Rectangle {
                                    objectName: "settings-theme-gallery"
                                    width: slot.width
                                    height: galleryColumn.implicitHeight + 32
                                    radius: Math.max(6, Math.min(14, Theme.cardRadius))
                                    color: Theme.surface
                                    border.color: Theme.hairline
                                    border.width: Theme.cardBorderWidth
                                    Column {
                                        id: galleryColumn
                                        x: 20; y: 16
                                        width: parent.width - 40
                                        spacing: 12
                                        Row {
                                            spacing: 12
                                            NavIcon { name: "palette"; size: 22; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                                            Column {
                                                anchors.verticalCenter: parent.verticalCenter
                                                Text {
                                                    text: slot.card.title || ""
                                                    font.family: Theme.bodyFont
                                                    font.pixelSize: 17
                                                    font.weight: Font.DemiBold
                                                    color: Theme.textPrimary
                                                }
                                                Text {
                                                    text: slot.card.description || ""
                                                    font.family: Theme.bodyFont
                                                    font.pixelSize: 13
                                                    color: Theme.textSecondary
                                                }
                                            }
                                        }
                                        Row {
                                            id: galleryRow
                                            width: parent.width
                                            spacing: 10
                                            Repeater {
                                                model: 5
                                                delegate: ThemePreviewCard {
                                                    id: previewCard
                                                    required property int index
                                                    objectName: "settings-theme-" + index
                                                    width: (galleryRow.width - 40) / 5
                                                    preset: index
                                                    selected: settingsModel.uiTheme === index
                                                    onPressed: settingsModel.selectTheme(index)
                                                    onArrowLeft: {
                                                        if (index === 0) screen.goBack()
                                                        else TvFocus.moveFocus(previewCard, TvFocus.Left)
                                                    }
                                                }
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    MessageBar {
        objectName: "settings-message"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        text: settingsModel.message
        success: settingsModel.messageSuccess
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back || event.key === Qt.Key_Cancel) {
            if (TvFocus.tryHandleBack()) screen.goBack()
            event.accepted = true
        }
    }
}
