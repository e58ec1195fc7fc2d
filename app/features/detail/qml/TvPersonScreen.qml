import QtQuick
import Tavro.Ui
import Tavro.Media

// A person of a title's cast: picture, name, badges, biography and the credits as a grid of poster cards
// that sorts by the chosen chip ("Newest" when it opens). Escape closes the page wherever the focus is.
// `viewModel` is a TvPersonScreenModel; feed texts are plain text.
FocusScope {
    id: page
    objectName: "person-page"
    property var viewModel: null
    readonly property var vm: viewModel
    readonly property string phase: vm ? vm.phase : "loading"
    readonly property real side: 64
    readonly property real available: Math.max(0, width - 2 * side)
    // Columns at most 220 px wide, as many as fit, 18 px apart; cells 0.67 as wide as high.
    readonly property int columns: Math.max(1, Math.ceil((available + 18) / (220 + 18)))
    readonly property real cardWidth: Math.floor((available - 18 * (columns - 1)) / columns)
    readonly property real cardHeight: Math.round(cardWidth / 0.67)

    function showHeader() { grid.contentY = grid.originY - grid.topMargin }
    // The first card when there are credits (it takes the focus once it is built), else the Back button.
    property bool firstCardWanted: false
    function takeFocus() {
        firstCardWanted = false
        if (phase === "content" && vm.hasCredits) {
            var first = grid.itemAtIndex(0)
            if (first) first.forceActiveFocus()
            else firstCardWanted = true
            return
        }
        if (phase === "loading") loadingBack.forceActiveFocus()
        else if (phase === "error") errorBack.forceActiveFocus()
        else if (grid.headerItem) grid.headerItem.focusBack()
    }
    onPhaseChanged: Qt.callLater(page.takeFocus)

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape && !event.isAutoRepeat) {
            event.accepted = true
            page.vm.close()
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.background }

    // ------------------------------------------------------------------ loading
    Item {
        objectName: "person-loading"
        visible: page.phase === "loading"
        anchors.fill: parent
        BackButton { id: loadingBack; objectName: "person-back-loading"; x: page.side; y: 32 }
        Row {
            x: page.side
            y: 110
            spacing: 28
            Portrait { width: 140; height: 210; url: page.vm ? page.vm.profileUrl : ""; decodeWidth: 300 }
            Column {
                spacing: 18
                Text {
                    text: page.vm ? page.vm.name : ""
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.family: Theme.displayFont
                    font.pixelSize: 34
                    font.weight: Font.Black
                }
                TvSpinner { size: 28; stroke: 3 }
            }
        }
    }

    // ------------------------------------------------------------------ error
    Column {
        objectName: "person-error"
        visible: page.phase === "error"
        anchors.centerIn: parent
        spacing: 18
        MediaIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 48; color: Theme.live }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: page.vm ? page.vm.errorText : ""
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: 20
        }
        BackButton { id: errorBack; objectName: "person-back-error"; anchors.horizontalCenter: parent.horizontalCenter }
    }

    // ------------------------------------------------------------------ content
    GridView {
        id: grid
        objectName: "person-credits"
        visible: page.phase === "content"
        anchors.fill: parent
        leftMargin: page.side
        rightMargin: page.side - 18
        bottomMargin: 48
        cellWidth: page.cardWidth + 18
        cellHeight: page.cardHeight + 22
        interactive: false
        keyNavigationEnabled: false
        // Scrolling follows the focused card (it reveals itself), never a current item of the view.
        currentIndex: -1
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 400
        model: visible ? page.vm.credits : null
        header: Column {
            function focusBack() { contentBack.forceActiveFocus() }
            width: page.available
            spacing: 24
            topPadding: 32
            bottomPadding: 20
            BackButton { id: contentBack; objectName: "person-back" }
            Row {
                spacing: 28
                Portrait { width: 150; height: 225; url: page.vm ? page.vm.profileUrl : ""; decodeWidth: 350 }
                Column {
                    width: page.available - 178
                    spacing: 12
                    Text {
                        objectName: "person-name"
                        width: parent.width
                        text: page.vm ? page.vm.name : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: Theme.textPrimary
                        font.family: Theme.displayFont
                        font.pixelSize: 34
                        font.weight: Font.Black
                    }
                    Flow {
                        objectName: "person-badges"
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: page.vm ? page.vm.badges : []
                            Rectangle {
                                width: badgeText.implicitWidth + 20
                                height: badgeText.implicitHeight + 8
                                radius: height / 2
                                color: modelData.accent ? Theme.withAlpha(Theme.accent, 0.2) : Theme.surfaceRaised
                                border.width: 1
                                border.color: modelData.accent ? Theme.accent : Theme.hairline
                                Text {
                                    id: badgeText
                                    anchors.centerIn: parent
                                    text: modelData.text
                                    textFormat: Text.PlainText
                                    color: modelData.accent ? Theme.accent : Theme.textSecondary
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 13
                                    font.weight: Font.DemiBold
                                }
                            }
                        }
                    }
                    Text {
                        objectName: "person-biography"
                        visible: text.length > 0
                        width: parent.width
                        text: page.vm ? page.vm.biography : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 5
                        elide: Text.ElideRight
                        color: Theme.textSecondary
                        font.family: Theme.bodyFont
                        font.pixelSize: 15
                        lineHeight: 1.35
                    }
                }
            }
            Row {
                spacing: 14
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.vm ? page.vm.texts.filmography : ""
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.family: Theme.bodyFont
                    font.pixelSize: 22
                    font.weight: Font.Bold
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: countText.implicitWidth + 18
                    height: countText.implicitHeight + 6
                    radius: height / 2
                    color: Theme.surfaceRaised
                    Text {
                        id: countText
                        objectName: "person-count"
                        anchors.centerIn: parent
                        text: page.vm ? page.vm.countText : ""
                        textFormat: Text.PlainText
                        color: Theme.textSecondary
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
                Item { width: 12; height: 1 }
                Row {
                    objectName: "person-sorts"
                    visible: page.vm !== null && page.vm.hasCredits
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Repeater {
                        model: page.vm ? page.vm.sortOptions : []
                        DetailButton {
                            objectName: "person-sort-" + modelData.code
                            buttonHeight: 36
                            fontSize: 13
                            highlighted: page.vm !== null && page.vm.sortCode === modelData.code
                            label: modelData.label
                            onPressed: page.vm.setSortCode(modelData.code)
                        }
                    }
                }
            }
            Text {
                objectName: "person-no-credits"
                visible: page.vm !== null && !page.vm.hasCredits
                text: page.vm ? page.vm.texts.noCredits : ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 16
            }
        }
        delegate: TvMovieCard {
            objectName: "credit-" + model.key
            width: page.cardWidth
            height: page.cardHeight
            item: model.item
            titleMaxLines: 1
            showMediaTypeBadge: true
            // The first row keeps the person's header in view.
            revealOnFocus: index >= page.columns
            onFocusChange: (focused) => { if (focused && index < page.columns) Qt.callLater(page.showHeader) }
            onPressed: page.vm.openCredit(index)
            Component.onCompleted: if (index === 0 && page.firstCardWanted) {
                page.firstCardWanted = false
                forceActiveFocus()
            }
        }
    }

    component BackButton: DetailButton {
        icon: "arrow_back"
        label: page.vm ? page.vm.texts.back : ""
        onPressed: page.vm.close()
    }

    component Portrait: Rectangle {
        property string url: ""
        property int decodeWidth: 300
        radius: 12
        color: Theme.surface
        clip: true
        TvNetworkImage {
            id: portrait
            anchors.fill: parent
            url: parent.url
            decodeWidth: parent.decodeWidth
        }
        CornerMask { anchors.fill: parent; radius: 12; color: Theme.background }
        MediaIcon {
            anchors.centerIn: parent
            visible: portrait.failed
            name: "person"
            size: 56
            color: Theme.textMuted
        }
    }
}
