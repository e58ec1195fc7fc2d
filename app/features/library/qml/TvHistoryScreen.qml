import QtQuick
import Tavro.Browse

// History: the watched titles, newest first, as a poster grid, with Clear (no confirmation: the history
// and every saved position go).
TvLibraryGridScreen {
    id: screen
    objectName: "history"
    property var runtime: null
    icon: "history"
    emptyIcon: "history"
    titleMaxLines: 1
    clearLabel: vm ? vm.clearLabel : ""
    clearAction: () => screen.vm.clearHistory()
    Component.onCompleted: if (runtime) vm = runtime.historyModel(screen)
}
