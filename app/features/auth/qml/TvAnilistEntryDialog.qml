import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings
import Tavro.Auth

// The AniList entry dialog over the current page: the list status as chips, the progress and the score
// with their steppers, and Remove (for a title on the list), Cancel and Save (the first focus). While it
// saves, every control is disabled and Back waits; it closes once the request has ended.
DialogFrame {
    id: dialog
    objectName: "tv-anilist-entry-dialog"
    property QtObject viewModel
    readonly property var vm: viewModel
    property Item backdrop: null
    maxWidth: 568
    closable: !vm.saving
    onClosed: vm.dismiss()

    function takeFocus() { save.forceActiveFocus() }

    Row {
        width: parent.width
        spacing: 12
        NavIcon { id: titleIcon; name: "playlist_add_check"; size: 26; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - titleIcon.width - 12
            text: L10n.texts.anilistEntryTitle
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: Theme.displayFont
            font.pixelSize: 22
            font.weight: Font.ExtraBold
            color: Theme.textPrimary
        }
    }

    Text {
        width: parent.width
        visible: text !== ""
        text: dialog.vm.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.family: Theme.bodyFont
        font.pixelSize: 15
        color: Theme.textSecondary
    }

    Flow {
        id: chips
        objectName: "anilist-entry-statuses"
        width: parent.width
        spacing: 8
        Repeater {
            model: dialog.vm.statusLabels
            delegate: TvFocusable {
                id: chip
                required property int index
                required property string modelData
                readonly property bool selected: dialog.vm.statusIndex === index
                objectName: "anilist-entry-status-" + index
                width: chipText.implicitWidth + 32
                height: 38
                borderRadius: 19
                focusScale: 1.05
                fillColor: selected ? Theme.accent : undefined
                opacity: dialog.vm.saving ? 0.45 : 1
                Accessible.role: Accessible.RadioButton
                Accessible.name: modelData
                Accessible.checked: selected
                onPressed: dialog.vm.selectStatus(index)
                Rectangle {
                    anchors.fill: parent
                    radius: 19
                    color: chip.selected ? Theme.accent : Theme.background
                    border.color: chip.selected ? "transparent" : Theme.hairline
                    border.width: 1
                }
                Text {
                    id: chipText
                    anchors.centerIn: parent
                    text: chip.modelData
                    font.family: Theme.bodyFont
                    font.pixelSize: 14
                    font.weight: chip.selected ? Font.Bold : Font.Medium
                    color: chip.selected ? Theme.onAccent : Theme.textSecondary
                }
            }
        }
    }

    Repeater {
        model: [
            { key: "progress", label: L10n.texts.anilistEntryProgress },
            { key: "score", label: L10n.texts.anilistEntryScore }
        ]
        delegate: Item {
            id: stepper
            required property var modelData
            readonly property bool progress: modelData.key === "progress"
            width: parent.width
            height: 44
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: stepper.modelData.label
                font.family: Theme.bodyFont
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 14
                StepperButton {
                    objectName: stepper.progress ? "anilist_progress_decrement" : "anilist_score_decrement"
                    icon: "remove"
                    spokenLabel: stepper.modelData.label + " -"
                    active: stepper.progress ? dialog.vm.canLowerProgress : dialog.vm.canLowerScore
                    onActivated: stepper.progress ? dialog.vm.stepProgress(-1) : dialog.vm.stepScore(-1)
                }
                Text {
                    objectName: stepper.progress ? "anilist-entry-progress" : "anilist-entry-score"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 96
                    horizontalAlignment: Text.AlignHCenter
                    text: stepper.progress ? dialog.vm.progressText : dialog.vm.scoreText
                    font.family: Theme.monoFont
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: Theme.textPrimary
                }
                StepperButton {
                    objectName: stepper.progress ? "anilist_progress_increment" : "anilist_score_increment"
                    icon: "add"
                    spokenLabel: stepper.modelData.label + " +"
                    active: stepper.progress ? dialog.vm.canRaiseProgress : dialog.vm.canRaiseScore
                    onActivated: stepper.progress ? dialog.vm.stepProgress(1) : dialog.vm.stepScore(1)
                }
            }
        }
    }

    Item { width: parent.width; height: 4 }

    Row {
        anchors.right: parent.right
        spacing: 10
        AccountButton {
            objectName: "anilist-entry-remove"
            visible: dialog.vm.canRemove
            width: implicitWidth
            destructive: true
            text: L10n.texts.anilistEntryRemove
            active: !dialog.vm.saving
            onActivated: dialog.vm.remove()
        }
        AccountButton {
            objectName: "anilist-entry-cancel"
            width: implicitWidth
            text: L10n.texts.authCancel
            active: !dialog.vm.saving
            onActivated: dialog.vm.dismiss()
        }
        AccountButton {
            id: save
            objectName: "anilist-entry-save"
            width: implicitWidth
            filled: true
            text: L10n.texts.anilistEntrySave
            active: !dialog.vm.saving
            busy: dialog.vm.saving
            onActivated: dialog.vm.save()
        }
    }
}
