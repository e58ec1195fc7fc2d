import QtQuick
import Tavro.Ui
import Tavro.Media

// The jump-to-episode dialog over the title page: the target episode moved by -50, -10, +10 and +50,
// Cancel, and Go (focused when it opens) which shows the page holding the target. `viewModel` is a
// JumpToEpisodeModel; Back closes it like Cancel.
FocusScope {
    id: dialog
    objectName: "jump-dialog"
    property var viewModel: null
    readonly property var vm: viewModel
    property bool tvFocusGroup: true

    function takeFocus() { go.forceActiveFocus() }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.6) }
    Rectangle {
        id: box
        anchors.centerIn: parent
        width: 460
        height: boxColumn.height + 48
        radius: 16
        color: Theme.surfaceRaised
        border.width: 1
        border.color: Theme.hairline
        Column {
            id: boxColumn
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 20
            Row {
                spacing: 10
                MediaIcon { name: "skip_next"; size: 26; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.vm ? dialog.vm.title : ""
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.family: Theme.bodyFont
                    font.pixelSize: 22
                    font.weight: Font.Bold
                }
            }
            Text {
                objectName: "jump-target"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: dialog.vm ? dialog.vm.targetText : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.monoFont
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 10
                Repeater {
                    model: [{"name": "minus50", "step": -50, "label": "-50"}, {"name": "minus10", "step": -10, "label": "-10"},
                            {"name": "plus10", "step": 10, "label": "+10"}, {"name": "plus50", "step": 50, "label": "+50"}]
                    DetailButton {
                        objectName: "jump-" + modelData.name
                        buttonHeight: 42
                        fontSize: 15
                        label: modelData.label
                        onPressed: dialog.vm.adjust(modelData.step)
                    }
                }
            }
            Row {
                anchors.right: parent.right
                spacing: 12
                DetailButton {
                    objectName: "jump-cancel"
                    label: dialog.vm ? dialog.vm.cancelText : ""
                    onPressed: dialog.vm.cancel()
                }
                DetailButton {
                    id: go
                    objectName: "jump-go"
                    primary: true
                    label: dialog.vm ? dialog.vm.goText : ""
                    onPressed: dialog.vm.go()
                }
            }
        }
    }
}
