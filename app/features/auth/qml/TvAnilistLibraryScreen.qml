import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Settings
import Tavro.Media
import Tavro.Auth

// The AniList library: the linked account's anime list by status, as a grid of poster cards with the
// watched progress and the score, each with "+1 Ep"; without a linked account, an invitation to link one.
// A tab of the library hub: it takes the focus only when given (`autofocus` never moves it by itself),
// Up on its top controls calls `arrowUpAction` (the hub's segment bar), and Left on its left-most
// controls calls `backAction` (the shell's navigation).
FocusScope {
    id: screen
    objectName: "tv-anilist-library-screen"
    property var screens: null
    property bool autofocus: false
    property var arrowUpAction: null
    property var backAction: null
    property bool tvFocusGroup: true
    readonly property alias model: library

    function goBack() { if (screen.backAction) screen.backAction() }
    function goUp() { if (screen.arrowUpAction) screen.arrowUpAction() }

    TvAnilistLibraryModel {
        id: library
        screens: screen.screens
    }

    Rectangle { anchors.fill: parent; color: Theme.background }

    // Not linked: an invitation to link an account.
    Column {
        id: invitation
        objectName: "anilist-library-unlinked"
        visible: !library.linked
        anchors.centerIn: parent
        width: Math.min(540, screen.width - 128)
        spacing: 16
        NavIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "auto_awesome"; size: 64; color: Theme.accent }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: L10n.texts.anilistLibraryConnectTitle
            font.family: Theme.displayFont
            font.pixelSize: 28
            font.weight: Font.ExtraBold
            color: Theme.textPrimary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: L10n.texts.anilistLibraryConnectText
            font.family: Theme.bodyFont
            font.pixelSize: 16
            color: Theme.textSecondary
        }
        Item { width: 1; height: 8 }
        AccountButton {
            objectName: "anilist-library-connect"
            anchors.horizontalCenter: parent.horizontalCenter
            width: implicitWidth
            focus: !library.linked
            enabled: invitation.visible
            filled: true
            icon: "link"
            text: L10n.texts.anilistConnect
            onActivated: library.openLink()
            onArrowLeft: screen.goBack()
            onArrowUp: screen.goUp()
        }
    }

    // Linked: header, status tabs and the grid.
    Item {
        id: linkedLayout
        objectName: "anilist-library-linked"
        visible: library.linked
        anchors.fill: parent
        anchors.leftMargin: 64
        anchors.rightMargin: 64
        anchors.topMargin: 32
        anchors.bottomMargin: 24

        Item {
            id: header
            width: parent.width
            height: 48
            NavIcon { id: sparkle; name: "auto_awesome"; size: 30; color: Theme.accent; anchors.verticalCenter: parent.verticalCenter }
            Text {
                id: viewerName
                objectName: "anilist-library-viewer"
                anchors.left: sparkle.right
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, header.width - 420)
                text: library.viewerName
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.displayFont
                font.pixelSize: 28
                font.weight: Font.ExtraBold
                color: Theme.textPrimary
            }
            Rectangle {
                anchors.left: viewerName.right
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                width: countText.implicitWidth + 22
                height: 28
                radius: 14
                color: Theme.withAlpha(Theme.accent, 0.16)
                Text {
                    id: countText
                    objectName: "anilist-library-count"
                    anchors.centerIn: parent
                    text: library.countText
                    font.family: Theme.bodyFont
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: Theme.accent
                }
            }
            AccountButton {
                id: refresh
                objectName: "anilist-library-refresh"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: implicitWidth
                enabled: linkedLayout.visible
                icon: "refresh"
                iconBusy: library.loading
                text: L10n.texts.anilistLibraryRefresh
                onActivated: library.refresh()
                onArrowUp: screen.goUp()
            }
        }

        ListView {
            id: tabs
            objectName: "anilist-library-tabs"
            anchors.top: header.bottom
            anchors.topMargin: 16
            width: parent.width
            height: 44
            orientation: ListView.Horizontal
            focus: library.linked
            // Arrows move focus between the tabs as everywhere else, not the view's current index.
            keyNavigationEnabled: false
            spacing: 10
            clip: true
            interactive: contentWidth > width
            boundsBehavior: Flickable.StopAtBounds
            model: library.statusLabels
            delegate: TvFocusable {
                id: tab
                required property int index
                required property string modelData
                readonly property bool selected: library.selectedStatus === index
                objectName: "anilist-library-tab-" + index
                focus: library.linked && index === library.selectedStatus
                enabled: linkedLayout.visible
                width: tabLabel.implicitWidth + 36
                height: 40
                y: 2
                borderRadius: 20
                focusScale: 1.05
                revealOnFocus: true
                fillColor: selected ? Theme.accent : undefined
                Accessible.role: Accessible.PageTab
                Accessible.name: modelData
                onPressed: library.selectStatus(index)
                onArrowUp: screen.goUp()
                Keys.onLeftPressed: (event) => {
                    if (index === 0 && screen.backAction) {
                        screen.goBack()
                        event.accepted = true
                    } else {
                        event.accepted = false
                    }
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 20
                    color: tab.selected ? Theme.accent : "transparent"
                    border.color: tab.selected ? "transparent" : Theme.hairline
                    border.width: 1
                }
                Text {
                    id: tabLabel
                    anchors.centerIn: parent
                    text: tab.modelData
                    font.family: Theme.bodyFont
                    font.pixelSize: 15
                    font.weight: tab.selected ? Font.Bold : Font.Medium
                    color: tab.selected ? Theme.onAccent : Theme.textSecondary
                }
            }
        }

        Item {
            id: body
            anchors.top: tabs.bottom
            anchors.topMargin: 20
            anchors.bottom: parent.bottom
            width: parent.width

            Spinner {
                objectName: "anilist-library-spinner"
                anchors.centerIn: parent
                visible: library.body === "spinner"
                running: visible
                size: 40
            }
            Column {
                objectName: "anilist-library-empty"
                anchors.centerIn: parent
                visible: library.body === "empty"
                spacing: 12
                NavIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "list"; size: 44; color: Theme.textMuted }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: library.emptyText
                    font.family: Theme.bodyFont
                    font.pixelSize: 16
                    color: Theme.textSecondary
                }
            }

            GridView {
                id: grid
                objectName: "anilist-library-grid"
                // A cell's slot carries the gap after it, so the view reaches one gap past the body's edge;
                // and it reaches `inset` past every edge so a focused cell's grown ring is not cut off.
                readonly property int inset: 12
                x: -inset
                y: -inset
                width: body.width + 18 + 2 * inset
                height: body.height + 2 * inset
                leftMargin: inset
                // Spacers rather than margins above and below: the focus reveal keeps within the content.
                header: Item { width: 1; height: grid.inset }
                footer: Item { width: 1; height: grid.inset }
                visible: library.body === "grid"
                clip: true
                // Cells at most 260 wide with 18 between columns and 22 between rows; width to height 0.56.
                readonly property int columns: library.columnCount(body.width)
                readonly property real cellW: Math.floor((body.width - (columns - 1) * 18) / columns)
                readonly property real cellH: Math.floor(cellW / 0.56)
                cellWidth: cellW + 18
                cellHeight: cellH + 22
                cacheBuffer: Math.max(0, cellHeight * 2)
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                model: library.entries
                delegate: AnilistEntryCell {
                    required property int index
                    required property var model
                    width: grid.cellW
                    height: grid.cellH
                    row: index
                    entry: model
                    firstColumn: index % grid.columns === 0
                    owner: library
                    leftEdge: () => screen.goBack()
                }
            }
        }
    }
}
