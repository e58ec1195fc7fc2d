import QtQuick
import Tavro.Ui

// The picture of a build without an embedded video-site player: a dark frame with a play mark.
Rectangle {
    property QtObject surface: null
    color: "#FF0B0B0E"
    Rectangle {
        anchors.centerIn: parent
        width: 72; height: 72; radius: 36
        color: "#33FFFFFF"
        Text { anchors.centerIn: parent; anchors.horizontalCenterOffset: 3; text: "\u25B6"; color: "#FFFFFFFF"; font.pixelSize: 30 }
    }
}
