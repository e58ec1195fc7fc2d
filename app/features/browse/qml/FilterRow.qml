import QtQuick
import Tavro.Ui

// One row of filter chips: its title in a column 80 pixels wide, and beside it the chips in one
// horizontally scrolling line 56 pixels high. Left on the first chip runs `leftEdge`; Right on the last
// one holds when the row says so.
Item {
    id: row
    required property var rowModel
    property var leftEdge: null
    // The first chip takes the focus when the screen is first shown.
    property bool autofocusFirst: false
    signal activated(int index)

    function chipAt(i) { return chips.itemAt(i) }

    visible: rowModel.shown
    height: visible ? 56 : 0

    Text {
        width: 80
        anchors.verticalCenter: parent.verticalCenter
        text: row.rowModel.title
        textFormat: Text.PlainText
        color: Theme.textSecondary
        font.family: Theme.bodyFont
        font.pixelSize: 15
        font.weight: Font.DemiBold
        elide: Text.ElideRight
    }

    Flickable {
        id: strip
        x: 80
        width: row.width - 80
        height: row.height
        contentWidth: line.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        leftMargin: 8
        rightMargin: 8
        clip: true
        Row {
            id: line
            height: strip.height
            spacing: 10
            Repeater {
                id: chips
                model: row.rowModel.chips
                delegate: FilterChip {
                    required property int index
                    required property var model
                    objectName: "chip-" + row.rowModel.rowId + "-" + index
                    y: (line.height - height) / 2
                    label: model.label
                    selected: model.selected
                    autofocus: row.autofocusFirst && index === 0
                    leftEdge: index === 0 ? row.leftEdge : null
                    holdRight: row.rowModel.holdRight && index === chips.count - 1
                    onPressed: row.activated(index)
                }
            }
        }
    }
}
