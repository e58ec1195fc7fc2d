import QtQuick
import Tavro.Ui
import Tavro.Media

// A header button of the live screens (Refresh, Live Only, the search field's clear): an icon or a dot,
// and a label when it has one; filled with `fill` while `active`.
TvFocusable {
    id: button
    property string label: ""
    property string icon: ""
    property bool dot: false
    property bool active: false
    property color fill: Theme.accent
    height: 40
    width: label.length > 0 ? content.implicitWidth + 28 : 40
    focusScale: 1.05
    borderRadius: Theme.controlRadius
    revealOnFocus: true
    fillColor: active ? fill : undefined

    Rectangle {
        anchors.fill: parent
        radius: Theme.controlRadius
        color: button.active ? button.fill : Theme.surfaceRaised
        border.width: button.active ? 0 : 1
        border.color: Theme.hairline
    }
    Row {
        id: content
        anchors.centerIn: parent
        spacing: 8
        Rectangle {
            visible: button.dot
            width: 8
            height: 8
            radius: 4
            anchors.verticalCenter: parent.verticalCenter
            color: button.active ? "white" : Theme.live
        }
        MediaIcon {
            visible: button.icon.length > 0
            name: button.icon
            size: 20
            color: button.active ? "white" : Theme.textPrimary
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            visible: button.label.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: button.label
            textFormat: Text.PlainText
            color: button.active ? "white" : Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: 14
            font.weight: Font.DemiBold
        }
    }
}
