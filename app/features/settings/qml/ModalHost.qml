import QtQuick
import Tavro.Ui

// The layer dialogs open in, over the shell. A dialog is a component with `signal closed()`; it may
// have `takeFocus()` (focus its first control) and `dismissed()` (told when it goes, whichever way).
// Focus returns to where it was when the dialog opened. The shell counts the dialogs as pages on top.
Item {
    id: host
    property var controller: null
    property var layers: []
    readonly property int depth: layers.length
    readonly property Item topDialog: layers.length ? layers[layers.length - 1].item : null

    function open(component, properties) {
        const previous = host.Window.activeFocusItem
        const item = component.createObject(host, properties || {})
        if (!item) {
            console.warn("dialog failed:", component.errorString())
            return null
        }
        item.width = Qt.binding(() => host.width)
        item.height = Qt.binding(() => host.height)
        host.layers = host.layers.concat([{ item: item, previous: previous }])
        if (host.controller) host.controller.pagePushed()
        item.closed.connect(() => host.close(item))
        if (item.takeFocus) item.takeFocus()
        else item.forceActiveFocus()
        return item
    }
    function close(item) {
        const index = host.layers.findIndex((entry) => entry.item === item)
        if (index < 0) return
        const entry = host.layers[index]
        host.layers = host.layers.filter((e, i) => i !== index)
        if (host.controller) host.controller.pagePopped()
        if (item.dismissed) item.dismissed()
        item.visible = false
        item.destroy()
        if (entry.previous) entry.previous.forceActiveFocus()
    }
    function closeTop() { if (host.topDialog) host.close(host.topDialog) }
}
