import QtQuick
import Tavro.Ui
import Tavro.Media
import Tavro.Home

// The deck stage: a broadcast control desk. A 430-px split panel with the queue index (left) and the
// broadcast monitor of the selected entry (right); moving the focus along the queue changes the monitor,
// OK on the selected row launches it, Right goes to "Launch Stream" and Left from there comes back. Below,
// five catalogue rows. `stage` is the TvHomeDeckStageModel; `backAction` is the return to the navigation.
FocusScope {
    id: root
    objectName: "home-stage-deck"
    required property var stage
    property var backAction: null
    property bool tvFocusGroup: true

    readonly property var monitor: stage ? stage.monitor : ({})
    readonly property bool hasQueue: stage ? stage.queue.count > 0 : false
    readonly property color nearWhite: Qt.rgba(234 / 255, 236 / 255, 239 / 255, 1)
    // The monitor is a screen: dark in every theme, so its pills and fallback texts keep fixed colours.
    readonly property color monitorSurface: Qt.rgba(13 / 255, 14 / 255, 16 / 255, 0.85)

    function goBack() { if (root.backAction) root.backAction() }
    function deckTag(type) {
        return type === "tv" ? "SERIES" : (type === "anime" || type === "anilist") ? "ANIME" : type === "asian_drama" ? "DRAMA" : "FILM"
    }
    function edge(event, when) {
        if (when && root.backAction && !event.isAutoRepeat) {
            event.accepted = true
            root.goBack()
        } else {
            event.accepted = false
        }
    }
    function roleColor(role) {
        switch (role) {
        case "rating": return Theme.highlight
        case "accent": return Theme.accent
        case "live": return Theme.accent
        case "secondary": return Theme.textSecondary
        case "primary": return Theme.textPrimary
        default: return Theme.textMuted
        }
    }
    function focusSelectedQueueRow() {
        const row = queueList.itemAtIndex(Math.max(0, Math.min(root.stage.selectedIndex, queueList.count - 1)))
        if (row) row.forceActiveFocus()
    }
    function focusLaunch() { launchButton.forceActiveFocus() }

    Flickable {
        id: page
        objectName: "deck-page"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height + 48
        interactive: false
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: page.width
            topPadding: 16

            // ---------------------------------------------------------------------------- split panel
            Item {
                width: parent.width
                height: 430 + 20
                Rectangle {
                    id: panel
                    objectName: "deck-panel"
                    x: 32
                    width: parent.width - 64
                    height: 430
                    color: Theme.surface
                    radius: Theme.cardRadius
                    border.width: 1
                    border.color: Theme.hairline

                    Text {
                        objectName: "deck-empty"
                        visible: !root.hasQueue
                        anchors.centerIn: parent
                        text: L10n.texts.homeFailedToLoadTitles
                        color: Theme.textMuted
                        font.family: Theme.bodyFont
                        font.pixelSize: 16
                    }

                    // ------------------------------------------------------------------ queue index
                    Item {
                        id: queuePane
                        visible: root.hasQueue
                        x: 1
                        y: 1
                        width: (panel.width - 3) * 0.42
                        height: panel.height - 2
                        Item {
                            id: queueHeader
                            width: parent.width
                            height: 36
                            Text {
                                x: 14
                                anchors.verticalCenter: parent.verticalCenter
                                text: "CH / QUEUE INDEX"
                                color: Theme.textSecondary
                                font.family: Theme.monoFont
                                font.pixelSize: 11
                                font.weight: Font.Bold
                                font.letterSpacing: 1
                            }
                            Text {
                                anchors.right: parent.right
                                anchors.rightMargin: 14
                                anchors.verticalCenter: parent.verticalCenter
                                text: "D-PAD ▲▼"
                                color: Theme.textMuted
                                font.family: Theme.monoFont
                                font.pixelSize: 11
                            }
                            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.hairline }
                        }
                        ListView {
                            id: queueList
                            objectName: "deck-queue"
                            y: queueHeader.height
                            width: parent.width
                            height: parent.height - queueHeader.height
                            focus: true
                            clip: true
                            interactive: false
                            boundsBehavior: Flickable.StopAtBounds
                            model: root.stage ? root.stage.queue : null
                            currentIndex: -1
                            highlightFollowsCurrentItem: false
                            keyNavigationEnabled: false
                            delegate: DeckQueueRow {}
                        }
                    }
                    Rectangle {
                        visible: root.hasQueue
                        x: queuePane.x + queuePane.width
                        y: 1
                        width: 1
                        height: panel.height - 2
                        color: Theme.hairline
                    }

                    // --------------------------------------------------------------- broadcast monitor
                    Item {
                        id: monitorPane
                        objectName: "deck_broadcast_monitor"
                        visible: root.hasQueue
                        x: queuePane.x + queuePane.width + 1
                        y: 1
                        width: panel.width - x - 1
                        height: panel.height - 2

                        // The preview with its two telemetry pills.
                        Rectangle {
                            id: preview
                            x: 16
                            y: 16
                            width: parent.width - 32
                            height: parent.height - y - infoRow.height - actionBar.height - 16
                            radius: Theme.cardRadius
                            color: "#0d0e10"
                            border.width: 1
                            border.color: Theme.hairline
                            clip: true
                            TvNetworkImage {
                                id: previewImage
                                anchors.fill: parent
                                anchors.margins: 1
                                url: root.monitor.artwork || ""
                                decodeWidth: 960
                                decodeHeight: 540
                            }
                            FallbackCard {
                                objectName: "deck-fallback"
                                anchors.fill: parent
                                anchors.margins: 1
                                visible: (root.monitor.artwork || "").length === 0 || previewImage.failed
                                         || (previewImage.loading && !root.monitor.artworkWhileLoading)
                            }
                            Item {
                                x: 10
                                y: 10
                                width: parent.width - 20
                                height: 22
                                TelemetryPill {
                                    id: pill1
                                    label: root.monitor.badge1 || ""
                                    showDot: root.monitor.isSports || false
                                }
                                TelemetryPill {
                                    anchors.right: parent.right
                                    maxWidth: parent.width - pill1.width - 12
                                    label: root.monitor.badge2 || ""
                                    textColor: Theme.highlight
                                }
                            }
                        }

                        // Name and synopsis at the left, the score box at the right.
                        Item {
                            id: infoRow
                            x: 16
                            y: preview.y + preview.height + 12
                            width: parent.width - 32
                            height: 86
                            Column {
                                width: parent.width - scoreBox.width - 16
                                spacing: 4
                                Text {
                                    objectName: "deck_monitor_title"
                                    width: parent.width
                                    text: root.monitor.name || ""
                                    textFormat: Text.PlainText
                                    color: Theme.textPrimary
                                    font.family: Theme.displayFont
                                    font.pixelSize: 22
                                    font.weight: Font.Bold
                                    elide: Text.ElideRight
                                }
                                Text {
                                    objectName: "deck-monitor-synopsis"
                                    width: parent.width
                                    text: root.monitor.synopsis || ""
                                    textFormat: Text.PlainText
                                    color: Theme.textSecondary
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 13
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                }
                            }
                            Rectangle {
                                id: scoreBox
                                objectName: "deck-score"
                                anchors.right: parent.right
                                width: Math.max(64, scoreValue.implicitWidth + 20)
                                height: 52
                                color: Theme.background
                                border.width: 1
                                border.color: Theme.hairline
                                radius: Theme.controlRadius
                                Column {
                                    anchors.centerIn: parent
                                    spacing: 2
                                    Text {
                                        id: scoreValue
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: root.monitor.scoreValue || ""
                                        color: root.roleColor(root.monitor.scoreRole || "")
                                        font.family: Theme.monoFont
                                        font.pixelSize: 16
                                        font.weight: Font.Bold
                                    }
                                    Text {
                                        anchors.horizontalCenter: parent.horizontalCenter
                                        text: root.monitor.scoreCaption || ""
                                        color: Theme.textMuted
                                        font.family: Theme.monoFont
                                        font.pixelSize: 9
                                        font.letterSpacing: 1
                                    }
                                }
                            }
                        }

                        // The action bar.
                        Item {
                            id: actionBar
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 64
                            Rectangle { width: parent.width; height: 1; color: Theme.hairline }
                            // Placed by bindings rather than a positioner, so "Details" stands beside "Launch
                            // Stream" as soon as it shows (a positioner waits for the next frame's layout).
                            Item {
                                x: 16
                                anchors.verticalCenter: parent.verticalCenter
                                height: 40
                                DeckButton {
                                    id: launchButton
                                    objectName: "deck-launch"
                                    icon: "play_arrow"
                                    label: "Launch Stream"
                                    filled: true
                                    onPressed: root.stage.launchSelected()
                                    Keys.onLeftPressed: (e) => { e.accepted = true; root.focusSelectedQueueRow() }
                                    Keys.onUpPressed: (e) => root.edge(e, true)
                                }
                                DeckButton {
                                    objectName: "deck-details"
                                    x: launchButton.width + 10
                                    visible: root.monitor.isMedia || false
                                    label: "Details"
                                    onPressed: root.stage.openSelectedDetails()
                                    Keys.onUpPressed: (e) => root.edge(e, true)
                                }
                            }
                            Text {
                                visible: root.monitor.isResume || false
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                text: L10n.texts.stageResume
                                color: Theme.accent
                                font.family: Theme.monoFont
                                font.pixelSize: 12
                                font.weight: Font.Bold
                            }
                        }
                    }
                }
            }

            // --------------------------------------------------------------------- catalogue rows
            Repeater {
                model: root.stage ? root.stage.rows : []
                delegate: CatalogRow { width: column.width }
            }
        }
    }

    // =================================================================================== pieces

    component DeckQueueRow: TvFocusable {
        id: queueRow
        required property var row
        required property int index
        readonly property bool selected: row.isSelected
        objectName: "deck_queue_" + row.key
        width: ListView.view ? ListView.view.width : 0
        height: 56
        focus: index === 0
        focusScale: 1.0
        borderWidth: 1.5
        borderRadius: 2
        glow: false
        onFocusChange: (on) => { if (on) root.stage.selectQueueIndex(index) }
        onHoveredChanged: if (hovered) root.stage.selectQueueIndex(index)
        onPressed: root.stage.pressRow(index)
        Keys.onRightPressed: (e) => { e.accepted = true; root.focusLaunch() }
        Keys.onLeftPressed: (e) => root.edge(e, true)
        Keys.onUpPressed: (e) => root.edge(e, index === 0)

        Rectangle {
            anchors.fill: parent
            color: queueRow.selected ? Theme.surfaceRaised : "transparent"
        }
        Rectangle {
            visible: queueRow.selected
            width: 3
            height: parent.height
            color: Theme.accent
        }
        Column {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 32 - trailingBox.width
            spacing: 3
            Text {
                width: parent.width
                text: queueRow.row.name
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.bodyFont
                font.pixelSize: 14
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: queueRow.row.subtitle
                textFormat: Text.PlainText
                color: queueRow.row.kind === "sports" ? Theme.accent : Theme.textMuted
                font.family: Theme.monoFont
                font.pixelSize: 10
                font.weight: queueRow.row.kind === "sports" ? Font.Bold : Font.Normal
                elide: Text.ElideRight
            }
        }
        Rectangle {
            id: trailingBox
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: trailingText.implicitWidth + (boxed ? 10 : 0)
            height: trailingText.implicitHeight + (boxed ? 4 : 0)
            readonly property bool boxed: queueRow.row.trailingRole === "live"
            color: "transparent"
            border.width: boxed ? 1 : 0
            border.color: Theme.accent
            radius: 2
            Text {
                id: trailingText
                anchors.centerIn: parent
                text: queueRow.row.trailing
                textFormat: Text.PlainText
                color: root.roleColor(queueRow.row.trailingRole)
                font.family: Theme.monoFont
                font.pixelSize: 11
                font.weight: Font.Bold
            }
        }
        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.hairline }
    }

    // A pill over the preview: fixed near-black and near-white whatever the theme, since it sits on artwork.
    component TelemetryPill: Rectangle {
        id: pill
        property string label: ""
        property bool showDot: false
        property var textColor: undefined
        property real maxWidth: 100000
        readonly property real dotSpace: showDot ? 11 : 0
        implicitWidth: pillLabel.implicitWidth + dotSpace + 16
        width: Math.min(implicitWidth, maxWidth)
        height: 22
        radius: Theme.cardRadius
        color: root.monitorSurface
        opacity: 1
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.18)
        Rectangle {
            visible: pill.showDot
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 6
            height: 6
            radius: 3
            color: Theme.live
        }
        Text {
            id: pillLabel
            x: 8 + pill.dotSpace
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, pill.width - 16 - pill.dotSpace)
            text: pill.label
            textFormat: Text.PlainText
            color: pill.textColor !== undefined ? pill.textColor : root.nearWhite
            font.family: Theme.monoFont
            font.pixelSize: 10
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
    }

    // What the monitor shows without artwork: an icon, a label and the title, live in the accent colour.
    component FallbackCard: Rectangle {
        color: "#0d0e10"
        readonly property bool live: root.monitor.live || false
        Column {
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 8
            MediaIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: root.monitor.fallbackIcon || "movie"
                size: 32
                color: parent.parent.live ? Theme.accent : Theme.textMuted
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.monitor.fallbackLabel || ""
                textFormat: Text.PlainText
                color: parent.parent.live ? Theme.accent : Theme.textMuted
                font.family: Theme.monoFont
                font.pixelSize: 11
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                text: root.monitor.fallbackTitle || ""
                textFormat: Text.PlainText
                color: root.nearWhite
                font.family: Theme.displayFont
                font.pixelSize: 16
                font.weight: Font.Bold
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    component DeckButton: TvFocusable {
        id: button
        property string icon: ""
        property string label: ""
        property bool filled: false
        width: buttonRow.implicitWidth + 32
        height: 40
        borderRadius: Theme.controlRadius
        glow: false
        fillColor: filled ? Theme.accent : undefined
        Rectangle {
            anchors.fill: parent
            radius: Theme.controlRadius
            color: button.filled ? Theme.accent : "transparent"
            border.width: button.filled ? 0 : 1
            border.color: Theme.hairline
        }
        Row {
            id: buttonRow
            anchors.centerIn: parent
            spacing: 6
            MediaIcon {
                visible: button.icon.length > 0
                name: button.icon
                size: 18
                color: button.filled ? Theme.onAccent : Theme.textPrimary
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                textFormat: Text.PlainText
                color: button.filled ? Theme.onAccent : Theme.textPrimary
                font.family: Theme.monoFont
                font.pixelSize: 13
                font.weight: Font.Bold
            }
        }
    }

    // A titled row of catalogue cards; a failed, empty section shows its error block with Retry.
    component CatalogRow: Item {
        id: catalogRow
        required property var modelData
        readonly property bool showsCards: modelData.titles.count > 0
        readonly property bool showsError: !showsCards && modelData.errorMessage.length > 0
        visible: showsCards || showsError
        height: showsCards ? cardsColumn.implicitHeight : (showsError ? errorBlock.height : 0)

        MediaRowErrorState {
            id: errorBlock
            objectName: "deck-row-error-" + catalogRow.modelData.rowId
            visible: catalogRow.showsError
            width: parent.width
            title: catalogRow.modelData.title
            message: catalogRow.modelData.errorMessage
            titleFontSize: 15
            leftPadding: 32
            rightPadding: 32
            topPadding: 8
            bottomPadding: 20
            onRetry: root.stage.retrySection(catalogRow.modelData.rowId)
            retryButton: Component {
                DeckButton {
                    objectName: "deck-row-retry-" + catalogRow.modelData.rowId
                    icon: "refresh"
                    label: L10n.texts.commonRetry
                    onPressed: root.stage.retrySection(catalogRow.modelData.rowId)
                }
            }
        }

        Column {
            id: cardsColumn
            visible: catalogRow.showsCards
            width: parent.width
            spacing: 10
            topPadding: 8
            bottomPadding: 12
            Row {
                x: 32
                width: parent.width - 64
                spacing: 12
                Text {
                    id: rowTitle
                    text: catalogRow.modelData.title.toUpperCase()
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.family: Theme.monoFont
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    font.letterSpacing: 1
                }
                Rectangle {
                    width: parent.width - rowTitle.width - 12
                    height: 1
                    anchors.verticalCenter: rowTitle.verticalCenter
                    color: Theme.hairline
                }
            }
            ListView {
                objectName: "deck-row-" + catalogRow.modelData.rowId
                width: parent.width
                height: 244
                orientation: ListView.Horizontal
                model: catalogRow.showsCards ? catalogRow.modelData.titles : null
                leftMargin: 32
                rightMargin: 32
                spacing: 12
                cacheBuffer: 300
                interactive: false
                boundsBehavior: Flickable.StopAtBounds
                currentIndex: -1
                highlightFollowsCurrentItem: false
                keyNavigationEnabled: false
                delegate: TvFocusable {
                    id: card
                    required property var model
                    required property int index
                    objectName: "deck_tv_card_" + model.key + "_" + index
                    y: 4
                    width: 144
                    height: 236
                    glow: false
                    revealContext: catalogRow
                    onPressed: root.stage.openRowItem(catalogRow.modelData.rowId, index)
                    onFocusChange: (on) => { if (on) ListView.view.currentIndex = index }
                    Keys.onLeftPressed: (e) => root.edge(e, index === 0)
                    Rectangle {
                        anchors.fill: parent
                        color: Theme.surface
                        radius: Theme.cardRadius
                        border.width: 1
                        border.color: Theme.hairline
                        clip: true
                        Item {
                            id: posterBox
                            x: 1
                            y: 1
                            width: parent.width - 2
                            height: 180
                            TvNetworkImage {
                                id: poster
                                anchors.fill: parent
                                url: card.model.item.hasPoster ? card.model.item.posterUrl : ""
                                decodeWidth: 288
                                decodeHeight: 384
                            }
                            Text {
                                visible: poster.failed || !card.model.item.hasPoster
                                anchors.centerIn: parent
                                width: parent.width - 16
                                text: card.model.item.title || ""
                                textFormat: Text.PlainText
                                color: Theme.textSecondary
                                font.family: Theme.bodyFont
                                font.pixelSize: 12
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                maximumLineCount: 3
                                elide: Text.ElideRight
                            }
                        }
                        Rectangle { y: posterBox.height + 1; width: parent.width; height: 1; color: Theme.hairline }
                        Column {
                            x: 8
                            y: posterBox.height + 8
                            width: parent.width - 16
                            spacing: 3
                            Text {
                                width: parent.width
                                text: card.model.item.title || ""
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.family: Theme.bodyFont
                                font.pixelSize: 12
                                font.weight: Font.Bold
                                elide: Text.ElideRight
                            }
                            Item {
                                width: parent.width
                                height: 14
                                Text {
                                    text: (card.model.item.year || "").length > 0 ? card.model.item.year : root.deckTag(card.model.item.mediaType || "")
                                    color: Theme.textMuted
                                    font.family: Theme.monoFont
                                    font.pixelSize: 10
                                }
                                Text {
                                    anchors.right: parent.right
                                    visible: (card.model.item.rating || "").length > 0
                                    text: card.model.item.rating || ""
                                    color: Theme.highlight
                                    font.family: Theme.monoFont
                                    font.pixelSize: 10
                                    font.weight: Font.Bold
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
