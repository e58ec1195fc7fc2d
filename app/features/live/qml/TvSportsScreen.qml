import QtQuick
import Tavro.Ui
import Tavro.Media
import Tavro.Live

// The sports screen: one category's events as a grid of cards, the page scrolling as a whole. Header
// (title, Live Only, Refresh), the nine category chips, the league chips when the events have leagues,
// then the body: spinner, error with Retry, "No sports events found.", or the grid (columns = width ÷ 400
// rounded up, cards at most 380 wide, 1.6 : 1). A press on a live event's card plays it; on any other
// card it does nothing. Left on the first category chip, the first league chip or a card of the first
// column runs `backAction`.
//
// The model comes from `viewModel` (the page the home pushes), or is made by `liveScreens` for this
// screen (the hubs).
FocusScope {
    id: screen
    property bool tvFocusGroup: true
    property QtObject viewModel: null
    property var liveScreens: null
    property bool autofocus: false
    property var backAction: null
    // The card that has the focus, or -1.
    property int focusedCard: -1
    readonly property QtObject vm: viewModel
    readonly property real available: Math.max(0, width - 128)
    readonly property int columns: vm ? vm.columnsFor(available) : 1
    readonly property real cardWidth: vm ? vm.cardWidthFor(available) : 0

    function goBack() { if (screen.backAction) screen.backAction() }

    Component.onCompleted: if (!viewModel && liveScreens) viewModel = liveScreens.createSportsModel(screen)

    Rectangle { anchors.fill: parent; color: Theme.background }

    GridView {
        id: page
        objectName: "sports-page"
        anchors.fill: parent
        focus: true
        clip: true
        leftMargin: 64
        // Every cell carries its gap on the right; the last one's reaches into the margin.
        rightMargin: 44
        bottomMargin: 32
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 400
        cellWidth: screen.cardWidth + 20
        cellHeight: screen.cardWidth / 1.6 + 20
        model: screen.vm && screen.vm.body === TvSportsScreenModel.Grid ? screen.vm.events : null
        // Focus that lands on the page itself (the page shown; the grid reset under a chip that had the
        // focus) goes back to the control that had it, else to the first category chip, once the page
        // has built what it shows.
        property Item lastFocused: null
        function holds(item) {
            for (let p = item; p; p = p.parent)
                if (p === page) return true
            return false
        }
        // A control takes keys itself; anything else that holds the focus (the page, a cell the grid made
        // current) is no place to leave it.
        function isControl(item) { return item && (item.clickable !== undefined || item.activeFocusOnTab) }
        function restoreFocus() {
            const focused = page.Window.window ? page.Window.window.activeFocusItem : null
            if (!page.holds(focused) || page.isControl(focused)) return
            if (page.lastFocused && page.lastFocused.visible) page.lastFocused.forceActiveFocus()
            else if (page.headerItem) page.headerItem.takeFocus()
        }
        Connections {
            target: page.Window.window
            function onActiveFocusItemChanged() {
                const focused = page.Window.window.activeFocusItem
                if (!page.holds(focused)) return
                if (page.isControl(focused)) page.lastFocused = focused
                else Qt.callLater(page.restoreFocus)
            }
        }
        onActiveFocusChanged: if (activeFocus) Qt.callLater(page.restoreFocus)

        header: Column {
            id: header
            width: page.width - 128
            spacing: 0
            focus: true
            function takeFocus() {
                const first = categories.itemAtIndex(0)
                if (first) first.forceActiveFocus()
            }

            Item { width: 1; height: 32 }
            Item {
                width: parent.width
                height: 44
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    MediaIcon { name: "sports_basketball"; size: 30; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.texts.sportsTitle
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.family: Theme.displayFont
                        font.pixelSize: 28
                        font.weight: Font.Bold
                    }
                }
                Row {
                    anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                    spacing: 12
                    LiveButton {
                        objectName: "sports-live-only"
                        dot: true
                        label: L10n.texts.sportsLiveOnly
                        active: screen.vm ? screen.vm.liveOnly : false
                        fill: Theme.live
                        onPressed: screen.vm.toggleLiveOnly()
                    }
                    LiveButton {
                        objectName: "sports-refresh"
                        icon: "refresh"
                        label: L10n.texts.liveRefresh
                        onPressed: screen.vm.refresh()
                    }
                }
            }
            Item { width: 1; height: 16 }
            ListView {
                id: categories
                objectName: "sports-categories"
                width: parent.width
                height: 44
                orientation: ListView.Horizontal
                spacing: 10
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                model: screen.vm ? screen.vm.categories : []
                delegate: LiveChip {
                    id: category
                    required property int index
                    required property var modelData
                    objectName: "sports-category-" + modelData.key
                    y: 2
                    icon: modelData.icon
                    label: L10n.texts[modelData.labelKey]
                    selected: screen.vm && screen.vm.selectedCategory === modelData.key
                    autofocus: index === 0 && screen.autofocus
                    focus: index === 0
                    onPressed: screen.vm.selectCategory(modelData.key)
                    onArrowLeft: if (index === 0) screen.goBack(); else TvFocus.moveFocus(category, TvFocus.Left)
                }
            }
            Item { width: 1; height: leagues.visible ? 10 : 0 }
            ListView {
                id: leagues
                objectName: "sports-leagues"
                visible: screen.vm && screen.vm.leagueValues.length > 0
                width: parent.width
                height: visible ? 44 : 0
                orientation: ListView.Horizontal
                spacing: 10
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                model: screen.vm ? screen.vm.leagueValues : []
                delegate: LiveChip {
                    id: league
                    required property int index
                    required property string modelData
                    objectName: "sports-league-" + index
                    y: 2
                    label: index === 0 ? L10n.texts.liveAll : modelData
                    selected: screen.vm && screen.vm.selectedLeague === modelData
                    onPressed: screen.vm.selectLeague(modelData)
                    onArrowLeft: if (index === 0) screen.goBack(); else TvFocus.moveFocus(league, TvFocus.Left)
                }
            }
            Item { width: 1; height: 16 }
            // The body when there is no grid: it fills the rest of the page.
            Loader {
                id: bodyState
                width: parent.width
                height: item ? Math.max(240, page.height - y - 32) : 0
                sourceComponent: !screen.vm ? null
                               : screen.vm.body === TvSportsScreenModel.Loading ? loading
                               : screen.vm.body === TvSportsScreenModel.Error ? failed
                               : screen.vm.body === TvSportsScreenModel.Empty ? empty : null
            }
            Item { width: 1; height: bodyState.item ? 0 : 8 }
        }

        delegate: Item {
            id: cell
            required property int index
            required property string name
            required property string league
            required property string thumbnailUrl
            required property bool live
            required property int viewers
            required property string kickoff
            required property int sourceCount
            width: page.cellWidth
            height: page.cellHeight
            SportsEventCard {
                id: card
                objectName: "sports-card-" + cell.index
                width: screen.cardWidth
                height: screen.cardWidth / 1.6
                name: cell.name
                league: cell.league
                thumbnailUrl: cell.thumbnailUrl
                live: cell.live
                viewers: cell.viewers
                kickoff: cell.kickoff
                sourceCount: cell.sourceCount
                onPressed: screen.vm.openEvent(cell.index)
                onFocusedChanged: {
                    if (focused) screen.focusedCard = cell.index
                    else if (screen.focusedCard === cell.index) screen.focusedCard = -1
                }
                onArrowLeft: {
                    if (cell.index % screen.columns === 0) screen.goBack()
                    else TvFocus.moveFocus(card, TvFocus.Left)
                }
            }
        }
    }

    Component {
        id: loading
        Item {
            objectName: "sports-loading"
            TvSpinner { anchors.centerIn: parent; size: 32; stroke: 3; color: Theme.accent }
        }
    }
    Component {
        id: failed
        Item {
            objectName: "sports-error"
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width, 640)
                spacing: 14
                MediaIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error_outline"; size: 48; color: Theme.textMuted }
                Text {
                    width: parent.width
                    text: screen.vm.error
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.textSecondary
                    font.family: Theme.bodyFont
                    font.pixelSize: 16
                }
                TvRetryButton {
                    objectName: "sports-retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    revealOnFocus: true
                    onPressed: screen.vm.refresh()
                }
            }
        }
    }
    Component {
        id: empty
        Item {
            objectName: "sports-empty"
            Column {
                anchors.centerIn: parent
                spacing: 12
                MediaIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "sports"; size: 48; color: Theme.textMuted }
                Text {
                    text: L10n.texts.sportsNoEvents
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.bodyFont
                    font.pixelSize: 18
                }
            }
        }
    }
}
