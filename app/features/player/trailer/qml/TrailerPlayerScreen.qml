import QtQuick
import Tavro.Ui

// The in-app trailer page: a black page with the top bar (back arrow, title), the trailer's surface in a
// 16:9 box, and on televisions the key hint under it. The surface's box holds the keys and hands them to
// the view model; the back arrow asks the page stack to close the page.
FocusScope {
    id: page
    objectName: "trailer"
    property QtObject viewModel: null
    readonly property bool hasModel: viewModel !== null
    Accessible.name: hasModel ? viewModel.title : ""

    function takeFocus() { surfaceBox.forceActiveFocus() }

    Rectangle { anchors.fill: parent; color: "#FF000000" }

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        width: Math.min(parent.width, (parent.height - topBar.height - hint.height) * 16 / 9)

        Item {
            id: topBar
            objectName: "trailer-top-bar"
            width: parent.width
            height: 56
            Rectangle {
                id: backButton
                objectName: "trailer-back"
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 44
                radius: 22
                color: backArea.containsMouse ? "#26FFFFFF" : "transparent"
                Accessible.name: L10n.texts.trailerBack
                Accessible.role: Accessible.Button
                // A left-pointing arrow.
                Canvas {
                    anchors.centerIn: parent
                    width: 24
                    height: 24
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.strokeStyle = "#FFFFFFFF"
                        ctx.lineWidth = 2.5
                        ctx.lineCap = "round"
                        ctx.lineJoin = "round"
                        ctx.beginPath()
                        ctx.moveTo(20, 12); ctx.lineTo(4, 12)
                        ctx.moveTo(11, 5); ctx.lineTo(4, 12); ctx.lineTo(11, 19)
                        ctx.stroke()
                    }
                }
                MouseArea {
                    id: backArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (page.hasModel) page.viewModel.back()
                }
                Rectangle {
                    objectName: "trailer-back-tooltip"
                    visible: backArea.containsMouse
                    anchors.top: parent.bottom
                    anchors.topMargin: 4
                    anchors.left: parent.left
                    width: tooltipText.implicitWidth + 16
                    height: tooltipText.implicitHeight + 8
                    radius: 4
                    color: "#E6303030"
                    z: 2
                    Text {
                        id: tooltipText
                        anchors.centerIn: parent
                        text: L10n.texts.trailerBack
                        font.family: Theme.bodyFont
                        font.pixelSize: 12
                        color: "#FFFFFFFF"
                    }
                }
            }
            Text {
                objectName: "trailer-title"
                anchors.left: backButton.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: page.hasModel ? page.viewModel.title : ""
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.family: Theme.bodyFont
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: "#FFFFFFFF"
            }
        }

        FocusScope {
            id: surfaceBox
            objectName: "trailer-player"
            width: parent.width
            height: width * 9 / 16
            focus: true
            Keys.onPressed: (event) => { event.accepted = page.hasModel && page.viewModel.handleKey(event.key, event.modifiers, true, event.isAutoRepeat) }
            Keys.onReleased: (event) => { event.accepted = page.hasModel && page.viewModel.handleKey(event.key, event.modifiers, false, event.isAutoRepeat) }
            Rectangle { anchors.fill: parent; color: "#FF000000" }
            Loader {
                objectName: "trailer-surface"
                anchors.fill: parent
                source: page.hasModel && page.viewModel.surface ? page.viewModel.surface.view : ""
                onLoaded: item.surface = page.viewModel.surface
            }
        }

        Item {
            id: hint
            width: parent.width
            // Takes no space off televisions.
            height: visible ? hintText.implicitHeight + 24 : 0
            visible: page.hasModel && page.viewModel.showKeyboardHint
            Text {
                id: hintText
                objectName: "trailer-hint"
                anchors.centerIn: parent
                text: L10n.texts.trailerKeyboardHint
                horizontalAlignment: Text.AlignHCenter
                font.family: Theme.bodyFont
                font.pixelSize: 14
                color: "#B3FFFFFF"
            }
        }
    }
}
