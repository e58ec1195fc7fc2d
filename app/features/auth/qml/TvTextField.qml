import QtQuick
import Tavro.Ui
import Tavro.Shell

// A text field for the remote: OK (or typing a character) starts typing with the caret in the field;
// Enter ends it and reports `accepted`; Back, Up and Down end it too, and Up and Down move on. The
// label sits above the box. Text is plain; a password shows "•" for each character.
TvFocusable {
    id: field
    property string label: ""
    property bool password: false
    property int inputHints: Qt.ImhNone
    property alias text: input.text
    property alias input: input
    readonly property bool editing: input.activeFocus
    signal accepted()

    height: 78
    focusScale: 1.02
    borderRadius: Math.max(4, Math.min(12, Theme.controlRadius))
    revealOnFocus: true
    Accessible.role: Accessible.EditableText
    Accessible.name: label
    Accessible.passwordEdit: password

    function startEditing() {
        input.forceActiveFocus()
        input.cursorPosition = input.text.length
    }
    function stopEditing() { field.forceActiveFocus() }

    onPressed: startEditing()
    // A character typed on a keyboard starts typing at once.
    Keys.onPressed: (event) => {
        if (event.text.length === 1 && event.text.charCodeAt(0) >= 0x20 && event.text !== " "
                && !(event.modifiers & (Qt.ControlModifier | Qt.AltModifier))) {
            field.startEditing()
            input.insert(input.cursorPosition, event.text)
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    Text {
        id: caption
        text: field.label
        font.family: Theme.bodyFont
        font.pixelSize: 13
        font.weight: Font.DemiBold
        color: field.editing || field.focused ? Theme.accent : Theme.textSecondary
    }
    Rectangle {
        id: box
        anchors.top: caption.bottom
        anchors.topMargin: 6
        width: parent.width
        height: parent.height - caption.height - 6
        radius: field.borderRadius
        color: Theme.background
        border.color: field.editing ? Theme.accent : Theme.hairline
        border.width: field.editing ? 2 : 1

        TextInput {
            id: input
            objectName: field.objectName + "-input"
            anchors.fill: parent
            anchors.leftMargin: 14
            anchors.rightMargin: 14
            verticalAlignment: TextInput.AlignVCenter
            clip: true
            font.family: Theme.bodyFont
            font.pixelSize: 17
            color: Theme.textPrimary
            selectionColor: Theme.withAlpha(Theme.accent, 0.4)
            echoMode: field.password ? TextInput.Password : TextInput.Normal
            passwordCharacter: "•"
            passwordMaskDelay: 0
            inputMethodHints: field.inputHints | (field.password ? (Qt.ImhSensitiveData | Qt.ImhNoPredictiveText) : 0)
            activeFocusOnPress: true
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                    field.stopEditing()
                    field.accepted()
                    event.accepted = true
                } else if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
                    field.stopEditing()
                    event.accepted = true
                } else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down) {
                    // Typing ends; the arrow then moves focus on from the field.
                    field.stopEditing()
                    event.accepted = TvFocus.moveFocus(field, event.key === Qt.Key_Up ? TvFocus.Up : TvFocus.Down)
                } else {
                    event.accepted = false
                }
            }
        }
    }
}
