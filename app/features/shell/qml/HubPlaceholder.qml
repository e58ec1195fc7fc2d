import QtQuick
import Tavro.Ui

// A destination whose screen arrives later: its title, a "coming soon" note and a row of focusable
// preview tiles, so the remote can enter the hub and leave it again the way it will with the real screen.
FocusScope {
    id: hub
    required property string hubId
    readonly property var titles: ({
        search: "navSearch", home: "navHome", movies: "navMovies", tv: "navTvShows", anime: "navAnime",
        asianDrama: "navAsianDrama", catalog: "navCatalog", sports: "navSports", liveTv: "navLiveTv",
        live: "navLive", myList: "navMyList", history: "navHistory", library: "navLibrary", settings: "navSettings" })
    readonly property var icons: ({
        search: "search", home: "home", movies: "movie", tv: "tv", anime: "animation",
        asianDrama: "theater_comedy", catalog: "explore", sports: "sports_basketball", liveTv: "live_tv",
        live: "live_tv", myList: "bookmark", history: "history", library: "bookmarks", settings: "settings" })

    // A soft accent wash from the top left, so the empty hub still reads as part of the theme.
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.withAlpha(Theme.accent, Theme.dark ? 0.10 : 0.06) }
            GradientStop { position: 0.55; color: "transparent" }
        }
    }

    Column {
        id: heading
        x: 56
        y: Math.max(40, parent.height * 0.16)
        spacing: 14
        Row {
            spacing: 16
            Rectangle {
                width: 56; height: 56
                radius: Math.min(Theme.controlRadius * 2, 28)
                color: Theme.withAlpha(Theme.accent, 0.16)
                border.color: Theme.withAlpha(Theme.accent, 0.45)
                border.width: 1
                NavIcon { anchors.centerIn: parent; name: hub.icons[hub.hubId] || "home"; size: 30; color: Theme.accent }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.texts[hub.titles[hub.hubId] || "navHome"]
                font.family: Theme.displayFont
                font.pixelSize: 40
                font.weight: Font.ExtraBold
                color: Theme.textPrimary
            }
        }
        Row {
            spacing: 10
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: soon.implicitWidth + 20; height: 26
                radius: 13
                color: Theme.withAlpha(Theme.accent, 0.18)
                Text {
                    id: soon
                    anchors.centerIn: parent
                    text: L10n.texts.shellComingSoon.toUpperCase()
                    font.family: Theme.monoFont
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    font.letterSpacing: 1.2
                    color: Theme.accent
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.texts.shellComingSoonHint
                font.family: Theme.bodyFont
                font.pixelSize: 17
                color: Theme.textSecondary
            }
        }
    }

    Row {
        id: tiles
        property bool tvFocusGroup: true
        anchors.top: heading.bottom
        anchors.topMargin: 40
        x: 56
        spacing: 22
        Repeater {
            model: 4
            delegate: TvFocusable {
                required property int index
                objectName: "hub-tile-" + hub.hubId + "-" + index
                focus: index === 0
                width: Math.max(150, Math.min(230, (hub.width - 112 - 66) / 4))
                height: width * 0.6
                borderRadius: Theme.cardRadius
                Rectangle {
                    anchors.fill: parent
                    radius: Theme.cardRadius
                    gradient: Gradient {
                        GradientStop { position: 0.0; color: Theme.surfaceRaised }
                        GradientStop { position: 1.0; color: Theme.surface }
                    }
                    border.color: Theme.hairline
                    border.width: 1
                }
                Column {
                    x: 16
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 16
                    spacing: 8
                    Rectangle { width: 96 - index * 10; height: 10; radius: 5; color: Theme.withAlpha(Theme.textSecondary, 0.35) }
                    Rectangle { width: 60 + index * 6; height: 8; radius: 4; color: Theme.withAlpha(Theme.textSecondary, 0.2) }
                }
            }
        }
    }
}
