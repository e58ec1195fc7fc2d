import QtQuick
import Tavro.Ui
import Tavro.Media

// The focusable poster card of every row and grid. `item` is a title as MediaItemListModel gives it. The
// skin's card metadata style picks the look: the classic card (overlay) or a themed card with one of four
// footers (below artwork, format chip, hairline footer, clean below). OK emits `pressed`; gaining or losing
// focus emits `focusChange(focused)`; `leftEdge`, when set, is what Left does on this card instead of
// moving focus (rows give it to their first card only). Feed texts are plain text.
TvFocusable {
    id: card
    property var item: ({})
    property int titleMaxLines: 1
    property bool showMediaTypeBadge: false
    property var leftEdge: null

    // CardMetadataStyle: overlay 0, belowArtwork 1, hairlineFooter 2, cleanBelow 3, formatChip 4.
    readonly property int metaStyle: Theme.cardMetadataStyle
    readonly property bool classic: metaStyle === 0
    readonly property string title: item.title || ""
    readonly property string year: item.year || ""
    readonly property string rating: item.rating || ""
    readonly property string mediaType: item.mediaType || ""
    readonly property string formatTag: item.formatTag || "FILM"
    readonly property bool showTag: showMediaTypeBadge && mediaType.length > 0
    // Themed cards: the outer radius, the border and the radius inside it.
    readonly property real outerRadius: Theme.cardRadius
    readonly property real frame: Theme.cardBorderWidth > 0 ? Theme.cardBorderWidth : 0
    readonly property real innerRadius: Math.max(0, Math.min(999, outerRadius - frame))
    // The format chip's colour: anime in the success colour, rated titles in the rating colour.
    readonly property color chipColor: (mediaType === "anime" || mediaType === "anilist")
                                       ? Theme.success : (rating.length > 0 ? Theme.highlight : Theme.accent)

    width: 150
    height: 225
    z: focused ? 2 : 0
    revealOnFocus: true
    focusScale: classic ? 1.12 : undefined
    borderRadius: classic ? 6 : outerRadius
    borderWidth: classic ? 3 : undefined
    glow: classic ? true : undefined

    Keys.onLeftPressed: (event) => {
        if (card.leftEdge && !event.isAutoRepeat) {
            event.accepted = true
            card.leftEdge()
        } else {
            event.accepted = false
        }
    }

    Loader {
        anchors.fill: parent
        sourceComponent: card.classic ? classicCard : (card.metaStyle === 3 ? cleanCard : boxedCard)
    }

    // ------------------------------------------------------------------ classic
    Component {
        id: classicCard
        Rectangle {
            radius: 6
            color: poster.failed ? Theme.surfaceRaised : Theme.surface

            TvNetworkImage {
                id: poster
                objectName: "card-poster"
                anchors.fill: parent
                url: card.item.posterUrl || ""
                decodeWidth: 300
                decodeHeight: 450
            }
            CornerMask { anchors.fill: parent; radius: 6; color: Theme.background }
            TvSpinner { anchors.centerIn: parent; visible: poster.loading; size: 24; stroke: 2 }
            Text {
                visible: poster.failed
                anchors.centerIn: parent
                width: parent.width - 16
                text: card.title
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
            }
            ClassicBadge { x: 6; y: 6; visible: card.year.length > 0; label: card.year; fontSize: 12 }
            ClassicBadge {
                y: 6
                anchors.right: parent.right
                anchors.rightMargin: 6
                visible: card.showTag
                label: card.item.classicBadge || ""
                fontSize: 10
            }
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: strip.implicitHeight + 22
                gradient: Gradient {
                    GradientStop { position: 0.0; color: "transparent" }
                    GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.8) }
                }
                Item {
                    id: strip
                    implicitHeight: Math.max(stripTitle.implicitHeight, stripStar.implicitHeight)
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 8
                    height: implicitHeight
                    Text {
                        id: stripTitle
                        anchors.left: parent.left
                        anchors.right: stripStar.visible ? stripStar.left : parent.right
                        anchors.rightMargin: stripStar.visible ? 6 : 0
                        anchors.bottom: parent.bottom
                        text: card.title
                        textFormat: Text.PlainText
                        color: "white"
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        wrapMode: Text.Wrap
                        maximumLineCount: card.titleMaxLines
                        elide: Text.ElideRight
                    }
                    CardStar {
                        id: stripStar
                        visible: card.rating.length > 0
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        rating: card.rating
                        color: "#FFC107"
                        textColor: "white"
                        fontSize: 12
                    }
                }
            }
        }
    }

    component ClassicBadge: Rectangle {
        property string label: ""
        property real fontSize: 12
        width: badgeText.implicitWidth + 10
        height: badgeText.implicitHeight + 4
        radius: 4
        color: Qt.rgba(0, 0, 0, 0.72)
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.24)
        Text {
            id: badgeText
            anchors.centerIn: parent
            text: parent.label
            textFormat: Text.PlainText
            color: "white"
            font.family: Theme.bodyFont
            font.pixelSize: parent.fontSize
            font.weight: Font.Bold
            font.letterSpacing: 0.2
        }
    }

    // ------------------------------------------------------------------ themed
    component ThemedPoster: Rectangle {
        id: posterBox
        property real radius_: 0
        // The colour around the artwork, which its rounded corners show, and which corners are rounded.
        property color behind: Theme.background
        property bool bottomRounded: true
        color: Theme.surfaceRaised
        radius: radius_
        TvNetworkImage {
            id: themedImage
            objectName: "card-poster"
            anchors.fill: parent
            url: card.item.posterUrl || ""
            decodeWidth: 300
            decodeHeight: 450
        }
        CornerMask {
            anchors.fill: parent
            radius: posterBox.radius_
            color: posterBox.behind
            bottomCorners: posterBox.bottomRounded
        }
        TvSpinner { anchors.centerIn: parent; visible: themedImage.loading; size: 22; stroke: 2 }
        Text {
            visible: themedImage.failed
            anchors.centerIn: parent
            width: parent.width - 16
            text: card.title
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

    component FooterTitle: Text {
        width: parent ? parent.width : 0
        text: card.title
        textFormat: Text.PlainText
        color: Theme.textPrimary
        wrapMode: Text.Wrap
        maximumLineCount: card.titleMaxLines
        elide: Text.ElideRight
    }

    // belowArtwork, formatChip and hairlineFooter: the footer inside the card's box.
    Component {
        id: boxedCard
        Rectangle {
            id: box
            color: Theme.surface
            radius: card.outerRadius
            border.width: card.frame
            border.color: Theme.hairline
            Column {
                x: card.frame
                y: card.frame
                width: box.width - 2 * card.frame
                height: box.height - 2 * card.frame
                ThemedPoster {
                    width: parent.width
                    height: Math.max(0, parent.height - footer.height - hairline.height)
                    radius_: card.innerRadius
                    behind: Theme.surface
                    bottomRounded: false
                }
                Rectangle {
                    id: hairline
                    width: parent.width
                    height: card.metaStyle === 2 ? 1 : 0
                    visible: height > 0
                    color: Theme.hairline
                }
                Loader {
                    id: footer
                    width: parent.width
                    height: item ? item.implicitHeight : 0
                    sourceComponent: card.metaStyle === 4 ? chipFooter : (card.metaStyle === 2 ? hairlineFooter : belowFooter)
                }
            }
        }
    }

    Component {
        id: belowFooter
        Column {
            readonly property bool hasMeta: card.year.length > 0 || card.rating.length > 0 || card.showTag
            padding: 8
            topPadding: 7
            spacing: 2
            FooterTitle {
                width: parent.width - 16
                font.family: Theme.displayFont
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Item {
                visible: parent.hasMeta
                width: parent.width - 16
                height: metaRow.implicitHeight
                Row {
                    id: metaRow
                    spacing: 0
                    scale: implicitWidth > parent.width ? parent.width / implicitWidth : 1
                    transformOrigin: Item.Left
                    MetaText {
                        visible: card.showTag
                        text: card.formatTag + ((card.year.length > 0 || card.rating.length > 0) ? " · " : "")
                        font.weight: Font.DemiBold
                    }
                    MetaText { visible: card.year.length > 0; text: card.year }
                    MetaText { visible: card.year.length > 0 && card.rating.length > 0; text: " · " }
                    CardStar {
                        visible: card.rating.length > 0
                        rating: card.rating
                        fontFamily: Theme.monoFont
                        fontSize: 10
                        fontWeight: Font.DemiBold
                    }
                }
            }
        }
    }

    component MetaText: Text {
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        color: Theme.textMuted
        font.family: Theme.monoFont
        font.pixelSize: 10
    }

    Component {
        id: chipFooter
        Column {
            padding: 8
            topPadding: 7
            spacing: 3
            FooterTitle {
                width: parent.width - 16
                font.family: Theme.bodyFont
                font.pixelSize: 12
                font.weight: Font.Bold
            }
            Item {
                width: parent.width - 16
                height: chip.height
                Rectangle {
                    id: chip
                    width: chipRow.implicitWidth + 12
                    height: chipRow.implicitHeight + 6
                    radius: 6
                    color: Theme.surfaceRaised
                    scale: width > parent.width ? parent.width / width : 1
                    transformOrigin: Item.Left
                    Row {
                        id: chipRow
                        anchors.centerIn: parent
                        ChipText { text: card.formatTag }
                        ChipText {
                            visible: card.rating.length > 0 || card.year.length > 0
                            text: " · " + (card.rating.length > 0 ? "" : card.year)
                        }
                        CardStar {
                            visible: card.rating.length > 0
                            rating: card.rating
                            starSize: 10
                            color: card.chipColor
                            fontFamily: Theme.monoFont
                            fontSize: 9.5
                            fontWeight: Font.Bold
                        }
                    }
                }
            }
        }
    }

    component ChipText: Text {
        anchors.verticalCenter: parent.verticalCenter
        textFormat: Text.PlainText
        color: card.chipColor
        font.family: Theme.monoFont
        font.pixelSize: 10
        font.weight: Font.Bold
    }

    Component {
        id: hairlineFooter
        Column {
            padding: 8
            topPadding: 7
            spacing: 2
            FooterTitle {
                width: parent.width - 16
                font.family: Theme.bodyFont
                font.pixelSize: 12
                font.weight: Font.Bold
            }
            Item {
                width: parent.width - 16
                height: Math.max(leftMeta.implicitHeight, rightMeta.implicitHeight)
                Text {
                    id: leftMeta
                    anchors.left: parent.left
                    anchors.right: rightMeta.visible ? rightMeta.left : parent.right
                    anchors.rightMargin: rightMeta.visible ? 6 : 0
                    text: card.showMediaTypeBadge
                          ? (card.year.length > 0 ? card.formatTag + " · " + card.year : card.formatTag)
                          : (card.year.length > 0 ? card.year : card.formatTag)
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    font.family: Theme.monoFont
                    font.pixelSize: 10
                    maximumLineCount: 1
                    elide: Text.ElideRight
                }
                Text {
                    id: rightMeta
                    anchors.right: parent.right
                    visible: card.rating.length > 0
                    text: card.rating
                    textFormat: Text.PlainText
                    color: Theme.highlight
                    font.family: Theme.monoFont
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
            }
        }
    }

    // cleanBelow: the artwork on its own with a shadow, the footer under it.
    Component {
        id: cleanCard
        Item {
            Column {
                anchors.fill: parent
                Item {
                    width: parent.width
                    height: Math.max(0, parent.height - cleanFooter.implicitHeight)
                    Rectangle {
                        anchors.fill: parent
                        anchors.topMargin: 5
                        anchors.bottomMargin: -5
                        radius: card.outerRadius
                        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.30 : 0.10)
                        opacity: 0.6
                    }
                    ThemedPoster { anchors.fill: parent; radius_: card.outerRadius }
                }
                Column {
                    id: cleanFooter
                    width: parent.width
                    topPadding: 8
                    spacing: 1
                    FooterTitle {
                        font.family: Theme.bodyFont
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                    Text {
                        visible: card.year.length > 0
                        text: card.year
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        font.family: Theme.bodyFont
                        font.pixelSize: 11
                        maximumLineCount: 1
                    }
                }
            }
        }
    }
}
