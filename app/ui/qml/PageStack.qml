import QtQuick
import QtQuick.Controls
import Tavro.Ui

// The root page stack: the base content (the shell) at the bottom and, over it, one frame per route of
// the `Navigator` singleton, which decides; this file only draws what it says. A frame creates its page
// from the route's component with the route's properties, gives it the focus once it has been drawn, and
// hands focus back to where it was when the route goes. Pages under an overlay route (dialog, sheet,
// prompt) stay visible.
// Keys that a page leaves alone: arrows move focus within the page; Back and Escape go to `backHandler`
// (the shell's back policy, which pops the top route through its guard).
FocusScope {
    id: root
    objectName: "page-stack"
    default property alias content: base.data
    // function(qtKey) -> bool: runs for a key that no page took (Back and Escape among them).
    property var backHandler: null
    readonly property int depth: view.depth - 1

    // The frame of route `id`, or null.
    function frameOf(id) {
        for (var i = 1; i < view.depth; ++i) {
            var frame = view.get(i, StackView.DontLoad)
            if (frame && frame.routeId === id) return frame
        }
        return null
    }

    // Whether `item` lies inside `ancestor` (or is it).
    function holds(ancestor, item) {
        for (var i = item; i; i = i.parent) {
            if (i === ancestor) return true
        }
        return false
    }

    function keepCoveredPagesVisible() {
        // Everything down to the first full page under the top stays on screen.
        var showing = true
        for (var i = view.depth - 1; i >= 0; --i) {
            var item = view.get(i, StackView.DontLoad)
            if (!item) continue
            item.covered = !showing
            if (!item.overlay) showing = false
        }
    }

    StackView {
        id: view
        anchors.fill: parent
        focus: true
        initialItem: base

        pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Navigator.transitionMs; easing.type: Easing.OutCubic } }
        pushExit: Transition { NumberAnimation { property: "opacity"; to: 1; duration: Navigator.transitionMs } }
        popEnter: Transition { NumberAnimation { property: "opacity"; to: 1; duration: Navigator.transitionMs } }
        popExit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Navigator.transitionMs; easing.type: Easing.InCubic } }
        replaceEnter: pushEnter
        replaceExit: popExit
    }

    FocusScope {
        id: base
        objectName: "page-stack-base"
        property bool overlay: false
        property bool covered: false
        focus: true
        StackView.visible: StackView.status !== StackView.Inactive || !covered
    }

    Component {
        id: frameComponent
        FocusScope {
            id: frame
            property real routeId: 0
            property url source
            property var componentObject: null
            property var pageProperties: ({})
            property bool overlay: false
            property bool covered: false
            // Popped: hidden once its exit has played, though deleting it may wait for the event loop.
            property bool closing: false
            // What had focus when the route was pushed; it gets it back when the route goes.
            property Item returnFocus: null
            property Item page: null
            // Arrows never leave the page for the one below.
            property bool tvFocusGroup: true
            objectName: "route-frame-" + routeId
            StackView.visible: StackView.status !== StackView.Inactive || (!covered && !closing)

            function build(below) {
                var component = frame.componentObject ? frame.componentObject : Qt.createComponent(frame.source)
                if (component.status !== Component.Ready) {
                    Navigator.pageFailed(frame.routeId, component.errorString())
                    return
                }
                var created = component.createObject(frame, frame.pageProperties)
                if (!created) {
                    Navigator.pageFailed(frame.routeId, "could not create " + frame.source)
                    return
                }
                frame.page = created
                Navigator.pageCreated(frame.routeId, created)
                created.anchors.fill = frame
                if (frame.overlay && "backdrop" in created) created.backdrop = below
                if (created.closeRequested)
                    created.closeRequested.connect(function(result) { Navigator.closeRoute(frame.routeId, result) })
                if (created.closed)
                    created.closed.connect(function() { Navigator.closeRoute(frame.routeId) })
            }

            function takeFocus() {
                if (!frame.page) frame.forceActiveFocus()
                else if (typeof frame.page.takeFocus === "function") frame.page.takeFocus()
                else frame.page.forceActiveFocus()
            }

            Keys.onPressed: (event) => { event.accepted = TvFocus.handleDpadArrow(frame, event.key, event.isAutoRepeat, null) }
            Component.onDestruction: Navigator.pageDestroyed(routeId)
        }
    }

    // The snack bar: one short message over every route, at the bottom centre. Plain text only.
    Rectangle {
        id: snackBar
        objectName: "snack-bar"
        visible: Navigator.snackBarText !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        width: Math.min(root.width - 48, snackText.implicitWidth + 48 + (snackIcon.visible ? snackIcon.width + 10 : 0))
        height: snackText.implicitHeight + 28
        radius: 6
        color: Navigator.snackBarColor !== "" ? Navigator.snackBarColor : "#FF323232"
        // An icon before the text: the check mark of a success in the skin's success colour.
        Text {
            id: snackIcon
            objectName: "snack-bar-icon"
            visible: Navigator.snackBarIcon !== ""
            anchors.verticalCenter: parent.verticalCenter
            x: 24
            width: 22
            text: Navigator.snackBarIcon
            font.family: "Material Icons"
            font.pixelSize: 22
            color: Navigator.snackBarIcon === "check_circle" ? Theme.success : "#FFFFFFFF"
        }
        Text {
            id: snackText
            objectName: "snack-bar-text"
            anchors.verticalCenter: parent.verticalCenter
            x: snackIcon.visible ? snackIcon.x + snackIcon.width + 10 : 24
            width: Math.min(implicitWidth, root.width - 96 - (snackIcon.visible ? snackIcon.width + 10 : 0))
            text: Navigator.snackBarText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.family: Theme.bodyFont
            font.pixelSize: 15
            color: "#FFFFFFFF"
        }
    }

    Keys.onPressed: (event) => { event.accepted = root.backHandler ? root.backHandler(event.key) : false }

    Connections {
        target: Navigator
        function onRoutePushed(id, component, componentObject, properties, overlay) {
            var below = view.currentItem
            var focused = root.Window.activeFocusItem
            var frame = view.push(frameComponent, {
                routeId: id, source: component, componentObject: componentObject, pageProperties: properties,
                overlay: overlay, returnFocus: focused
            }, Navigator.transitionMs > 0 ? StackView.PushTransition : StackView.Immediate)
            root.keepCoveredPagesVisible()
            frame.build(below)
            // The stack hands its new item the focus at once; it stays where it was until the page is drawn.
            if (focused && focused !== root.Window.activeFocusItem) focused.forceActiveFocus()
        }
        function onRouteFocusRequested(id) {
            var frame = root.frameOf(id)
            if (frame) frame.takeFocus()
        }
        function onRoutesPopped(depth) {
            if (view.depth <= depth + 1) return
            var lowestClosed = view.get(depth + 1, StackView.DontLoad)
            var restore = lowestClosed ? lowestClosed.returnFocus : null
            for (var i = view.depth - 1; i > depth; --i) {
                var closing = view.get(i, StackView.DontLoad)
                if (!closing) continue
                closing.closing = true
                if (closing.page && typeof closing.page.dismissed === "function") closing.page.dismissed()
            }
            var top = view.get(depth, StackView.DontLoad)
            view.pop(top, Navigator.transitionMs > 0 ? StackView.PopTransition : StackView.Immediate)
            root.keepCoveredPagesVisible()
            // The focus goes back where it was, if that lies in the route now on top: a route pushed
            // before the one below it had taken the focus remembers an item under that one.
            if (restore && root.holds(top, restore)) restore.forceActiveFocus()
            else if (top && typeof top.takeFocus === "function") top.takeFocus()
            else view.currentItem.forceActiveFocus()
        }
    }

    Component.onCompleted: Navigator.attachView()
    Component.onDestruction: Navigator.detachView()
}
