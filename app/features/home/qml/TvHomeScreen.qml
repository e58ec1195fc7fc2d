import QtQuick
import Tavro.Ui
import Tavro.Media
import Tavro.Home

// The home hub. While the feed has nothing to show: the loading screen, or the error screen with a retry
// of every section. Otherwise the stage of the theme preset (cinema, deck, ambient, kinetic), or the classic home: the billboard, continue watching, the AniList row and the
// section rows, in one vertical list that builds rows as they come near the screen. Left on the first
// card of any row, or on a billboard control, runs `backAction` (the shell's return to its navigation);
// the shell's back policy does the same for Back.
FocusScope {
    id: home
    required property var model
    property var backAction: null
    // The design on show ("classic", "cinema", "deck", "ambient", "kinetic"), for anything that asks.
    readonly property string stageName: home.model.stageName

    function goBack() { if (home.backAction) home.backAction() }

    Rectangle { anchors.fill: parent; color: Theme.background }

    Loader {
        id: body
        anchors.fill: parent
        focus: true
        sourceComponent: home.model.status === TvHomeScreenModel.Loading ? loadingScreen
                       : home.model.status === TvHomeScreenModel.Error ? errorScreen
                       : home.model.stageName === "cinema" ? cinemaStage
                       : home.model.stageName === "deck" ? deckStage
                       : home.model.stageName === "ambient" ? ambientStage
                       : home.model.stageName === "kinetic" ? kineticStage
                       : classicHome
    }

    // The themed homes: the stage of the preset, swapped live when the preset changes (the feed stays).
    Component {
        id: cinemaStage
        TvHomeCinemaStage { focus: true; stage: home.model.stage; backAction: home.backAction }
    }
    Component {
        id: deckStage
        TvHomeDeckStage { focus: true; stage: home.model.stage; backAction: home.backAction }
    }
    Component {
        id: ambientStage
        TvHomeAmbientStage { focus: true; stage: home.model.stage; backAction: home.backAction }
    }
    Component {
        id: kineticStage
        TvHomeKineticStage { focus: true; stage: home.model.stage; backAction: home.backAction }
    }

    Component.onCompleted: home.model.attach()

    Component {
        id: loadingScreen
        FocusScope {
            objectName: "home-loading"
            focus: true
            Column {
                anchors.centerIn: parent
                spacing: 20
                TavroTvBrandLockup {
                    anchors.horizontalCenter: parent.horizontalCenter
                    markSize: 56
                    wordmarkSize: 24
                    vertical: true
                    showMark: true
                    tagline: L10n.texts.splashTagline
                }
                TvSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    size: 28
                    stroke: 2.5
                    color: Theme.accent
                }
            }
        }
    }

    Component {
        id: errorScreen
        FocusScope {
            objectName: "home-error"
            focus: true
            Column {
                anchors.centerIn: parent
                spacing: 16
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.texts.homeFailedToLoadTitles
                    color: Theme.textSecondary
                    font.family: Theme.bodyFont
                    font.pixelSize: 18
                }
                TvRetryButton {
                    objectName: "home-error-retry"
                    anchors.horizontalCenter: parent.horizontalCenter
                    focus: true
                    showIcon: false
                    onPressed: home.model.reload()
                }
            }
        }
    }

    Component {
        id: classicHome
        ListView {
            id: page
            objectName: "home-page"
            focus: true
            clip: true
            model: home.model.rows
            cacheBuffer: 600
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: -1
            highlightFollowsCurrentItem: false
            keyNavigationEnabled: false
            // Focus arriving at the list itself or at its header (the hub shown, the home loaded) goes to the
            // billboard's Play; focus handed back to a card (Back from the title it opened) stays on that card.
            onActiveFocusChanged: {
                if (activeFocus && headerItem && (Window.activeFocusItem === page || Window.activeFocusItem === headerItem))
                    headerItem.takeFocus()
            }
            // The header grows as the billboard lays out and rows above the sections arrive; a view that
            // stood at its top stays there.
            property real lastOriginY: originY
            onOriginYChanged: {
                if (contentY <= lastOriginY + 1) contentY = originY
                lastOriginY = originY
            }

            header: Column {
                width: page.width
                focus: true
                function takeFocus() { billboardView.focusPlay() }
                TvHeroBillboard {
                    id: billboardView
                    objectName: "home-billboard"
                    width: parent.width
                    focus: true
                    item: home.model.billboard.item
                    hasItem: home.model.billboard.hasItem
                    inMyList: home.model.billboard.inMyList
                    backAction: home.goBack
                    onPlay: home.model.billboard.play()
                    onMoreInfo: home.model.billboard.moreInfo()
                    onToggleMyList: home.model.billboard.toggleMyList()
                }
                TvContinueWatchingRow {
                    objectName: "home-continue"
                    width: parent.width
                    model: home.model.continueWatching
                    firstLeftEdge: home.goBack
                    onActivated: (index) => home.model.openItem("continue", index)
                    onFocusedAt: (index) => home.model.focusItem("continue", index)
                }
                TvMovieRow {
                    objectName: "home-row-anilist"
                    width: parent.width
                    title: home.model.anilistRow.title
                    model: home.model.anilistRow.titles
                    firstLeftEdge: home.goBack
                    onActivated: (index) => home.model.openItem("anilist", index)
                    onFocusedAt: (index) => home.model.focusItem("anilist", index)
                }
                Item { width: 1; height: 16 }
            }

            delegate: TvMovieRow {
                required property var modelData
                objectName: "home-row-" + modelData.rowId
                width: ListView.view.width
                title: modelData.title
                model: modelData.titles
                isTop10: modelData.isTop10
                errorMessage: modelData.errorMessage
                firstLeftEdge: home.goBack
                onActivated: (index) => home.model.openItem(modelData.rowId, index)
                onFocusedAt: (index) => home.model.focusItem(modelData.rowId, index)
                onRetry: home.model.retryRow(modelData.rowId)
            }

            footer: Item { width: 1; height: 64 }
        }
    }
}
