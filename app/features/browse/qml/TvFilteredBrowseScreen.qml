import QtQuick
import Tavro.Ui
import Tavro.Media
import Tavro.Browse

// The catalogue of one media type: a header (icon, title, Reset Filters), the type's rows of filter
// chips, and a grid of poster cards that grows page by page as the user moves down. Every screen of a
// type shows the same filter and pages (the type's shared state). Left on the first chip of a row or on a
// first-column card runs `backAction` (the shell's or hub's return to the navigation).
FocusScope {
    id: screen
    property var runtime: null
    property string mediaType: "movie"
    property string title: ""
    property string icon: "movie"
    // The first chip of the Country row (Genre for anime) takes the focus when the screen is first shown.
    property bool autofocus: false
    property var backAction: null
    property var vm: null

    function goBack() { if (screen.backAction) screen.backAction() }

    Component.onCompleted: if (runtime) vm = runtime.browseModel(mediaType, screen)

    Rectangle { anchors.fill: parent; color: Theme.background }

    TvTitleGrid {
        id: grid
        objectName: "browse-grid"
        anchors.fill: parent
        focus: true
        visible: screen.vm !== null
        model: screen.vm && screen.vm.showGrid ? screen.vm.titles : null
        columnsFor: (width) => screen.vm ? screen.vm.columnsFor(width) : 1
        leftEdge: screen.goBack
        onActivated: (index) => screen.vm.openItem(index)
        onCardBuilt: (index) => screen.vm.cardBuilt(index)
        onScrolled: (offset, maxOffset) => { if (screen.vm) screen.vm.scrolled(offset, maxOffset) }

        // A focus scope of its own, so the autofocused chip keeps the focus when the grid adopts its header.
        header: FocusScope {
          width: grid.contentWidth
          height: head.height
          focus: true
          Column {
            id: head
            width: parent.width
            Item { width: 1; height: 40 }
            Item {
                width: parent.width
                height: 48
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    MediaIcon {
                        anchors.verticalCenter: parent.verticalCenter
                        name: screen.icon
                        size: 28
                        color: Theme.accent
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: screen.title
                        textFormat: Text.PlainText
                        color: Theme.textPrimary
                        font.family: Theme.displayFont
                        font.pixelSize: 28
                        font.weight: Font.Black
                    }
                }
                TvFocusable {
                    id: reset
                    objectName: "browse-reset"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: resetRow.implicitWidth + 28
                    height: 40
                    focusScale: 1.05
                    borderRadius: Theme.controlRadius >= 999 ? height / 2 : Theme.controlRadius
                    onPressed: screen.vm.resetFilters()
                    Rectangle {
                        anchors.fill: parent
                        radius: reset.borderRadius
                        color: Theme.surface
                        border.width: 1
                        border.color: Theme.hairline
                    }
                    Row {
                        id: resetRow
                        anchors.centerIn: parent
                        spacing: 8
                        MediaIcon { anchors.verticalCenter: parent.verticalCenter; name: "refresh"; size: 18; color: Theme.textSecondary }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: screen.vm ? screen.vm.resetLabel : ""
                            textFormat: Text.PlainText
                            color: Theme.textPrimary
                            font.family: Theme.bodyFont
                            font.pixelSize: 15
                            font.weight: Font.Medium
                        }
                    }
                }
            }
            Item { width: 1; height: 16 }
            Repeater {
                model: screen.vm ? screen.vm.rows : []
                delegate: FilterRow {
                    required property var modelData
                    objectName: "row-" + modelData.rowId
                    width: head.width
                    rowModel: modelData
                    leftEdge: screen.goBack
                    autofocusFirst: screen.autofocus && modelData.rowId === screen.vm.autofocusRow
                    onActivated: (index) => screen.vm.activateChip(modelData.rowId, index)
                }
            }
            Item { width: 1; height: 20 }
            Item {
                id: body
                objectName: "browse-body"
                width: parent.width
                visible: screen.vm !== null && !screen.vm.showGrid
                height: visible ? Math.max(180, grid.height - y - 24) : 0
                TvSpinner {
                    objectName: "browse-spinner"
                    anchors.centerIn: parent
                    visible: screen.vm !== null && screen.vm.loading
                    size: 36
                    stroke: 3
                    color: Theme.accent
                }
                Text {
                    objectName: "browse-empty"
                    anchors.centerIn: parent
                    width: parent.width - 32
                    visible: screen.vm !== null && screen.vm.showEmpty
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: screen.vm ? screen.vm.emptyText : ""
                    textFormat: Text.PlainText
                    color: Theme.textSecondary
                    font.family: Theme.bodyFont
                    font.pixelSize: 18
                }
            }
          }
        }

        footer: Column {
            width: grid.contentWidth
            Item {
                objectName: "browse-loading-more"
                width: parent.width
                visible: screen.vm !== null && screen.vm.loadingMore
                height: visible ? 52 : 0
                Row {
                    anchors.centerIn: parent
                    spacing: 12
                    TvSpinner { anchors.verticalCenter: parent.verticalCenter; size: 22; stroke: 2; color: Theme.accent }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Loading more titles..."
                        color: Theme.textSecondary
                        font.family: Theme.bodyFont
                        font.pixelSize: 15
                    }
                }
            }
            Item { width: 1; height: 64 }
        }
    }
}
