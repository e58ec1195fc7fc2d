import QtQuick
import Tavro.Ui
import Tavro.Media
import Tavro.Live

// The live TV screen: the IPTV playlist as a grid of logo tiles, narrowed by a group chip and a search
// text. Header (title, count, Refresh), search field with its clear button, group chips, then the body:
// spinner, error with Retry, "No channels found", or the grid (4 columns, 5 from a 1600-pixel window).
// Left on the first chip or on a tile of the first column runs `backAction`.
//
// The model comes from `viewModel`, or is made by `liveScreens` for this screen when none is given.
FocusScope {
    id: screen
    // Arrows move among the screen's controls; one that finds nothing goes to the surrounding group.
    property bool tvFocusGroup: true
    property QtObject viewModel: null
    property var liveScreens: null
    property bool autofocus: false
    property var backAction: null
    readonly property QtObject vm: viewModel
    readonly property int columns: vm ? vm.columnsFor(Window.window ? Window.window.width : width) : 4

    function goBack() { if (screen.backAction) screen.backAction() }

    Component.onCompleted: if (!viewModel && liveScreens) viewModel = liveScreens.createIptvModel(screen)

    // Focus left on no control (the screen itself, or the tile that had it went with a refreshed grid)
    // goes to the first chip.
    function holds(item) {
        for (let p = item; p; p = p.parent)
            if (p === screen) return true
        return false
    }
    function isControl(item) { return item && (item.clickable !== undefined || item.activeFocusOnTab) }
    function restoreFocus() {
        const focused = screen.Window.window ? screen.Window.window.activeFocusItem : null
        if (!screen.holds(focused) || screen.isControl(focused)) return
        const first = chips.itemAtIndex(0)
        if (first) first.forceActiveFocus()
    }
    Connections {
        target: screen.Window.window
        function onActiveFocusItemChanged() {
            const focused = screen.Window.window.activeFocusItem
            if (screen.holds(focused) && !screen.isControl(focused)) Qt.callLater(screen.restoreFocus)
        }
    }

    Rectangle { anchors.fill: parent; color: Theme.background }

    Column {
        id: top
        anchors { left: parent.left; right: parent.right; top: parent.top; leftMargin: 48; rightMargin: 48; topMargin: 24 }
        spacing: 16

        Item {
            width: parent.width
            height: 44
            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                MediaIcon { name: "live_tv"; size: 30; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: L10n.texts.liveTvTitle
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.family: Theme.displayFont
                    font.pixelSize: 28
                    font.weight: Font.Bold
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    height: 26
                    width: countText.implicitWidth + 18
                    radius: 13
                    color: Theme.withAlpha(Theme.accent, 0.18)
                    Text {
                        id: countText
                        objectName: "iptv-count"
                        anchors.centerIn: parent
                        text: (screen.vm ? screen.vm.channels.count : 0) + L10n.texts.liveTvChannelsSuffix
                        textFormat: Text.PlainText
                        color: Theme.accent
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                }
            }
            LiveButton {
                objectName: "iptv-refresh"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                icon: "refresh"
                label: L10n.texts.liveRefresh
                onPressed: screen.vm.refresh()
            }
        }

        Row {
            width: parent.width
            spacing: 12
            Rectangle {
                width: parent.width - clear.width - parent.spacing
                height: 44
                radius: Theme.controlRadius
                color: Theme.surfaceRaised
                border.width: search.activeFocus ? 2 : 1
                border.color: search.activeFocus ? Theme.focusRing : Theme.hairline
                MediaIcon {
                    id: searchIcon
                    name: "search"
                    size: 22
                    color: Theme.textMuted
                    anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                }
                TextInput {
                    id: search
                    objectName: "iptv-search"
                    anchors { left: searchIcon.right; right: parent.right; leftMargin: 10; rightMargin: 12; verticalCenter: parent.verticalCenter }
                    activeFocusOnTab: true
                    clip: true
                    color: Theme.textPrimary
                    selectionColor: Theme.accent
                    font.family: Theme.bodyFont
                    font.pixelSize: 16
                    text: screen.vm ? screen.vm.searchQuery : ""
                    onTextEdited: screen.vm.setSearchQuery(text)
                    Text {
                        anchors.fill: parent
                        visible: search.text.length === 0
                        text: L10n.texts.liveTvSearchHint
                        textFormat: Text.PlainText
                        color: Theme.textMuted
                        font: search.font
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
            LiveButton {
                id: clear
                objectName: "iptv-clear"
                icon: "clear"
                onPressed: {
                    search.text = ""
                    screen.vm.setSearchQuery("")
                }
            }
        }

        ListView {
            id: chips
            objectName: "iptv-chips"
            width: parent.width
            height: 44
            orientation: ListView.Horizontal
            spacing: 10
            clip: false
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            model: screen.vm ? screen.vm.chipValues : ["All"]
            delegate: LiveChip {
                id: chip
                required property int index
                required property string modelData
                objectName: "iptv-chip-" + index
                y: 2
                label: index === 0 ? L10n.texts.liveAll : modelData
                selected: screen.vm && screen.vm.selectedGroup === modelData
                autofocus: index === 0 && screen.autofocus
                focus: index === 0
                onPressed: screen.vm.selectGroup(modelData)
                onArrowLeft: if (index === 0) screen.goBack(); else TvFocus.moveFocus(chip, TvFocus.Left)
            }
        }
    }

    Loader {
        id: body
        anchors { left: parent.left; right: parent.right; top: top.bottom; bottom: parent.bottom; topMargin: 6 }
        sourceComponent: !screen.vm ? null
                       : screen.vm.body === TvIptvScreenModel.Loading ? loading
                       : screen.vm.body === TvIptvScreenModel.Error ? failed
                       : screen.vm.body === TvIptvScreenModel.Empty ? empty : grid
    }

    Component {
        id: loading
        Item {
            objectName: "iptv-loading"
            TvSpinner { anchors.centerIn: parent; size: 32; stroke: 3; color: Theme.accent }
        }
    }
    Component {
        id: failed
        Item {
            objectName: "iptv-error"
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 96, 640)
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
                    objectName: "iptv-retry"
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
            objectName: "iptv-empty"
            Text {
                anchors.centerIn: parent
                text: L10n.texts.liveTvNoChannels
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 18
            }
        }
    }
    Component {
        id: grid
        GridView {
            id: view
            objectName: "iptv-grid"
            clip: true
            // Room for a focused tile's growth above the first row.
            topMargin: 10
            leftMargin: 48
            // Every cell carries its gap on the right; the last one's reaches into the margin.
            rightMargin: 32
            bottomMargin: 24
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            cacheBuffer: 400
            readonly property real tileWidth: (width - 96 - 16 * (screen.columns - 1)) / screen.columns
            cellWidth: (width - 80) / screen.columns
            cellHeight: tileWidth * 9 / 16 + 16
            model: screen.vm.channels
            delegate: Item {
                id: cell
                required property int index
                required property string name
                required property string group
                required property string logoUrl
                required property string channelNumber
                width: view.cellWidth
                height: view.cellHeight
                IptvChannelTile {
                    id: tile
                    objectName: "iptv-tile-" + cell.index
                    width: view.tileWidth
                    height: view.tileWidth * 9 / 16
                    name: cell.name
                    group: cell.group
                    logoUrl: cell.logoUrl
                    channelNumber: cell.channelNumber
                    onPressed: screen.vm.openChannel(cell.index)
                    onArrowLeft: {
                        if (cell.index % screen.columns === 0) screen.goBack()
                        else TvFocus.moveFocus(tile, TvFocus.Left)
                    }
                }
            }
        }
    }
}
