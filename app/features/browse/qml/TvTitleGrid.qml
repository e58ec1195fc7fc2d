import QtQuick
import Tavro.Ui
import Tavro.Media

// A vertical grid of poster cards over a MediaItemListModel, with a header and a footer that scroll with
// it. Cells are at most `maxCellWidth` wide with 18 pixels between columns and 22 between rows, in the
// aspect ratio 0.67; the column count is `columnsFor(available width)`. Cards are built as they come near
// the screen (two rows ahead), each reported by `cardBuilt(index)`. Left on a card of the first column
// runs `leftEdge`; OK emits `activated(index)`.
Item {
    id: root
    property var model: null
    property real maxCellWidth: 220
    property real columnSpacing: 18
    property real rowSpacing: 22
    property real aspect: 0.67
    property int titleMaxLines: 1
    property real sideMargin: 64
    property var leftEdge: null
    // The first card takes the focus when it is first built (and, built later, when nothing else has it).
    property bool autofocusFirst: false
    property var columnsFor: null
    property Component header: null
    property Component footer: null
    signal activated(int index)
    signal cardBuilt(int index)
    signal scrolled(real offset, real maxOffset)

    readonly property alias view: grid
    readonly property real available: Math.max(1, width - 2 * sideMargin)
    readonly property int columns: columnsFor ? columnsFor(available)
                                              : Math.max(1, Math.ceil(available / (maxCellWidth + columnSpacing)))
    readonly property real cellWidth: Math.max(1, Math.floor((available + columnSpacing) / columns))
    readonly property real cardWidth: cellWidth - columnSpacing
    readonly property real cardHeight: Math.round(cardWidth / aspect)
    // The width of the header and footer: the cells without the last column's spacing.
    readonly property real contentWidth: cellWidth * columns - columnSpacing

    function cardAt(index) {
        const cell = grid.itemAtIndex(index)
        return cell ? cell.card : null
    }
    // With `autofocusFirst`: the first card, built after the screen was shown (its first titles came late),
    // takes the focus when the grid itself holds it, so nothing else on the page has it.
    function focusFirstIfUnclaimed() {
        const first = root.cardAt(0)
        if (!first || !grid.activeFocus) return
        // The grid itself or a cell (the view focuses a cell it makes current) holds it, not a card.
        const holder = grid.Window.activeFocusItem
        if (holder === grid || (holder && holder.parent === grid.contentItem && holder.card !== undefined))
            first.forceActiveFocus()
    }

    clip: true

    GridView {
        id: grid
        objectName: "title-grid"
        x: root.sideMargin
        width: root.cellWidth * root.columns
        height: root.height
        cellWidth: root.cellWidth
        cellHeight: root.cardHeight + root.rowSpacing
        model: root.model
        header: root.header
        footer: root.footer
        cacheBuffer: Math.max(0, Math.round(cellHeight * 2))
        keyNavigationEnabled: false
        currentIndex: -1
        // The view never picks a current card by itself: a current item would take the view's focus from
        // the header's chips when the first page arrives. Cards take the focus through the remote.
        onCurrentIndexChanged: {
            if (currentIndex === -1) return
            const cell = currentItem
            currentIndex = -1
            // The view focused that card's cell: the header (the filter chips) keeps the focus it had.
            if (cell && cell.focus && !cell.card.activeFocus && headerItem) headerItem.focus = true
        }
        highlightFollowsCurrentItem: false
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: false
        onContentYChanged: root.scrolled(contentY - originY, Math.max(0, contentHeight - height))

        delegate: Item {
            id: cell
            required property int index
            required property var model
            readonly property Item card: card
            width: grid.cellWidth
            height: grid.cellHeight
            TvMovieCard {
                id: card
                objectName: "grid-card-" + cell.index
                width: root.cardWidth
                height: root.cardHeight
                item: cell.model.item
                titleMaxLines: root.titleMaxLines
                showMediaTypeBadge: false
                autofocus: root.autofocusFirst && cell.index === 0
                leftEdge: cell.index % root.columns === 0 ? root.leftEdge : null
                onPressed: root.activated(cell.index)
            }
            Component.onCompleted: {
                root.cardBuilt(index)
                if (root.autofocusFirst && index === 0) Qt.callLater(root.focusFirstIfUnclaimed)
            }
        }
    }
}
