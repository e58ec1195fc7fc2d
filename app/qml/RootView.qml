import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Home
import Tavro.Live

// The root view: the splash over the page stack, whose base is the navigation shell; pages, dialogs and
// the player lie over the shell as routes of the container's navigator. When the splash has ended the
// shell's navigation takes focus and the theme prompt may follow.
Rectangle {
    id: root
    required property var rootModel
    required property var shellController
    property var homeModel: null
    // Makes the models of the live TV and sports screens.
    property var liveScreens: null
    property bool splashEnabled: true
    property var settingsServices: null

    anchors.fill: parent
    color: Theme.background
    focus: true

    SplashOverlayHost {
        id: splash
        objectName: "splash-host"
        anchors.fill: parent
        focus: true
        enableSplash: root.splashEnabled
        duration: 2400
        onCompleted: root.rootModel.splashCompleted()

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
                    if (root.liveScreens) {
                        hubs.sports = sportsHub
                        hubs.liveTv = liveTvHub
                    }
                    return hubs
                }
                onExitRequested: if (root.Window.window) root.Window.window.close()
            }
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

    Component.onDestruction: rootModel.detach()
}
