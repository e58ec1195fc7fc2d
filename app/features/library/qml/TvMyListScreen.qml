import QtQuick
import Tavro.Browse

// My List: the favourites as a poster grid (cells up to 260 pixels, titles on two lines); one favourite
// shows one centred card.
TvLibraryGridScreen {
    id: screen
    objectName: "my-list"
    property var runtime: null
    icon: "bookmark"
    emptyIcon: "playlist_add"
    titleMaxLines: 2
    centreSingle: true
    Component.onCompleted: if (runtime) vm = runtime.myListModel(screen)
}
