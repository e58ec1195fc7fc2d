import QtQuick
import Tavro.Ui

// The tab bar of a grouped hub (catalogue, live, library): one segment per section. Up from any segment
// and Left from the first leave for the navigation; Down enters the section; Right on the last segment
// stays put. Selection and focus belong to the hub that uses it.
Rectangle {
    id: bar
    // [{ title, icon }]
    property var segments: []
    property int selectedIndex: 0

    signal select(int index)
    signal up()
    signal leftEdge()
    signal focusContent()

    function segmentAt(i) { return entries.itemAt(i) }

    implicitWidth: row.width + 12
    implicitHeight: 48
    color: Theme.surface
    border.color: Theme.hairline
    border.width: 1
    radius: Theme.controlRadius >= 999 ? height / 2 : Theme.cardRadius + 4

    Flickable {
        anchors.fill: parent
        anchors.margins: 6
        contentWidth: row.width
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        clip: contentWidth > width
        Row {
            id: row
            height: parent.height
            spacing: 4
            Repeater {
                id: entries
                model: bar.segments
                delegate: TvFocusable {
                    id: segment
                    required property var modelData
                    required property int index
                    readonly property bool selected: index === bar.selectedIndex
                    objectName: "hub-segment-" + index
                    width: content.width + 28
                    height: row.height
                    autofocus: selected
                    fillColor: selected ? Theme.accent : undefined
                    focusScale: Math.max(1.0, Math.min(1.04, Theme.focusScale))
                    borderRadius: Theme.controlRadius >= 999 ? height / 2 : Theme.controlRadius
                    onPressed: bar.select(index)
                    onArrowUp: bar.up()
                    onArrowDown: bar.focusContent()
                    onArrowLeft: {
                        if (index === 0) bar.leftEdge()
                        else entries.itemAt(index - 1).forceActiveFocus()
                    }
                    // On the last segment Right is taken and nothing moves.
                    onArrowRight: if (index + 1 < entries.count) entries.itemAt(index + 1).forceActiveFocus()

                    Rectangle {
                        anchors.fill: parent
                        radius: segment.borderRadius
                        color: segment.selected ? Theme.accent : "transparent"
                    }
                    Row {
                        id: content
                        anchors.centerIn: parent
                        spacing: 7
                        NavIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: modelData.icon || ""
                            visible: name !== ""
                            size: 17
                            color: segment.selected ? Theme.onAccent : Theme.textSecondary
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.title
                            font.family: Theme.preset === 2 ? Theme.monoFont : Theme.bodyFont
                            font.pixelSize: 13
                            font.weight: segment.selected ? Font.Bold : Font.Medium
                            color: segment.selected ? Theme.onAccent : Theme.textSecondary
                        }
                    }
                }
            }
        }
    }
}
