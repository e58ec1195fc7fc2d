import QtQuick
import Tavro.Ui
import Tavro.Media

// A titled horizontal row of poster cards (or of numbered top-ten cards) over a MediaItemListModel.
// Cards are built lazily with 300 pixels of look-ahead and follow the model in place. With no titles the
// row shows `errorMessage` with a retry button when one is given, and otherwise takes no space.
// `activated(index)` on OK, `focusedAt(index)` when a card gains focus; `firstLeftEdge` is Left on the first card.
Item {
    id: row
    property string title: ""
    property var model: null
    property bool isTop10: false
    property string errorMessage: ""
    property var firstLeftEdge: null
    // Left margin of the heading and the first card.
    property real inset: 64
    signal activated(int index)
    signal focusedAt(int index)
    signal retry()

    readonly property int count: model ? model.count : 0
    readonly property bool showsCards: count > 0
    readonly property bool showsError: !showsCards && errorMessage.length > 0
    readonly property Item list: cards

    visible: showsCards || showsError
    implicitHeight: showsCards ? heading.height + 10 + cards.height : (showsError ? errorLoader.height : 0)
    height: implicitHeight

    Loader {
        id: errorLoader
        active: row.showsError
        width: row.width
        height: item ? item.implicitHeight : 0
        sourceComponent: MediaRowErrorState {
            objectName: "row-error"
            title: row.title
            message: row.errorMessage
            leftPadding: row.inset
            rightPadding: row.inset
            onRetry: row.retry()
        }
    }

    Text {
        id: heading
        visible: row.showsCards
        x: row.inset
        width: row.width - 2 * row.inset
        text: row.title
        textFormat: Text.PlainText
        color: Theme.textPrimary
        font.family: Theme.bodyFont
        font.pixelSize: 19
        font.weight: Font.Bold
        font.letterSpacing: 0.2
        elide: Text.ElideRight
    }

    ListView {
        id: cards
        objectName: "row-cards"
        visible: row.showsCards
        y: heading.height + 10
        width: row.width
        height: row.isTop10 ? 230 : 240
        orientation: ListView.Horizontal
        model: row.showsCards ? row.model : null
        leftMargin: row.inset
        rightMargin: row.inset
        // The inset follows the page width; the list starts at it again.
        onLeftMarginChanged: if (contentX <= 0) contentX = -leftMargin
        spacing: 14
        cacheBuffer: 300
        clip: false
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        reuseItems: false
        // The current item follows the focused card, so a title inserted before it or a refresh keeps focus on
        // the same card, and the card that replaces a removed focused one takes focus. Scrolling is the
        // cards' own (they reveal themselves), never the list's.
        currentIndex: -1
        highlightFollowsCurrentItem: false
        keyNavigationEnabled: false
        delegate: row.isTop10 ? top10Delegate : cardDelegate
    }

    Component {
        id: cardDelegate
        TvMovieCard {
            objectName: "card-" + model.key
            y: (ListView.view.height - height) / 2
            width: 150
            height: 225
            item: model.item
            titleMaxLines: 1
            leftEdge: index === 0 ? row.firstLeftEdge : null
            revealContext: row
            onPressed: row.activated(index)
            onFocusChange: (focused) => {
                if (!focused) return
                ListView.view.currentIndex = index
                row.focusedAt(index)
            }
        }
    }

    Component {
        id: top10Delegate
        TvTop10Card {
            objectName: "top10-" + model.key
            y: (ListView.view.height - height) / 2
            rank: index + 1
            item: model.item
            leftEdge: index === 0 ? row.firstLeftEdge : null
            revealContext: row
            onPressed: row.activated(index)
            onFocusChange: (focused) => {
                if (!focused) return
                ListView.view.currentIndex = index
                row.focusedAt(index)
            }
        }
    }
}
