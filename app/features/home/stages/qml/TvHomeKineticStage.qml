import QtQuick
import Tavro.Ui
import Tavro.Media
import Tavro.Home

// The kinetic stage: one scrolling bento page. Three tiles (tonight's pick; live scoreboards or two
// spotlight titles; Jump Back In), the Live TV Dial, the anime and Asian-drama chips, four poster rows.
// The left-most control of every band returns to the navigation on Left. `stage` is the
// TvHomeKineticStageModel; `backAction` is the return to the navigation.
FocusScope {
    id: root
    objectName: "home-stage-kinetic"
    required property var stage
    property var backAction: null
    property bool tvFocusGroup: true

    readonly property var pick: stage ? stage.pick : ({})
    readonly property bool hasPick: (pick.key || "").length > 0
    readonly property color ink: "#0B0D14"
    readonly property real margin: 28

    function goBack() { if (root.backAction) root.backAction() }
    function edge(event, when) {
        if (when && root.backAction && !event.isAutoRepeat) {
            event.accepted = true
            root.goBack()
        } else {
            event.accepted = false
        }
    }

    Flickable {
        id: page
        objectName: "kinetic-page"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 48
        interactive: false
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: page.width
            topPadding: 20

            // ---------------------------------------------------------------------------- bento row
            Item {
                id: bento
                width: parent.width
                height: 316
                readonly property real share: (width - 2 * root.margin - 28) / 12

                // Tonight's pick.
                TvFocusable {
                    id: pickCard
                    objectName: "kinetic-pick"
                    x: root.margin
                    width: bento.share * 5
                    height: parent.height
                    focus: true
                    enabled: root.hasPick
                    borderRadius: Theme.cardRadius
                    onPressed: root.stage.openPick()
                    Keys.onLeftPressed: (e) => root.edge(e, true)
                    BentoFrame { anchors.fill: parent }
                    Item {
                        visible: root.hasPick
                        anchors.fill: parent
                        anchors.margins: 1
                        TvNetworkImage {
                            anchors.fill: parent
                            url: root.pick.artwork || ""
                            decodeWidth: 800
                            decodeHeight: 500
                        }
                        Scrim { anchors.fill: parent; bottomAlpha: 0.94; middleAlpha: 0.60; middleAt: 0.52 }
                        Column {
                            x: 20
                            width: parent.width - 40
                            anchors.bottom: parent.bottom
                            anchors.bottomMargin: 20
                            spacing: 8
                            Rectangle {
                                width: pickBadge.implicitWidth + 14
                                height: pickBadge.implicitHeight + 6
                                radius: 4
                                color: Theme.accent
                                Text {
                                    id: pickBadge
                                    anchors.centerIn: parent
                                    text: "TONIGHT'S PICK"
                                    color: Theme.onAccent
                                    font.family: Theme.monoFont
                                    font.pixelSize: 10
                                    font.weight: Font.Bold
                                }
                            }
                            Text {
                                objectName: "kinetic-pick-title"
                                width: parent.width
                                text: root.pick.title || ""
                                textFormat: Text.PlainText
                                color: "white"
                                font.family: Theme.displayFont
                                font.pixelSize: 26
                                font.weight: Font.ExtraBold
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                text: root.pick.metaLine || ""
                                textFormat: Text.PlainText
                                color: "#D6E0F5"
                                font.family: Theme.monoFont
                                font.pixelSize: 12
                                elide: Text.ElideRight
                            }
                        }
                    }
                    CornerMask { anchors.fill: parent; radius: Theme.cardRadius; color: Theme.background }
                }

                // The middle column: live scoreboards, else spotlight titles.
                Column {
                    id: middle
                    x: pickCard.x + pickCard.width + 14
                    width: bento.share * 4
                    height: parent.height
                    spacing: 12
                    readonly property var entries: root.stage ? (root.stage.liveColumn ? root.stage.scoreboards : root.stage.spotlights) : []
                    readonly property real cardHeight: entries.length > 1 ? (height - 12) / 2 : height
                    BentoFrame {
                        visible: middle.entries.length === 0
                        width: parent.width
                        height: parent.height
                    }
                    Repeater {
                        model: middle.entries
                        delegate: TvFocusable {
                            id: middleCard
                            required property var modelData
                            required property int index
                            readonly property bool live: root.stage.liveColumn
                            objectName: live ? "kinetic-score-" + modelData.id : "kinetic-spotlight-" + modelData.key
                            width: middle.width
                            height: middle.cardHeight
                            borderRadius: Theme.cardRadius
                            onPressed: live ? root.stage.openScoreboard(index) : root.stage.openSpotlight(index)
                            BentoFrame { anchors.fill: parent }
                            Loader {
                                anchors.fill: parent
                                anchors.margins: 1
                                sourceComponent: middleCard.live ? scoreboard : spotlight
                                property var entry: middleCard.modelData
                                property int position: middleCard.index
                            }
                            CornerMask { anchors.fill: parent; radius: Theme.cardRadius; color: Theme.background }
                        }
                    }
                }

                // Jump Back In.
                Item {
                    id: stack
                    x: middle.x + middle.width + 14
                    width: bento.share * 3
                    height: parent.height
                    readonly property var tiles: root.stage ? root.stage.jumpBack : []
                    BentoFrame { anchors.fill: parent }
                    Text {
                        id: stackHeading
                        x: 14
                        y: 14
                        width: parent.width - 28
                        text: root.stage ? root.stage.jumpBackHeading : ""
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.family: Theme.monoFont
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        font.letterSpacing: 1
                        elide: Text.ElideRight
                    }
                    MediaIcon {
                        visible: stack.tiles.length === 0
                        anchors.centerIn: parent
                        name: "play_circle"
                        size: 32
                        color: Theme.textMuted
                    }
                    Column {
                        x: 10
                        y: stackHeading.y + stackHeading.height + 10
                        width: parent.width - 20
                        spacing: 8
                        readonly property real slot: (stack.height - y - 10 - 2 * spacing) / 3
                        Repeater {
                            model: stack.tiles
                            delegate: TvFocusable {
                                id: tile
                                required property var modelData
                                required property int index
                                objectName: "kinetic-jump-" + modelData.key
                                width: parent.width
                                height: parent.slot
                                focusScale: 1.02
                                borderRadius: 10
                                onPressed: root.stage.openJumpBack(index)
                                Rectangle {
                                    id: thumb
                                    x: 6
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: 44
                                    height: 54
                                    radius: 8
                                    color: Theme.surface
                                    clip: true
                                    TvNetworkImage {
                                        id: thumbImage
                                        anchors.fill: parent
                                        url: tile.modelData.hasPoster ? tile.modelData.posterUrl : (tile.modelData.artwork || "")
                                        decodeWidth: 120
                                        decodeHeight: 150
                                    }
                                    MediaIcon {
                                        anchors.centerIn: parent
                                        visible: thumbImage.url.length === 0 || thumbImage.failed
                                        name: "movie"
                                        size: 20
                                        color: Theme.textMuted
                                    }
                                    CornerMask { anchors.fill: parent; radius: 8; color: Theme.surface }
                                }
                                Column {
                                    x: thumb.x + thumb.width + 10
                                    width: parent.width - x - 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 4
                                    Text {
                                        width: parent.width
                                        text: tile.modelData.title || ""
                                        textFormat: Text.PlainText
                                        color: Theme.textPrimary
                                        font.family: Theme.bodyFont
                                        font.pixelSize: 13
                                        font.weight: Font.Bold
                                        elide: Text.ElideRight
                                    }
                                    Text {
                                        objectName: "kinetic-jump-subtitle"
                                        width: parent.width
                                        text: tile.modelData.subtitle || ""
                                        textFormat: Text.PlainText
                                        color: Theme.accent
                                        font.family: Theme.monoFont
                                        font.pixelSize: 11
                                        elide: Text.ElideRight
                                    }
                                    Rectangle {
                                        visible: root.stage.jumpBackFromHistory && tile.modelData.progress >= 0
                                        width: parent.width
                                        height: 3
                                        radius: 1.5
                                        color: Theme.hairline
                                        Rectangle {
                                            width: parent.width * Math.max(0, tile.modelData.progress)
                                            height: parent.height
                                            radius: 1.5
                                            color: Theme.accent
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            // ---------------------------------------------------------------------------- Live TV Dial
            Column {
                visible: root.stage && root.stage.dialChannels.length > 0
                width: parent.width
                topPadding: 20
                spacing: 10
                Heading { text: L10n.texts.stageLiveTvDial }
                ListView {
                    objectName: "kinetic-dial"
                    width: parent.width
                    height: 54
                    orientation: ListView.Horizontal
                    leftMargin: root.margin
                    rightMargin: root.margin
                    spacing: 10
                    interactive: false
                    boundsBehavior: Flickable.StopAtBounds
                    currentIndex: -1
                    highlightFollowsCurrentItem: false
                    keyNavigationEnabled: false
                    model: root.stage ? root.stage.dialChannels : []
                    delegate: TvFocusable {
                        id: dialChip
                        required property var modelData
                        required property int index
                        objectName: modelData.chipKey
                        width: dialRow.implicitWidth + 28
                        height: 54
                        focusScale: 1.04
                        borderRadius: 12
                        onPressed: root.stage.openDialChannel(index)
                        Keys.onLeftPressed: (e) => root.edge(e, index === 0)
                        Rectangle {
                            anchors.fill: parent
                            radius: 12
                            color: Theme.surface
                            border.width: 1
                            border.color: Theme.hairline
                        }
                        Row {
                            id: dialRow
                            anchors.centerIn: parent
                            spacing: 8
                            Rectangle { width: 7; height: 7; radius: 3.5; color: Theme.live; anchors.verticalCenter: parent.verticalCenter }
                            Text {
                                visible: (dialChip.modelData.number || "").length > 0
                                anchors.verticalCenter: parent.verticalCenter
                                text: dialChip.modelData.number || ""
                                textFormat: Text.PlainText
                                color: Theme.accent
                                font.family: Theme.monoFont
                                font.pixelSize: 11
                                font.weight: Font.Bold
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                width: Math.min(implicitWidth, 180)
                                text: dialChip.modelData.name
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.family: Theme.bodyFont
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }

            // ------------------------------------------------------------------- anime & Asian drama chips
            Column {
                id: chipShelf
                visible: root.stage && root.stage.chips.count > 0
                width: parent.width
                topPadding: 22
                spacing: 10
                Heading { text: root.stage ? root.stage.chipHeading : "" }
                ListView {
                    objectName: "kinetic-chips"
                    width: parent.width
                    height: 92
                    orientation: ListView.Horizontal
                    leftMargin: root.margin
                    rightMargin: root.margin
                    spacing: 12
                    cacheBuffer: 300
                    interactive: false
                    boundsBehavior: Flickable.StopAtBounds
                    currentIndex: -1
                    highlightFollowsCurrentItem: false
                    keyNavigationEnabled: false
                    model: chipShelf.visible ? root.stage.chips : null
                    delegate: TvFocusable {
                        id: chip
                        required property var model
                        required property int index
                        readonly property bool anime: model.item.mediaType === "anime" || model.item.mediaType === "anilist"
                        objectName: "kinetic-tv-chip-" + model.key
                        width: 244
                        height: 92
                        focusScale: 1.04
                        revealContext: chipShelf
                        onPressed: root.stage.openChip(index)
                        onFocusChange: (on) => { if (on) ListView.view.currentIndex = index }
                        Keys.onLeftPressed: (e) => root.edge(e, index === 0)
                        BentoFrame { anchors.fill: parent }
                        Rectangle {
                            id: chipPoster
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: 46
                            height: 68
                            radius: 8
                            color: Theme.surfaceRaised
                            clip: true
                            TvNetworkImage {
                                id: chipImage
                                anchors.fill: parent
                                url: chip.model.item.hasPoster ? chip.model.item.posterUrl : ""
                                decodeWidth: 120
                                decodeHeight: 170
                            }
                            MediaIcon {
                                anchors.centerIn: parent
                                visible: !chip.model.item.hasPoster || chipImage.failed
                                name: "movie"
                                size: 20
                                color: Theme.textMuted
                            }
                            CornerMask { anchors.fill: parent; radius: 8; color: Theme.surface }
                        }
                        Column {
                            x: chipPoster.x + chipPoster.width + 12
                            width: parent.width - x - 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 6
                            Text {
                                width: parent.width
                                text: chip.model.item.title || ""
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.family: Theme.bodyFont
                                font.pixelSize: 13
                                font.weight: Font.Bold
                                elide: Text.ElideRight
                            }
                            Text {
                                objectName: "kinetic-chip-tag"
                                width: parent.width
                                text: (chip.anime ? "ANIME" : "DRAMA") + " · "
                                      + ((chip.model.item.rating || "").length > 0 ? "★ " + chip.model.item.rating
                                         : ((chip.model.item.year || "").length > 0 ? chip.model.item.year : "HD"))
                                textFormat: Text.PlainText
                                color: chip.anime ? Theme.success : Theme.accent
                                font.family: Theme.monoFont
                                font.pixelSize: 11
                                font.weight: Font.Bold
                                elide: Text.ElideRight
                            }
                        }
                    }
                }
            }

            // ------------------------------------------------------------------------------- poster rows
            Item { width: 1; height: 20 }
            Repeater {
                model: root.stage ? root.stage.rows : []
                delegate: Column {
                    id: rowSlot
                    required property var modelData
                    width: column.width
                    bottomPadding: row.visible ? 16 : 0
                    TvMovieRow {
                        id: row
                        objectName: "kinetic-row-" + rowSlot.modelData.rowId
                        width: parent.width
                        inset: root.margin
                        title: rowSlot.modelData.title
                        model: rowSlot.modelData.titles
                        errorMessage: rowSlot.modelData.errorMessage
                        firstLeftEdge: root.goBack
                        onActivated: (index) => root.stage.openRowItem(rowSlot.modelData.rowId, index)
                        onRetry: root.stage.retrySection(rowSlot.modelData.rowId)
                    }
                }
            }
        }
    }

    // =================================================================================== pieces

    component BentoFrame: Rectangle {
        color: Theme.surface
        radius: Theme.cardRadius
        border.width: Theme.cardBorderWidth > 0 ? Theme.cardBorderWidth : 1
        border.color: Theme.hairline
    }

    // A scrim from the bottom up in the kinetic ink.
    component Scrim: Rectangle {
        property real bottomAlpha: 0.94
        property real middleAlpha: 0.6
        property real middleAt: 0.52
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(11 / 255, 13 / 255, 20 / 255, 0.094) }
            GradientStop { position: middleAt; color: Qt.rgba(11 / 255, 13 / 255, 20 / 255, middleAlpha) }
            GradientStop { position: 1.0; color: Qt.rgba(11 / 255, 13 / 255, 20 / 255, bottomAlpha) }
        }
    }

    component Heading: Text {
        x: root.margin
        width: parent ? parent.width - 2 * root.margin : 0
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.family: Theme.displayFont
        font.pixelSize: 18
        font.weight: Font.Bold
        elide: Text.ElideRight
    }

    Component {
        id: scoreboard
        Item {
            readonly property var event: parent ? parent.entry : ({})
            Item {
                x: 14
                y: 14
                width: parent.width - 28
                height: 22
                Rectangle {
                    id: liveBadge
                    width: liveRow.implicitWidth + 14
                    height: 22
                    radius: 11
                    color: Theme.withAlpha(Theme.live, 0.16)
                    border.width: 1
                    border.color: Theme.withAlpha(Theme.live, 0.45)
                    Row {
                        id: liveRow
                        anchors.centerIn: parent
                        spacing: 5
                        Rectangle { width: 7; height: 7; radius: 3.5; color: Theme.live; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: L10n.texts.stageLive
                            color: Theme.live
                            font.family: Theme.monoFont
                            font.pixelSize: 10
                            font.weight: Font.Bold
                        }
                    }
                }
                Text {
                    anchors.left: liveBadge.right
                    anchors.leftMargin: 8
                    anchors.right: quality.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: event.leagueLabel || ""
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.monoFont
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
                Text {
                    id: quality
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: event.quality || ""
                    color: Theme.textMuted
                    font.family: Theme.monoFont
                    font.pixelSize: 11
                    font.weight: Font.Bold
                }
            }
            Column {
                x: 14
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 14
                width: parent.width - 28 - watchPill.width - 10
                spacing: 2
                Text {
                    width: parent.width
                    text: event.hasTeams ? event.team1 : (event.name || "")
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.family: Theme.displayFont
                    font.pixelSize: 16
                    font.weight: Font.ExtraBold
                    wrapMode: event.hasTeams ? Text.NoWrap : Text.Wrap
                    maximumLineCount: event.hasTeams ? 1 : 2
                    elide: Text.ElideRight
                }
                Text {
                    visible: event.hasTeams || false
                    width: parent.width
                    text: "vs " + (event.team2 || "")
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.bodyFont
                    font.pixelSize: 13
                    elide: Text.ElideRight
                }
            }
            Rectangle {
                id: watchPill
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 14
                width: watchText.implicitWidth + 20
                height: 26
                radius: 13
                color: Theme.accent
                Text {
                    id: watchText
                    anchors.centerIn: parent
                    text: L10n.texts.stageWatch
                    color: Theme.onAccent
                    font.family: Theme.bodyFont
                    font.pixelSize: 12
                    font.weight: Font.Bold
                }
            }
        }
    }

    Component {
        id: spotlight
        Item {
            readonly property var title: parent ? parent.entry : ({})
            readonly property int position: parent ? parent.position : 0
            clip: true
            TvNetworkImage {
                anchors.fill: parent
                url: title.artwork || ""
                decodeWidth: 500
                decodeHeight: 280
            }
            Scrim { anchors.fill: parent; bottomAlpha: 0.93; middleAlpha: 0.53; middleAt: 0.45 }
            Rectangle {
                x: 12
                y: 12
                width: badgeText.implicitWidth + 14
                height: 20
                radius: 4
                color: position === 0 ? Qt.rgba(11 / 255, 13 / 255, 20 / 255, 0.85) : Theme.accent
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: title.badge || ""
                    color: position === 0 ? "#B7F34D" : Theme.onAccent
                    font.family: Theme.monoFont
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
            }
            Column {
                x: 14
                width: parent.width - 28
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                spacing: 2
                Text {
                    width: parent.width
                    text: title.title || ""
                    textFormat: Text.PlainText
                    color: "white"
                    font.family: Theme.displayFont
                    font.pixelSize: 16
                    font.weight: Font.ExtraBold
                    elide: Text.ElideRight
                }
                Text {
                    visible: text.length > 0
                    text: title.metaLine || ""
                    textFormat: Text.PlainText
                    color: "#D6E0F5"
                    font.family: Theme.monoFont
                    font.pixelSize: 11
                }
            }
        }
    }
}
