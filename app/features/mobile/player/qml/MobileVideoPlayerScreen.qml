import QtQuick
import QtQuick.Shapes
import Tavro.Ui
import Tavro.Player

// The touch-layout player page: the picture with its captions, loading and the error with Retry, the
// controls (shown by a tap, hidden by the model's timer), the snack bar, and the one bottom sheet with the
// subtitle, server, quality, audio and episode choices. A drag on the picture reports its release velocity
// to the model, which opens the sheet on an upward fling. Every text from outside is plain.
Item {
    id: page
    objectName: "mobile-player"
    property QtObject viewModel: null
    readonly property bool hasModel: viewModel !== null
    readonly property bool sheetOpen: hasModel && viewModel.sheetOpen
    readonly property color sheetFill: "#FF121316"
    readonly property real sheetRadius: Math.max(8, Math.min(24, Theme.cardRadius))
    Accessible.name: hasModel ? viewModel.title : ""

    signal closeRequested(var result)

    property bool dismissedByStack: false
    function dismissed() {
        dismissedByStack = true
        if (hasModel) viewModel.dismiss()
    }

    // The release of a drag on the picture, at `vx`, `vy` px/s.
    function reportDragEnd(vx, vy) { if (hasModel) viewModel.handleScaleEnd(vx, vy) }

    Rectangle { anchors.fill: parent; color: "#FF000000" }

    VideoSurface {
        objectName: "mobile-player-video"
        anchors.fill: parent
        player: page.hasModel ? page.viewModel.videoPlayer : null
        onFirstFrameShown: if (page.hasModel) page.viewModel.noteFirstFrame()
    }

    // Taps, double taps and drags on the picture. The drag's velocity is measured over its last 100 ms.
    MouseArea {
        id: gestures
        objectName: "mobile-player-gestures"
        anchors.fill: parent
        enabled: page.hasModel && !page.sheetOpen
        property var samples: []
        onPressed: (mouse) => { samples = [{ x: mouse.x, y: mouse.y, t: Date.now() }] }
        onPositionChanged: (mouse) => {
            const now = Date.now()
            const kept = samples.filter(s => now - s.t <= 100)
            kept.push({ x: mouse.x, y: mouse.y, t: now })
            samples = kept
        }
        onReleased: (mouse) => {
            if (samples.length < 2) return
            const first = samples[0]
            const last = samples[samples.length - 1]
            const seconds = Math.max(1, last.t - first.t) / 1000
            const dx = last.x - first.x
            const dy = last.y - first.y
            if (Math.abs(dx) < 12 && Math.abs(dy) < 12) return
            page.reportDragEnd(dx / seconds, dy / seconds)
        }
        onClicked: page.viewModel.tap()
        onDoubleClicked: (mouse) => page.viewModel.doubleTap(mouse.x / width)
    }

    Text {
        objectName: "mobile-player-caption"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: controls.visible ? 96 : 40
        width: parent.width * 0.86
        visible: page.hasModel && page.viewModel.captionsEnabled && text !== ""
        text: page.hasModel ? page.viewModel.caption : ""
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        font.family: Theme.bodyFont
        font.pixelSize: 20
        font.weight: Font.DemiBold
        color: "#FFFFFFFF"
        style: Text.Outline
        styleColor: "#CC000000"
    }

    // ------------------------------------------------------------------------------------ controls
    Item {
        id: controls
        objectName: "mobile-player-controls"
        anchors.fill: parent
        visible: page.hasModel && (page.viewModel.controlsVisible || page.viewModel.loading
                                   || page.viewModel.errorMessage !== "")
        Rectangle {
            anchors.fill: parent
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#B3000000" }
                GradientStop { position: 0.25; color: "#00000000" }
                GradientStop { position: 0.7; color: "#00000000" }
                GradientStop { position: 1.0; color: "#CC000000" }
            }
        }

        Row {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 16
            spacing: 12
            IconButton {
                objectName: "mobile-player-back"
                icon: "arrow_back"
                onTapped: page.closeRequested(null)
            }
            Column {
                width: parent.width - 140
                anchors.verticalCenter: parent.verticalCenter
                Text {
                    objectName: "mobile-player-title"
                    width: parent.width
                    text: page.hasModel ? page.viewModel.title : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.displayFont
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: "#FFFFFFFF"
                }
                Text {
                    objectName: "mobile-player-subtitle"
                    width: parent.width
                    visible: text !== ""
                    text: page.hasModel ? page.viewModel.subtitle : ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.family: Theme.bodyFont
                    font.pixelSize: 13
                    color: "#B3FFFFFF"
                }
            }
            IconButton {
                objectName: "mobile-player-options"
                icon: "tune"
                visible: page.hasModel && page.viewModel.hasSheet
                onTapped: page.viewModel.showUnifiedHudSheet("subtitles")
            }
        }

        Row {
            anchors.centerIn: parent
            spacing: 40
            visible: page.hasModel && !page.viewModel.loading && page.viewModel.errorMessage === ""
            IconButton {
                objectName: "mobile-player-back10"
                icon: "replay_10"
                visible: page.hasModel && page.viewModel.canSeek
                anchors.verticalCenter: parent.verticalCenter
                onTapped: page.viewModel.seekBy(-10000)
            }
            IconButton {
                objectName: "mobile-player-playpause"
                icon: page.hasModel && page.viewModel.playing ? "pause" : "play_arrow"
                size: 72
                iconSize: 44
                fill: "#66000000"
                onTapped: page.viewModel.togglePlayPause()
            }
            IconButton {
                objectName: "mobile-player-forward10"
                icon: "forward_10"
                visible: page.hasModel && page.viewModel.canSeek
                anchors.verticalCenter: parent.verticalCenter
                onTapped: page.viewModel.seekBy(10000)
            }
        }

        Item {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 20
            height: 36
            visible: page.hasModel && !page.viewModel.loading && page.viewModel.durationMs > 0
            Text {
                id: positionLabel
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: page.hasModel ? page.viewModel.positionText : ""
                font.family: Theme.monoFont
                font.pixelSize: 12
                color: "#E6FFFFFF"
            }
            Text {
                id: durationLabel
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: page.hasModel ? page.viewModel.durationText : ""
                font.family: Theme.monoFont
                font.pixelSize: 12
                color: "#E6FFFFFF"
            }
            Item {
                objectName: "mobile-player-seekbar"
                anchors.left: positionLabel.right
                anchors.right: durationLabel.left
                anchors.margins: 12
                anchors.verticalCenter: parent.verticalCenter
                height: 28
                readonly property real fraction: page.hasModel && page.viewModel.durationMs > 0
                                                 ? Math.min(1, page.viewModel.positionMs / page.viewModel.durationMs) : 0
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width; height: 4; radius: 2; color: "#40FFFFFF"
                    Rectangle { height: parent.height; radius: 2; color: Theme.accent; width: parent.width * parent.parent.fraction }
                }
                Rectangle {
                    x: parent.width * parent.fraction - width / 2
                    anchors.verticalCenter: parent.verticalCenter
                    width: 14; height: 14; radius: 7; color: Theme.accent
                    visible: page.hasModel && page.viewModel.canSeek
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: page.hasModel && page.viewModel.canSeek
                    onReleased: (mouse) => page.viewModel.seekTo(Math.round(page.viewModel.durationMs
                                                                            * Math.max(0, Math.min(1, mouse.x / width))))
                }
            }
        }
    }

    // ------------------------------------------------------------------------------------ loading, error
    Item {
        id: spinner
        objectName: "mobile-player-loading"
        anchors.centerIn: parent
        width: 44
        height: 44
        visible: page.hasModel && page.viewModel.loading && page.viewModel.errorMessage === ""
        Shape {
            anchors.fill: parent
            ShapePath {
                strokeColor: Theme.accent
                strokeWidth: 3
                fillColor: "transparent"
                capStyle: ShapePath.RoundCap
                PathAngleArc { centerX: 22; centerY: 22; radiusX: 20; radiusY: 20; startAngle: 0; sweepAngle: 270 }
            }
        }
        RotationAnimator on rotation {
            from: 0; to: 360; duration: 900; loops: Animation.Infinite
            running: spinner.visible && Theme.durationMs(900) > 0
        }
    }

    Rectangle {
        objectName: "mobile-player-error"
        anchors.centerIn: parent
        visible: page.hasModel && page.viewModel.errorMessage !== ""
        width: Math.min(parent.width - 48, 420)
        height: errorColumn.implicitHeight + 40
        radius: Theme.cardRadius
        color: page.sheetFill
        Column {
            id: errorColumn
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 16
            Text {
                objectName: "mobile-player-error-text"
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
                objectName: "mobile-player-retry"
                anchors.horizontalCenter: parent.horizontalCenter
                width: retryLabel.implicitWidth + 48
                height: 44
                radius: 22
                color: Theme.accent
                Text {
                    id: retryLabel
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

    // ------------------------------------------------------------------------------------ the sheet
    MouseArea {
        objectName: "mobile-player-sheet-scrim"
        anchors.fill: parent
        visible: page.sheetOpen
        onClicked: page.viewModel.closeSheet()
        Rectangle { anchors.fill: parent; color: "#66000000" }
    }

    Item {
        id: sheet
        objectName: "mobile_player_hud_sheet"
        anchors.left: parent.left
        anchors.right: parent.right
        height: Math.round(parent.height * 0.85)
        y: page.sheetOpen ? parent.height - height + dragOffset : parent.height
        visible: page.sheetOpen
        property real dragOffset: 0
        Behavior on y { enabled: Theme.durationMs(200) > 0; NumberAnimation { duration: Theme.durationMs(200); easing.type: Easing.OutCubic } }
        // Swallows taps so they do not reach the scrim.
        MouseArea { anchors.fill: parent }

        Rectangle {
            anchors.fill: parent
            anchors.bottomMargin: -page.sheetRadius
            radius: page.sheetRadius
            color: page.sheetFill
            border.color: Theme.hairline
            border.width: 1
        }

        // The handle and the header: a drag down by a quarter of the sheet closes it.
        Item {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 80
            MouseArea {
                anchors.fill: parent
                property real startY: 0
                onPressed: (mouse) => { startY = mouse.y }
                onPositionChanged: (mouse) => { sheet.dragOffset = Math.max(0, mouse.y - startY) }
                onReleased: {
                    const close = sheet.dragOffset > sheet.height / 4
                    sheet.dragOffset = 0
                    if (close) page.viewModel.closeSheet()
                }
            }
            Rectangle {
                objectName: "mobile-player-sheet-handle"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 8
                width: 40; height: 4; radius: 2
                color: "#59FFFFFF"
            }
            ListView {
                id: tabs
                anchors.left: parent.left
                anchors.right: closeButton.left
                anchors.leftMargin: 12
                anchors.rightMargin: 8
                y: 20
                height: 52
                orientation: ListView.Horizontal
                spacing: 8
                clip: true
                model: page.hasModel ? page.viewModel.sheetSections : []
                delegate: Rectangle {
                    required property string modelData
                    required property int index
                    readonly property bool current: page.hasModel && page.viewModel.sheetSection === modelData
                    objectName: "mobile_hud_tab_" + modelData
                    height: 48
                    anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                    width: tabRow.implicitWidth + 28
                    radius: 24
                    color: current ? Theme.withAlpha(Theme.accent, 0.22) : "#0FFFFFFF"
                    border.color: current ? Theme.accent : "#1FFFFFFF"
                    border.width: current ? 1.5 : 1
                    Row {
                        id: tabRow
                        anchors.centerIn: parent
                        spacing: 8
                        Icon {
                            name: ({ subtitles: "subtitles", server: "dns", resolution: "high_quality",
                                     audio: "audiotrack", episodes: "video_library" })[modelData]
                            size: 20
                            color: current ? Theme.accent : "#D9FFFFFF"
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: page.hasModel ? page.viewModel.sheetSectionLabels[index] : ""
                            font.family: Theme.bodyFont
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: "#FFFFFFFF"
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: page.viewModel.selectSheetSection(modelData) }
                }
            }
            IconButton {
                id: closeButton
                objectName: "mobile-player-sheet-close"
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 22
                icon: "close"
                size: 44
                iconSize: 24
                Accessible.name: L10n.texts.touchPlayerCloseSheet
                onTapped: page.viewModel.closeSheet()
            }
        }
        Rectangle {
            id: headerDivider
            anchors.top: header.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            height: 1
            color: Theme.hairline
        }

        Column {
            id: subtitleTools
            anchors.top: headerDivider.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            visible: page.hasModel && page.viewModel.showsSearch

            Item {
                width: parent.width
                height: 52
                Icon { x: 20; anchors.verticalCenter: parent.verticalCenter; name: "search"; size: 22; color: "#99FFFFFF" }
                TextInput {
                    id: search
                    objectName: "mobile-player-sheet-search"
                    x: 56
                    width: parent.width - 76
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.hasModel ? page.viewModel.searchQuery : ""
                    onTextEdited: page.viewModel.searchQuery = text
                    font.family: Theme.bodyFont
                    font.pixelSize: 15
                    color: "#FFFFFFFF"
                    clip: true
                    Text {
                        visible: search.text === ""
                        text: L10n.texts.touchPlayerSearchLanguageHint
                        font: search.font
                        color: "#80FFFFFF"
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: Theme.hairline }
            Item {
                objectName: "mobile-player-sheet-delay"
                width: parent.width
                height: visible ? 64 : 0
                visible: page.hasModel && page.viewModel.showsDelay
                Column {
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: L10n.texts.playerSubtitleDelay
                        font.family: Theme.bodyFont
                        font.pixelSize: 15
                        color: "#FFFFFFFF"
                    }
                    Text {
                        objectName: "mobile-player-sheet-delay-value"
                        text: page.hasModel ? page.viewModel.subtitleOffsetText : ""
                        font.family: Theme.monoFont
                        font.pixelSize: 13
                        color: Theme.accent
                    }
                }
                Row {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 4
                    IconButton {
                        objectName: "mobile-player-delay-earlier"
                        icon: "remove"; size: 44; iconSize: 22
                        Accessible.name: L10n.texts.touchPlayerSubtitlesEarlier
                        onTapped: page.viewModel.nudgeSubtitleOffset(-1)
                    }
                    IconButton {
                        objectName: "mobile-player-delay-later"
                        icon: "add"; size: 44; iconSize: 22
                        Accessible.name: L10n.texts.touchPlayerSubtitlesLater
                        onTapped: page.viewModel.nudgeSubtitleOffset(1)
                    }
                    IconButton {
                        objectName: "mobile-player-delay-reset"
                        icon: "restart_alt"; size: 44; iconSize: 22
                        enabled: page.hasModel && page.viewModel.canResetDelay
                        opacity: enabled ? 1 : 0.35
                        Accessible.name: L10n.texts.touchPlayerResetSubtitleDelay
                        onTapped: page.viewModel.resetSubtitleDelay()
                    }
                }
            }
            Rectangle { width: parent.width; height: 1; color: Theme.hairline; visible: page.hasModel && page.viewModel.showsDelay }
        }

        ListView {
            id: rows
            objectName: "mobile-player-sheet-rows"
            anchors.top: subtitleTools.visible ? subtitleTools.bottom : headerDivider.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            model: page.hasModel ? page.viewModel.sheetRows : []
            delegate: Item {
                id: row
                required property var modelData
                readonly property bool isDivider: modelData.kind === "divider"
                readonly property bool isEpisode: modelData.kind === "episode"
                objectName: modelData.key
                width: ListView.view.width
                height: isDivider ? 1 : Math.max(isEpisode ? 64 : 52, rowText.implicitHeight + 20)

                Rectangle { anchors.fill: parent; visible: row.isDivider; color: Theme.hairline; anchors.leftMargin: 20 }
                Rectangle {
                    anchors.fill: parent
                    visible: !row.isDivider && row.modelData.highlighted
                    color: Theme.withAlpha(Theme.accent, 0.12)
                }
                Rectangle {
                    id: badge
                    visible: row.isEpisode
                    x: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36; height: 36; radius: 8
                    color: row.modelData.highlighted ? Theme.accent : "#1AFFFFFF"
                    Icon { anchors.centerIn: parent; visible: row.modelData.highlighted; name: "play_arrow"; size: 22; color: Theme.onAccent }
                    Text {
                        anchors.centerIn: parent
                        visible: !row.modelData.highlighted
                        text: row.modelData.number
                        font.family: Theme.bodyFont
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: "#FFFFFFFF"
                    }
                }
                Icon {
                    id: lead
                    visible: row.modelData.kind === "allLanguages"
                    x: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow_back"; size: 22; color: "#FFFFFFFF"
                }
                Column {
                    id: rowText
                    visible: !row.isDivider
                    x: row.isEpisode ? 72 : (lead.visible ? 52 : 20)
                    width: parent.width - x - 96
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: row.modelData.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.family: Theme.bodyFont
                        font.pixelSize: 15
                        font.weight: row.modelData.highlighted ? Font.Bold : Font.Normal
                        color: row.modelData.highlighted ? Theme.accent : "#FFFFFFFF"
                    }
                    Text {
                        width: parent.width
                        visible: text !== ""
                        text: row.modelData.detail
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.family: Theme.bodyFont
                        font.pixelSize: 12
                        color: "#99FFFFFF"
                    }
                }
                Rectangle {
                    visible: row.isEpisode && row.modelData.highlighted
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    width: playingLabel.implicitWidth + 16
                    height: 22
                    radius: 11
                    color: Theme.withAlpha(Theme.accent, 0.22)
                    Text {
                        id: playingLabel
                        anchors.centerIn: parent
                        text: L10n.texts.playerPickerPlaying
                        font.family: Theme.bodyFont
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        color: Theme.accent
                    }
                }
                Icon {
                    visible: !row.isDivider && !row.isEpisode && row.modelData.highlighted
                             && row.modelData.kind === "option"
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    name: "check"; size: 22; color: Theme.accent
                }
                Icon {
                    visible: row.modelData.kind === "language"
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right"; size: 22; color: "#80FFFFFF"
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: !row.isDivider
                    onClicked: page.viewModel.activateRow(row.modelData.key)
                }
            }
        }
    }

    // ------------------------------------------------------------------------------------ snack bar
    Rectangle {
        objectName: "mobile-player-toast"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 72
        visible: page.hasModel && page.viewModel.toast !== ""
        width: Math.min(parent.width - 32, toastText.implicitWidth + 40)
        height: Math.max(44, toastText.implicitHeight + 20)
        radius: Theme.controlRadius
        color: "#F2202127"
        Text {
            id: toastText
            anchors.centerIn: parent
            width: Math.min(implicitWidth, page.width - 72)
            text: page.hasModel ? page.viewModel.toast : ""
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.family: Theme.bodyFont
            font.pixelSize: 14
            color: "#FFFFFFFF"
        }
    }

    // A Material icon by its name.
    component Icon: Text {
        property string name: ""
        property real size: 24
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

    component IconButton: Rectangle {
        id: button
        property string icon: ""
        property real size: 48
        property real iconSize: 26
        property color fill: "transparent"
        signal tapped()
        width: size
        height: size
        radius: size / 2
        color: tapArea.pressed ? "#33FFFFFF" : fill
        Icon { anchors.centerIn: parent; name: button.icon; size: button.iconSize; color: "#FFFFFFFF" }
        MouseArea { id: tapArea; anchors.fill: parent; onClicked: button.tapped() }
    }
}
