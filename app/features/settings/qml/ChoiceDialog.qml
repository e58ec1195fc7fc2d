import QtQuick
import Tavro.Ui
import Tavro.Shell

// A list of choices, the current one highlighted with a check and focused first; a choice is stored and
// closes the dialog; Cancel changes nothing.
DialogFrame {
    id: dialog
    objectName: "settings-choice-dialog"
    property string text: ""
    property var options: []
    property var choose: null
    maxWidth: 520

    function takeFocus() {
        for (let i = 0; i < rows.children.length; ++i) {
            const row = rows.children[i]
            if (row.current === true) { row.forceActiveFocus(); return }
        }
        cancel.forceActiveFocus()
    }

    Text {
        width: parent.width
        text: dialog.text
        wrapMode: Text.WordWrap
        font.family: Theme.bodyFont
        font.pixelSize: 15
        color: Theme.textSecondary
    }
    Column {
        id: rows
        width: parent.width
        spacing: 8
        Repeater {
            model: dialog.options
            delegate: TvFocusable {
                id: option
                required property var modelData
                readonly property bool current: modelData.current === true
                objectName: "choice-" + modelData.value
                width: rows.width
                height: 52
                focusScale: 1.0
                borderRadius: Math.max(4, Math.min(12, Theme.controlRadius))
                revealOnFocus: true
                onPressed: {
                    if (dialog.choose) dialog.choose(modelData.value)
                    dialog.closed()
                }
                Rectangle {
                    anchors.fill: parent
                    radius: option.borderRadius
                    color: option.current ? Theme.withAlpha(Theme.accent, 0.16) : Theme.background
                    border.color: option.current ? Theme.accent : Theme.hairline
                    border.width: 1
                }
                Text {
                    x: 18
                    anchors.verticalCenter: parent.verticalCenter
                    text: option.modelData.label
                    font.family: Theme.bodyFont
                    font.pixelSize: 16
                    font.weight: option.current ? Font.Bold : Font.Normal
                    color: option.current ? Theme.accent : Theme.textPrimary
                }
                NavIcon {
                    visible: option.current
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check"
                    size: 22
                    color: Theme.accent
                }
            }
        }
    }
    Item {
        width: parent.width
        height: cancel.height
        DialogButton {
            id: cancel
            objectName: "dialog-cancel"
            anchors.right: parent.right
            text: L10n.texts.settingsCancel
            onPressed: dialog.closed()
        }
    }
}
