import QtQuick
import Qt5Compat.GraphicalEffects
import Tavro.Ui

// Ambient stage: the lockup at the left and, centred, a frosted pill of rounded entries over the content.
Item {
    id: design
    required property Item chrome
    function entryAt(i) { return entries.itemAt(i) }

    Row {
        id: brand
        x: 28
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        TavroTvMark { size: 24; glow: false }
        TavroTvWordmark {
            anchors.verticalCenter: parent.verticalCenter
            fontSize: 17; color_: Theme.textPrimary; spacing: -0.4
        }
    }

    Item {
        id: pillArea
        anchors.left: brand.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 28
        height: parent.height

        Item {
            id: pill
            readonly property real wanted: row.width + 12
            width: Math.min(wanted, parent.width)
            height: 46
            anchors.centerIn: parent

            // What lies behind the pill, blurred: the chrome's backdrop (the content under the bar).
            Item {
                id: frost
                anchors.fill: parent
                visible: design.chrome.backdrop !== null
                layer.enabled: true
                layer.effect: OpacityMask { maskSource: Rectangle { width: pill.width; height: pill.height; radius: height / 2 } }
                ShaderEffectSource {
                    id: behind
                    anchors.fill: parent
                    sourceItem: design.chrome.backdrop
                    live: true
                    visible: false
                    sourceRect: {
                        if (!design.chrome.backdrop) return Qt.rect(0, 0, 0, 0)
                        var p = pill.mapToItem(design.chrome.backdrop, 0, 0)
                        return Qt.rect(p.x, p.y, pill.width, pill.height)
                    }
                }
                FastBlur { anchors.fill: parent; source: behind; radius: 28 }
            }
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Theme.withAlpha(Theme.surface, 0.82)
                border.color: Theme.hairline
                border.width: 1
            }
            Flickable {
                property bool tvFocusGroup: true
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
                        model: design.chrome.destinations
                        delegate: TvFocusable {
                id: entry
                            required property var modelData
                            required property int index
                            readonly property bool selected: modelData.id === design.chrome.selectedHub
                            objectName: "nav-entry-" + modelData.id
                            width: content.width + 28
                            height: parent.height
                            borderRadius: 999
                            autofocus: selected
                            fillColor: selected ? Theme.accent : undefined
                            onPressed: design.chrome.select(modelData.id)
                            onArrowDown: design.chrome.focusContent()

                            Rectangle {
                                anchors.fill: parent
                                radius: height / 2
                                color: entry.selected ? Theme.accent : "transparent"
                            }
                            Row {
                                id: content
                                anchors.centerIn: parent
                                spacing: 6
                                NavIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: entry.selected ? modelData.selectedIcon : modelData.icon
                                    size: 16
                                    color: entry.selected ? Theme.onAccent : Theme.textSecondary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: modelData.label
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 13
                                    font.weight: entry.selected ? Font.Bold : Font.Medium
                                    color: entry.selected ? Theme.onAccent : Theme.textSecondary
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
