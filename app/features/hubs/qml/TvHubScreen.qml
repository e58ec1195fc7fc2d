import QtQuick
import Tavro.Ui
import Tavro.Shell

// A grouped hub: the segment bar at the top and, below it, one slot per tab of which only the selected one
// shows. A tab is built the first time its segment is pressed and then kept, with its state, while the
// hub lives; hidden tabs can never take the focus. Down on the bar enters the shown tab after the frame
// that built it; Up on any segment and Left on the first one run `backAction`.
FocusScope {
    id: hub
    property var runtime: null
    property var backAction: null
    // [{ title, icon }]
    property var segments: []
    // One Component per segment.
    property var tabs: []
    // Debug labels of the segment and tab nodes ("Catalog", "Library", "Live") and the slots' key prefix.
    property string label: ""
    property string slotPrefix: ""
    property var model: null
    readonly property int selectedIndex: model ? model.selectedIndex : 0

    function goBack() { if (hub.backAction) hub.backAction() }
    function focusSelectedSegment() {
        const segment = bar.segmentAt(hub.selectedIndex)
        if (segment) segment.forceActiveFocus()
    }
    function tabSlot(i) { return slots.itemAt(i) }

    Component.onCompleted: {
        if (!runtime) return
        model = runtime.hubModel(segments.length, hub)
        model.attach()
    }
    Component.onDestruction: if (model) model.detach()

    Rectangle { anchors.fill: parent; color: Theme.background }

    TvHubSegmentBar {
        id: bar
        objectName: hub.label + "HubBar"
        x: 64
        y: 20
        width: Math.min(implicitWidth, hub.width - 128)
        height: 48
        segments: hub.segments
        selectedIndex: hub.selectedIndex
        onSelect: (index) => { if (hub.model) hub.model.selectSegment(index) }
        onUp: hub.goBack()
        onLeftEdge: hub.goBack()
        onFocusContent: if (hub.model) hub.model.focusActiveContent()
    }

    Item {
        id: stack
        anchors.top: bar.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Repeater {
            id: slots
            model: hub.segments.length
            delegate: FocusScope {
                id: slot
                required property int index
                readonly property bool shown: index === hub.selectedIndex
                objectName: hub.slotPrefix + index
                anchors.fill: parent
                // Hidden tabs stay built but out of reach: not drawn, and no focus can enter them.
                visible: shown
                enabled: shown
                Loader {
                    anchors.fill: parent
                    focus: true
                    active: hub.model !== null && hub.model.builtTabs[slot.index] === true
                    sourceComponent: hub.tabs[slot.index]
                }
            }
        }
    }

    Connections {
        target: hub.model
        function onContentFocusRequested(index) {
            TvFocus.focusTvHubContent(bar.segmentAt(index), slots.itemAt(index))
        }
    }
}
