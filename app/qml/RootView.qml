import QtQuick
import Tavro.Ui

// The root view: the splash over the navigation shell (RootShell.qml). The first frame carries the splash
// alone; the shell is built underneath from then on, in slices between the splash's frames, so the window
// comes up at once and the splash plays from its start. Without the splash the shell is built at once.
// When the splash has ended and the shell is there, the shell's navigation takes focus and the theme
// prompt may follow.
Rectangle {
    id: root
    required property var rootModel
    required property var shellController
    property var homeModel: null
    // Makes the models of the live TV and sports screens.
    property var liveScreens: null
    // The catalogue, search, library and hub screens' runtime.
    property var browseRuntime: null
    // The account pages (sign-in, AniList link, entry dialog) and the AniList library.
    property var accountScreens: null
    property bool splashEnabled: true
    property var settingsServices: null
    // The splash has ended; the shell gets its first focus once it is built as well.
    property bool splashEnded: false
    property bool startCompleted: false
    readonly property bool shellReady: shellLoader.status === Loader.Ready

    anchors.fill: parent
    color: Theme.background
    focus: true

    function completeStart() {
        if (startCompleted || !splashEnded || !shellReady) return
        startCompleted = true
        root.rootModel.splashCompleted()
    }

    SplashOverlayHost {
        id: splash
        objectName: "splash-host"
        anchors.fill: parent
        focus: true
        enableSplash: root.splashEnabled
        duration: 2400
        onCompleted: {
            root.splashEnded = true
            root.completeStart()
        }

        Loader {
            id: shellLoader
            objectName: "root-shell"
            anchors.fill: parent
            focus: true
            asynchronous: root.splashEnabled
            onLoaded: root.completeStart()
            onStatusChanged: if (status === Loader.Error) root.rootModel.shellFailed()
        }
    }

    Component.onCompleted: shellLoader.setSource("qrc:/tavro/app/RootShell.qml", {
        shellController: root.shellController,
        homeModel: root.homeModel,
        liveScreens: root.liveScreens,
        browseRuntime: root.browseRuntime,
        accountScreens: root.accountScreens,
        settingsServices: root.settingsServices
    })
    Component.onDestruction: rootModel.detach()
}
