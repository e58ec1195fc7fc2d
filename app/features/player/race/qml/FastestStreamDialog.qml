import QtQuick
import Qt5Compat.GraphicalEffects
import Tavro.Ui
import Tavro.Shell
import Tavro.Media
import Tavro.Race

// The fastest-stream dialog: a dark panel over the blurred player with the title's artwork, the race's
// stage, a progress bar, the three-step pipeline, one card per source and Cancel. The model runs the race
// and closes the route; this view only lays it out and animates it.
FocusScope {
    id: dialog
    objectName: "fastest-stream-dialog"
    property QtObject viewModel: null
    property Item backdrop: null

    readonly property color lightText: "#F8FAFC"
    readonly property bool reduced: viewModel ? viewModel.reduceMotion : false
    readonly property real phase: viewModel ? viewModel.phase : 0.25
    readonly property real pulse: viewModel ? viewModel.pulse : 0.5
    readonly property int stage: viewModel ? viewModel.stageIndex : 0
    readonly property string stageLabel: [L10n.texts.fastestStreamStageDiscovering,
                                          L10n.texts.fastestStreamStageProbing,
                                          L10n.texts.fastestStreamStageVerifying][stage]
    readonly property string tryingText: L10n.format("fastestStreamTrying",
                                                     [viewModel ? viewModel.completed : 0, viewModel ? viewModel.total : 0])
    readonly property bool hasTitle: viewModel ? viewModel.title !== "" : false
    function motionMs(ms) { return dialog.reduced ? 0 : ms }
    function mix(a, b, t) { return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1) }

    // Cancel holds the first focus; in a window too small for the panel, scroll it into view.
    function takeFocus() {
        cancelButton.forceActiveFocus()
        scroller.contentY = Math.max(0, scroller.contentHeight - scroller.height)
    }

    // Nothing below reacts to the pointer while the dialog is open.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true }

    // The barrier over the player.
    Rectangle { anchors.fill: parent; color: "#D9090A0E" }

    ShaderEffectSource {
        id: snapshot
        anchors.fill: parent
        sourceItem: dialog.backdrop
        visible: false
        live: false
    }
    onBackdropChanged: snapshot.scheduleUpdate()

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.leftMargin: 18
        anchors.rightMargin: 18
        anchors.topMargin: 20
        anchors.bottomMargin: 20
        contentWidth: width
        contentHeight: Math.max(height, panel.height)
        interactive: panel.height > height
        clip: true

        Item {
            id: panel
            objectName: "fastest-stream-panel"
            width: Math.min(480, scroller.width)
            height: content.implicitHeight
            x: (scroller.width - width) / 2
            y: Math.max(0, (scroller.height - height) / 2)
            readonly property real radius: Math.max(4, Math.min(22, Theme.cardRadius))

            RectangularGlow {
                anchors.fill: parent
                glowRadius: 22
                spread: 0.1
                cornerRadius: panel.radius + glowRadius
                color: Theme.withAlpha(Theme.accent, 0.16)
            }
            // What lies behind the panel, blurred.
            Item {
                anchors.fill: parent
                clip: true
                visible: dialog.backdrop !== null
                FastBlur {
                    x: -panel.mapToItem(dialog, 0, 0).x
                    y: -panel.mapToItem(dialog, 0, 0).y
                    width: dialog.width
                    height: dialog.height
                    source: snapshot
                    radius: 40
                }
            }
            Rectangle {
                anchors.fill: parent
                radius: panel.radius
                color: "#EB090A0E"
                border.color: Theme.withAlpha("white", 0.13)
                border.width: 1
            }

            Column {
                id: content
                width: parent.width
                spacing: 0

                // ---- header ----
                Item {
                    id: header
                    objectName: "fastest-stream-header"
                    width: parent.width
                    height: dialog.hasTitle ? 128 : 104
                    clip: true

                    AtmosphericHeader {
                        anchors.fill: parent
                        tint: Theme.accentDeep
                    }
                    // The backdrop through the one image path, fading in over the atmosphere once loaded.
                    // Decoded small and drawn large: the slight blur comes with the scaling, on every renderer.
                    TvNetworkImage {
                        id: artwork
                        objectName: "fastest-stream-backdrop"
                        anchors.fill: parent
                        url: dialog.viewModel ? dialog.viewModel.backdropUrl : ""
                        decodeWidth: 160
                        smooth: true
                        opacity: status === Image.Ready ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: dialog.motionMs(220) } }
                    }
                    Rectangle {
                        anchors.fill: parent
                        gradient: Gradient {
                            GradientStop { position: 0.0; color: Qt.rgba(0x11 / 255, 0x13 / 255, 0x19 / 255, 0.42) }
                            GradientStop { position: 0.62; color: Qt.rgba(0x11 / 255, 0x13 / 255, 0x19 / 255, 0.78) }
                            GradientStop { position: 1.0; color: Qt.rgba(0x11 / 255, 0x13 / 255, 0x19 / 255, 1) }
                        }
                    }
                    Rectangle {
                        width: parent.width
                        height: 2
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0.0; color: Theme.withAlpha(Theme.accent, 0) }
                            GradientStop { position: 0.3; color: Theme.accent }
                            GradientStop { position: 0.5; color: Theme.accentBright }
                            GradientStop { position: 0.7; color: Theme.accent }
                            GradientStop { position: 1.0; color: Theme.withAlpha(Theme.accent, 0) }
                        }
                    }

                    CornerMask {
                        anchors.fill: parent
                        radius: panel.radius
                        color: "#0B0C10"
                        bottomCorners: false
                    }

                    // Left column: target chip or small lockup on top, title and subtitle at the bottom.
                    Item {
                        anchors.left: parent.left
                        anchors.right: radar.left
                        anchors.top: parent.top
                        anchors.bottom: parent.bottom
                        anchors.margins: 16
                        anchors.rightMargin: 12

                        Rectangle {
                            objectName: "fastest-stream-target"
                            visible: dialog.viewModel && dialog.viewModel.targetHeight >= 1
                            height: 22
                            width: chipRow.implicitWidth + 14
                            radius: 11
                            color: Theme.withAlpha("black", 0.35)
                            border.color: Theme.withAlpha("white", 0.16)
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 5
                                NavIcon { name: "hd"; size: 14; color: Theme.accentBright; anchors.verticalCenter: parent.verticalCenter }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: L10n.format("fastestStreamTarget", [dialog.viewModel ? dialog.viewModel.targetHeight : 0])
                                    font.family: Theme.monoFont
                                    font.pixelSize: 11
                                    font.weight: Font.Bold
                                    font.letterSpacing: 0.3
                                    color: dialog.lightText
                                }
                            }
                        }
                        TavroTvBrandLockup {
                            objectName: "fastest-stream-small-lockup"
                            visible: !(dialog.viewModel && dialog.viewModel.targetHeight >= 1) && dialog.hasTitle
                            markSize: 18
                            wordmarkSize: 13
                            color_: dialog.lightText
                        }

                        Column {
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.bottom: parent.bottom
                            spacing: 2
                            visible: dialog.hasTitle
                            Text {
                                objectName: "fastest-stream-title"
                                width: parent.width
                                text: dialog.viewModel ? dialog.viewModel.title : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Theme.displayFont
                                font.pixelSize: 18
                                font.weight: Font.ExtraBold
                                font.letterSpacing: -0.3
                                color: dialog.lightText
                                style: Text.Raised
                                styleColor: Theme.withAlpha("black", 0.35)
                            }
                            Text {
                                width: parent.width
                                visible: text !== ""
                                text: dialog.viewModel ? dialog.viewModel.subtitle : ""
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Theme.bodyFont
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: dialog.lightText
                                opacity: 0.72
                            }
                        }
                        TavroTvBrandLockup {
                            objectName: "fastest-stream-large-lockup"
                            visible: !dialog.hasTitle
                            anchors.bottom: parent.bottom
                            markSize: 26
                            wordmarkSize: 17
                            markGlow: true
                            color_: dialog.lightText
                        }
                    }

                    // The speed radar.
                    Item {
                        id: radar
                        objectName: "fastest-stream-radar"
                        width: 54
                        height: 54
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        SpeedRadar {
                            anchors.fill: parent
                            phase: dialog.phase
                            pulse: dialog.pulse
                            reduceMotion: dialog.reduced
                            sweepColor: Theme.accent
                            dotColor: Theme.accentBright
                            coreColor: dialog.mix("#0E1015", Theme.accentDeep, 0.22)
                        }
                        NavIcon { anchors.centerIn: parent; name: "bolt"; size: 15; color: Theme.accent }
                    }
                }

                Column {
                    width: parent.width
                    padding: 18
                    topPadding: 16
                    spacing: 14

                    // ---- headline, stage and counter ----
                    Item {
                        width: parent.width - 36
                        height: Math.max(headlineColumn.implicitHeight, pill.height)
                        Column {
                            id: headlineColumn
                            anchors.left: parent.left
                            anchors.right: pill.left
                            anchors.rightMargin: 12
                            spacing: 4
                            Text {
                                width: parent.width
                                text: L10n.texts.fastestStreamHeadline
                                wrapMode: Text.WordWrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.family: Theme.bodyFont
                                font.pixelSize: 15
                                font.weight: Font.Bold
                                color: dialog.lightText
                            }
                            Text {
                                objectName: "fastest-stream-stage"
                                width: parent.width
                                text: dialog.stageLabel.toLocaleUpperCase(Qt.locale(L10n.localeName))
                                elide: Text.ElideRight
                                font.family: Theme.monoFont
                                font.pixelSize: 11
                                font.weight: Font.Bold
                                font.letterSpacing: 1.0
                                color: Theme.accentBright
                            }
                        }
                        Rectangle {
                            id: pill
                            anchors.right: parent.right
                            anchors.top: parent.top
                            width: Math.min(150, pillText.implicitWidth + 16)
                            height: 26
                            radius: 13
                            color: Theme.withAlpha("white", 0.06)
                            border.color: Theme.withAlpha("white", 0.14)
                            Text {
                                id: pillText
                                objectName: "fastest-stream-counter"
                                anchors.centerIn: parent
                                width: Math.min(implicitWidth, 134)
                                text: dialog.tryingText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.family: Theme.monoFont
                                font.pixelSize: 11
                                font.weight: Font.Bold
                                font.letterSpacing: -0.3
                                color: dialog.lightText
                            }
                        }
                    }

                    // ---- progress bar ----
                    Rectangle {
                        id: bar
                        objectName: "fastest-stream-bar"
                        width: parent.width - 36
                        height: 8
                        radius: 4
                        color: Theme.withAlpha("white", 0.08)
                        Accessible.role: Accessible.ProgressBar
                        Accessible.name: dialog.stageLabel
                        Accessible.description: dialog.tryingText
                        property real value: dialog.viewModel ? dialog.viewModel.progressTarget : 0.12
                        Behavior on value { NumberAnimation { duration: dialog.motionMs(260); easing.type: Easing.OutCubic } }
                        Rectangle {
                            id: fill
                            objectName: "fastest-stream-fill"
                            width: Math.max(12, bar.value * bar.width)
                            height: parent.height
                            radius: 4
                            clip: true
                            gradient: Gradient {
                                orientation: Gradient.Horizontal
                                GradientStop { position: 0.0; color: Theme.accentDeep }
                                GradientStop { position: 0.5; color: Theme.accent }
                                GradientStop { position: 1.0; color: Theme.accentBright }
                            }
                            Rectangle {
                                objectName: "fastest-stream-streak"
                                visible: !dialog.reduced
                                width: 48
                                height: parent.height
                                x: dialog.phase * (fill.width + 60) - 60
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0.0; color: Theme.withAlpha("white", 0) }
                                    GradientStop { position: 0.5; color: Theme.withAlpha("white", 0.42) }
                                    GradientStop { position: 1.0; color: Theme.withAlpha("white", 0) }
                                }
                            }
                        }
                    }

                    // ---- stage pipeline ----
                    Item {
                        id: pipeline
                        width: parent.width - 36
                        height: 28 + 6 + 16
                        readonly property var icons: ["explore", "speed", "verified"]
                        readonly property var labels: [L10n.texts.fastestStreamStepDiscover, L10n.texts.fastestStreamStepSpeedTest,
                                                       L10n.texts.fastestStreamStepVerify]
                        readonly property var longLabels: [L10n.texts.fastestStreamStageDiscovering, L10n.texts.fastestStreamStageProbing,
                                                           L10n.texts.fastestStreamStageVerifying]
                        function stepX(i) { return i === 0 ? 0 : i === 1 ? (width - 28) / 2 : width - 28 }
                        Repeater {
                            model: 2
                            Rectangle {
                                readonly property bool lit: dialog.stage >= index + 1
                                x: pipeline.stepX(index) + 28 + 6
                                y: 13
                                width: pipeline.stepX(index + 1) - x - 6
                                height: 2
                                radius: 1
                                color: lit ? Theme.withAlpha(Theme.accent, 0.72) : Theme.withAlpha("white", 0.1)
                                Behavior on color { ColorAnimation { duration: dialog.motionMs(200) } }
                            }
                        }
                        Repeater {
                            model: 3
                            Item {
                                id: step
                                readonly property bool done: index < dialog.stage
                                readonly property bool current: index === dialog.stage
                                x: pipeline.stepX(index)
                                width: 28
                                height: pipeline.height
                                RectangularGlow {
                                    visible: step.current
                                    anchors.fill: circle
                                    glowRadius: 8
                                    cornerRadius: 14 + glowRadius
                                    color: Theme.withAlpha(Theme.accent, 0.35)
                                }
                                Rectangle {
                                    id: circle
                                    objectName: "fastest-stream-step-" + index
                                    width: 28
                                    height: 28
                                    radius: 14
                                    color: step.done ? Theme.accent : step.current ? Theme.withAlpha(Theme.accent, 0.22) : Theme.withAlpha("white", 0.05)
                                    border.width: step.done ? 0 : step.current ? 1.5 : 1
                                    border.color: step.current ? Theme.accent : Theme.withAlpha("white", 0.14)
                                    Accessible.role: Accessible.StaticText
                                    Accessible.name: pipeline.longLabels[index]
                                    Behavior on color { ColorAnimation { duration: dialog.motionMs(200) } }
                                    NavIcon {
                                        anchors.centerIn: parent
                                        name: pipeline.icons[index]
                                        size: 14
                                        color: step.done ? Theme.onAccent : step.current ? Theme.accentBright : dialog.lightText
                                        opacity: step.done || step.current ? 1 : 0.38
                                    }
                                }
                                Text {
                                    y: 34
                                    x: index === 0 ? 0 : index === 1 ? (28 - implicitWidth) / 2 : 28 - implicitWidth
                                    text: pipeline.labels[index]
                                    font.family: Theme.bodyFont
                                    font.pixelSize: 11
                                    font.weight: step.current ? Font.Bold : Font.Medium
                                    font.letterSpacing: 0.2
                                    color: dialog.lightText
                                    opacity: step.current ? 1 : step.done ? 0.72 : 0.38
                                    Behavior on opacity { NumberAnimation { duration: dialog.motionMs(200) } }
                                }
                            }
                        }
                    }

                    // ---- source cards ----
                    Flow {
                        id: cards
                        objectName: "fastest-stream-cards"
                        width: parent.width - 36
                        spacing: 8
                        visible: repeater.count > 0
                        readonly property real cardWidth: width >= 290 ? (width - 8) / 2 : width
                        Repeater {
                            id: repeater
                            model: dialog.viewModel ? dialog.viewModel.cards : []
                            SourceTelemetryCard {
                                width: cards.cardWidth
                                displayKey: modelData.key
                                status: modelData.status
                                phase: dialog.phase
                                pulse: dialog.pulse
                                reduceMotion: dialog.reduced
                            }
                        }
                    }

                    // ---- cancel ----
                    Item {
                        width: parent.width - 36
                        height: 44
                        FocusScope {
                            id: cancelButton
                            objectName: "fastest-stream-cancel"
                            anchors.right: parent.right
                            width: Math.max(104, cancelText.implicitWidth + 36)
                            height: 44
                            activeFocusOnTab: true
                            Accessible.role: Accessible.Button
                            Accessible.name: L10n.texts.fastestStreamCancel
                            Keys.onPressed: (event) => { event.accepted = dialog.viewModel.handleCancelKey(event.key, event.modifiers, true, event.isAutoRepeat) }
                            Keys.onReleased: (event) => { event.accepted = dialog.viewModel.handleCancelKey(event.key, event.modifiers, false, event.isAutoRepeat) }
                            Rectangle {
                                anchors.fill: parent
                                radius: Math.max(4, Math.min(12, Theme.controlRadius))
                                color: cancelButton.activeFocus ? Theme.withAlpha(Theme.accent, 0.22)
                                     : pointer.containsMouse ? Theme.withAlpha("white", 0.10) : Theme.withAlpha("white", 0.05)
                                border.width: cancelButton.activeFocus ? 2 : pointer.containsMouse ? 0 : 1
                                border.color: cancelButton.activeFocus ? Theme.accent : Theme.withAlpha("white", 0.18)
                            }
                            Text {
                                id: cancelText
                                anchors.centerIn: parent
                                text: L10n.texts.fastestStreamCancel
                                font.family: Theme.bodyFont
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                                color: dialog.lightText
                            }
                            MouseArea {
                                id: pointer
                                anchors.fill: parent
                                hoverEnabled: true
                                onClicked: dialog.viewModel.cancel()
                            }
                        }
                    }
                }
            }
        }
    }
}
