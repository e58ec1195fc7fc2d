import QtQuick
import Tavro.Ui

// Plays the splash over its content. The content is built underneath from the first frame but takes no
// focus, pointer or accessibility input until the splash has ended; `completed` follows two frames after
// the layer is gone. OK, back, arrows or a tap fast-forward it. `firstFrameShown` comes once the first
// frame is on screen, before the run's clock starts (content built in its handler costs the run nothing).
Item {
    id: host
    default property alias content: contentHolder.data
    property bool enableSplash: true
    property int duration: 2400
    readonly property bool finished: controller.finished
    readonly property real progress: controller.progress
    signal completed()
    signal firstFrameShown()

    SplashController {
        id: controller
        duration: host.duration
        onCompleted: host.completed()
        onFirstFrameShown: host.firstFrameShown()
    }

    Item {
        id: contentHolder
        anchors.fill: parent
        enabled: controller.finished
        Accessible.ignored: !controller.finished
    }

    Loader {
        id: layerLoader
        objectName: "splash-overlay-layer"
        anchors.fill: parent
        active: !controller.finished
        // The layer keeps the keys while it shows, also when the content underneath asks for focus.
        onActiveFocusChanged: if (!activeFocus && active) Qt.callLater(layerLoader.forceActiveFocus)
        Keys.onPressed: (event) => { event.accepted = controller.handleKey(event.key, event.modifiers, event.isAutoRepeat) }
        sourceComponent: Item {
            MouseArea {
                anchors.fill: parent
                onClicked: controller.skip()
            }
            SplashLayerPainter {
                anchors.fill: parent
                progress: controller.progress
                tagline: L10n.texts.splashTagline
            }
        }
    }

    Component.onCompleted: {
        if (enableSplash) {
            controller.start()
            if (!controller.finished)
                layerLoader.forceActiveFocus()
        } else {
            controller.skip()
        }
    }
}
