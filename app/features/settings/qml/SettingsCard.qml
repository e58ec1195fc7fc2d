import QtQuick
import Tavro.Ui
import Tavro.Shell

// One card of the settings list: action (status pill or chevron), toggle (switch and value label),
// value (value pill and chevron; dimmed to 45 % when disabled, still focusable) or info (not focusable).
TvFocusable {
    id: card
    property var data_: ({})
    readonly property string kind: data_.kind || "action"
    readonly property bool disabledLook: kind === "value" && data_.enabled === false
    signal back()

    height: 76
    focusScale: 1.02
    revealOnFocus: true
    borderRadius: Math.max(6, Math.min(14, Theme.cardRadius))
    enabled: kind !== "info"
    opacity: disabledLook ? 0.45 : 1
    onArrowLeft: card.back()
    Accessible.role: Accessible.Button
    Accessible.name: (data_.title || "") + ". " + (data_.description || "")

    Rectangle {
        anchors.fill: parent
        radius: card.borderRadius
        color: Theme.surface
        border.color: Theme.hairline
        border.width: Theme.cardBorderWidth
        Rectangle {
            visible: card.data_.accentBar === true
            width: 4; height: parent.height - 20
            x: 0; anchors.verticalCenter: parent.verticalCenter
            radius: 2
            color: Theme.accent
        }
    }
    Item {
        id: iconBox
        x: 20; width: 40; height: 40
        anchors.verticalCenter: parent.verticalCenter
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: card.data_.destructive ? Theme.surfaceRaised
                  : Theme.withAlpha(Theme.accent, card.kind === "toggle" && !card.data_.on ? 0.06 : 0.16)
        }
        NavIcon {
            anchors.centerIn: parent
            visible: !card.data_.loading
            name: card.kind === "info" ? "info" : (card.data_.icon || "")
            size: 22
            color: card.data_.destructive ? Theme.textMuted
                 : (card.kind === "toggle" && !card.data_.on ? Theme.textSecondary : Theme.accent)
        }
        Spinner { anchors.centerIn: parent; visible: card.data_.loading === true; running: visible }
    }
    Column {
        anchors.left: iconBox.right
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Text {
            width: parent.width
            text: card.data_.title || ""
            elide: Text.ElideRight
            font.family: Theme.bodyFont
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            width: parent.width
            visible: text !== ""
            text: card.data_.description || ""
            elide: Text.ElideRight
            font.family: Theme.bodyFont
            font.pixelSize: 13
            color: Theme.textSecondary
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        // Toggle: the switch and the value label.
        Rectangle {
            visible: card.kind === "toggle"
            anchors.verticalCenter: parent.verticalCenter
            width: 44; height: 24; radius: 12
            color: card.data_.on ? Theme.accent : Theme.surfaceRaised
            Behavior on color { ColorAnimation { duration: Theme.durationMs(200) } }
            Rectangle {
                width: 18; height: 18; radius: 9
                y: 3
                x: card.data_.on ? parent.width - width - 3 : 3
                color: card.data_.on ? Theme.onAccent : Theme.textMuted
                Behavior on x { NumberAnimation { duration: Theme.durationMs(200) } }
            }
        }
        Text {
            visible: card.kind === "toggle"
            anchors.verticalCenter: parent.verticalCenter
            text: card.data_.value || ""
            font.family: Theme.monoFont
            font.pixelSize: 13
            font.weight: Font.Bold
            color: card.data_.on ? Theme.accent : Theme.textSecondary
        }
        // Status or value pill.
        Rectangle {
            readonly property string label: card.kind === "action" ? (card.data_.status || "")
                                          : (card.kind === "value" || card.kind === "info" ? (card.data_.value || "") : "")
            visible: label !== ""
            anchors.verticalCenter: parent.verticalCenter
            width: pill.implicitWidth + 24
            height: 30
            radius: Math.min(15, Theme.controlRadius)
            color: card.data_.destructive || card.kind === "info" ? Theme.surfaceRaised : Theme.withAlpha(Theme.accent, 0.16)
            Text {
                id: pill
                anchors.centerIn: parent
                text: parent.label
                font.family: Theme.bodyFont
                font.pixelSize: 13
                font.weight: Font.Bold
                color: card.data_.destructive || card.kind === "info" ? Theme.textSecondary : Theme.accent
            }
        }
        NavIcon {
            visible: card.kind === "value" || (card.kind === "action" && !(card.data_.status))
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            size: 22
            color: Theme.textMuted
        }
    }
}
