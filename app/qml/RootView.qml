import QtQuick
import Tavro.Ui

// The root view: the splash plays over the content from the first frame. Until the shell arrives the
// content is the skin's background.
Rectangle {
    id: root
    anchors.fill: parent
    color: Theme.background
    focus: true

    SplashOverlayHost {
        id: splash
        anchors.fill: parent
        duration: 2400
    }
}
