import QtQuick
import Qt5Compat.GraphicalEffects
import Tavro.Ui

// The focus wrapper of every selectable control on the television layout: grows and shows a border (and a
// glow) when focused, a lighter border under the pointer, reports OK as `pressed` and lets arrow handlers
// (`onArrowLeft: …`) take over an edge. Values left unset follow the active skin, also when it changes.
TvFocusableBase {
    id: root

    default property alias content: clipBox.data
    property var focusScale: undefined
    property real borderRadius: Theme.cardRadius
    property var focusColor: undefined
    property var borderWidth: undefined
    property var glow: undefined
    // The opaque colour the control fills itself with, when it does (a selected, accent-filled entry). A
    // ring of (nearly) that colour would vanish into the fill, so the ring then takes the text colour.
    property var fillColor: undefined

    readonly property color ringColor: {
        const ring = focusColor !== undefined ? focusColor : Theme.focusRing
        if (fillColor === undefined || fillColor === null) return ring
        const fill = Qt.color(fillColor)
        const near = Math.abs(ring.r - fill.r) < 0.15 && Math.abs(ring.g - fill.g) < 0.15 && Math.abs(ring.b - fill.b) < 0.15
        return near ? Theme.textPrimary : ring
    }
    readonly property real targetScale: focusScale !== undefined ? focusScale : Theme.focusScale
    readonly property real ringWidth: borderWidth !== undefined ? borderWidth : Theme.focusBorderWidth
    readonly property bool glowOn: glow !== undefined ? glow : Theme.focusGlow
    readonly property bool hoverOnly: hovered && !focused

    // Focus animation progress, 0 → 1 in 180 ms. Only gaining focus animates; losing it drops the scale at once.
    property real progress: 0

    scale: focused ? 1 + (targetScale - 1) * progress : (hoverOnly ? 1.02 : 1.0)

    NumberAnimation {
        id: progressAnimation
        target: root
        property: "progress"
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.215, 0.61, 0.355, 1.0, 1.0, 1.0]
    }

    onFocusedChanged: {
        progressAnimation.stop()
        progressAnimation.to = focused ? 1 : 0
        progressAnimation.duration = Theme.durationMs(Math.round(180 * Math.abs(progressAnimation.to - progress)))
        if (progressAnimation.duration <= 0)
            progress = progressAnimation.to
        else
            progressAnimation.start()
    }

    // Built only while it shows: a screen holds many focusables and at most two glow at once, so the glow's
    // effect items are not made for each of them at start-up.
    Loader {
        anchors.fill: parent
        anchors.topMargin: root.focused ? 4 : 2
        anchors.bottomMargin: root.focused ? -4 : -2
        active: (root.focused && root.glowOn) || root.hoverOnly
        sourceComponent: RectangularGlow {
            glowRadius: root.focused ? 8 : 4
            spread: 0
            cornerRadius: root.borderRadius + glowRadius
            color: Qt.rgba(0, 0, 0, root.focused ? 0.4 : 0.2)
        }
    }

    Item {
        id: clipBox
        anchors.fill: parent
        clip: true
    }

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: root.borderRadius
        visible: root.focused || root.hovered
        border.color: root.focused ? root.ringColor : Theme.withAlpha(root.ringColor, 0.55)
        border.width: root.focused ? root.ringWidth : 1.5
    }
}
