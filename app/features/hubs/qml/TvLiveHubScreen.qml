import QtQuick
import Tavro.Ui
import Tavro.Browse

// The Live hub: Sports and Live TV, built when first chosen. The run gives their screens (`sportsTab`,
// `liveTvTab`); until it has them, each tab is a stand-in.
TvHubScreen {
    id: hub
    objectName: "live-hub"
    label: "Live"
    slotPrefix: "tv_live_hub_tab_"
    property Component sportsTab: null
    property Component liveTvTab: null
    segments: [
        { title: L10n.texts.navSports, icon: "sports_basketball" },
        { title: L10n.texts.navLiveTv, icon: "live_tv" }
    ]
    tabs: [sports, liveTv]

    Component {
        id: sports
        Loader {
            objectName: "hub_live_sports"
            focus: true
            sourceComponent: hub.sportsTab ? hub.sportsTab : sportsStandIn
            onLoaded: if (item.backAction !== undefined) item.backAction = hub.backAction
        }
    }
    Component {
        id: liveTv
        Loader {
            objectName: "hub_live_iptv"
            focus: true
            sourceComponent: hub.liveTvTab ? hub.liveTvTab : liveTvStandIn
            onLoaded: if (item.backAction !== undefined) item.backAction = hub.backAction
        }
    }
    Component {
        id: sportsStandIn
        HubTabStandIn { focus: true; title: L10n.texts.navSports; icon: "sports_basketball"; backAction: hub.backAction }
    }
    Component {
        id: liveTvStandIn
        HubTabStandIn { focus: true; title: L10n.texts.navLiveTv; icon: "live_tv"; backAction: hub.backAction }
    }
}
