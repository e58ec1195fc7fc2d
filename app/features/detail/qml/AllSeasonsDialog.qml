import QtQuick
import Tavro.Ui
import Tavro.Media

// Every season of a title as a tile (its name and episode count), the season shown highlighted; OK on a
// tile shows that season from its first page. 580 px wide, at most 460 px high, scrolling. No tile takes
// the focus by itself: the first arrow moves into the tiles. `viewModel` is an AllSeasonsModel.
FocusScope {
    id: dialog
    objectName: "seasons-dialog"
    property var viewModel: null
    readonly property var vm: viewModel
    property bool tvFocusGroup: true

    function takeFocus() { dialog.forceActiveFocus() }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.6) }
    Rectangle {
        anchors.centerIn: parent
        width: 580
        height: Math.min(460, title.height + tiles.contentHeight + 72)
        radius: 16
        color: Theme.surfaceRaised
        border.width: 1
        border.color: Theme.hairline
        Text {
            id: title
            x: 24
            y: 24
            text: dialog.vm ? dialog.vm.title : ""
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: 22
            font.weight: Font.Bold
        }
        Flickable {
            id: tiles
            x: 24
            y: title.y + title.height + 20
            width: parent.width - 48
            height: parent.height - y - 24
            contentHeight: flow.height
            clip: true
            interactive: false
            boundsBehavior: Flickable.StopAtBounds
            Flow {
                id: flow
                width: tiles.width
                spacing: 12
                Repeater {
                    model: dialog.vm ? dialog.vm.seasons : []
                    DetailButton {
                        objectName: "season-tile-" + modelData.number
                        width: 120
                        buttonHeight: modelData.count.length > 0 ? 64 : 48
                        fontSize: 14
                        highlighted: modelData.selected
                        label: modelData.label
                        sublabel: modelData.count
                        onPressed: dialog.vm.choose(modelData.number)
                    }
                }
            }
        }
    }
}
