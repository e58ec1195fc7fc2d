import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Home

// What the root view shows under the splash: the page stack, whose base is the navigation shell; pages,
// dialogs and the player lie over the shell as routes of the container's navigator. The hub screens are
// built on their first visit; all but the home's are compiled then too.
Item {
    id: root
    property var shellController: null
    property var homeModel: null
    // Makes the models of the live TV and sports screens.
    property var liveScreens: null
    // The catalogue, search, library and hub screens' runtime.
    property var browseRuntime: null
    // The account pages (sign-in, AniList link, entry dialog) and the AniList library.
    property var accountScreens: null
    property var settingsServices: null

    focus: true

    PageStack {
        id: pages
        anchors.fill: parent
        focus: true
        // Back and Escape that a page left alone run the shell's back policy, which pops the top route.
        backHandler: (key) => root.shellController.handleKey(key)

        TvShellScreen {
            id: shell
            objectName: "tv-shell"
            anchors.fill: parent
            focus: true
            controller: root.shellController
            settingsServices: root.settingsServices
            hubScreens: {
                var hubs = {}
                if (root.homeModel) hubs.home = homeHub
                if (root.browseRuntime) Object.assign(hubs, root.browseHubs)
                if (root.liveScreens) {
                    hubs.sports = hubFile("live", "TvSportsScreen", () => ({
                        objectName: "hub-sports", focus: true, autofocus: true, liveScreens: root.liveScreens }))
                    hubs.liveTv = hubFile("live", "TvIptvScreen", () => ({
                        objectName: "hub-liveTv", focus: true, autofocus: true, liveScreens: root.liveScreens }))
                }
                return hubs
            }
            accountScreens: root.accountScreens
            onExitRequested: if (root.Window.window) root.Window.window.close()
        }
    }

    Component {
        id: homeHub
        TvHomeScreen { objectName: "tv-home"; model: root.homeModel; focus: true }
    }

    // The other hubs' screens are read from their files on each hub's first visit (a file and the types it
    // names are compiled only then): the file and a function that gives the screen's initial properties.
    function hubFile(folder, type, properties) {
        return { hubSource: "qrc:/tavro/" + folder + "/" + type + ".qml", properties: properties }
    }
    // The compact navigation's hub tabs, made on the first visit that needs them.
    property QtObject hubTabs: null
    function tabs() {
        if (!hubTabs) {
            hubTabs = Qt.createComponent("hubs/HubTabs.qml").createObject(root, {
                accountScreens: root.accountScreens, liveScreens: root.liveScreens })
        }
        return hubTabs
    }
    function browseHub(hub, mediaType, titleKey, icon) {
        return hubFile("browse", "TvFilteredBrowseScreen", () => ({
            objectName: "hub-" + hub, focus: true, autofocus: true, runtime: root.browseRuntime, mediaType: mediaType,
            title: Qt.binding(() => L10n.texts[titleKey]), icon: icon }))
    }
    // The finding screens by hub id: the compact destinations' hubs and the expanded destinations' screens.
    readonly property var browseHubs: ({
        search: hubFile("search", "TvSearchScreen", () => ({ objectName: "hub-search", focus: true, runtime: root.browseRuntime })),
        catalog: hubFile("hubs", "TvCatalogHubScreen", () => ({ objectName: "hub-catalog", focus: true, runtime: root.browseRuntime })),
        library: hubFile("hubs", "TvLibraryHubScreen", () => ({
            objectName: "hub-library", focus: true, runtime: root.browseRuntime,
            anilistTab: root.accountScreens ? root.tabs().anilistLibrary : null })),
        live: hubFile("hubs", "TvLiveHubScreen", () => ({
            objectName: "hub-live", focus: true, runtime: root.browseRuntime,
            sportsTab: root.liveScreens ? root.tabs().sports : null,
            liveTvTab: root.liveScreens ? root.tabs().liveTv : null })),
        movies: browseHub("movies", "movie", "navMovies", "movie"),
        tv: browseHub("tv", "tv", "navTvShows", "tv"),
        anime: browseHub("anime", "anime", "navAnime", "animation"),
        asianDrama: browseHub("asianDrama", "asian_drama", "navAsianDrama", "theater_comedy"),
        myList: hubFile("library", "TvMyListScreen", () => ({ objectName: "hub-myList", focus: true, autofocus: true, runtime: root.browseRuntime })),
        history: hubFile("library", "TvHistoryScreen", () => ({ objectName: "hub-history", focus: true, autofocus: true, runtime: root.browseRuntime }))
    })
}
