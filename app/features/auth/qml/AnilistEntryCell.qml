import QtQuick
import Tavro.Ui
import Tavro.Shell
import Tavro.Media

// One cell of the AniList library: the poster card (the title, the watched progress and the score badge
// over the artwork; OK opens the title) and "+1 Ep" below it (marks the next episode watched). In the
// first column, Left on either calls `leftEdge`.
Item {
    id: cell
    property int row: 0
    property var entry: ({})
    property bool firstColumn: false
    property var owner: null
    property var leftEdge: null
    objectName: "anilist-cell-" + (entry.mediaId || 0)

    function leftKey(event) {
        if (cell.firstColumn && cell.leftEdge) {
            cell.leftEdge()
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    TvFocusable {
        id: card
        objectName: "anilist-card-" + (cell.entry.mediaId || 0)
        width: parent.width
        height: parent.height - 8 - plusOne.height
        focusScale: 1.04
        revealOnFocus: true
        borderRadius: Theme.cardRadius
        Accessible.role: Accessible.Button
        Accessible.name: (cell.entry.title || "") + ", " + (cell.entry.progressText || "")
        onPressed: if (cell.owner) cell.owner.openDetail(cell.row)
        Keys.onLeftPressed: (event) => cell.leftKey(event)

        Rectangle {
            anchors.fill: parent
            radius: Theme.cardRadius
            color: poster.failed ? Theme.surfaceRaised : Theme.surface
        }
        TvNetworkImage {
            id: poster
            objectName: "anilist-poster"
            anchors.fill: parent
            url: cell.entry.posterUrl || ""
            decodeWidth: 300
            decodeHeight: 450
            visible: !failed
        }
        Text {
            anchors.centerIn: parent
            width: parent.width - 24
            visible: poster.failed
            text: cell.entry.title || ""
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            font.family: Theme.bodyFont
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.textSecondary
        }
        Rectangle {
            objectName: "anilist-score-badge"
            visible: (cell.entry.scoreText || "") !== ""
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 8
            width: score.implicitWidth + 14
            height: 24
            radius: 12
            color: "#CC000000"
            CardStar {
                id: score
                anchors.centerIn: parent
                rating: cell.entry.scoreText || ""
                starSize: 13
                fontSize: 12
                color: "#FFFFC542"
                textColor: "#FFFFFFFF"
            }
        }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: Math.min(parent.height, caption.implicitHeight + 48)
            gradient: Gradient {
                GradientStop { position: 0.0; color: "#00000000" }
                GradientStop { position: 1.0; color: "#E6000000" }
            }
        }
        Column {
            id: caption
            x: 12
            width: parent.width - 24
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            spacing: 3
            Text {
                width: parent.width
                text: cell.entry.title || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                font.family: Theme.bodyFont
                font.pixelSize: 15
                font.weight: Font.Bold
                color: "#FFFFFFFF"
            }
            Text {
                objectName: "anilist-progress-text"
                width: parent.width
                text: cell.entry.progressText || ""
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: Theme.bodyFont
                font.pixelSize: 13
                color: "#B3FFFFFF"
            }
        }
    }

    TvFocusable {
        id: plusOne
        objectName: "anilist-plus-one-" + (cell.entry.mediaId || 0)
        anchors.bottom: parent.bottom
        width: parent.width
        height: 40
        focusScale: 1.03
        revealOnFocus: true
        borderRadius: Math.max(4, Math.min(12, Theme.controlRadius))
        Accessible.role: Accessible.Button
        Accessible.name: L10n.texts.anilistLibraryScrobble + ", " + (cell.entry.title || "")
        onPressed: if (cell.owner) cell.owner.scrobbleNext(cell.row)
        Keys.onLeftPressed: (event) => cell.leftKey(event)
        Rectangle {
            anchors.fill: parent
            radius: plusOne.borderRadius
            color: Theme.surfaceRaised
            border.color: Theme.hairline
            border.width: 1
        }
        Text {
            anchors.centerIn: parent
            text: L10n.texts.anilistLibraryScrobble
            font.family: Theme.bodyFont
            font.pixelSize: 14
            font.weight: Font.Bold
            color: Theme.textPrimary
        }
    }
}
