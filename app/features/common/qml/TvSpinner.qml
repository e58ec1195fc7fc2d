import QtQuick
import QtQuick.Shapes
import Tavro.Ui

// A small indeterminate spinner: a three-quarter ring turning once every 0.9 s (still under reduced motion).
Item {
    id: spinner
    property real size: 24
    property real stroke: 2
    property color color: Theme.accent
    width: size
    height: size

    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.stroke
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.size / 2
                centerY: spinner.size / 2
                radiusX: (spinner.size - spinner.stroke) / 2
                radiusY: (spinner.size - spinner.stroke) / 2
                startAngle: 0
                sweepAngle: 270
            }
        }
    }
    RotationAnimator on rotation {
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: spinner.visible && Theme.durationMs(900) > 0
    }
}
