import QtQuick
import Tavro.Ui
import Tavro.Browse

// The Library hub: My List, History and the AniList library, built when first chosen. The AniList tab is
// the screen the run gives (`anilistTab`), else a stand-in; Up from its top runs `focusSelectedSegment`.
TvHubScreen {
    id: hub
    objectName: "library-hub"
    label: "Library"
    slotPrefix: "tv_library_hub_tab_"
    // The AniList library screen; it is given `backAction` and `arrowUpAction` when it has them.
    property Component anilistTab: null
    segments: [
        { title: L10n.texts.navMyList, icon: "bookmark" },
        { title: L10n.texts.navHistory, icon: "history" },
        { title: "AniList", icon: "auto_awesome" }
    ]
    tabs: [myList, history, anilist]

    Component {
        id: myList
        TvMyListScreen { objectName: "hub_library_my_list"; focus: true; runtime: hub.runtime; backAction: hub.backAction }
    }
    Component {
        id: history
        TvHistoryScreen { objectName: "hub_library_history"; focus: true; runtime: hub.runtime; backAction: hub.backAction }
    }
    Component {
        id: anilist
        Loader {
            objectName: "hub_library_anilist"
            focus: true
            sourceComponent: hub.anilistTab ? hub.anilistTab : anilistStandIn
            onLoaded: {
                if (item.backAction !== undefined) item.backAction = hub.backAction
                if (item.arrowUpAction !== undefined) item.arrowUpAction = () => hub.focusSelectedSegment()
            }
        }
    }
    Component {
        id: anilistStandIn
        HubTabStandIn { focus: true; title: "AniList"; icon: "auto_awesome"; backAction: hub.backAction }
    }
}
