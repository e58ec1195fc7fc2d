import QtQuick
import Tavro.Ui

// The shell's navigation in the design of the active preset: two rails (classic, kinetic) that widen while
// they hold focus or the pointer, three bars across the top (cinema, broadcast deck, ambient). It keeps no
// state: the shell owns selection and width, the chrome reports focus and hover.
FocusScope {
    id: navChrome
    property int preset: 0
    property var destinations: []
    property string selectedHub: "home"
    property bool expanded: false
    // What lies under the chrome, for designs that frost it (the ambient pill).
    property Item backdrop: null

    signal select(string hub)
    signal focusContent()
    signal hoverReported(bool hovered)
    signal focusReported(bool focused)

    function entryAt(i) { return design.item ? design.item.entryAt(i) : null }
    function focusEntry(i) {
        var entry = entryAt(i)
        if (entry) entry.forceActiveFocus()
    }

    onActiveFocusChanged: navChrome.focusReported(activeFocus)

    // Takes the pointer so clicks on the chrome's gaps never reach the content below.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }
    HoverHandler { onHoveredChanged: navChrome.hoverReported(hovered) }

    Loader {
        id: design
        anchors.fill: parent
        focus: true
        sourceComponent: [classic, cinema, deck, ambient, kinetic][Math.max(0, Math.min(4, navChrome.preset))]
    }

    Component { id: classic; NavClassicSidebar { objectName: "tv_nav_rail_classic"; chrome: navChrome } }
    Component { id: cinema; NavCinemaBar { objectName: "tv_nav_top_cinemaProgram"; chrome: navChrome } }
    Component { id: deck; NavDeckBar { objectName: "tv_nav_top_broadcastDeck"; chrome: navChrome } }
    Component { id: ambient; NavAmbientBar { objectName: "tv_nav_top_ambientStage"; chrome: navChrome } }
    Component { id: kinetic; NavKineticRail { objectName: "tv_nav_rail_kineticHub"; chrome: navChrome } }
}
