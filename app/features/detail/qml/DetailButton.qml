import QtQuick
import Tavro.Ui
import Tavro.Media

// A button of the title page's action row and of the seasons section's controls: an optional leading
// icon, a label, an optional trailing icon. `primary` fills it with the accent colour (or white in the
// classic dark skin when `classicWhite` is set); `highlighted` marks a chosen chip.
TvFocusable {
    id: button
    property string icon: ""
    property string trailingIcon: ""
    property string label: ""
    // A second, smaller line under the label.
    property string sublabel: ""
    property bool primary: false
    property bool classicWhite: false
    property bool highlighted: false
    property color iconColor: ink
    property real buttonHeight: 48
    property real fontSize: 16
    readonly property bool whiteFill: classicWhite && Theme.presetName === "classic" && Theme.dark
    readonly property color fill: whiteFill ? "white"
                                  : (primary || highlighted) ? Theme.accent
                                  : (Theme.dark ? Theme.withAlpha(Theme.surface, 0.85) : Theme.surfaceRaised)
    readonly property color ink: whiteFill ? "black" : (primary || highlighted) ? Theme.onAccent : Theme.textPrimary

    width: Math.max(content.implicitWidth, sub.implicitWidth) + 40
    height: buttonHeight
    focusScale: 1.06
    borderRadius: Theme.controlRadius
    fillColor: (primary || highlighted || whiteFill) ? fill : undefined
    Accessible.role: Accessible.Button
    Accessible.name: label

    Rectangle {
        anchors.fill: parent
        radius: button.borderRadius
        color: button.fill
        border.width: (button.primary || button.highlighted || button.whiteFill) ? 0 : 1
        border.color: Theme.hairline
    }
    Row {
        id: content
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: sub.visible ? -sub.implicitHeight / 2 : 0
        spacing: 8
        MediaIcon {
            visible: button.icon.length > 0
            name: button.icon
            size: 22
            color: button.iconColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "label"
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            color: button.ink
            font.family: Theme.bodyFont
            font.pixelSize: button.fontSize
            font.weight: button.primary ? Font.ExtraBold : Font.Bold
        }
        MediaIcon {
            visible: button.trailingIcon.length > 0
            name: button.trailingIcon
            size: 18
            color: button.ink
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    Text {
        id: sub
        visible: button.sublabel.length > 0
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: content.bottom
        anchors.topMargin: 2
        text: button.sublabel
        textFormat: Text.PlainText
        color: (button.primary || button.highlighted) ? button.ink : Theme.textMuted
        font.family: Theme.bodyFont
        font.pixelSize: 11
    }
}
