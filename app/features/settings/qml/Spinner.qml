import QtQuick
import Tavro.Ui

// A spinning progress ring.
Item {
    id: spinner
    property bool running: true
    property real size: 22
    width: size; height: size
    Canvas {
        id: ring
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            ctx.lineWidth = 2.5
            ctx.strokeStyle = Theme.accent
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, width / 2 - 2, 0, Math.PI * 1.4)
            ctx.stroke()
        }
        RotationAnimation on rotation {
            running: spinner.running && spinner.visible && Theme.durationMs(900) > 0
            from: 0; to: 360; duration: 900; loops: Animation.Infinite
        }
    }
}
