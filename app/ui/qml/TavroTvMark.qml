import QtQuick
import Qt5Compat.GraphicalEffects
import Tavro.Ui

// The square brand mark: the shipped picture on the classic preset when it loads, otherwise the vector
// mark (film frame, perforations, play triangle) in the skin's accent colours; optionally with a halo.
Item {
    id: root
    property real size: 64
    property bool glow: false
    property real glowOpacity: 0.35

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    readonly property bool pictureShown: Theme.preset === 0 && picture.status === Image.Ready

    RectangularGlow {
        anchors.fill: parent
        visible: root.glow
        glowRadius: 0.65 * root.size / 2
        spread: 0.04
        cornerRadius: root.size / 2 + glowRadius
        color: Theme.withAlpha(Theme.accent, Math.max(0, Math.min(1, root.glowOpacity)))
    }
    Image {
        id: picture
        anchors.fill: parent
        source: Theme.markPicture
        sourceSize: Qt.size(root.size * 2, root.size * 2)
        asynchronous: false
        visible: root.pictureShown
    }
    VectorMarkPainter {
        anchors.fill: parent
        visible: !root.pictureShown
        gradientStart: Theme.accent
        gradientEnd: Theme.accentDeep
        foreground: Theme.onAccent
    }
}
