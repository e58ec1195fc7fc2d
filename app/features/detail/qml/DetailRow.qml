import QtQuick
import Tavro.Ui

// A titled horizontal row of the title page (cast, related anime, characters): the heading and a list
// of `delegate`s over `model` (a JavaScript array), 14 px apart. With nothing to show it takes no space.
Item {
    id: row
    property string title: ""
    property var model: []
    property Component delegate: null
    property real side: 64
    property real listHeight: 156
    readonly property int count: model ? model.length : 0
    readonly property Item list: items

    width: parent ? parent.width : 0
    visible: count > 0
    height: visible ? heading.height + 10 + listHeight + 16 : 0

    Text {
        id: heading
        x: row.side
        width: row.width - 2 * row.side
        text: row.title
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.family: Theme.bodyFont
        font.pixelSize: 19
        font.weight: Font.Bold
        elide: Text.ElideRight
    }
    ListView {
        id: items
        y: heading.height + 10
        width: row.width
        height: row.listHeight
        orientation: ListView.Horizontal
        leftMargin: row.side
        // The margin follows the page width; the list starts at it again.
        onLeftMarginChanged: if (contentX <= 0) contentX = -leftMargin
        rightMargin: row.side
        spacing: 14
        clip: false
        interactive: false
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 300
        model: row.visible ? row.model : []
        delegate: row.delegate
    }
}
