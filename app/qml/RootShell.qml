import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Home
import Tavro.Live
import Tavro.Browse
import Tavro.Auth

// What the root view shows under the splash: the page stack, whose base is the navigation shell; pages,
// dialogs and the player lie over the shell as routes of the container's navigator. The hub screens are
// built on their first visit.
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
                    hubs.sports = sportsHub
                    hubs.liveTv = liveTvHub
                }
                return hubs
            }
            accountScreens: root.accountScreens
            onExitRequested: if (root.Window.window) root.Window.window.close()
        }
    }

    Component {
        id: sportsHub
        TvSportsScreen { objectName: "hub-sports"; focus: true; autofocus: true; liveScreens: root.liveScreens }
    }
    Component {
        id: liveTvHub
        TvIptvScreen { objectName: "hub-liveTv"; focus: true; autofocus: true; liveScreens: root.liveScreens }
    }

    Component {
        id: homeHub
        TvHomeScreen { objectName: "tv-home"; model: root.homeModel; focus: true }
    }

    // The finding screens by hub id: the compact destinations' hubs and the expanded destinations' screens.
    readonly property var browseHubs: ({
        search: searchHub, catalog: catalogHub, library: libraryHub, live: liveHub,
        movies: moviesHub, tv: tvHub, anime: animeHub, asianDrama: dramasHub, myList: myListHub, history: historyHub
    })
    Component { id: searchHub; TvSearchScreen { objectName: "hub-search"; focus: true; runtime: root.browseRuntime } }
    Component { id: catalogHub; TvCatalogHubScreen { objectName: "hub-catalog"; focus: true; runtime: root.browseRuntime } }
    Component {
        id: libraryHub
        TvLibraryHubScreen {
            objectName: "hub-library"; focus: true; runtime: root.browseRuntime
            anilistTab: root.accountScreens ? anilistLibraryTab : null
        }
    }
    // The Library hub's AniList tab; the hub gives it its Back and Up.
    Component { id: anilistLibraryTab; TvAnilistLibraryScreen { objectName: "hub_library_anilist_screen"; focus: true; screens: root.accountScreens } }
    Component {
        id: liveHub
        TvLiveHubScreen {
            objectName: "hub-live"; focus: true; runtime: root.browseRuntime
            sportsTab: root.liveScreens ? sportsTab : null
            liveTvTab: root.liveScreens ? liveTvTab : null
        }
    }
    // The Live hub's tabs: the same screens as the expanded destinations', without autofocus.
    Component { id: sportsTab; TvSportsScreen { objectName: "hub_live_sports_screen"; focus: true; liveScreens: root.liveScreens } }
    Component { id: liveTvTab; TvIptvScreen { objectName: "hub_live_iptv_screen"; focus: true; liveScreens: root.liveScreens } }
    Component {
        id: moviesHub
        TvFilteredBrowseScreen {
            objectName: "hub-movies"; focus: true; autofocus: true; runtime: root.browseRuntime
            mediaType: "movie"; title: L10n.texts.navMovies; icon: "movie"
        }
    }
    Component {
        id: tvHub
        TvFilteredBrowseScreen {
            objectName: "hub-tv"; focus: true; autofocus: true; runtime: root.browseRuntime
            mediaType: "tv"; title: L10n.texts.navTvShows; icon: "tv"
        }
    }
    Component {
        id: animeHub
        TvFilteredBrowseScreen {
            objectName: "hub-anime"; focus: true; autofocus: true; runtime: root.browseRuntime
            mediaType: "anime"; title: L10n.texts.navAnime; icon: "animation"
        }
    }
    Component {
        id: dramasHub
        TvFilteredBrowseScreen {
            objectName: "hub-asianDrama"; focus: true; autofocus: true; runtime: root.browseRuntime
            mediaType: "asian_drama"; title: L10n.texts.navAsianDrama; icon: "theater_comedy"
        }
    }
    Component { id: myListHub; TvMyListScreen { objectName: "hub-myList"; focus: true; autofocus: true; runtime: root.browseRuntime } }
    Component { id: historyHub; TvHistoryScreen { objectName: "hub-history"; focus: true; autofocus: true; runtime: root.browseRuntime } }

}
