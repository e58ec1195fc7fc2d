import QtQuick
import Qt5Compat.GraphicalEffects
import Tavro.Ui
import Tavro.Shell

// "Leaving TavroTV?": the screen below, blurred, under a deep gradient and a soft accent glow; the brand
// lockup, the question and two buttons. Exit App holds the first focus, so a second OK leaves; Left,
// Keep Watching or Back stays. The screen answers once, then plays its exit and reports `done`; as a
// route of the page stack it then closes with the answer (true: leave). The touch layout has two
// ordinary buttons instead, side by side from a window 460 wide, else stacked.
FocusScope {
    id: screen
    objectName: "app-exit-screen"
    property Item backdrop: null
    property bool tvLayout: true
    property bool leaving: false
    readonly property alias finished: model.finished

    signal done(bool leave)
    signal closeRequested(var result)
    onDone: (leave) => screen.closeRequested(leave)

    function takeFocus() {
        if (screen.tvLayout) confirm.forceActiveFocus()
        else screen.forceActiveFocus()
    }

    AppExitScreenModel {
        id: model
        onAnswered: (leave) => {
            screen.leaving = leave
            if (model.exitMs <= 0) {
                screen.opacity = 0
                screen.done(leave)
            } else {
                outro.start()
            }
        }
    }

    opacity: 0
    scale: 0.96
    transformOrigin: Item.Center
    ParallelAnimation {
        id: intro
        NumberAnimation { target: screen; property: "opacity"; to: 1; duration: model.enterMs; easing.type: Easing.OutCubic }
        NumberAnimation { target: screen; property: "scale"; to: 1; duration: model.enterMs; easing.type: Easing.OutCubic }
    }
    SequentialAnimation {
        id: outro
        ParallelAnimation {
            NumberAnimation { target: screen; property: "opacity"; to: 0; duration: model.exitMs; easing.type: Easing.OutCubic }
            NumberAnimation { target: screen; property: "scale"; to: 0.96; duration: model.exitMs; easing.type: Easing.OutCubic }
        }
        ScriptAction { script: screen.done(screen.leaving) }
    }
    Component.onCompleted: {
        if (model.enterMs <= 0) {
            opacity = 1
            scale = 1
        } else {
            intro.start()
        }
    }

    Keys.onPressed: (event) => { event.accepted = model.handleKey(event.key) }
    // The page under it never sees the pointer.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true }

    ShaderEffectSource {
        id: snapshot
        anchors.fill: parent
        sourceItem: screen.backdrop
        visible: false
        live: false
    }
    // The page stack hands the backdrop over once the screen exists: take the snapshot then.
    onBackdropChanged: snapshot.scheduleUpdate()
    FastBlur {
        anchors.fill: parent
        visible: screen.backdrop !== null
        source: snapshot
        radius: 48
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.withAlpha(Theme.backgroundDeep, 0.9) }
            GradientStop { position: 1.0; color: Theme.withAlpha(Theme.background, 0.95) }
        }
    }
    RadialGradient {
        anchors.fill: parent
        horizontalOffset: 0
        verticalOffset: -0.22 * height / 2
        horizontalRadius: 0.72 * Math.min(width, height)
        verticalRadius: horizontalRadius
        gradient: Gradient {
            GradientStop { position: 0.0; color: Theme.withAlpha(Theme.accent, 0.16) }
            GradientStop { position: 1.0; color: Theme.withAlpha(Theme.accent, 0) }
        }
    }

    Flickable {
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64)
        interactive: contentHeight > height
        Column {
            id: column
            width: Math.min(460, parent.width - 48)
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(32, (parent.height - implicitHeight) / 2)
            spacing: 0

            TavroTvBrandLockup {
                anchors.horizontalCenter: parent.horizontalCenter
                vertical: true
                markGlow: true
                color_: Theme.textPrimary
                markSize: screen.tvLayout ? 68 : 56
                wordmarkSize: screen.tvLayout ? 32 : 26
            }
            Item { width: 1; height: 22 }
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 56; height: 2
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0.0; color: Theme.withAlpha(Theme.accent, 0) }
                    GradientStop { position: 0.5; color: Theme.accent }
                    GradientStop { position: 1.0; color: Theme.withAlpha(Theme.accent, 0) }
                }
            }
            Item { width: 1; height: 22 }
            Text {
                objectName: "exit-title"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: L10n.texts.exitTitle
                font.family: Theme.displayFont
                font.pixelSize: screen.tvLayout ? 28 : 22
                font.weight: Font.ExtraBold
                color: Theme.textPrimary
            }
            Item { width: 1; height: 10 }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: L10n.texts.exitSubtitle
                font.family: Theme.bodyFont
                font.pixelSize: screen.tvLayout ? 15 : 14
                lineHeight: 1.45
                color: Theme.textSecondary
            }
            Item { width: 1; height: 30 }
            Flow {
                id: buttons
                visible: screen.tvLayout
                property bool tvFocusGroup: true
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, keep.width + confirm.width + spacing)
                spacing: 16

                TvFocusable {
                    id: keep
                    objectName: "exit-keep-watching"
                    width: Math.max(184, keepRow.implicitWidth + 44)
                    height: 54
                    focusScale: 1.05
                    borderRadius: Theme.controlRadius
                    focusColor: Theme.focusRing
                    borderWidth: 2.5
                    onPressed: model.finish(false)
                    onArrowRight: confirm.forceActiveFocus()
                    RectangularGlow {
                        anchors.fill: parent
                        glowRadius: 14
                        cornerRadius: Theme.controlRadius + glowRadius
                        color: Theme.withAlpha(Theme.accent, 0.32)
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.controlRadius
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0.0; color: Theme.accent }
                            GradientStop { position: 1.0; color: Theme.accentDeep }
                        }
                    }
                    Row {
                        id: keepRow
                        anchors.centerIn: parent
                        spacing: 8
                        NavIcon { anchors.verticalCenter: parent.verticalCenter; name: "play_arrow"; size: 22; color: Theme.onAccent }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.texts.exitKeepWatching
                            font.family: Theme.bodyFont
                            font.pixelSize: 16
                            font.weight: Font.Bold
                            color: Theme.onAccent
                        }
                    }
                }
                TvFocusable {
                    id: confirm
                    objectName: "exit-confirm"
                    width: Math.max(168, confirmRow.implicitWidth + 44)
                    height: 54
                    autofocus: true
                    focusScale: 1.05
                    borderRadius: Theme.controlRadius
                    focusColor: Theme.accent
                    borderWidth: 2.5
                    onPressed: model.finish(true)
                    onArrowLeft: keep.forceActiveFocus()
                    Rectangle {
                        anchors.fill: parent
                        radius: Theme.controlRadius
                        color: Theme.withAlpha(Theme.surface, 0.85)
                        border.color: Theme.hairline
                        border.width: 1
                    }
                    Row {
                        id: confirmRow
                        anchors.centerIn: parent
                        spacing: 8
                        NavIcon { anchors.verticalCenter: parent.verticalCenter; name: "exit_to_app"; size: 20; color: Theme.textPrimary }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.texts.exitExitApp
                            font.family: Theme.bodyFont
                            font.pixelSize: 16
                            font.weight: Font.Bold
                            color: Theme.textPrimary
                        }
                    }
                }
            }
            Grid {
                id: touchButtons
                objectName: "exit-touch-buttons"
                visible: !screen.tvLayout
                readonly property bool sideBySide: screen.width >= 460
                anchors.horizontalCenter: parent.horizontalCenter
                columns: sideBySide ? 2 : 1
                spacing: 12

                Rectangle {
                    objectName: "exit-touch-keep-watching"
                    width: touchButtons.sideBySide ? Math.max(160, touchKeepRow.implicitWidth + 40) : column.width
                    height: 52
                    radius: Theme.controlRadius
                    color: Theme.accent
                    Row {
                        id: touchKeepRow
                        anchors.centerIn: parent
                        spacing: 8
                        NavIcon { anchors.verticalCenter: parent.verticalCenter; name: "play_arrow"; size: 20; color: Theme.onAccent }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.texts.exitKeepWatching
                            font.family: Theme.bodyFont
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            color: Theme.onAccent
                        }
                    }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: model.finish(false) }
                }
                Rectangle {
                    objectName: "exit-touch-exit"
                    width: touchButtons.sideBySide ? Math.max(148, touchExitRow.implicitWidth + 40) : column.width
                    height: 52
                    radius: Theme.controlRadius
                    color: Theme.withAlpha(Theme.surface, 0.85)
                    border.color: Theme.hairline
                    border.width: 1
                    Row {
                        id: touchExitRow
                        anchors.centerIn: parent
                        spacing: 8
                        NavIcon { anchors.verticalCenter: parent.verticalCenter; name: "exit_to_app"; size: 18; color: Theme.textPrimary }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: L10n.texts.exitExitApp
                            font.family: Theme.bodyFont
                            font.pixelSize: 15
                            font.weight: Font.Bold
                            color: Theme.textPrimary
                        }
                    }
                    MouseArea { anchors.fill: parent; cursorShape: Qt.PointingHandCursor; onClicked: model.finish(true) }
                }
            }
            Item { width: 1; height: 22; visible: screen.tvLayout }
            Rectangle {
                visible: screen.tvLayout
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, hint.implicitWidth + 28)
                height: hint.implicitHeight + 14
                radius: height / 2
                color: Theme.withAlpha(Theme.surface, 0.72)
                border.color: Theme.hairline
                border.width: 1
                Text {
                    id: hint
                    objectName: "exit-hint"
                    anchors.centerIn: parent
                    text: L10n.texts.exitTvHint
                    font.family: Theme.bodyFont
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
            }
        }
    }
}
