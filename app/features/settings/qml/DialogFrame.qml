import QtQuick
import Tavro.Ui
import Tavro.Shell

// A modal dialog: a dimmed backdrop and a panel in the active skin with an icon and title row. Back
// closes it when `closable`; arrows move within the panel; every other key stays here.
FocusScope {
    id: frame
    property real maxWidth: 520
    property string title: ""
    property string icon: ""
    property bool closable: true
    property bool closeOnBackdrop: false
    property real margin: 24
    default property alias content: body.data
    readonly property alias panel: panel

    signal closed()

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.62 : 0.42)
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onClicked: if (frame.closable && frame.closeOnBackdrop) frame.closed()
        }
    }

    Rectangle {
        id: panel
        objectName: "dialog-panel"
        property bool tvFocusGroup: true
        width: Math.min(frame.maxWidth, frame.width - 2 * frame.margin)
        height: Math.min(column.implicitHeight + 48, frame.height - 2 * frame.margin)
        anchors.centerIn: parent
        color: Theme.surface
        radius: Math.max(8, Math.min(16, Theme.cardRadius))
        border.color: Theme.hairline
        border.width: 1
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

        Flickable {
            anchors.fill: parent
            anchors.margins: 24
            contentWidth: width
            contentHeight: column.implicitHeight
            clip: true
            interactive: contentHeight > height
            Column {
                id: column
                width: parent.width
                spacing: 14
                Row {
                    spacing: 12
                    visible: frame.title !== ""
                    NavIcon { name: frame.icon; size: 26; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: frame.title
                        font.family: Theme.displayFont
                        font.pixelSize: 22
                        font.weight: Font.ExtraBold
                        color: Theme.textPrimary
                    }
                }
                Column {
                    id: body
                    width: parent.width
                    spacing: 14
                }
            }
        }
    }

    function isBackKey(key) { return key === Qt.Key_Escape || key === Qt.Key_Back || key === Qt.Key_Cancel }

    Keys.onPressed: (event) => {
        if (isBackKey(event.key)) {
            if (frame.closable && TvFocus.tryHandleBack()) frame.closed()
            event.accepted = true
            return
        }
        TvFocus.handleDpadArrow(frame, event.key, event.isAutoRepeat, null)
        event.accepted = true
    }
}
