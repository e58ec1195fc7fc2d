import QtQuick
import Tavro.Ui
import Tavro.Media
import Tavro.Home

// The ambient stage: a large preview of the active title or live item, a row of category pills (focus
// selects), one docked shelf of the active category, all over a radial glow in the active artwork's
// accent that fades from one colour to the next in 350 ms. `stage` is the TvHomeAmbientStageModel;
// `backAction` is the return to the navigation.
FocusScope {
    id: root
    objectName: "home-stage-ambient"
    required property var stage
    property var backAction: null
    property bool tvFocusGroup: true

    readonly property var preview: stage ? stage.preview : ({})
    readonly property bool isLive: preview.kind === "live"
    readonly property real margin: width >= 1100 ? 48 : 28
    readonly property real stageHeight: Math.max(240, Math.min(420, height * 0.54))
    readonly property real contentHeight: stageHeight - 20
    readonly property real shelfHeight: Math.max(0, height - stageHeight - 6 - pills.height - 10 - 14)
    // The skin's accent as the theme sets it (not the blend between two skins).
    readonly property color skinAccent: Theme.skinColor(Theme.preset, Theme.dark, "accent")

    function goBack() { if (root.backAction) root.backAction() }
    function edge(event, when) {
        if (when && root.backAction && !event.isAutoRepeat) {
            event.accepted = true
            root.goBack()
        } else {
            event.accepted = false
        }
    }

    // The first reading of the skin's accent happens before the stage is first drawn.
    onSkinAccentChanged: if (root.stage) root.stage.setSkinAccent(root.skinAccent)
    Component.onCompleted: if (root.stage) root.stage.setSkinAccent(root.skinAccent)

    Rectangle { anchors.fill: parent; color: Theme.background }
    AmbientGlow {
        id: glow
        objectName: "ambient-glow"
        anchors.fill: parent
        background: Theme.background
        dark: Theme.dark
        accent: root.stage && root.stage.hasPaletteAccent ? root.stage.paletteAccent : Theme.accent
        Behavior on accent { ColorAnimation { duration: Theme.durationMs(350); easing.type: Easing.OutCubic } }
    }

    // ------------------------------------------------------------------------------------ the preview
    Item {
        id: band
        objectName: "ambient-preview"
        x: root.margin
        y: 12
        width: root.width - 2 * root.margin
        height: root.contentHeight
        visible: root.preview.kind === "media" || root.preview.kind === "live"
        readonly property real share: (width - 28) / 11

        Column {
            id: copy
            width: band.share * 6
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Row {
                visible: root.isLive
                spacing: 8
                Rectangle { width: 8; height: 8; radius: 4; color: Theme.live; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    objectName: "ambient-eyebrow"
                    text: root.preview.eyebrow || ""
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.bodyFont
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                }
            }
            Text {
                visible: !root.isLive
                width: parent.width
                text: root.preview.metaLine || ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 13
                font.weight: Font.DemiBold
                elide: Text.ElideRight
            }
            Text {
                objectName: "ambient-title"
                width: parent.width
                text: root.preview.title || ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.displayFont
                font.pixelSize: root.isLive ? (root.contentHeight >= 330 ? 34 : 28) : (root.contentHeight >= 330 ? 36 : 30)
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                objectName: "ambient-description"
                visible: text.length > 0
                width: parent.width
                text: root.isLive ? (root.preview.description || "") : (root.preview.overview || "")
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 14
                lineHeight: 1.25
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Flow {
                width: parent.width
                spacing: 10
                topPadding: 6
                PillButton {
                    objectName: "ambient-play"
                    visible: !root.isLive
                    focus: true
                    icon: "play_arrow"
                    label: L10n.texts.billboardPlay
                    filled: true
                    onPressed: root.stage.playPreview()
                    Keys.onLeftPressed: (e) => root.edge(e, true)
                    Keys.onUpPressed: (e) => root.edge(e, true)
                }
                PillButton {
                    objectName: "ambient-mylist"
                    visible: !root.isLive
                    icon: root.stage && root.stage.inMyList ? "check" : "add"
                    label: root.stage && root.stage.inMyList ? L10n.texts.billboardInMyList : L10n.texts.billboardMyList
                    frosted: true
                    onPressed: root.stage.toggleMyList()
                    Keys.onUpPressed: (e) => root.edge(e, true)
                }
                PillButton {
                    objectName: "ambient-watch-live"
                    visible: root.isLive
                    icon: "play_arrow"
                    label: L10n.texts.stageWatchLive
                    filled: true
                    onPressed: root.stage.watchLive()
                    Keys.onLeftPressed: (e) => root.edge(e, true)
                    Keys.onUpPressed: (e) => root.edge(e, true)
                }
            }
        }

        // The 16:9 artwork, at the right.
        Item {
            id: artBox
            readonly property real maxHeight: Math.max(140, Math.min(260, root.contentHeight))
            width: Math.min(440, band.share * 5, maxHeight * 16 / 9)
            height: width * 9 / 16
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                anchors.fill: parent
                anchors.topMargin: 10
                anchors.leftMargin: 4
                anchors.rightMargin: -4
                anchors.bottomMargin: -10
                radius: 16
                color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.16)
            }
            Rectangle {
                anchors.fill: parent
                radius: 16
                color: Theme.surface
                clip: true
                TvNetworkImage {
                    id: art
                    objectName: "ambient-artwork"
                    anchors.fill: parent
                    url: root.isLive ? (root.preview.image || "") : (root.preview.artwork || "")
                    decodeWidth: 800
                }
                // The backdrop failed: the poster, when the title has one.
                TvNetworkImage {
                    id: posterArt
                    anchors.fill: parent
                    visible: !root.isLive && art.failed
                    url: visible ? (root.preview.poster || "") : ""
                    decodeWidth: 800
                }
                Placeholder {
                    anchors.fill: parent
                    visible: root.isLive ? (art.url.length === 0 || art.loading || art.failed)
                                         : (art.url.length === 0 || (art.failed && (posterArt.url.length === 0 || posterArt.failed)))
                    icon: root.isLive ? "live_tv" : "movie"
                    caption: root.preview.title || ""
                }
                CornerMask { anchors.fill: parent; radius: 16; color: Theme.background }
            }
        }
    }

    // ----------------------------------------------------------------------------------- the pills
    ListView {
        id: pills
        objectName: "ambient-pills"
        x: 0
        y: root.stageHeight + 6
        width: root.width
        height: 52
        orientation: ListView.Horizontal
        leftMargin: root.margin
        rightMargin: root.margin
        spacing: 10
        interactive: false
        clip: false
        boundsBehavior: Flickable.StopAtBounds
        currentIndex: -1
        highlightFollowsCurrentItem: false
        keyNavigationEnabled: false
        model: root.stage ? root.stage.categories : []
        delegate: TvFocusable {
            id: pill
            required property string modelData
            required property int index
            readonly property bool active: root.stage && root.stage.activeCategory === modelData
            readonly property bool live: modelData === "live"
            objectName: "ambient-pill-" + modelData
            y: 6
            width: pillRow.implicitWidth + 36
            height: 40
            focusScale: 1.04
            borderRadius: 20
            onFocusChange: (on) => { if (on) root.stage.selectCategoryNamed(modelData) }
            onPressed: root.stage.selectCategoryNamed(modelData)
            Keys.onLeftPressed: (e) => root.edge(e, index === 0)
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: pill.active ? Theme.withAlpha(Theme.surfaceRaised, Theme.dark ? 0.9 : 0.96) : "transparent"
                Behavior on color { ColorAnimation { duration: Theme.durationMs(200) } }
            }
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 8
                Rectangle {
                    visible: pill.live
                    width: 6
                    height: 6
                    radius: 3
                    color: Theme.live
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.stage ? (root.stage.categoryLabels[pill.modelData] || "") : ""
                    textFormat: Text.PlainText
                    color: pill.active ? Theme.textPrimary : Theme.textSecondary
                    font.family: Theme.bodyFont
                    font.pixelSize: 15
                    font.weight: pill.active ? Font.Bold : Font.Medium
                }
            }
        }
    }

    // ----------------------------------------------------------------------------------- the shelf
    Item {
        id: shelfArea
        y: pills.y + pills.height + 10
        width: root.width
        height: root.shelfHeight
        readonly property string state_: root.stage ? root.stage.shelfState : "empty"
        readonly property real cardHeight: Math.max(92, Math.min(208, height - 40))
        readonly property real cardWidth: Math.max(64, Math.min(146, cardHeight * 2 / 3))
        readonly property real liveHeight: Math.max(90, Math.min(190, height - 40))
        readonly property real liveWidth: Math.max(136, Math.min(240, liveHeight * 1.35))

        // One shelf per media category, built the first time its category is chosen and then kept: moving
        // the focus along the pills only swaps which shelf shows, instead of building a shelf of cards on
        // every step.
        Repeater {
            model: root.stage ? root.stage.categories : []
            delegate: ListView {
                id: mediaShelf
                required property string modelData
                readonly property bool active: root.stage !== null && root.stage.activeCategory === modelData
                property bool built: false
                objectName: modelData === "live" ? "" : "ambient_shelf_" + modelData
                visible: active && shelfArea.state_ === "items"
                anchors.fill: parent
                orientation: ListView.Horizontal
                leftMargin: root.margin
                rightMargin: root.margin
                spacing: 14
                cacheBuffer: 300
                interactive: false
                clip: false
                boundsBehavior: Flickable.StopAtBounds
                currentIndex: -1
                highlightFollowsCurrentItem: false
                keyNavigationEnabled: false
                model: built ? root.stage.shelfFor(modelData) : null
                // Each category starts at its own beginning.
                onActiveChanged: {
                    if (!active) return
                    built = modelData !== "live"
                    contentX = -leftMargin
                }
                Component.onCompleted: built = active && modelData !== "live"
                delegate: TvFocusable {
                    id: card
                    required property var model
                    required property int index
                    readonly property bool active: mediaShelf.active && root.stage.activeKey === model.key
                    objectName: "ambient_tv_card_" + model.key
                    width: shelfArea.cardWidth
                    height: shelfArea.cardHeight + 28
                    borderRadius: 16
                    onFocusChange: (on) => { if (on && mediaShelf.active) { mediaShelf.currentIndex = index; root.stage.focusShelfItem(index) } }
                    onPressed: root.stage.openShelfItem(index)
                    Keys.onLeftPressed: (e) => root.edge(e, index === 0)
                    Rectangle {
                        id: posterFrame
                        width: parent.width
                        height: shelfArea.cardHeight
                        radius: 16
                        color: Theme.surface
                        clip: true
                        TvNetworkImage {
                            id: cardPoster
                            anchors.fill: parent
                            url: card.model.item.hasPoster ? card.model.item.posterUrl : ""
                            decodeWidth: 260
                            decodeHeight: 390
                        }
                        Placeholder {
                            anchors.fill: parent
                            visible: !card.model.item.hasPoster || cardPoster.failed
                            icon: "movie"
                            caption: card.model.item.title || ""
                        }
                        CornerMask { anchors.fill: parent; radius: 16; color: Theme.background }
                    }
                    Text {
                        y: shelfArea.cardHeight + 8
                        width: parent.width
                        text: card.model.item.title || ""
                        textFormat: Text.PlainText
                        color: card.active ? Theme.textPrimary : Theme.textSecondary
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: card.active ? Font.DemiBold : Font.Medium
                        elide: Text.ElideRight
                    }
                }
            }
        }

        ListView {
            id: liveShelf
            objectName: "ambient_shelf_live"
            visible: shelfArea.state_ === "live"
            anchors.fill: parent
            orientation: ListView.Horizontal
            leftMargin: root.margin
            rightMargin: root.margin
            spacing: 14
            interactive: false
            clip: false
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: -1
            highlightFollowsCurrentItem: false
            keyNavigationEnabled: false
            model: root.stage ? root.stage.liveCards : []
            delegate: TvFocusable {
                id: liveCard
                required property var modelData
                required property int index
                objectName: "ambient-live-" + modelData.kind + "-" + modelData.id
                width: shelfArea.liveWidth
                height: shelfArea.liveHeight + 28
                borderRadius: 16
                onFocusChange: (on) => { if (on) root.stage.focusLiveCard(index) }
                onPressed: root.stage.openLiveCard(index)
                Keys.onLeftPressed: (e) => root.edge(e, index === 0)
                Rectangle {
                    width: parent.width
                    height: shelfArea.liveHeight
                    radius: 16
                    color: Theme.surface
                    clip: true
                    TvNetworkImage {
                        id: liveImage
                        anchors.fill: parent
                        url: liveCard.modelData.image || ""
                        decodeWidth: 480
                    }
                    Placeholder {
                        anchors.fill: parent
                        visible: (liveCard.modelData.image || "").length === 0 || liveImage.failed
                        icon: "live_tv"
                        caption: liveCard.modelData.caption
                    }
                    CornerMask { anchors.fill: parent; radius: 16; color: Theme.background }
                }
                Text {
                    y: shelfArea.liveHeight + 8
                    width: parent.width
                    text: liveCard.modelData.name
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.family: Theme.bodyFont
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
            }
        }

        Row {
            objectName: "ambient-shelf-message"
            visible: shelfArea.state_ === "failed" || shelfArea.state_ === "empty"
            anchors.centerIn: parent
            spacing: 14
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: shelfArea.state_ === "failed" ? L10n.texts.homeFailedToLoadTitles : L10n.texts.stageNoTitles
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 15
            }
            PillButton {
                objectName: "ambient-retry"
                visible: shelfArea.state_ === "failed"
                icon: "refresh"
                label: L10n.texts.commonRetry
                frosted: true
                onPressed: root.stage.retryShelf()
            }
        }
    }

    // =================================================================================== pieces

    component PillButton: TvFocusable {
        id: button
        property string icon: ""
        property string label: ""
        property bool filled: false
        property bool frosted: false
        width: buttonRow.implicitWidth + 40
        height: 46
        borderRadius: 23
        fillColor: filled ? Theme.accent : undefined
        Rectangle {
            anchors.fill: parent
            radius: 23
            // The frosted look without a live blur: a translucent surface with a hairline edge.
            color: button.filled ? Theme.accent : Theme.withAlpha(Theme.surfaceRaised, 0.55)
            border.width: button.frosted ? 1 : 0
            border.color: Theme.withAlpha(Theme.textPrimary, 0.18)
        }
        Row {
            id: buttonRow
            anchors.centerIn: parent
            spacing: 8
            MediaIcon {
                visible: button.icon.length > 0
                name: button.icon
                size: 20
                color: button.filled ? Theme.onAccent : Theme.textPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                textFormat: Text.PlainText
                color: button.filled ? Theme.onAccent : Theme.textPrimary
                font.family: Theme.bodyFont
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
        }
    }

    // A diagonal wash of three skin colours (the accent faint in the middle) with an icon and a caption.
    component Placeholder: Item {
        id: placeholder
        property string icon: "movie"
        property string caption: ""
        clip: true
        Rectangle {
            // A horizontal gradient turned 45 degrees, large enough to cover the box.
            anchors.centerIn: parent
            width: Math.hypot(parent.width, parent.height)
            height: width
            rotation: 45
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0.0; color: Theme.surfaceRaised }
                GradientStop { position: 0.5; color: Theme.withAlpha(Theme.accent, 0.22) }
                GradientStop { position: 1.0; color: Theme.surface }
            }
        }
        Column {
            anchors.centerIn: parent
            width: parent.width - 20
            spacing: 6
            MediaIcon { anchors.horizontalCenter: parent.horizontalCenter; name: placeholder.icon; size: 32; color: Theme.textSecondary }
            Text {
                width: parent.width
                text: placeholder.caption
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }
}
