import QtQuick
import Tavro.Auth
import Tavro.Live

// The screens the compact navigation's Library and Live hubs show as tabs. Made on the first visit of one
// of those hubs, so their types are compiled only then.
QtObject {
    id: tabs
    // The account pages (sign-in, AniList link, entry dialog) and the AniList library.
    property var accountScreens: null
    // Makes the models of the live TV and sports screens.
    property var liveScreens: null

    // The Library hub's AniList tab; the hub gives it its Back and Up.
    readonly property Component anilistLibrary: Component {
        TvAnilistLibraryScreen { objectName: "hub_library_anilist_screen"; focus: true; screens: tabs.accountScreens }
    }
    // The Live hub's tabs: the same screens as the expanded destinations', without autofocus.
    readonly property Component sports: Component {
        TvSportsScreen { objectName: "hub_live_sports_screen"; focus: true; liveScreens: tabs.liveScreens }
    }
    readonly property Component liveTv: Component {
        TvIptvScreen { objectName: "hub_live_iptv_screen"; focus: true; liveScreens: tabs.liveScreens }
    }
}
