/*
 * Feeds the two poster grids from the library's state holders: a list change refills the row model
 * and then signals QML, and a language change signals again without touching the rows. The
 * subclasses supply only the list, the texts and the cell width.
 */
#include "features/library/library_screen_models.h"

#include "core/async.h"

namespace tavro::app {

QString myListCountText(const ui::AppLocalizations &l10n, int count) {
    // English has a singular form for one; the other two languages use one form for every count.
    const ui::TextKey key = count == 1 ? ui::TextKey::libraryTitleCountOne : ui::TextKey::libraryTitleCountOther;
    return l10n.text(key, {QString::number(count)});
}

QString historyCountText(const ui::AppLocalizations &l10n, int count) {
    return l10n.text(ui::TextKey::libraryWatchedCount, {QString::number(count)});
}

LibraryGridModel::LibraryGridModel(StateHolder<QList<MediaItem>> &list, ui::LocalizationState &l10n,
                                   TitleOpener openTitle, double maxCellWidth, QObject *parent)
    : QObject(parent),
      m_l10n(l10n),
      m_openTitle(std::move(openTitle)),
      m_maxCellWidth(maxCellWidth),
      m_titles(new MediaItemListModel(this)) {
    m_listWatch = list.listen(
        [this](const QList<MediaItem> &, const QList<MediaItem> &next) {
            // The rows go in before the signal, because count, empty and countText are all
            // computed from m_titles when QML reads them again.
            m_titles->setItems(next);
            Q_EMIT listChanged();
        },
        true);
    connect(&l10n, &ui::LocalizationState::changed, this, [this] {
        Q_EMIT textsChanged();
        // countText is announced by listChanged, so a language change has to emit it as well, or
        // the old wording would stay.
        Q_EMIT listChanged();
    });
}

void LibraryGridModel::openItem(int index) {
    // A null item, or an opener that was never set, makes the press do nothing.
    const MediaItem *item = m_titles->at(index);
    if (item && m_openTitle) m_openTitle(*item);
}

TvMyListScreenModel::TvMyListScreenModel(FavoritesNotifier &favorites, ui::LocalizationState &l10n,
                                         TitleOpener openTitle, QObject *parent)
    : LibraryGridModel(favorites.states(), l10n, std::move(openTitle), kMaxCellWidth, parent) {}

TvHistoryScreenModel::TvHistoryScreenModel(AppContainer &container, HistoryNotifier &history,
                                           ui::LocalizationState &l10n, TitleOpener openTitle, QObject *parent)
    : LibraryGridModel(history.states(), l10n, std::move(openTitle), kMaxCellWidth, parent),
      m_container(container),
      m_history(history) {}

void TvHistoryScreenModel::clearHistory() {
    // Returns before the clearing is done; the grid empties only when the history's holder reports
    // its new list.
    fireAndForget(m_history.clear(), m_container.log(), QStringLiteral("[library] clear history"));
}

} // namespace tavro::app
