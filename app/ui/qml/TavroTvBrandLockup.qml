import QtQuick
import Tavro.Ui

// The mark with the wordmark and an optional tagline, side by side or stacked.
Item {
    id: root
    property real markSize: 48
    property real wordmarkSize: 32
    property string tagline: ""
    property bool vertical: false
    property bool markGlow: false
    property var color_: undefined
    property bool showMark: true

    readonly property real taglineSize: Math.max(10, Math.min(14, 0.34 * wordmarkSize))
    readonly property color taglineColour: color_ !== undefined ? Theme.withAlpha(color_, 0.62) : Theme.textSecondary

    implicitWidth: vertical ? Math.max(mark.width, textColumn.implicitWidth)
                            : (showMark ? mark.width + 0.28 * markSize : 0) + textColumn.implicitWidth
    implicitHeight: vertical ? (showMark ? mark.height + 0.32 * markSize : 0) + textColumn.implicitHeight
                             : Math.max(showMark ? mark.height : 0, textColumn.implicitHeight)

    TavroTvMark {
        id: mark
        visible: root.showMark
        size: root.markSize
        glow: root.markGlow
        glowOpacity: 0.35
        x: root.vertical ? (root.width - width) / 2 : 0
        y: root.vertical ? 0 : (root.height - height) / 2
    }

    Column {
        id: textColumn
        x: root.vertical ? (root.width - width) / 2 : (root.showMark ? mark.width + 0.28 * root.markSize : 0)
        y: root.vertical ? (root.showMark ? mark.height + 0.32 * root.markSize : 0) : (root.height - height) / 2
        width: root.vertical ? implicitWidth : Math.min(implicitWidth, Math.max(0, root.width - x))
        spacing: root.tagline.length > 0 ? 0.22 * root.wordmarkSize : 0

        TavroTvWordmark {
            id: wordmark
            anchors.horizontalCenter: root.vertical ? parent.horizontalCenter : undefined
            fontSize: root.wordmarkSize
            color_: root.color_
            spacing: -0.4
        }
        Text {
            objectName: "lockupTagline"
            visible: root.tagline.length > 0
            anchors.horizontalCenter: root.vertical ? parent.horizontalCenter : undefined
            text: root.tagline.toUpperCase()
            color: root.taglineColour
            font.family: Theme.bodyFont
            font.pixelSize: Math.round(root.taglineSize)
            font.weight: Font.DemiBold
            font.letterSpacing: 2.6
            maximumLineCount: 1
            elide: Text.ElideRight
        }
    }
}
