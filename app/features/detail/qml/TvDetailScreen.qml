import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Tavro.Ui
import Tavro.Media

// The title page: hero with the title block and the action row, synopsis and details, the seasons and
// episodes section, cast, related anime, characters and recommendations. `viewModel` is a
// TvDetailScreenModel; feed texts are plain text. Narrow below 720 px: one column, 20 px margins.
FocusScope {
    id: page
    objectName: "detail-page"
    property var viewModel: null
    readonly property var vm: viewModel
    readonly property bool narrow: width < 720
    readonly property real side: narrow ? 20 : 64
    readonly property bool shadows: Theme.dark && GraphicsInfo.api !== GraphicsInfo.Software
    readonly property string phase: vm ? vm.phase : "loading"

    // The play button when there is one; otherwise the page keeps the focus itself.
    function takeFocus() {
        if (phase === "error") goBack.forceActiveFocus()
        else if (playButton.visible) playButton.forceActiveFocus()
        else page.forceActiveFocus()
    }
    onPhaseChanged: if (activeFocus || (Window.activeFocusItem === null)) Qt.callLater(page.takeFocus)

    // The hero's controls show the whole hero rather than centre themselves.
    function showHero() {
        if (scroller.contentY <= 0) return
        heroScroll.stop()
        heroScroll.from = scroller.contentY
        heroScroll.duration = Theme.durationMs(240)
        if (heroScroll.duration <= 0) scroller.contentY = 0
        else heroScroll.start()
    }
    NumberAnimation { id: heroScroll; target: scroller; property: "contentY"; to: 0; easing.type: Easing.OutCubic }

    Rectangle { anchors.fill: parent; color: Theme.background }

    TvSpinner {
        objectName: "detail-loading"
        anchors.centerIn: parent
        visible: page.phase === "loading"
        size: 40
        stroke: 3
        color: Theme.accent
    }

    Column {
        objectName: "detail-error"
        visible: page.phase === "error"
        anchors.centerIn: parent
        width: Math.min(640, page.width - 40)
        spacing: 24
        Text {
            width: parent.width
            text: page.vm ? page.vm.errorText : ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: 18
        }
        DetailButton {
            id: goBack
            objectName: "detail-go-back"
            anchors.horizontalCenter: parent.horizontalCenter
            enabled: page.phase === "error"
            label: page.vm ? page.vm.texts.goBack : ""
            icon: "arrow_back"
            onPressed: page.vm.goBack()
        }
    }

    Flickable {
        id: scroller
        objectName: "detail-scroller"
        visible: page.phase === "ready"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        interactive: false
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            width: scroller.width

            // ------------------------------------------------------------ hero
            Item {
                id: hero
                width: parent.width
                // 480 px, or taller when a narrow title block (many wrapped buttons) would reach the back
                // control at the top.
                height: Math.max(480, titleBlock.height + titleBlock.anchors.bottomMargin + 96)
                clip: true
                Rectangle { anchors.fill: parent; color: Theme.surface }
                TvNetworkImage {
                    objectName: "detail-backdrop"
                    anchors.fill: parent
                    url: page.vm ? page.vm.backdropUrl : ""
                    decodeWidth: 1280
                    verticalAlignment: Image.AlignTop
                    visible: status === Image.Ready
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        orientation: Gradient.Horizontal
                        GradientStop { position: 0.0; color: Theme.withAlpha(Theme.background, 0.9) }
                        GradientStop { position: 0.35; color: Theme.withAlpha(Theme.background, 0.6) }
                        GradientStop { position: 0.8; color: "transparent" }
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: "transparent" }
                        GradientStop { position: 0.6; color: Theme.withAlpha(Theme.background, 0.5) }
                        GradientStop { position: 1.0; color: Theme.background }
                    }
                }
                TvFocusable {
                    id: heroBack
                    objectName: "detail-back"
                    x: 48
                    y: 28
                    width: 48
                    height: 48
                    borderRadius: 24
                    focusScale: 1.1
                    revealOnFocus: false
                    onFocusChange: (focused) => { if (focused) page.showHero() }
                    Accessible.role: Accessible.Button
                    Accessible.name: page.vm ? page.vm.texts.goBack : ""
                    Rectangle { anchors.fill: parent; radius: 24; color: Theme.withAlpha(Theme.surface, 0.8) }
                    MediaIcon { anchors.centerIn: parent; name: "arrow_back"; size: 24; color: Theme.textPrimary }
                    onPressed: page.vm.goBack()
                }

                // The title block, anchored to the hero's bottom left.
                Column {
                    id: titleBlock
                    x: page.side
                    width: page.width - x - (page.narrow ? 20 : page.width * 0.35)
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: page.narrow ? 20 : 30
                    spacing: 0

                    Text {
                        objectName: "detail-title"
                        width: parent.width
                        text: page.vm ? page.vm.title : ""
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.family: Theme.displayFont
                        font.pixelSize: page.narrow ? 26 : 36
                        font.weight: Font.Black
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        layer.enabled: page.shadows
                        layer.effect: DropShadow { radius: 12; samples: 25; color: Qt.rgba(0, 0, 0, 0.6) }
                    }
                    Text {
                        objectName: "detail-tagline"
                        visible: text.length > 0
                        width: parent.width
                        topPadding: 6
                        text: page.vm ? page.vm.tagline : ""
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.family: Theme.bodyFont
                        font.pixelSize: page.narrow ? 14 : 16
                        font.italic: true
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    Flow {
                        objectName: "detail-meta"
                        width: parent.width
                        topPadding: 10
                        spacing: 12
                        Repeater {
                            model: page.vm ? page.vm.metaItems : []
                            Row {
                                spacing: 4
                                Accessible.role: Accessible.StaticText
                                Accessible.name: modelData.spoken || modelData.text
                                MediaIcon {
                                    visible: modelData.star
                                    name: "star"
                                    size: 16
                                    color: Theme.highlight
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Text {
                                    objectName: "detail-meta-" + index
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    color: modelData.star ? Theme.textPrimary : Theme.textSecondary
                                    font.family: Theme.monoFont
                                    font.pixelSize: 15
                                    font.weight: modelData.star ? Font.Bold : Font.DemiBold
                                }
                            }
                        }
                    }
                    Item { width: 1; height: 16 }
                    Flow {
                        id: actions
                        objectName: "detail-actions"
                        width: parent.width
                        spacing: page.narrow ? 12 : 16
                        HeroButton {
                            id: playButton
                            objectName: "detail-action-play"
                            visible: page.vm !== null && page.vm.playLabel.length > 0
                            autofocus: visible
                            primary: true
                            icon: "play_arrow"
                            label: page.vm ? page.vm.playLabel : ""
                            onPressed: page.vm.activate("play")
                        }
                        HeroButton {
                            objectName: "detail-action-source"
                            visible: page.vm !== null && page.vm.sourceLabel.length > 0
                            icon: "dns"
                            trailingIcon: "swap_horiz"
                            label: page.vm ? page.vm.sourceLabel : ""
                            onPressed: page.vm.activate("source")
                        }
                        HeroButton {
                            objectName: "detail-action-audio"
                            visible: page.vm !== null && page.vm.audioLabel.length > 0
                            icon: "audiotrack"
                            trailingIcon: "swap_horiz"
                            label: page.vm ? page.vm.audioLabel : ""
                            onPressed: page.vm.activate("audio")
                        }
                        HeroButton {
                            objectName: "detail-action-trailer"
                            visible: page.vm !== null && page.vm.hasTrailer
                            classicWhite: true
                            icon: "play_circle_outline"
                            label: page.vm ? page.vm.texts.trailer : ""
                            onPressed: page.vm.activate("trailer")
                        }
                        HeroButton {
                            objectName: "detail-action-mylist"
                            icon: page.vm && page.vm.inMyList ? "check" : "add"
                            label: page.vm ? page.vm.myListLabel : ""
                            onPressed: page.vm.activate("mylist")
                        }
                        HeroButton {
                            objectName: "detail-action-anilist"
                            visible: page.vm !== null && page.vm.anilistState.length > 0
                            icon: !page.vm ? "" : page.vm.anilistState === "connect" ? "link"
                                  : page.vm.anilistState === "entry" ? "playlist_add_check" : "playlist_add"
                            iconColor: page.vm && page.vm.anilistState === "entry" ? Theme.accent : ink
                            label: page.vm ? page.vm.anilistLabel : ""
                            onPressed: page.vm.activate("anilist")
                        }
                    }
                }
            }

            // ------------------------------------------------------------ synopsis and details
            Item {
                width: parent.width
                height: body.height + 24
                Grid {
                    id: body
                    x: page.side
                    y: 8
                    width: parent.width - 2 * page.side
                    columns: page.narrow ? 1 : 2
                    columnSpacing: 48
                    rowSpacing: 20
                    readonly property real synopsisWidth: page.narrow ? width : (width - 48) * 0.6
                    readonly property real detailsWidth: page.narrow ? width : (width - 48) * 0.4

                    Column {
                        width: body.synopsisWidth
                        spacing: 10
                        Text {
                            text: page.vm ? page.vm.texts.synopsis : ""
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.family: Theme.bodyFont
                            font.pixelSize: 20
                            font.weight: Font.Bold
                        }
                        Text {
                            objectName: "detail-synopsis"
                            width: parent.width
                            text: page.vm ? page.vm.synopsis : ""
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.family: Theme.bodyFont
                            font.pixelSize: 16
                            lineHeight: 1.4
                            wrapMode: Text.Wrap
                        }
                    }
                    Column {
                        width: body.detailsWidth
                        spacing: 6
                        DetailFact {
                            objectName: "detail-starring"
                            heading: page.vm ? page.vm.texts.starring : ""
                            value: page.vm ? page.vm.starring : ""
                        }
                        DetailFact {
                            objectName: "detail-genres"
                            heading: page.vm ? page.vm.texts.genres : ""
                            value: page.vm ? page.vm.genres : ""
                        }
                    }
                }
            }

            // ------------------------------------------------------------ seasons and episodes
            Loader {
                objectName: "detail-section"
                width: parent.width
                active: page.vm !== null && page.vm.section !== null
                visible: active
                sourceComponent: TvSeasonsEpisodesSection {
                    width: column.width
                    viewModel: page.vm.section
                    side: page.side
                }
            }

            // ------------------------------------------------------------ cast
            DetailRow {
                objectName: "detail-cast"
                title: page.vm ? page.vm.texts.cast : ""
                side: page.side
                model: page.vm ? page.vm.cast : []
                listHeight: 156
                delegate: TvFocusable {
                    objectName: "detail-cast-" + index
                    width: 84
                    height: 150
                    borderRadius: 12
                    focusScale: 1.08
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    onPressed: page.vm.openCast(index)
                    PersonPhoto {
                        id: castPhoto
                        y: 6
                        anchors.horizontalCenter: parent.horizontalCenter
                        url: modelData.profileUrl
                    }
                    Text {
                        y: castPhoto.y + castPhoto.height + 8
                        width: parent.width
                        text: modelData.name
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Text {
                        y: castPhoto.y + castPhoto.height + 28
                        width: parent.width
                        text: modelData.character
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        color: Theme.textMuted
                        font.family: Theme.bodyFont
                        font.pixelSize: 12
                    }
                }
            }

            // ------------------------------------------------------------ related anime
            DetailRow {
                objectName: "detail-related"
                title: page.vm ? page.vm.texts.related : ""
                side: page.side
                model: page.vm ? page.vm.related : []
                listHeight: 250
                delegate: TvFocusable {
                    id: relatedCard
                    objectName: "detail-related-" + index
                    width: 132
                    height: 244
                    borderRadius: Theme.cardRadius
                    focusScale: 1.06
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.item.title
                    onPressed: page.vm.openRelated(index)
                    Rectangle {
                        id: relatedPoster
                        width: parent.width
                        height: 188
                        radius: Theme.cardRadius
                        color: Theme.surface
                        clip: true
                        TvNetworkImage {
                            id: relatedImage
                            anchors.fill: parent
                            url: modelData.item.posterUrl
                            decodeWidth: 300
                        }
                        MediaIcon {
                            anchors.centerIn: parent
                            visible: relatedImage.failed
                            name: "movie"
                            size: 36
                            color: Theme.textMuted
                        }
                        Rectangle {
                            x: 6
                            y: 6
                            width: relationText.implicitWidth + 12
                            height: relationText.implicitHeight + 4
                            radius: 4
                            color: Theme.accent
                            Text {
                                id: relationText
                                anchors.centerIn: parent
                                text: modelData.relation
                                textFormat: Text.PlainText
                                color: Theme.onAccent
                                font.family: Theme.bodyFont
                                font.pixelSize: 11
                                font.weight: Font.Bold
                            }
                        }
                    }
                    Text {
                        y: relatedPoster.height + 6
                        width: parent.width
                        text: modelData.item.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
            }

            // ------------------------------------------------------------ characters
            DetailRow {
                objectName: "detail-characters"
                title: page.vm ? page.vm.texts.characters : ""
                side: page.side
                model: page.vm ? page.vm.characters : []
                listHeight: 156
                delegate: Item {
                    objectName: "detail-character-" + index
                    width: 84
                    height: 150
                    PersonPhoto {
                        id: characterPhoto
                        y: 6
                        anchors.horizontalCenter: parent.horizontalCenter
                        url: modelData.imageUrl
                    }
                    Text {
                        y: characterPhoto.y + characterPhoto.height + 8
                        width: parent.width
                        text: modelData.name
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        color: Theme.textPrimary
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    Text {
                        y: characterPhoto.y + characterPhoto.height + 28
                        width: parent.width
                        text: modelData.voiceActor
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        elide: Text.ElideRight
                        color: Theme.textMuted
                        font.family: Theme.bodyFont
                        font.pixelSize: 12
                    }
                }
            }

            // ------------------------------------------------------------ more like this
            TvMovieRow {
                objectName: "detail-recommendations"
                width: parent.width
                inset: page.side
                title: page.vm ? page.vm.texts.moreLikeThis : ""
                model: page.vm ? page.vm.recommendations : null
                onActivated: (index) => page.vm.openRecommendation(index)
            }
            Item { width: 1; height: 48 }
        }
    }

    component HeroButton: DetailButton {
        revealOnFocus: false
        onFocusChange: (focused) => { if (focused) page.showHero() }
    }

    component DetailFact: Column {
        property string heading: ""
        property string value: ""
        visible: value.length > 0
        width: parent ? parent.width : 0
        spacing: 4
        bottomPadding: 10
        Text {
            text: parent.heading
            textFormat: Text.PlainText
            color: Theme.textMuted
            font.family: Theme.bodyFont
            font.pixelSize: 13
            font.weight: Font.Bold
            font.letterSpacing: 0.5
        }
        Text {
            width: parent.width
            text: parent.value
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: 15
            wrapMode: Text.Wrap
        }
    }

    // A round 72 px picture of a person, decoded at 150 px, with a person icon when it fails.
    component PersonPhoto: Item {
        property string url: ""
        width: 72
        height: 72
        Rectangle { anchors.fill: parent; radius: 36; color: Theme.surfaceRaised }
        TvNetworkImage {
            id: photo
            anchors.fill: parent
            url: parent.url
            decodeWidth: 150
            decodeHeight: 150
        }
        CornerMask { anchors.fill: parent; radius: 36; color: Theme.background }
        MediaIcon {
            anchors.centerIn: parent
            visible: photo.status !== Image.Ready && !photo.loading
            name: "person"
            size: 36
            color: Theme.textMuted
        }
    }
}
