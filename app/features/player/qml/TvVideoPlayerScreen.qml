import QtQuick
import QtQuick.Shapes
import Tavro.Ui
import Tavro.Player

// The television player page, bottom to top: the picture, the captions, loading, the error with Retry,
// the toast, the seek panel, the auto-hiding controls (back arrow and title, the progress row or the
// LIVE badge, the pill bar while paused) and the option popup. Every key goes to the view model, whose
// heads-up display decides; this page lays out and animates. Every text from outside is plain.
FocusScope {
    id: page
    objectName: "player"
    property QtObject viewModel: null
    readonly property bool hasModel: viewModel !== null
    readonly property bool controlsShown: !hasModel || viewModel.controlsVisible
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

    component HudIcon: Text {
        property string name: ""
        property real size: 20
        text: name
        textFormat: Text.PlainText
        font.family: "Material Icons"
        font.pixelSize: Math.round(size)
        renderType: Text.QtRendering
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        width: size
        height: size
    }

    Rectangle { anchors.fill: parent; color: "#FF000000" }

    // 1. The picture; a tap plays or pauses while the controls show, else reveals them.
    VideoSurface {
        id: surface
        objectName: "player-video"
        anchors.fill: parent
        player: page.hasModel ? page.viewModel.videoPlayer : null
        onFirstFrameShown: if (page.hasModel) page.viewModel.noteFirstFrame()
    }

    MouseArea {
        objectName: "player-surface"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: page.controlsShown ? Qt.ArrowCursor : Qt.BlankCursor
        onClicked: if (page.hasModel) page.viewModel.tapSurface()
        onPositionChanged: (mouse) => { if (page.hasModel) page.viewModel.pointerMoved(mouse.x, mouse.y) }
    }

    // 2. Captions, drawn from the caption file of the chosen track (the delay already applied).
    Text {
        objectName: "player-caption"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        // Above the progress row and pill bar while they show.
        anchors.bottomMargin: page.controlsShown ? 176 : 72
        Behavior on anchors.bottomMargin { NumberAnimation { duration: Theme.durationMs(250) } }
        width: parent.width * 0.8
        visible: page.hasModel && page.viewModel.captionsEnabled && text !== ""
        text: page.hasModel ? page.viewModel.caption : ""
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.family: Theme.bodyFont
        font.pixelSize: 30
        font.weight: Font.DemiBold
        color: "#FFFFFFFF"
        style: Text.Outline
        styleColor: "#CC000000"
    }

    // 3. Loading.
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

    // 4. The error, with Retry for the mouse (the remote reaches it through the first pill).
    Rectangle {
        objectName: "player-error"
        anchors.centerIn: parent
        visible: page.hasModel && page.viewModel.errorMessage !== ""
        width: Math.min(parent.width - 96, 520)
        height: errorColumn.implicitHeight + 56
        radius: Theme.cardRadius
        color: "#E6181A20"
        border.color: "#1FFFFFFF"
        border.width: 1
        Column {
            id: errorColumn
            anchors.centerIn: parent
            width: parent.width - 56
            spacing: 18
            HudIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "error_outline"
                size: 48
                color: Theme.accent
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
                radius: Theme.controlRadius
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

    // 5. The toast, top right.
    Rectangle {
        objectName: "player-toast"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: 48
        anchors.rightMargin: 64
        z: 3
        visible: page.hasModel && page.viewModel.toast !== ""
        width: toastRow.implicitWidth + 36
        height: 44
        radius: 22
        color: "#E6181A20"
        border.color: Theme.withAlpha(Theme.accent, 0.6)
        border.width: 1
        Row {
            id: toastRow
            anchors.centerIn: parent
            spacing: 8
            HudIcon { name: "fast_forward"; size: 18; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
            Text {
                objectName: "player-toast-text"
                anchors.verticalCenter: parent.verticalCenter
                text: page.hasModel ? page.viewModel.toast : ""
                textFormat: Text.PlainText
                font.family: Theme.bodyFont
                font.pixelSize: 14
                font.weight: Font.Bold
                color: "#FFFFFFFF"
            }
        }
    }

    // 6. The seek panel while an arrow key moves the target.
    Rectangle {
        objectName: "player-seek-panel"
        anchors.centerIn: parent
        z: 2
        visible: page.hasModel && page.viewModel.seeking
        width: seekRow.implicitWidth + 48
        height: 72
        radius: Theme.cardRadius
        color: "#D9101216"
        border.color: "#1FFFFFFF"
        border.width: 1
        Row {
            id: seekRow
            anchors.centerIn: parent
            spacing: 14
            HudIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: page.hasModel && page.viewModel.seekForward ? "fast_forward" : "fast_rewind"
                size: 32
                color: Theme.accent
            }
            Text {
                objectName: "player-seek-target"
                anchors.verticalCenter: parent.verticalCenter
                text: page.hasModel ? page.viewModel.seekTargetText : ""
                font.family: Theme.monoFont
                font.pixelSize: 24
                font.weight: Font.Bold
                color: "#FFFFFFFF"
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "/ " + (page.hasModel ? page.viewModel.durationText : "00:00")
                font.family: Theme.monoFont
                font.pixelSize: 24
                color: "#99FFFFFF"
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: stepText.implicitWidth + 20
                height: 28
                radius: 14
                color: Theme.withAlpha(Theme.accent, 0.24)
                border.color: Theme.accent
                border.width: 1
                Text {
                    id: stepText
                    objectName: "player-seek-step"
                    anchors.centerIn: parent
                    text: page.hasModel ? page.viewModel.seekStepText : ""
                    font.family: Theme.monoFont
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: "#FFFFFFFF"
                }
            }
        }
    }

    // 7. The controls: visible, or faded out and ignoring the pointer.
    Item {
        id: controls
        objectName: "player-controls"
        anchors.fill: parent
        opacity: page.controlsShown ? 1 : 0
        enabled: page.controlsShown
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Theme.durationMs(250); easing.type: Easing.Linear } }

        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#B3000000" }
                GradientStop { position: 0.25; color: "#00000000" }
                GradientStop { position: 0.7; color: "#00000000" }
                GradientStop { position: 1.0; color: "#CC000000" }
            }
        }

        // Top: the back arrow (mouse only) and the title.
        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 48
            anchors.rightMargin: 48
            anchors.topMargin: 24
            spacing: 12
            Rectangle {
                objectName: "player-back"
                width: 44
                height: 44
                radius: 22
                color: backArea.containsMouse ? "#33FFFFFF" : "transparent"
                HudIcon { anchors.centerIn: parent; name: "arrow_back"; size: 26; color: "#FFFFFFFF" }
                MouseArea {
                    id: backArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: if (page.hasModel) page.viewModel.leave()
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 56
                spacing: 2
                Text {
                    objectName: "player-title"
                    width: parent.width
                    text: page.hasModel ? page.viewModel.displayTitle : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.displayFont
                    font.pixelSize: 22
                    font.weight: Font.Bold
                    color: "#FFFFFFFF"
                }
                // Live items carry their league or channel group on a second line.
                Text {
                    objectName: "player-subtitle"
                    width: parent.width
                    visible: text !== ""
                    text: page.hasModel && page.viewModel.live ? page.viewModel.subtitle : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.bodyFont
                    font.pixelSize: 15
                    color: "#B3FFFFFF"
                }
            }
        }

        // Middle: a play button while paused (never while loading).
        Rectangle {
            objectName: "player-center-play"
            anchors.centerIn: parent
            width: 88
            height: 88
            radius: 44
            visible: page.hasModel && !page.viewModel.loading && page.viewModel.errorMessage === ""
                     && !page.viewModel.playing && !page.viewModel.seeking
            color: Theme.withAlpha(Theme.accent, centerArea.containsMouse ? 0.9 : 0.75)
            HudIcon { anchors.centerIn: parent; name: "play_arrow"; size: 52; color: Theme.onAccent }
            MouseArea {
                id: centerArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: page.viewModel.togglePlayPause()
            }
        }

        // Bottom: the progress row (or the LIVE badge), then the pill bar.
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.leftMargin: 48
            anchors.rightMargin: 48
            anchors.bottomMargin: 24
            spacing: 10

            Rectangle {
                objectName: "player-live-badge"
                visible: page.hasModel && page.viewModel.live
                width: liveRow.implicitWidth + 24
                height: 30
                radius: 15
                color: Theme.live
                Row {
                    id: liveRow
                    anchors.centerIn: parent
                    spacing: 8
                    Rectangle { width: 8; height: 8; radius: 4; color: "#FFFFFFFF"; anchors.verticalCenter: parent.verticalCenter }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.texts.playerLiveBadge
                        font.family: Theme.bodyFont
                        font.pixelSize: 13
                        font.weight: Font.Black
                        color: "#FFFFFFFF"
                    }
                }
            }

            Column {
                objectName: "player-progress-row"
                visible: !page.hasModel || !page.viewModel.live
                width: parent.width
                spacing: 6
                Item {
                    width: parent.width
                    height: 16
                    Rectangle {
                        id: track
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        height: 4
                        radius: 2
                        color: "#40FFFFFF"
                        Rectangle {
                            objectName: "player-progress"
                            height: parent.height
                            radius: 2
                            color: Theme.accent
                            width: parent.width * (page.hasModel ? page.viewModel.progress : 0)
                        }
                    }
                    Rectangle {
                        x: track.width * (page.hasModel ? page.viewModel.progress : 0) - width / 2
                        anchors.verticalCenter: parent.verticalCenter
                        width: 12
                        height: 12
                        radius: 6
                        color: Theme.accent
                    }
                    MouseArea {
                        anchors.fill: parent
                        onPressed: if (page.hasModel) page.viewModel.progressDragStarted()
                        onReleased: (mouse) => { if (page.hasModel) page.viewModel.seekToFraction(mouse.x / width) }
                    }
                }
                Item {
                    width: parent.width
                    height: 18
                    Text {
                        objectName: "player-elapsed"
                        anchors.left: parent.left
                        text: page.hasModel ? page.viewModel.elapsedText : "00:00"
                        font.family: Theme.monoFont
                        font.pixelSize: 13
                        color: "#E6FFFFFF"
                    }
                    Text {
                        objectName: "player-duration"
                        anchors.right: parent.right
                        text: page.hasModel ? page.viewModel.durationText : "00:00"
                        font.family: Theme.monoFont
                        font.pixelSize: 13
                        color: "#E6FFFFFF"
                    }
                }
            }

            // The pill bar, while the video does not play.
            Item {
                objectName: "tv_player_hud_bar"
                width: parent.width
                height: 48
                visible: page.hasModel && !page.viewModel.playing
                Row {
                    y: 10
                    spacing: 10
                    Repeater {
                        model: page.hasModel ? page.viewModel.pills : []
                        delegate: Rectangle {
                            id: pill
                            required property var modelData
                            required property int index
                            readonly property bool focused: page.hasModel && page.viewModel.focusedPillIndex === index
                            objectName: "tv_player_hud_pill_" + modelData.id
                            width: pillRow.implicitWidth + 28
                            height: 38
                            radius: Theme.controlRadius
                            color: focused ? Theme.withAlpha(Theme.accent, 0.24) : "#CC14161B"
                            border.color: focused ? Theme.accent : "#3DFFFFFF"
                            border.width: focused ? 2 : 1
                            Row {
                                id: pillRow
                                anchors.centerIn: parent
                                spacing: 8
                                HudIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: pill.modelData.icon
                                    size: 20
                                    color: pill.focused ? "#FFFFFFFF" : "#B3FFFFFF"
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: pill.modelData.label
                                    textFormat: Text.PlainText
                                    font.family: pill.modelData.mono ? Theme.monoFont : Theme.bodyFont
                                    font.pixelSize: 13
                                    font.weight: pill.focused ? Font.Bold : Font.DemiBold
                                    color: pill.focused ? "#FFFFFFFF" : "#B3FFFFFF"
                                }
                            }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: page.viewModel.clickPill(pill.index)
                            }
                        }
                    }
                }
            }
        }
    }

    // The option popup, over everything while it is open. It never takes the keyboard focus: the page's
    // keys reach it through the heads-up display.
    TvPlayerOptionOverlay {
        objectName: "player-options"
        anchors.fill: parent
        popup: page.hasModel ? page.viewModel.options : null
        visible: page.hasModel && page.viewModel.popupOpen
    }
}
