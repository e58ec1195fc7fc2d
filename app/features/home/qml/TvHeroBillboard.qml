import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Tavro.Ui
import Tavro.Media

// The hero billboard of the classic home: one title large over its backdrop with its format, title,
// rating, year, age label, runtime, overview and three controls. `item` is a title as the models give it
// (an empty object shows an empty band). Play asks for focus within the home when first shown; Left on
// any control runs `backAction`.
Item {
    id: billboard
    property var item: ({})
    property bool hasItem: false
    property bool inMyList: false
    property var backAction: null
    signal play()
    signal toggleMyList()
    signal moreInfo()

    readonly property bool classicDark: Theme.presetName === "classic" && Theme.dark
    readonly property string rating: item.rating || ""
    readonly property string year: item.year || ""
    readonly property string duration: item.duration || ""
    readonly property string overview: item.overview || ""
    // Blurred text shadows need the accelerated scene graph; the software renderer draws none.
    readonly property bool shadows: Theme.dark && GraphicsInfo.api !== GraphicsInfo.Software

    height: hasItem ? 520 : 480
    clip: true

    function back() { if (billboard.backAction) billboard.backAction() }
    function focusPlay() { playButton.forceActiveFocus() }

    Rectangle {
        anchors.fill: parent
        visible: !billboard.hasItem
        color: Theme.backgroundDeep
    }

    Item {
        anchors.fill: parent
        visible: billboard.hasItem

        Rectangle { anchors.fill: parent; color: Theme.surface }
        TvNetworkImage {
            id: backdrop
            objectName: "billboard-backdrop"
            width: parent.width
            height: 520
            url: billboard.item.backdropUrl || ""
            decodeWidth: 960
            verticalAlignment: Image.AlignTop
            horizontalAlignment: Image.AlignHCenter
            visible: status === Image.Ready
        }
        // Strongest at the left and at the bottom, so the text stays legible.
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

        Column {
            id: text
            x: 200
            width: Math.max(200, billboard.width - x - billboard.width * 0.38)
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 40

            Row {
                spacing: 8
                Rectangle {
                    visible: Theme.showBrandBadge
                    anchors.verticalCenter: parent.verticalCenter
                    width: badgeLetter.implicitWidth + 10
                    height: badgeLetter.implicitHeight + 2
                    radius: 2
                    color: Theme.accent
                    Text {
                        id: badgeLetter
                        anchors.centerIn: parent
                        text: "V"
                        color: Theme.onAccent
                        font.family: Theme.bodyFont
                        font.pixelSize: 14
                        font.weight: Font.Black
                        font.letterSpacing: 1.5
                    }
                }
                Text {
                    objectName: "billboard-format"
                    anchors.verticalCenter: parent.verticalCenter
                    text: billboard.item.mediaType === "tv" ? L10n.texts.billboardSeries : L10n.texts.billboardFilm
                    color: Theme.textSecondary
                    font.family: Theme.monoFont
                    font.pixelSize: 13
                    font.weight: Font.ExtraBold
                    font.letterSpacing: 4
                }
            }
            Item { width: 1; height: 10 }
            Text {
                id: titleText
                objectName: "billboard-title"
                width: parent.width
                text: billboard.item.title || ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.displayFont
                font.pixelSize: 38
                font.weight: Font.Black
                lineHeight: 1.1
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                layer.enabled: billboard.shadows
                layer.effect: DropShadow { radius: 16; samples: 33; color: "black"; horizontalOffset: 0; verticalOffset: 0 }
            }
            Item { width: 1; height: 12 }
            Row {
                objectName: "billboard-meta"
                spacing: 12
                Row {
                    visible: billboard.rating.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    Accessible.role: Accessible.StaticText
                    Accessible.name: L10n.format("billboardRatingLabel", [billboard.rating])
                    MediaIcon {
                        name: "star"; size: 16; color: Theme.highlight
                        anchors.verticalCenter: parent.verticalCenter
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "billboard-rating"
                        anchors.verticalCenter: parent.verticalCenter
                        text: billboard.rating
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.family: Theme.monoFont
                        font.pixelSize: 15
                        font.weight: Font.Bold
                        Accessible.ignored: true
                    }
                }
                Text {
                    objectName: "billboard-year"
                    visible: billboard.year.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: billboard.year
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.monoFont
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: ageText.implicitWidth + 10
                    height: ageText.implicitHeight + 2
                    radius: 2
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.hairline
                    Text {
                        id: ageText
                        anchors.centerIn: parent
                        text: "16+"
                        color: Theme.textSecondary
                        font.family: Theme.monoFont
                        font.pixelSize: 15
                        font.weight: Font.Bold
                    }
                }
                Text {
                    objectName: "billboard-runtime"
                    visible: billboard.duration.length > 0
                    anchors.verticalCenter: parent.verticalCenter
                    text: billboard.duration
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.monoFont
                    font.pixelSize: 15
                }
            }
            Item { width: 1; height: 12 }
            Text {
                objectName: "billboard-overview"
                visible: billboard.overview.length > 0
                width: parent.width
                text: billboard.overview
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.bodyFont
                font.pixelSize: 16
                lineHeight: 1.4
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                layer.enabled: billboard.shadows
                layer.effect: DropShadow { radius: 8; samples: 17; color: "black"; horizontalOffset: 0; verticalOffset: 0 }
            }
            Item { width: 1; height: 20 }
            Flow {
                id: controls
                width: parent.width
                spacing: 16

                BillboardControl {
                    id: playButton
                    objectName: "billboard-play"
                    focus: true
                    icon: "play_arrow"
                    iconSize: 26
                    label: L10n.texts.billboardPlay
                    weight: Font.ExtraBold
                    fill: billboard.classicDark ? "white" : Theme.accent
                    ink: billboard.classicDark ? "black" : Theme.onAccent
                    focusColor: Theme.accent
                    outlined: false
                    onPressed: billboard.play()
                }
                BillboardControl {
                    objectName: "billboard-mylist"
                    icon: billboard.inMyList ? "check" : "add"
                    label: billboard.inMyList ? L10n.texts.billboardInMyList : L10n.texts.billboardMyList
                    onPressed: billboard.toggleMyList()
                }
                BillboardControl {
                    objectName: "billboard-moreinfo"
                    icon: "info_outline"
                    label: L10n.texts.billboardMoreInfo
                    onPressed: billboard.moreInfo()
                }
            }
        }
    }

    component BillboardControl: TvFocusable {
        id: control
        property string icon: ""
        property real iconSize: 22
        property string label: ""
        property int weight: Font.Bold
        property color fill: Theme.dark ? Theme.withAlpha(Theme.surface, 0.78) : Theme.surfaceRaised
        property color ink: Theme.textPrimary
        property bool outlined: true
        width: controlRow.implicitWidth + 48
        height: 52
        focusScale: 1.06
        borderWidth: 2.5
        borderRadius: Theme.controlRadius
        revealOnFocus: true
        onArrowLeft: billboard.back()
        Rectangle {
            anchors.fill: parent
            radius: Theme.controlRadius
            color: control.fill
            border.width: control.outlined ? 1 : 0
            border.color: Theme.hairline
        }
        Row {
            id: controlRow
            anchors.centerIn: parent
            spacing: 10
            MediaIcon { name: control.icon; size: control.iconSize; color: control.ink; anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: control.label
                color: control.ink
                font.family: Theme.bodyFont
                font.pixelSize: 18
                font.weight: control.weight
            }
        }
    }
}
