import QtQuick
import QtQuick.Shapes
import Tavro.Ui
import Tavro.Player

// The television player page: the picture, the captions, the loading spinner, the error with Retry,
// the toast, and a slim progress line. Keys go to the view model (OK plays or pauses, or retries after
// an error; Left and Right seek); Back leaves through the page stack. Every text from outside is plain.
FocusScope {
    id: page
    objectName: "player"
    property QtObject viewModel: null
    readonly property bool hasModel: viewModel !== null
    // The server that plays (or is being tried), by its label.
    readonly property string serverLabel: hasModel && viewModel.currentServer >= 0 && viewModel.currentServer < viewModel.servers.length
                                          ? viewModel.servers[viewModel.currentServer] : ""
    Accessible.name: hasModel ? viewModel.title : ""

    Keys.onPressed: (event) => { event.accepted = hasModel && viewModel.handleKey(event.key, event.modifiers, true, event.isAutoRepeat) }
    Keys.onReleased: (event) => { event.accepted = hasModel && viewModel.handleKey(event.key, event.modifiers, false, event.isAutoRepeat) }

    // The page stack popped this page: the session ends at once (a start-up still finishing must not take
    // the focus back from the page below).
    property bool dismissedByStack: false
    function dismissed() {
        dismissedByStack = true
        if (hasModel) viewModel.dismiss()
    }

    Connections {
        target: page.viewModel
        ignoreUnknownSignals: true
        function onFocusRequested() { if (!page.dismissedByStack) page.forceActiveFocus() }
    }

    Rectangle { anchors.fill: parent; color: "#FF000000" }

    VideoSurface {
        id: surface
        objectName: "player-video"
        anchors.fill: parent
        player: page.hasModel ? page.viewModel.videoPlayer : null
        onFirstFrameShown: if (page.hasModel) page.viewModel.noteFirstFrame()
    }

    MouseArea {
        anchors.fill: parent
        onClicked: if (page.hasModel) page.viewModel.togglePlayPause()
    }

    Text {
        objectName: "player-caption"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 72
        width: parent.width * 0.8
        visible: page.hasModel && page.viewModel.captionsEnabled && text !== ""
        text: page.hasModel ? page.viewModel.caption : ""
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.family: Theme.bodyFont
        font.pixelSize: 28
        font.weight: Font.DemiBold
        color: "#FFFFFFFF"
        style: Text.Outline
        styleColor: "#CC000000"
    }

    // The title while nothing plays yet, over the dark stage.
    Column {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.margins: 48
        width: parent.width - 96
        spacing: 6
        visible: page.hasModel && (page.viewModel.loading || page.viewModel.errorMessage !== "")
        Text {
            objectName: "player-title"
            width: parent.width
            text: page.hasModel ? page.viewModel.title : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.displayFont
            font.pixelSize: 28
            font.weight: Font.Bold
            color: "#FFFFFFFF"
        }
        Text {
            objectName: "player-subtitle"
            width: parent.width
            visible: text !== ""
            text: page.hasModel ? page.viewModel.subtitle : ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.bodyFont
            font.pixelSize: 18
            color: "#B3FFFFFF"
        }
        Text {
            objectName: "player-server"
            width: parent.width
            visible: text !== ""
            text: page.serverLabel
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.bodyFont
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.accent
        }
    }

    Column {
        objectName: "player-loading"
        anchors.centerIn: parent
        spacing: 16
        visible: page.hasModel && page.viewModel.loading && page.viewModel.errorMessage === ""
        Item {
            id: spinner
            anchors.horizontalCenter: parent.horizontalCenter
            width: 48
            height: 48
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeColor: Theme.accent
                    strokeWidth: 3
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc { centerX: 24; centerY: 24; radiusX: 22; radiusY: 22; startAngle: 0; sweepAngle: 270 }
                }
            }
            RotationAnimator on rotation {
                from: 0; to: 360; duration: 900; loops: Animation.Infinite
                running: spinner.visible && Theme.durationMs(900) > 0
            }
        }
        Text {
            text: L10n.texts.playerLoadingVideo
            font.family: Theme.bodyFont
            font.pixelSize: 16
            font.weight: Font.Bold
            color: "#C7FFFFFF"
        }
    }

    Rectangle {
        objectName: "player-error"
        anchors.centerIn: parent
        visible: page.hasModel && page.viewModel.errorMessage !== ""
        width: Math.min(parent.width - 96, 520)
        height: errorColumn.implicitHeight + 56
        radius: 16
        color: "#E6181A20"
        Column {
            id: errorColumn
            anchors.centerIn: parent
            width: parent.width - 56
            spacing: 18
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 48; height: 48; radius: 24
                color: "transparent"
                border.color: Theme.accent
                border.width: 3
                Text { anchors.centerIn: parent; text: "!"; color: Theme.accent; font.pixelSize: 28; font.weight: Font.Bold }
            }
            Text {
                objectName: "player-error-text"
                width: parent.width
                text: page.hasModel ? page.viewModel.errorMessage : ""
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                font.family: Theme.bodyFont
                font.pixelSize: 15
                color: "#FFFFFFFF"
            }
            Rectangle {
                objectName: "player-retry"
                anchors.horizontalCenter: parent.horizontalCenter
                width: retryText.implicitWidth + 48
                height: 44
                radius: 22
                color: Theme.accent
                Text {
                    id: retryText
                    anchors.centerIn: parent
                    text: L10n.texts.playerRetry
                    font.family: Theme.bodyFont
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: Theme.onAccent
                }
                MouseArea { anchors.fill: parent; onClicked: page.viewModel.retry() }
            }
        }
    }

    Rectangle {
        objectName: "player-toast"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 48
        anchors.rightMargin: 64
        visible: page.hasModel && page.viewModel.toast !== ""
        width: toastText.implicitWidth + 40
        height: 44
        radius: 22
        color: "#E6181A20"
        border.color: Theme.withAlpha(Theme.accent, 0.6)
        border.width: 1
        Text {
            id: toastText
            anchors.centerIn: parent
            text: page.hasModel ? page.viewModel.toast : ""
            textFormat: Text.PlainText
            font.family: Theme.bodyFont
            font.pixelSize: 14
            font.weight: Font.Bold
            color: "#FFFFFFFF"
        }
    }

    // Where playback stands: a thin line over the bottom edge, with the times while paused.
    Item {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 32
        height: 28
        visible: page.hasModel && !page.viewModel.loading && page.viewModel.durationMs > 0
        Rectangle {
            anchors.left: parent.left; anchors.right: parent.right; anchors.bottom: parent.bottom
            height: 4; radius: 2; color: "#40FFFFFF"
            Rectangle {
                objectName: "player-progress"
                height: parent.height; radius: 2; color: Theme.accent
                width: page.hasModel && page.viewModel.durationMs > 0
                       ? parent.width * Math.min(1, page.viewModel.positionMs / page.viewModel.durationMs) : 0
            }
        }
        Text {
            anchors.left: parent.left; anchors.bottom: parent.bottom; anchors.bottomMargin: 8
            visible: page.hasModel && !page.viewModel.playing
            text: page.hasModel ? page.viewModel.positionText + " / " + page.viewModel.durationText : ""
            font.family: Theme.monoFont
            font.pixelSize: 13
            color: "#E6FFFFFF"
        }
        Text {
            anchors.right: parent.right; anchors.bottom: parent.bottom; anchors.bottomMargin: 8
            visible: page.hasModel && !page.viewModel.playing
            text: page.serverLabel
            textFormat: Text.PlainText
            font.family: Theme.bodyFont
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: "#E6FFFFFF"
        }
    }
}
