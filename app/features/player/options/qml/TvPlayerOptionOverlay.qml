import QtQuick
import Qt5Compat.GraphicalEffects
import Tavro.Ui

// The player's option popup: a card at the right edge with the section tabs, the rows of the active
// section and a footer with the key hint and Cancel, over a dark scrim. The popup model decides
// everything; the player's key handler drives it, so nothing here takes the keyboard focus. Clicks: a tab
// switches to it, a row is chosen, Cancel and the scrim close.
Item {
    id: overlay
    objectName: "tv_player_option_overlay"
    property QtObject popup: null
    readonly property bool hasPopup: popup !== null
    readonly property var tabs: hasPopup ? popup.tabs : []
    readonly property var rows: hasPopup ? popup.options : []
    readonly property color bright: Theme.textPrimary
    readonly property color muted: Theme.textMuted

    // A glyph of the icon font that ships with the application, by its name.
    component Glyph: Text {
        property string name: ""
        property real size: 24
        text: name
        textFormat: Text.PlainText
        font.family: "Material Icons"
        font.pixelSize: Math.round(size)
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        width: size
        height: size
    }

    // The scrim: a click beside the card closes the popup.
    Rectangle {
        anchors.fill: parent
        color: "#D9000000"
        MouseArea {
            anchors.fill: parent
            onClicked: if (overlay.hasPopup) overlay.popup.close()
        }
    }

    RectangularGlow {
        anchors.fill: card
        glowRadius: 24
        spread: 0.1
        cornerRadius: card.radius + glowRadius
        color: "#99000000"
    }

    Rectangle {
        id: card
        objectName: "tv_player_option_overlay_card"
        width: 480
        anchors.right: parent.right
        anchors.rightMargin: 80
        anchors.top: parent.top
        anchors.topMargin: 48
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 48
        radius: Theme.cardRadius
        color: Theme.surfaceRaised
        border.width: 1
        border.color: Theme.withAlpha(overlay.bright, 0.14)

        // Clicks inside the card never reach the scrim.
        MouseArea { anchors.fill: parent }

        Column {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 20
            spacing: 14

            Row {
                width: parent.width
                spacing: 10
                Glyph {
                    objectName: "tv_player_option_icon"
                    name: overlay.hasPopup ? overlay.popup.icon : ""
                    size: 26
                    color: Theme.accent
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: titleText
                    objectName: "tv_player_option_title"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - 36 - countLabel.implicitWidth - 10)
                    text: overlay.hasPopup ? overlay.popup.title : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.displayFont
                    font.pixelSize: 18
                    font.weight: Font.Black
                    color: overlay.bright
                }
                Text {
                    id: countLabel
                    objectName: "tv_player_option_count"
                    anchors.verticalCenter: parent.verticalCenter
                    text: overlay.hasPopup ? overlay.popup.countText : ""
                    textFormat: Text.PlainText
                    font.family: Theme.monoFont
                    font.pixelSize: 12
                    color: overlay.muted
                }
            }

            ListView {
                id: tabRow
                objectName: "tv_player_hud_tabs"
                width: parent.width
                height: 34
                visible: overlay.tabs.length > 0
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: overlay.tabs
                currentIndex: overlay.hasPopup ? overlay.popup.activeTabIndex : 0
                highlightFollowsCurrentItem: false
                onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
                delegate: TvFocusable {
                    id: chip
                    required property var modelData
                    required property int index
                    readonly property bool active: overlay.hasPopup && index === overlay.popup.activeTabIndex
                    objectName: "tv_player_hud_tab_" + modelData.name
                    width: Math.ceil(chipRow.implicitWidth) + 24
                    height: 34
                    borderRadius: Theme.controlRadius
                    focusScale: 1.0
                    onPressed: overlay.popup.switchTab(index)
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.controlRadius
                        color: chip.active ? Theme.withAlpha(Theme.accent, 0.22) : Theme.withAlpha(overlay.bright, 0.06)
                        border.width: chip.active ? 1.5 : 0
                        border.color: Theme.accent
                    }
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        spacing: 6
                        Glyph {
                            name: chip.modelData.icon
                            size: 16
                            color: chip.active ? Theme.accent : overlay.muted
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: chip.modelData.label
                            textFormat: Text.PlainText
                            font.family: Theme.bodyFont
                            font.pixelSize: 12
                            font.weight: chip.active ? Font.Bold : Font.Medium
                            color: chip.active ? overlay.bright : overlay.muted
                        }
                        Rectangle {
                            visible: chip.modelData.badge !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            width: chipBadge.implicitWidth + 8
                            height: 16
                            radius: 4
                            color: Theme.withAlpha(overlay.bright, 0.1)
                            Text {
                                id: chipBadge
                                anchors.centerIn: parent
                                text: chip.modelData.badge
                                textFormat: Text.PlainText
                                font.family: Theme.monoFont
                                font.pixelSize: 10
                                color: chip.active ? overlay.bright : overlay.muted
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            id: topDivider
            anchors.top: header.bottom
            anchors.topMargin: 14
            anchors.left: parent.left
            anchors.right: parent.right
            height: 1
            color: Theme.withAlpha(overlay.bright, 0.1)
        }

        ListView {
            id: list
            objectName: "tv_player_option_list"
            anchors.top: topDivider.bottom
            anchors.bottom: bottomDivider.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 12
            clip: true
            spacing: 0
            boundsBehavior: Flickable.StopAtBounds
            model: overlay.rows
            onHeightChanged: if (overlay.hasPopup) overlay.popup.viewportHeight = height
            Component.onCompleted: {
                if (!overlay.hasPopup) return
                overlay.popup.viewportHeight = height
                contentY = target()
            }
            function target() {
                forceLayout()  // the rows of a section just switched to
                return Math.max(0, Math.min(overlay.popup.scrollY, contentHeight - height))
            }
            NumberAnimation {
                id: scrollAnimation
                target: list
                property: "contentY"
                duration: Theme.durationMs(150)
                easing.type: Easing.OutCubic
            }
            Connections {
                target: overlay.popup
                function onScrollRequested() {
                    scrollAnimation.stop()
                    scrollAnimation.to = list.target()
                    if (scrollAnimation.duration <= 0) list.contentY = scrollAnimation.to
                    else scrollAnimation.start()
                }
            }
            delegate: TvFocusable {
                id: option
                required property var modelData
                required property int index
                readonly property bool lit: modelData.focused || modelData.selected
                objectName: "tv_player_option_" + index
                width: ListView.view.width
                height: 56
                borderRadius: Theme.controlRadius
                focusScale: 1.0
                onPressed: overlay.popup.selectOption(index)
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: 2
                    radius: Theme.controlRadius
                    visible: option.lit
                    color: Theme.withAlpha(Theme.accent, 0.22)
                    border.width: option.modelData.focused ? 2 : 1
                    border.color: option.modelData.focused ? Theme.accent : Theme.withAlpha(overlay.bright, 0.16)
                }
                Rectangle {
                    id: radio
                    objectName: "radio"
                    anchors.left: parent.left
                    anchors.leftMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: 9
                    color: "transparent"
                    border.width: 2
                    border.color: option.modelData.selected ? Theme.accent : overlay.muted
                    Rectangle {
                        anchors.centerIn: parent
                        width: 8
                        height: 8
                        radius: 4
                        visible: option.modelData.selected
                        color: Theme.accent
                    }
                }
                Text {
                    objectName: "label"
                    anchors.left: radio.right
                    anchors.leftMargin: 14
                    anchors.right: badgeTag.visible ? badgeTag.left : parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: option.modelData.label
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.bodyFont
                    font.pixelSize: 15
                    font.weight: option.modelData.selected ? Font.Bold : Font.Medium
                    color: option.lit ? overlay.bright : overlay.muted
                }
                Rectangle {
                    id: badgeTag
                    objectName: "badge"
                    visible: option.modelData.badge !== ""
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeText.implicitWidth + 12
                    height: 22
                    radius: 5
                    color: Theme.withAlpha(Theme.backgroundDeep, 0.7)
                    border.width: 1
                    border.color: Theme.withAlpha(overlay.bright, 0.12)
                    Text {
                        id: badgeText
                        anchors.centerIn: parent
                        text: option.modelData.badge
                        textFormat: Text.PlainText
                        font.family: Theme.monoFont
                        font.pixelSize: 11
                        color: overlay.bright
                    }
                }
            }
        }

        Rectangle {
            id: bottomDivider
            anchors.bottom: footer.top
            anchors.bottomMargin: 12
            anchors.left: parent.left
            anchors.right: parent.right
            height: 1
            color: Theme.withAlpha(overlay.bright, 0.1)
        }

        Item {
            id: footer
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 16
            height: 40
            Text {
                objectName: "tv_player_option_hint"
                anchors.left: parent.left
                anchors.right: cancel.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: overlay.hasPopup ? overlay.popup.hint : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.bodyFont
                font.pixelSize: 13
                color: Theme.textSecondary
            }
            TvFocusable {
                id: cancel
                objectName: "tv_player_option_cancel"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: cancelText.implicitWidth + 32
                height: 36
                borderRadius: Theme.controlRadius
                autofocus: false
                onPressed: overlay.popup.close()
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.controlRadius
                    color: Theme.withAlpha(overlay.bright, 0.08)
                    border.width: 1
                    border.color: Theme.withAlpha(overlay.bright, 0.16)
                }
                Text {
                    id: cancelText
                    anchors.centerIn: parent
                    text: overlay.hasPopup ? overlay.popup.cancelText : ""
                    textFormat: Text.PlainText
                    font.family: Theme.bodyFont
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                    color: overlay.bright
                }
            }
        }
    }
}
