import QtQuick

// The root view. Until the shell arrives it shows the splash's deep background.
Rectangle {
    id: root
    anchors.fill: parent
    color: "#0C0C0C"
    focus: true
}
