import QtQuick
import Tavro.Ui
import Tavro.Media

// The year picker of one decade (an overlay route over the catalogue screen): "Select Year (…)", the
// decade's years as chips (the last year first), the year chosen when it opened drawn selected, and
// Cancel. OK on a year sets it and closes the dialog; Back closes it like Cancel.
FocusScope {
    id: dialog
    objectName: "year-picker"
    property var viewModel: null
    readonly property var vm: viewModel
    property bool tvFocusGroup: true
    signal closeRequested(var result)

    function takeFocus() {
        const chip = dialog.vm && dialog.vm.focusIndex >= 0 ? years.itemAt(dialog.vm.focusIndex) : null
        if (chip) chip.forceActiveFocus()
        else cancel.forceActiveFocus()
    }

    Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.6) }
    Rectangle {
        anchors.centerIn: parent
        width: Math.min(520, dialog.width - 64) + 48
        height: column.height + 48
        radius: 16
        color: Theme.surfaceRaised
        border.width: 1
        border.color: Theme.hairline
        Column {
            id: column
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 20
            Text {
                objectName: "year-picker-title"
                text: dialog.vm ? dialog.vm.title : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.bodyFont
                font.pixelSize: 22
                font.weight: Font.Bold
            }
            Flickable {
                width: parent.width
                height: Math.min(360, wrap.height + 12)
                contentWidth: width
                contentHeight: wrap.height + 12
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Flow {
                    id: wrap
                    x: 6
                    y: 6
                    width: parent.width - 12
                    spacing: 10
                    Repeater {
                        id: years
                        model: dialog.vm ? dialog.vm.years : []
                        delegate: TvFocusable {
                            id: yearChip
                            required property var modelData
                            required property int index
                            objectName: "year-" + modelData.year
                            width: 76
                            height: 40
                            focusScale: 1.08
                            borderRadius: Theme.controlRadius >= 999 ? height / 2 : Theme.controlRadius
                            fillColor: modelData.selected ? Theme.accent : undefined
                            onPressed: dialog.vm.choose(modelData.year)
                            Rectangle {
                                anchors.fill: parent
                                radius: yearChip.borderRadius
                                color: yearChip.modelData.selected ? Theme.accent : Theme.surface
                                border.width: yearChip.modelData.selected ? 2 : 1
                                border.color: yearChip.modelData.selected ? Theme.focusRing : Theme.hairline
                            }
                            Text {
                                anchors.centerIn: parent
                                text: yearChip.modelData.label
                                textFormat: Text.PlainText
                                color: yearChip.modelData.selected ? Theme.onAccent : Theme.textPrimary
                                font.family: Theme.monoFont
                                font.pixelSize: 14
                                font.weight: yearChip.modelData.selected ? Font.Bold : Font.Medium
                            }
                        }
                    }
                }
            }
            Item {
                width: parent.width
                height: 44
                TvFocusable {
                    id: cancel
                    objectName: "year-picker-cancel"
                    anchors.right: parent.right
                    width: cancelText.implicitWidth + 36
                    height: 44
                    borderRadius: Theme.controlRadius >= 999 ? height / 2 : Theme.controlRadius
                    onPressed: dialog.vm.cancel()
                    Text {
                        id: cancelText
                        anchors.centerIn: parent
                        text: dialog.vm ? dialog.vm.cancelLabel : ""
                        textFormat: Text.PlainText
                        color: Theme.accent
                        font.family: Theme.bodyFont
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }
}
