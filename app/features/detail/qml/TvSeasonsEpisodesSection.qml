import QtQuick
import Tavro.Ui
import Tavro.Media

// The seasons and episodes of a title page. `viewModel` is a TvSeasonsSectionModel. Season tabs (series)
// above the episodes of the season shown; long lists come in pages of 50 with a page row and a jump
// dialog; the order, the source and the view (carousel or five-column grid) toggle in the control row.
// After playback the model names an episode in `pendingFocus`: its card takes the focus once it is built.
Item {
    id: seasons
    objectName: "seasons-section"
    property var viewModel: null
    readonly property var vm: viewModel
    property real side: 64
    readonly property bool gridView: vm ? vm.gridView : false
    readonly property real available: width - 2 * side
    readonly property real gridCardWidth: Math.floor((available - 64) / 5)

    visible: vm !== null && vm.shown
    height: visible ? content.height + 24 : 0

    // The card of episode `absoluteIndex`, while it is built.
    function cardOf(absoluteIndex) {
        if (!vm) return null
        var position = vm.episodes.positionOf(absoluteIndex)
        if (position < 0) return null
        return gridView ? gridCards.itemAt(position) : carousel.itemAtIndex(position)
    }
    function layOutAround(item) {
        for (var p = item.parent; p; p = p.parent) {
            if (typeof p.forceLayout === "function") p.forceLayout()
        }
    }
    function applyPendingFocus() {
        if (!vm || vm.pendingFocus < 0) return
        var card = cardOf(vm.pendingFocus)
        if (card) {
            // The focus scrolls the page to the card: the card's place and the page's height must be
            // current first (new cards sit at the grid's origin, and the page's columns grow only when
            // they are next laid out), so the positioners around the card lay out now, inside out.
            layOutAround(card)
            card.forceActiveFocus()
            vm.focusApplied()
            return
        }
        // In the carousel the card may not be built yet: move there, and its creation tries again.
        if (!gridView && vm.pendingFocusPosition >= 0)
            carousel.positionViewAtIndex(vm.pendingFocusPosition, ListView.Center)
    }
    Connections {
        target: seasons.vm
        function onPendingFocusChanged() { Qt.callLater(seasons.applyPendingFocus) }
    }

    Column {
        id: content
        width: parent.width
        spacing: 14

        // ---------------------------------------------------------------- heading
        Item {
            width: parent.width
            height: Math.max(headingText.implicitHeight, allSeasons.visible ? allSeasons.height : 0)
            Text {
                id: headingText
                x: seasons.side
                anchors.verticalCenter: parent.verticalCenter
                text: seasons.vm ? seasons.vm.heading : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.bodyFont
                font.pixelSize: 22
                font.weight: Font.Bold
            }
            DetailButton {
                id: allSeasons
                objectName: "seasons-all"
                visible: seasons.vm !== null && seasons.vm.showAllSeasons
                anchors.right: parent.right
                anchors.rightMargin: seasons.side
                anchors.verticalCenter: parent.verticalCenter
                buttonHeight: 40
                fontSize: 14
                icon: "apps"
                label: seasons.vm ? seasons.vm.allSeasonsLabel : ""
                onPressed: seasons.vm.openAllSeasonsDialog()
            }
        }

        // ---------------------------------------------------------------- season tabs
        ListView {
            id: tabs
            objectName: "seasons-tabs"
            visible: seasons.vm !== null && seasons.vm.seasonMode
            width: parent.width
            height: visible ? 48 : 0
            orientation: ListView.Horizontal
            leftMargin: seasons.side
            // The margin follows the page width; the list starts at it again.
            onLeftMarginChanged: if (contentX <= 0) contentX = -leftMargin
            rightMargin: seasons.side
            spacing: 12
            clip: false
            interactive: false
            keyNavigationEnabled: false
            model: seasons.vm ? seasons.vm.seasonTabs : []
            delegate: DetailButton {
                objectName: "season-tab-" + modelData.number
                buttonHeight: 44
                fontSize: 14
                highlighted: seasons.vm !== null && seasons.vm.selectedSeason === modelData.number
                label: modelData.label
                onPressed: seasons.vm.selectSeason(modelData.number)
            }
        }

        // ---------------------------------------------------------------- load states
        Item {
            objectName: "seasons-loading"
            visible: seasons.vm !== null && seasons.vm.status === "loading"
            width: parent.width
            height: visible ? 220 : 0
            TvSpinner { anchors.centerIn: parent; size: 32; stroke: 3 }
        }
        Text {
            objectName: "seasons-message"
            visible: seasons.vm !== null && (seasons.vm.status === "error" || seasons.vm.status === "empty")
            x: seasons.side
            width: seasons.available
            text: seasons.vm ? seasons.vm.statusText : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: seasons.vm && seasons.vm.status === "error" ? Theme.live : Theme.textSecondary
            font.family: Theme.bodyFont
            font.pixelSize: 15
        }

        // ---------------------------------------------------------------- control row
        Item {
            id: controls
            visible: seasons.vm !== null && seasons.vm.status === "ready"
            x: seasons.side
            width: seasons.available
            height: visible ? 40 : 0

            ListView {
                id: pages
                objectName: "episodes-pages"
                visible: seasons.vm !== null && seasons.vm.paged
                width: Math.max(0, controlButtons.x - 16)
                height: 38
                anchors.verticalCenter: parent.verticalCenter
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                interactive: false
                keyNavigationEnabled: false
                model: seasons.vm ? seasons.vm.pageLabels : []
                delegate: DetailButton {
                    objectName: "page-chip-" + index
                    buttonHeight: 36
                    fontSize: 13
                    highlighted: seasons.vm !== null && seasons.vm.currentPage === index
                    label: modelData
                    onPressed: seasons.vm.selectPage(index)
                }
            }
            Row {
                id: controlButtons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                DetailButton {
                    objectName: "episodes-jump"
                    visible: seasons.vm !== null && seasons.vm.paged
                    buttonHeight: 38
                    fontSize: 13
                    icon: "skip_next"
                    label: L10n.texts.seasonsJumpToEp
                    onPressed: seasons.vm.openJumpDialog()
                }
                DetailButton {
                    objectName: "episodes-order"
                    buttonHeight: 38
                    fontSize: 13
                    icon: "swap_vert"
                    label: seasons.vm ? seasons.vm.orderLabel : ""
                    onPressed: seasons.vm.toggleOrder()
                }
                DetailButton {
                    objectName: "episodes-source"
                    visible: seasons.vm !== null && seasons.vm.showSourceSelector
                    buttonHeight: 38
                    fontSize: 13
                    icon: "dns"
                    trailingIcon: "swap_horiz"
                    label: seasons.vm ? seasons.vm.sourceLabel : ""
                    onPressed: seasons.vm.cycleSource()
                }
                DetailButton {
                    objectName: "episodes-view"
                    buttonHeight: 38
                    fontSize: 13
                    highlighted: seasons.gridView
                    icon: seasons.gridView ? "view_carousel" : "grid_view"
                    label: ""
                    onPressed: seasons.vm.toggleView()
                }
            }
        }

        // ---------------------------------------------------------------- episodes
        ListView {
            id: carousel
            objectName: "episodes-carousel"
            visible: seasons.vm !== null && seasons.vm.status === "ready" && !seasons.gridView
            width: parent.width
            height: visible ? 230 : 0
            orientation: ListView.Horizontal
            leftMargin: seasons.side
            // The margin follows the page width; the list starts at it again.
            onLeftMarginChanged: if (contentX <= 0) contentX = -leftMargin
            rightMargin: seasons.side
            spacing: 16
            clip: false
            interactive: false
            keyNavigationEnabled: false
            cacheBuffer: 300
            model: visible ? seasons.vm.episodes : null
            delegate: EpisodeCard {
                width: 280
                stillHeight: 140
                owner: seasons
            }
        }
        Flow {
            id: grid
            objectName: "episodes-grid"
            visible: seasons.vm !== null && seasons.vm.status === "ready" && seasons.gridView
            x: seasons.side
            width: seasons.available
            spacing: 16
            Repeater {
                id: gridCards
                model: grid.visible ? seasons.vm.episodes : null
                delegate: EpisodeCard {
                    width: seasons.gridCardWidth
                    stillHeight: Math.round(seasons.gridCardWidth * 0.56)
                    owner: seasons
                }
            }
        }
    }
}
