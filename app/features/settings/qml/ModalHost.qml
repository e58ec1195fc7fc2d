import QtQuick
import Tavro.Ui

// Opens dialogs as overlay routes of the page stack (the `Navigator`), so the shell's "is anything over
// me?" sees them like any page. A dialog is a component with `signal closed()`; it may have `takeFocus()`
// (focus its first control) and `dismissed()` (told when it goes, whichever way). Focus returns to where
// it was when the dialog opened.
Item {
    id: host
    // Kept for the screens that still set it; the navigator does the counting now.
    property var controller: null
    // Route ids of the dialogs opened here that are still open, oldest first.
    property var routes: []
    readonly property int depth: routes.length
    readonly property Item topDialog: routes.length ? Navigator.pageItem(routes[routes.length - 1]) : null

    // Opens `component` with `properties` and answers the dialog item, or null when it could not be built.
    function open(component, properties) {
        const id = Navigator.pushQml(component, properties || {}, true, "dialog")
        const item = id ? Navigator.pageItem(id) : null
        if (!item) return null
        host.routes = host.routes.concat([id])
        return item
    }
    function close(item) {
        for (const id of host.routes)
            if (Navigator.pageItem(id) === item) Navigator.closeRoute(id)
    }
    function closeTop() { if (host.routes.length) Navigator.closeRoute(host.routes[host.routes.length - 1]) }

    Connections {
        target: Navigator
        function onRoutesPopped() { host.routes = host.routes.filter((id) => Navigator.hasRoute(id)) }
    }
}
