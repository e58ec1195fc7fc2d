import QtQuick
import Tavro.Ui
import Tavro.Media
import Tavro.Browse

// The page of a library list (My List, History): a header (icon, title, count badge and, for the
// history, Clear), 24 pixels, and the body: the empty text, one centred card (My List with exactly one
// entry) or the poster grid. Left on a first-column card (or the single card) runs `backAction`.
FocusScope {
    id: page
    property var vm: null
    property string icon: "bookmark"
    property string emptyIcon: "playlist_add"
    property int titleMaxLines: 1
    // My List: one entry shows one 260-pixel card, centred, instead of a grid.
    property bool centreSingle: false
    property bool autofocus: false
    property var backAction: null
    // The history's Clear, when given.
    property var clearAction: null
    property string clearLabel: ""

    function goBack() { if (page.backAction) page.backAction() }

    Rectangle { anchors.fill: parent; color: Theme.background }

    Item {
        id: header
        x: 64
        y: 40
        width: page.width - 128
        height: 44
        Row {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 12
            MediaIcon { anchors.verticalCenter: parent.verticalCenter; name: page.icon; size: 28; color: Theme.accent }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: page.vm ? page.vm.title : ""
                textFormat: Text.PlainText
                color: Theme.textPrimary
                font.family: Theme.displayFont
                font.pixelSize: 28
                font.weight: Font.Black
            }
            Rectangle {
                objectName: "library-count"
                anchors.verticalCenter: parent.verticalCenter
                width: countText.implicitWidth + 20
                height: 26
                radius: 13
                color: Theme.withAlpha(Theme.accent, 0.18)
                Text {
                    id: countText
                    anchors.centerIn: parent
                    text: page.vm ? page.vm.countText : ""
                    textFormat: Text.PlainText
                    color: Theme.accent
                    font.family: Theme.bodyFont
                    font.pixelSize: 13
                    font.weight: Font.Bold
                }
            }
        }
        TvFocusable {
            id: clear
            objectName: "library-clear"
            visible: page.clearAction !== null && page.vm !== null && !page.vm.empty
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: clearRow.implicitWidth + 28
            height: 40
            focusScale: 1.05
            revealOnFocus: true
            borderRadius: Theme.controlRadius >= 999 ? height / 2 : Theme.controlRadius
            onPressed: if (page.clearAction) page.clearAction()
            Rectangle {
                anchors.fill: parent
                radius: clear.borderRadius
                color: Theme.surface
                border.width: 1
                border.color: Theme.hairline
            }
            Row {
                id: clearRow
                anchors.centerIn: parent
                spacing: 8
                MediaIcon { anchors.verticalCenter: parent.verticalCenter; name: "delete"; size: 18; color: Theme.textSecondary }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.clearLabel
                    textFormat: Text.PlainText
                    color: Theme.textPrimary
                    font.family: Theme.bodyFont
                    font.pixelSize: 15
                    font.weight: Font.Medium
                }
            }
        }
    }

    Item {
        id: body
        anchors.top: header.bottom
        anchors.topMargin: 24
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24

        Column {
            objectName: "library-empty"
            anchors.centerIn: parent
            visible: page.vm !== null && page.vm.empty
            spacing: 14
            MediaIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: page.emptyIcon
                size: 56
                color: Theme.withAlpha(Theme.textMuted, 0.5)
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(560, body.width - 128)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: page.vm ? page.vm.emptyText : ""
                textFormat: Text.PlainText
                color: Theme.textSecondary
                font.family: Theme.bodyFont
                font.pixelSize: 17
            }
        }

        Loader {
            id: single
            objectName: "library-single"
            active: page.centreSingle && page.vm !== null && page.vm.count === 1
            anchors.centerIn: parent
            focus: active
            sourceComponent: TvMovieCard {
                objectName: "library-single-card"
                width: 260
                height: 390
                focus: true
                autofocus: page.autofocus
                item: page.vm.titles.count > 0 ? page.vm.titles.get(0) : ({})
                titleMaxLines: page.titleMaxLines
                showMediaTypeBadge: false
                leftEdge: page.goBack
                onPressed: page.vm.openItem(0)
            }
        }

        TvTitleGrid {
            id: grid
            objectName: "library-grid"
            anchors.fill: parent
            focus: !single.active
            visible: page.vm !== null && !page.vm.empty && !single.active
            model: visible ? page.vm.titles : null
            maxCellWidth: page.vm ? page.vm.maxCellWidth : 220
            columnsFor: (width) => page.vm ? page.vm.columnsFor(width) : 1
            titleMaxLines: page.titleMaxLines
            leftEdge: page.goBack
            autofocusFirst: page.autofocus
            onActivated: (index) => page.vm.openItem(index)
        }
    }
}
