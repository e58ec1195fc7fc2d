import QtQuick
import Tavro.Ui
import Tavro.Media
import Tavro.Browse

// The search hub: the search bar (OK moves into its field and opens the on-screen keyboard), the two
// scope chips, the scope's suggestions and, below, the spinner, the no-results text, the results grid or
// the prompt. Typing searches 400 ms after the last change; Enter, a suggestion or a scope switch search
// at once. Down, Escape or Back in the field hand the focus back to the bar. Left on the bar, the first
// chip, the first suggestion or a first-column card runs `backAction`.
FocusScope {
    id: screen
    property var runtime: null
    property var backAction: null
    property var vm: null

    function goBack() { if (screen.backAction) screen.backAction() }
    function activateSearchInput() {
        field.forceActiveFocus()
        Qt.callLater(() => Qt.inputMethod.show())
    }
    function leaveField() {
        Qt.inputMethod.hide()
        bar.forceActiveFocus()
    }

    Component.onCompleted: if (runtime) vm = runtime.searchModel(screen)

    Rectangle { anchors.fill: parent; color: Theme.background }

    Connections {
        target: Qt.inputMethod
        // The on-screen keyboard closed while the field had the focus: the bar takes it.
        function onKeyboardRectangleChanged() {
            if (screen.vm && screen.vm.keyboardInsetChanged(Qt.inputMethod.keyboardRectangle.height, field.activeFocus))
                bar.forceActiveFocus()
        }
    }

    Column {
        id: top
        x: 64
        y: 40
        width: screen.width - 128
        spacing: 18

        TvFocusable {
            id: bar
            objectName: "search-bar"
            width: parent.width
            height: 60
            autofocus: true
            focusScale: 1.02
            revealOnFocus: true
            borderRadius: 14
            onPressed: screen.activateSearchInput()
            onArrowLeft: screen.goBack()
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: Theme.surface
                border.width: field.activeFocus ? 2 : 1
                border.color: field.activeFocus ? Theme.accent : Theme.hairline
            }
            MediaIcon {
                x: 18
                anchors.verticalCenter: parent.verticalCenter
                name: "search"
                size: 24
                color: Theme.textSecondary
            }
            TextInput {
                id: field
                objectName: "search-field"
                x: 56
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - x - (clearButton.visible ? 64 : 18)
                clip: true
                color: Theme.textPrimary
                selectionColor: Theme.accent
                selectedTextColor: Theme.onAccent
                font.family: Theme.bodyFont
                font.pixelSize: 18
                inputMethodHints: Qt.ImhNoPredictiveText
                onTextEdited: if (screen.vm) screen.vm.queryEdited(text)
                onAccepted: {
                    const text = field.text
                    screen.leaveField()
                    if (screen.vm) screen.vm.submit(text)
                }
                // After the field: what it does not use. Down, Escape and Back return to the bar; the other
                // arrows stay in the field while the user types.
                Keys.priority: Keys.AfterItem
                Keys.onPressed: (event) => {
                    switch (event.key) {
                    case Qt.Key_Down:
                    case Qt.Key_Escape:
                    case Qt.Key_Back:
                        event.accepted = true
                        screen.leaveField()
                        break
                    case Qt.Key_Left:
                    case Qt.Key_Right:
                    case Qt.Key_Up:
                    // The field has submitted (it passes Enter on): the bar around it must not open it again.
                    case Qt.Key_Return:
                    case Qt.Key_Enter:
                        event.accepted = true
                        break
                    default:
                        event.accepted = false
                    }
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    visible: field.text.length === 0
                    text: screen.vm ? screen.vm.hintText : ""
                    textFormat: Text.PlainText
                    color: Theme.textMuted
                    font: field.font
                }
            }
            TvFocusable {
                id: clearButton
                objectName: "search-clear"
                visible: field.text.length > 0
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 40
                height: 40
                borderRadius: 20
                onPressed: {
                    field.text = ""
                    if (screen.vm) screen.vm.clear()
                }
                MediaIcon { anchors.centerIn: parent; name: "clear"; size: 22; color: Theme.textSecondary }
            }
        }

        Row {
            id: scopes
            spacing: 10
            Repeater {
                model: [{ scope: "moviesAndTv", first: true }, { scope: "anime", first: false }]
                delegate: TvFocusable {
                    id: scopeChip
                    required property var modelData
                    readonly property bool selected: screen.vm !== null && screen.vm.scope === modelData.scope
                    objectName: "scope-" + modelData.scope
                    width: scopeText.implicitWidth + 36
                    height: 40
                    focusScale: 1.06
                    borderRadius: Theme.controlRadius >= 999 ? height / 2 : Theme.controlRadius
                    fillColor: selected ? Theme.accent : undefined
                    onPressed: screen.vm.selectScope(modelData.scope)
                    Keys.onLeftPressed: (event) => {
                        if (scopeChip.modelData.first && !event.isAutoRepeat) {
                            event.accepted = true
                            screen.goBack()
                        } else {
                            event.accepted = false
                        }
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: scopeChip.borderRadius
                        color: scopeChip.selected ? Theme.accent : Theme.surface
                        border.width: 1
                        border.color: scopeChip.selected ? Theme.accent : Theme.hairline
                    }
                    Text {
                        id: scopeText
                        anchors.centerIn: parent
                        text: screen.vm ? (scopeChip.modelData.scope === "anime" ? screen.vm.animeLabel : screen.vm.moviesAndTvLabel) : ""
                        textFormat: Text.PlainText
                        color: scopeChip.selected ? Theme.onAccent : Theme.textPrimary
                        font.family: Theme.bodyFont
                        font.pixelSize: 15
                        font.weight: scopeChip.selected ? Font.Bold : Font.Medium
                    }
                }
            }
        }

        Flickable {
            id: suggestionStrip
            width: parent.width
            height: 38
            contentWidth: suggestionRow.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            leftMargin: 6
            rightMargin: 6
            clip: true
            Row {
                id: suggestionRow
                height: parent.height
                spacing: 16
                Repeater {
                    id: suggestions
                    model: screen.vm ? screen.vm.suggestions : []
                    delegate: TvFocusable {
                        id: suggestion
                        required property string modelData
                        required property int index
                        objectName: "suggestion-" + index
                        y: (suggestionRow.height - height) / 2
                        width: suggestionText.implicitWidth + 28
                        height: 32
                        focusScale: 1.08
                        borderRadius: 16
                        onPressed: field.text = screen.vm.pickSuggestion(index)
                        Keys.onLeftPressed: (event) => {
                            if (suggestion.index === 0 && !event.isAutoRepeat) {
                                event.accepted = true
                                screen.goBack()
                            } else {
                                event.accepted = false
                            }
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 16
                            color: Theme.withAlpha(Theme.textPrimary, 0.06)
                            border.width: 1
                            border.color: Theme.hairline
                        }
                        Text {
                            id: suggestionText
                            anchors.centerIn: parent
                            text: suggestion.modelData
                            textFormat: Text.PlainText
                            color: Theme.textSecondary
                            font.family: Theme.bodyFont
                            font.pixelSize: 14
                        }
                    }
                }
            }
        }
    }

    Item {
        id: body
        objectName: "search-body"
        anchors.top: top.bottom
        anchors.topMargin: 24
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        TvSpinner {
            objectName: "search-spinner"
            anchors.centerIn: parent
            visible: screen.vm !== null && screen.vm.showSpinner
            size: 36
            stroke: 3
            color: Theme.accent
        }
        Column {
            objectName: "search-no-results"
            anchors.centerIn: parent
            visible: screen.vm !== null && screen.vm.showNoResults
            spacing: 14
            MediaIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "filter_alt"
                size: 56
                color: Theme.withAlpha(Theme.textMuted, 0.4)
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                objectName: "search-no-results-text"
                text: screen.vm ? screen.vm.noResultsText : ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 18
            }
        }
        Column {
            objectName: "search-prompt"
            anchors.centerIn: parent
            visible: screen.vm !== null && screen.vm.showPrompt
            spacing: 10
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                objectName: "search-prompt-text"
                text: screen.vm ? screen.vm.promptText : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.displayFont
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: screen.vm ? screen.vm.tryHint : ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 15
            }
        }
        TvTitleGrid {
            id: results
            objectName: "search-results"
            anchors.fill: parent
            sideMargin: 64
            visible: screen.vm !== null && screen.vm.showResults
            model: visible ? screen.vm.titles : null
            columnsFor: (width) => screen.vm ? screen.vm.columnsFor(width) : 1
            leftEdge: screen.goBack
            onActivated: (index) => screen.vm.openItem(index)
            footer: Item { width: 1; height: 48 }
        }
    }
}
