import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings

// The single top-level screen: the navigation chrome over a stack of hubs. A hub is built on its first
// visit and stays alive (hidden) afterwards, so switching back finds it as it was. The controller
// decides; this file draws and reports. Pages, dialogs and the exit screen lie over it in the root
// view's PageStack.
FocusScope {
    id: shell
    required property var controller
    // The settings hub's services; without them the settings hub shows its placeholder.
    property var settingsServices: null
    // The account pages the settings hub opens (sign-in, AniList link).
    property var accountScreens: null
    // Screens per hub id that the root view supplies (the home …): a Component, or a file read on the
    // hub's first visit, { hubSource: url, properties: a function giving the screen's initial properties }.
    property var hubScreens: ({})
    // Screens per hub id, as later screens arrive; a hub without one shows its placeholder.
    property var hubComponents: Object.assign(settingsServices ? ({ settings: settingsHub }) : ({}), hubScreens)
    // The layer dialogs open in (update dialog, theme prompt, the settings hub's dialogs).
    readonly property alias modalHost: modals

    // The settings hub's file is read on its first visit.
    readonly property var settingsHub: ({
        hubSource: "qrc:/tavro/settings/TvSettingsScreen.qml",
        properties: () => ({
            objectName: "hub-settings",
            focus: true,
            services: shell.settingsServices,
            modalHost: modals,
            backAction: () => shell.controller.returnToSidebar(),
            pages: shell.accountScreens
                   ? ({ auth: () => shell.accountScreens.openSignIn(),
                        anilistLink: () => shell.accountScreens.openAnilistLink() })
                   : ({})
        })
    })
    Component { id: updateDialog; UpdateDialog {} }
    Component { id: themePrompt; ThemeDiscoveryDialog {} }

    signal exitRequested()

    function hubSlot(hub) { return slots.itemAt(controller.hubNames.indexOf(hub)) }

    Rectangle { anchors.fill: parent; color: Theme.background }

    Item {
        id: body
        anchors.fill: parent

        Item {
            id: contentArea
            objectName: "shell-content"
            x: shell.controller.rail ? shell.controller.railCollapsedWidth : 0
            y: shell.controller.rail ? 0 : shell.controller.topBarHeight
            width: shell.width - x
            height: shell.height - y

            Repeater {
                id: slots
                model: shell.controller.hubNames
                delegate: FocusScope {
                    id: slot
                    required property string modelData
                    required property int index
                    // Arrows stay inside a hub; one that finds nothing returns to the navigation.
                    property bool tvFocusGroup: true
                    objectName: "tv_shell_tab_" + modelData
                    anchors.fill: parent
                    visible: shell.controller.selectedHub === modelData
                    readonly property Item screen: hubLoader.item

                    Loader {
                        id: hubLoader
                        readonly property var hub: shell.hubComponents[slot.modelData]
                        readonly property bool fromFile: !!hub && hub.hubSource !== undefined
                        anchors.fill: parent
                        focus: true
                        active: shell.controller.builtHubs[slot.index] === true
                        sourceComponent: fromFile ? null : (hub || placeholder)
                        // A hub screen's left-edge escape is the shell's return to its navigation.
                        onLoaded: if (item.backAction !== undefined) item.backAction = function() { shell.controller.returnToSidebar() }
                        // The file is read when the hub is built.
                        function takeFile() {
                            if (active && fromFile && source.toString() === "") setSource(hub.hubSource, hub.properties())
                        }
                        onActiveChanged: takeFile()
                        Component.onCompleted: takeFile()
                    }
                    Component {
                        id: placeholder
                        HubPlaceholder { objectName: "hub-" + slot.modelData; hubId: slot.modelData; focus: true }
                    }
                }
            }
        }

        TvNavChrome {
            id: chrome
            objectName: "tv_nav_chrome"
            width: shell.controller.rail
                   ? (shell.controller.navExpanded ? shell.controller.railExpandedWidth : shell.controller.railCollapsedWidth)
                   : shell.width
            height: shell.controller.rail ? shell.height : shell.controller.topBarHeight
            preset: shell.controller.preset
            destinations: shell.controller.destinations
            selectedHub: shell.controller.selectedHub
            expanded: shell.controller.navExpanded
            backdrop: contentArea
            onSelect: (hub) => shell.controller.selectHub(hub)
            onFocusContent: shell.controller.focusMainContent()
            onHoverReported: (hovered) => shell.controller.setNavHovered(hovered)
            onFocusReported: (focused) => shell.controller.setNavFocused(focused)
        }
    }

    ModalHost {
        id: modals
        objectName: "modal-host"
        anchors.fill: parent
        controller: shell.controller
    }

    // Back and Escape (repeats too) run the shell's back policy; an arrow nobody handled moves focus within
    // its group and, finding nothing, returns to the navigation.
    Keys.onPressed: (event) => {
        if (shell.controller.handleKey(event.key)) {
            event.accepted = true
            return
        }
        event.accepted = TvFocus.handleDpadArrow(shell, event.key, event.isAutoRepeat,
                                                 () => shell.controller.returnToSidebar())
    }

    Connections {
        target: shell.controller
        function onNavFocusRequested(slot) { chrome.focusEntry(slot) }
        function onContentFocusRequested(hub) {
            var slot = shell.hubSlot(hub)
            if (slot) slot.forceActiveFocus()
        }
        function onExitRequested() { shell.exitRequested() }
        function onUpdateDialogRequested() {
            if (shell.settingsServices)
                modals.open(updateDialog, { services: shell.settingsServices, offer: shell.settingsServices.takeSilentOffer() })
        }
    }
    Connections {
        target: shell.settingsServices
        ignoreUnknownSignals: true
        function onThemePromptRequested() { modals.open(themePrompt, { services: shell.settingsServices }) }
    }

    Component.onCompleted: controller.attach()
    Component.onDestruction: controller.detach()
}
