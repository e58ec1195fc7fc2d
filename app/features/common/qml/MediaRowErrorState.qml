import QtQuick
import Tavro.Ui

// What a row shows in place of its cards when it has nothing to show and its section failed: the row's
// title, the message and a retry button (`retryButton` builds it; it receives `retry` as its action).
Item {
    id: block
    property string title: ""
    property string message: ""
    property real leftPadding: 64
    property real topPadding: 8
    property real rightPadding: 64
    property real bottomPadding: 16
    property real titleFontSize: 19
    property int titleFontWeight: Font.Bold
    property real buttonSpacing: 8
    property Component retryButton: defaultButton
    signal retry()

    implicitHeight: column.implicitHeight + topPadding + bottomPadding
    height: implicitHeight

    Component {
        id: defaultButton
        TvRetryButton { onPressed: block.retry() }
    }

    Column {
        id: column
        x: block.leftPadding
        y: block.topPadding
        width: Math.max(0, block.width - block.leftPadding - block.rightPadding)
        Text {
            width: parent.width
            text: block.title
            textFormat: Text.PlainText
            color: Theme.textPrimary
            font.family: Theme.bodyFont
            font.pixelSize: block.titleFontSize
            font.weight: block.titleFontWeight
            elide: Text.ElideRight
        }
        Item { width: 1; height: 8 }
        Text {
            width: parent.width
            text: block.message
            textFormat: Text.PlainText
            color: Theme.textSecondary
            font.family: Theme.bodyFont
            font.pixelSize: 15
            wrapMode: Text.Wrap
        }
        Item { width: 1; height: block.buttonSpacing }
        Loader {
            objectName: "row-retry-host"
            sourceComponent: block.retryButton
        }
    }
}
