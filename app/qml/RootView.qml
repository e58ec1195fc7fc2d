import QtQuick
import Tavro.Ui

// The root view: the splash over the navigation shell (RootShell.qml). The first frame carries the splash
// alone, so the window comes up at once; right after it the shell is built in one piece under the
// splash's first picture, and the splash then plays from its start. Without the splash the shell is built
// at once. When the splash has ended and the shell is there, the shell's navigation takes focus and the
// theme prompt may follow.
//
// The shell is never built in slices between frames: views built as part of such a build make their
// delegates in slices too, and a view whose model changes meanwhile (a home row refreshed from the
// network) can be left for good without some of its cards.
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
        onFirstFrameShown: root.buildShell()
        onCompleted: {
            root.splashEnded = true
            root.buildShell()
            root.completeStart()
        }

        Loader {
            id: shellLoader
            objectName: "root-shell"
            anchors.fill: parent
            focus: true
            onLoaded: root.completeStart()
            onStatusChanged: if (status === Loader.Error) root.rootModel.shellFailed()
        }
    }

    // Builds the shell once (the splash's first frame, or its end when it never drew one).
    function buildShell() {
        if (shellLoader.status !== Loader.Null) return
        shellLoader.setSource("qrc:/tavro/app/RootShell.qml", {
            shellController: root.shellController,
            homeModel: root.homeModel,
            liveScreens: root.liveScreens,
            browseRuntime: root.browseRuntime,
            accountScreens: root.accountScreens,
            settingsServices: root.settingsServices
        })
    }

    Component.onCompleted: if (!root.splashEnabled) buildShell()
    Component.onDestruction: rootModel.detach()
}
