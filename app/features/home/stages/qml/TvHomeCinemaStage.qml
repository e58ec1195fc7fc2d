import QtQuick
import Tavro.Ui
import Tavro.Media
import Tavro.Home

// The cinema stage: a printed programme. The spread (framed still, meta line, title, overview, Watch and
// View Details), beside it the program rail (01 continue watching, 02 on air now) when there is anything
// for it; the stills row 03 (trending), whose focus picks the featured title; five poster shelves. Section
// labels and meta lines in the monospaced face, titles in the display face. `stage` is the
// TvHomeCinemaStageModel; `backAction` is the return to the navigation.
FocusScope {
    id: root
    objectName: "home-stage-cinema"
    required property var stage
    property var backAction: null
    property bool tvFocusGroup: true

    readonly property var featured: stage ? stage.featured : ({})
    readonly property bool split: stage ? stage.split : false
    readonly property real margin: 32

    function goBack() { if (root.backAction) root.backAction() }
    // Posters prefer the poster, stills the backdrop; with neither, the placeholder image.
    function posterImage(i) { return i.hasPoster || !i.hasBackdrop ? (i.posterUrl || "") : i.backdropUrl }
    function stillImage(i) { return i.hasBackdrop || !i.hasPoster ? (i.backdropUrl || "") : i.posterUrl }
    // An edge key that returns to the navigation when `when` holds (and there is somewhere to return to).
    function edge(event, when) {
        if (when && root.backAction && !event.isAutoRepeat) {
            event.accepted = true
            root.goBack()
        } else {
            event.accepted = false
        }
    }
    function scrollToTopIfNeeded() {
        if (page.contentY <= 0) return
        scrollUp.stop()
        scrollUp.from = page.contentY
        scrollUp.duration = Theme.durationMs(220)
        if (scrollUp.duration <= 0) page.contentY = 0
        else scrollUp.start()
    }

    // Nothing to feature at all: the brand alone, nothing focusable.
    TavroTvBrandLockup {
        objectName: "cinema-empty"
        visible: !root.stage || !root.stage.hasFeatured
        anchors.centerIn: parent
        markSize: 52
        wordmarkSize: 24
        vertical: true
        showMark: true
        tagline: L10n.texts.splashTagline
    }

    Flickable {
        id: page
        objectName: "cinema-page"
        anchors.fill: parent
        visible: root.stage && root.stage.hasFeatured
        contentWidth: width
        contentHeight: column.height + 48
        interactive: false
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        NumberAnimation { id: scrollUp; target: page; property: "contentY"; to: 0; easing.type: Easing.OutCubic }

        Column {
            id: column
            width: page.width

            // ------------------------------------------------------------------------------- the spread
            Item {
                id: spread
                objectName: "cinema-spread"
                width: parent.width
                height: root.split ? Math.max(leftPane.implicitHeight, rail.implicitHeight) + 40
                                   : fullSpread.spreadHeight + 48

                // Full width: the still and the copy side by side, 56 : 44, 28 px apart.
                Row {
                    id: fullSpread
                    visible: !root.split
                    x: root.margin
                    y: 24
                    width: parent.width - 2 * root.margin
                    spacing: 28
                    readonly property real share: width - spacing
                    readonly property real spreadHeight: Math.max(fullStill.height, fullCopy.implicitHeight)
                    FramedStill {
                        id: fullStill
                        width: fullSpread.share * 0.56
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Column {
                        id: fullCopy
                        width: fullSpread.share * 0.44
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 18
                        FeaturedCopy { width: parent.width; titleSize: 32 }
                        HeroActions { id: fullActions; width: parent.width; active: !root.split }
                    }
                }

                // Split: the left pane (still above, copy and actions below) | hairline | program rail.
                Item {
                    visible: root.split
                    x: root.margin
                    y: 20
                    width: parent.width - 2 * root.margin
                    height: parent.height - 40
                    readonly property real share: width - 1 - 48

                    Item {
                        id: leftPane
                        width: parent.share * 0.62
                        height: parent.height
                        implicitHeight: splitStill.height + 20 + Math.max(splitCopy.implicitHeight, splitActions.implicitHeight)
                        FramedStill { id: splitStill; width: parent.width }
                        FeaturedCopy {
                            id: splitCopy
                            anchors.left: parent.left
                            anchors.right: splitActions.left
                            anchors.rightMargin: 20
                            anchors.bottom: parent.bottom
                            titleSize: 28
                        }
                        HeroActions {
                            id: splitActions
                            width: Math.min(implicitWidth, parent.width * 0.45)
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            active: root.split
                        }
                    }
                    Rectangle {
                        x: leftPane.width + 24
                        width: 1
                        height: parent.height
                        color: Theme.hairline
                    }
                    ProgramRail {
                        id: rail
                        x: leftPane.width + 48 + 1
                        width: parent.share * 0.38
                        height: parent.height
                    }
                }
            }

            Rectangle { width: parent.width; height: 1; color: Theme.hairline }

            // ------------------------------------------------------------------------ 03 trending stills
            StillsRow {
                visible: root.stage && root.stage.stills.count > 0
                width: parent.width
            }
            RetryStrip {
                objectName: "cinema-retry-trending"
                visible: root.stage && root.stage.trendingFailed
                width: parent.width
                title: "03 / " + L10n.texts.homeTrendingNow.toUpperCase()
                section: "trending"
            }

            // ---------------------------------------------------------------------------- poster shelves
            Repeater {
                model: root.stage ? root.stage.shelves : []
                delegate: Item {
                    id: shelfSlot
                    required property var modelData
                    width: column.width
                    height: shelf.visible ? shelf.height : (strip.visible ? strip.height : 0)
                    PosterShelf { id: shelf; width: parent.width; row: shelfSlot.modelData; visible: shelfSlot.modelData.titles.count > 0 }
                    RetryStrip {
                        id: strip
                        objectName: "cinema-retry-" + shelfSlot.modelData.rowId
                        width: parent.width
                        visible: shelfSlot.modelData.titles.count === 0 && shelfSlot.modelData.errorMessage.length > 0
                        title: shelfSlot.modelData.title
                        section: shelfSlot.modelData.rowId
                    }
                }
            }
        }
    }

    // =================================================================================== pieces

    // A 16:9 frame with the featured title's still (backdrop first), cross-fading in 220 ms when the title
    // changes, and the "Featured Screening" badge.
    component FramedStill: Rectangle {
        height: width * 9 / 16
        radius: Theme.cardRadius
        color: Theme.surface
        border.width: 1
        border.color: Theme.hairline
        clip: true
        StageCrossFade {
            anchors.fill: parent
            anchors.margins: 1
            duration: 220
            value: root.featured
            delegate: Item {
                property var value: ({})
                Rectangle { anchors.fill: parent; color: Theme.surface }
                TvNetworkImage {
                    id: still
                    anchors.fill: parent
                    url: value.stillImage || ""
                    decodeWidth: 960
                    verticalAlignment: Image.AlignTop
                }
                MediaIcon {
                    anchors.centerIn: parent
                    visible: still.failed
                    name: "movie"
                    size: 36
                    color: Theme.textMuted
                }
            }
        }
        Rectangle {
            x: 10
            y: 10
            width: badge.implicitWidth + 16
            height: badge.implicitHeight + 8
            color: Theme.withAlpha(Theme.background, 0.92)
            border.width: 1
            border.color: Theme.hairline
            radius: Theme.controlRadius
            Text {
                id: badge
                anchors.centerIn: parent
                text: L10n.texts.stageFeaturedScreening.toUpperCase()
                color: Theme.highlight
                font.family: Theme.monoFont
                font.pixelSize: 11
                font.letterSpacing: 1
            }
        }
    }

    // The meta line (with the rating), the title and the overview; the block cross-fades in 180 ms.
    component FeaturedCopy: StageCrossFade {
        id: copy
        property real titleSize: 32
        implicitHeight: current ? current.implicitHeight : 0
        height: implicitHeight
        duration: 180
        value: root.featured
        delegate: Column {
            property var value: ({})
            spacing: 8
            Row {
                width: parent.width
                spacing: 6
                Text {
                    id: meta
                    width: Math.min(implicitWidth, parent.width - (star.visible ? star.width + 24 : 0))
                    text: value.metaLine || ""
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.monoFont
                    font.pixelSize: 12
                    font.letterSpacing: 1
                    elide: Text.ElideRight
                }
                Text {
                    visible: star.visible
                    text: "·"
                    color: Theme.textSecondary
                    font.family: Theme.monoFont
                    font.pixelSize: 12
                }
                CardStar { id: star; visible: (value.rating || "").length > 0; rating: value.rating || ""; fontFamily: Theme.monoFont }
            }
            Text {
                objectName: "cinema-featured-title"
                width: parent.width
                text: value.title || ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.displayFont
                font.pixelSize: copy.titleSize
                font.weight: Font.Bold
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
            Text {
                visible: text.length > 0
                width: parent.width
                text: value.overview || ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 14
                lineHeight: 1.3
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
    }

    // "Watch" (the stage's first focus) and "View Details"; both open the featured title's page.
    component HeroActions: Flow {
        id: actions
        property bool active: true
        spacing: 10
        StageButton {
            objectName: actions.active ? "cinema-watch" : ""
            focus: actions.active
            enabled: actions.active
            icon: "play_arrow"
            label: L10n.texts.stageWatch
            filled: true
            revealOnFocus: false
            onPressed: root.stage.openFeatured()
            onFocusChange: (on) => { if (on) root.scrollToTopIfNeeded() }
            Keys.onLeftPressed: (e) => root.edge(e, true)
            Keys.onUpPressed: (e) => root.edge(e, true)
        }
        StageButton {
            objectName: actions.active ? "cinema-details" : ""
            enabled: actions.active
            label: L10n.texts.stageViewDetails
            revealOnFocus: false
            onPressed: root.stage.openFeatured()
            onFocusChange: (on) => { if (on) root.scrollToTopIfNeeded() }
            Keys.onUpPressed: (e) => root.edge(e, true)
        }
    }

    component StageButton: TvFocusable {
        id: button
        property string icon: ""
        property string label: ""
        property bool filled: false
        width: buttonRow.implicitWidth + 36
        height: 44
        borderRadius: Theme.controlRadius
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

    component SectionLabel: Text {
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.family: Theme.monoFont
        font.pixelSize: 12
        font.letterSpacing: 1.2
        elide: Text.ElideRight
    }

    // 01 continue watching and 02 on air now, on a card surface; two parts go to the top and the bottom.
    component ProgramRail: Rectangle {
        id: railBox
        readonly property bool hasResume: root.stage ? root.stage.hasResume : false
        readonly property var rows: root.stage ? root.stage.onAirRows : []
        readonly property bool hasOnAir: rows.length > 0
        implicitHeight: (hasResume ? resumePart.implicitHeight : 0) + (hasResume && hasOnAir ? 29 : 0)
                        + (hasOnAir ? onAirPart.implicitHeight : 0) + 32
        color: Theme.surface
        radius: Theme.cardRadius

        Column {
            id: resumePart
            visible: railBox.hasResume
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10
            SectionLabel { width: parent.width; text: "01 / " + L10n.texts.homeContinueWatching.toUpperCase() }
            TvFocusable {
                id: resumeCard
                objectName: "cinema-resume"
                width: parent.width
                height: 64
                revealOnFocus: false
                readonly property var item: root.stage ? root.stage.resume : ({})
                onPressed: root.stage.openResume()
                onFocusChange: (on) => { if (on) root.scrollToTopIfNeeded() }
                Keys.onUpPressed: (e) => root.edge(e, true)
                Row {
                    x: 6
                    y: 6
                    spacing: 12
                    width: parent.width - 12
                    Rectangle {
                        width: 72
                        height: 44
                        color: Theme.surfaceRaised
                        radius: Theme.cardRadius
                        clip: true
                        TvNetworkImage { anchors.fill: parent; url: resumeCard.item.stillImage || ""; decodeWidth: 200 }
                    }
                    Column {
                        width: parent.width - 84
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 4
                        Text {
                            width: parent.width
                            text: resumeCard.item.title || ""
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.family: Theme.bodyFont
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            elide: Text.ElideRight
                        }
                        Text {
                            width: parent.width
                            text: resumeCard.item.kindLine || ""
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.family: Theme.monoFont
                            font.pixelSize: 11
                            elide: Text.ElideRight
                        }
                    }
                }
                Rectangle {
                    objectName: "cinema-resume-progress"
                    visible: (resumeCard.item.progress || -1) >= 0
                    x: 6
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 2
                    width: (parent.width - 12) * Math.max(0, resumeCard.item.progress || 0)
                    height: 3
                    color: Theme.accent
                }
            }
        }
        Rectangle {
            visible: railBox.hasResume && railBox.hasOnAir
            x: 16
            y: resumePart.y + resumePart.implicitHeight + 14
            width: parent.width - 32
            height: 1
            color: Theme.hairline
        }
        Column {
            id: onAirPart
            visible: railBox.hasOnAir
            x: 16
            // A part alone sits at the top; with the resume card above it, it sits at the bottom.
            y: railBox.hasResume ? railBox.height - implicitHeight - 16 : 16
            width: parent.width - 32
            spacing: 6
            Item {
                width: parent.width
                height: 18
                SectionLabel { width: parent.width - liveBadge.width - 8; text: "02 / " + L10n.texts.stageOnAirNow.toUpperCase() }
                Row {
                    id: liveBadge
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    LivePulseDot { objectName: "cinema-live-dot"; size: 7; color: Theme.live; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        text: L10n.texts.stageLive
                        color: Theme.accent
                        font.family: Theme.monoFont
                        font.pixelSize: 11
                        font.weight: Font.Bold
                    }
                }
            }
            Repeater {
                model: railBox.rows
                delegate: Column {
                    id: onAirSlot
                    required property var modelData
                    required property int index
                    width: onAirPart.width
                    TvFocusable {
                        objectName: "cinema-onair-" + onAirSlot.modelData.kind + "-" + onAirSlot.modelData.index
                        width: parent.width
                        height: 40
                        revealOnFocus: false
                        onPressed: root.stage.openOnAir(onAirSlot.modelData.kind, onAirSlot.modelData.index)
                        onFocusChange: (on) => { if (on) root.scrollToTopIfNeeded() }
                        Keys.onUpPressed: (e) => root.edge(e, onAirSlot.modelData.upIsBack)
                        Row {
                            x: 6
                            width: parent.width - 12
                            height: parent.height
                            spacing: 8
                            LivePulseDot {
                                visible: onAirSlot.modelData.kind === "sports"
                                size: 6
                                color: Theme.accent
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                width: parent.width - label.implicitWidth - 8 - (onAirSlot.modelData.kind === "sports" ? 14 : 0)
                                anchors.verticalCenter: parent.verticalCenter
                                text: onAirSlot.modelData.name
                                textFormat: Text.PlainText
                                color: Theme.textPrimary
                                font.family: Theme.bodyFont
                                font.pixelSize: 14
                                font.weight: Font.Bold
                                elide: Text.ElideRight
                            }
                            Text {
                                id: label
                                anchors.verticalCenter: parent.verticalCenter
                                text: onAirSlot.modelData.label
                                textFormat: Text.PlainText
                                color: onAirSlot.modelData.kind === "sports" ? Theme.highlight : Theme.textMuted
                                font.family: Theme.monoFont
                                font.pixelSize: 11
                            }
                        }
                    }
                    Rectangle {
                        visible: onAirSlot.index < railBox.rows.length - 1
                        width: parent.width
                        height: 1
                        color: Theme.hairline
                    }
                }
            }
        }
    }

    // 03 / TRENDING NOW: one still card per trending title; focus makes it the featured title.
    component StillsRow: Column {
        spacing: 12
        topPadding: 22
        bottomPadding: 10
        Item {
            x: root.margin
            width: parent.width - 2 * root.margin
            height: 18
            SectionLabel { text: "03 / " + L10n.texts.homeTrendingNow.toUpperCase() }
            SectionLabel {
                anchors.right: parent.right
                text: [L10n.texts.navMovies, L10n.texts.navTvShows, L10n.texts.navAnime].join(" · ").toUpperCase()
                color: Theme.textMuted
            }
        }
        ListView {
            id: stills
            objectName: "cinema-stills"
            width: parent.width
            height: 178
            orientation: ListView.Horizontal
            model: root.stage ? root.stage.stills : null
            leftMargin: root.margin
            rightMargin: root.margin
            spacing: 14
            cacheBuffer: 300
            interactive: false
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: -1
            highlightFollowsCurrentItem: false
            keyNavigationEnabled: false
            delegate: TvFocusable {
                id: stillCard
                required property var model
                required property int index
                objectName: "cinema-still-" + model.key
                readonly property bool isFeatured: (root.featured.key || "") === model.key
                width: 224
                height: 170
                borderRadius: Theme.cardRadius
                onPressed: root.stage.openStill(index)
                onFocusChange: (on) => { if (on) { ListView.view.currentIndex = index; root.stage.selectStill(index) } }
                Keys.onLeftPressed: (e) => root.edge(e, index === 0)
                Rectangle {
                    width: 224
                    height: 126
                    color: Theme.surface
                    radius: Theme.cardRadius
                    border.width: stillCard.isFeatured ? 2 : 1
                    border.color: stillCard.isFeatured ? Theme.accent : Theme.hairline
                    clip: true
                    TvNetworkImage {
                        id: stillImage
                        anchors.fill: parent
                        anchors.margins: parent.border.width
                        url: root.stillImage(stillCard.model.item)
                        decodeWidth: 448
                        decodeHeight: 252
                    }
                    MediaIcon { anchors.centerIn: parent; visible: stillImage.failed; name: "movie"; size: 28; color: Theme.textMuted }
                }
                Column {
                    y: 132
                    width: 224
                    spacing: 2
                    Text {
                        width: parent.width
                        text: stillCard.model.item.title || ""
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Text {
                        visible: text.length > 0
                        text: stillCard.model.item.year || ""
                        color: Theme.textMuted
                        font.family: Theme.monoFont
                        font.pixelSize: 11
                    }
                }
            }
        }
    }

    // An editorial shelf: the section title in the display face, then 144-px poster cards.
    component PosterShelf: Column {
        id: shelfView
        property var row: null
        spacing: 12
        topPadding: 20
        Text {
            x: root.margin
            width: parent.width - 2 * root.margin
            text: shelfView.row ? shelfView.row.title : ""
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.family: Theme.displayFont
            font.pixelSize: 20
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        ListView {
            objectName: "cinema-shelf-" + (shelfView.row ? shelfView.row.rowId : "")
            width: parent.width
            height: 274
            orientation: ListView.Horizontal
            model: shelfView.row ? shelfView.row.titles : null
            leftMargin: root.margin
            rightMargin: root.margin
            spacing: 14
            cacheBuffer: 300
            interactive: false
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: -1
            highlightFollowsCurrentItem: false
            keyNavigationEnabled: false
            delegate: TvFocusable {
                id: poster
                required property var model
                required property int index
                objectName: "cinema-card-" + shelfView.row.rowId + "_" + model.key
                width: 144
                height: 268
                borderRadius: Theme.cardRadius
                onPressed: root.stage.openShelfItem(shelfView.row.rowId, index)
                onFocusChange: (on) => { if (on) ListView.view.currentIndex = index }
                Keys.onLeftPressed: (e) => root.edge(e, index === 0)
                Rectangle {
                    width: 144
                    height: 216
                    color: Theme.surface
                    radius: Theme.cardRadius
                    clip: true
                    TvNetworkImage {
                        id: posterImage
                        anchors.fill: parent
                        url: root.posterImage(poster.model.item)
                        decodeWidth: 288
                        decodeHeight: 432
                    }
                    Text {
                        visible: posterImage.failed
                        anchors.centerIn: parent
                        width: parent.width - 16
                        text: poster.model.item.title || ""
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
                Column {
                    y: 222
                    width: 144
                    spacing: 2
                    Text {
                        width: parent.width
                        text: poster.model.item.title || ""
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        elide: Text.ElideRight
                    }
                    Row {
                        spacing: 4
                        Text {
                            visible: text.length > 0
                            text: poster.model.item.year || ""
                            color: Theme.textMuted
                            font.family: Theme.monoFont
                            font.pixelSize: 11
                        }
                        Text {
                            visible: (poster.model.item.year || "").length > 0 && (poster.model.item.rating || "").length > 0
                            text: "·"
                            color: Theme.textMuted
                            font.family: Theme.monoFont
                            font.pixelSize: 11
                        }
                        CardStar {
                            visible: (poster.model.item.rating || "").length > 0
                            rating: poster.model.item.rating || ""
                            fontFamily: Theme.monoFont
                            fontSize: 11
                        }
                    }
                }
            }
        }
    }

    // A failed, empty section: its title above "Failed to load titles", and Retry at the right.
    component RetryStrip: Item {
        id: strip
        property string title: ""
        property string section: ""
        height: visible ? 92 : 0
        Column {
            x: root.margin
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 2 * root.margin - retryButton.width - 20
            spacing: 6
            Text {
                width: parent.width
                text: strip.title
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.displayFont
                font.pixelSize: 18
                font.weight: Font.Bold
                elide: Text.ElideRight
            }
            Text {
                text: L10n.texts.homeFailedToLoadTitles
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 14
            }
        }
        StageButton {
            id: retryButton
            objectName: strip.objectName + "-button"
            anchors.right: parent.right
            anchors.rightMargin: root.margin
            anchors.verticalCenter: parent.verticalCenter
            icon: "refresh"
            label: L10n.texts.commonRetry
            onPressed: root.stage.retrySection(strip.section)
        }
    }
}
