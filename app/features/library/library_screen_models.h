#pragma once
// The view models of the library hub's poster grids: My List (the favourites) and History (the watch
// history, newest first, with its Clear). Both follow the library's lists and keep no state of their
// own; the counts follow the language (English "1 Title" / "N Titles").

#include "core/app_container.h"
#include "core/stores/library_notifiers.h"
#include "features/browse/browse_options.h"
#include "features/browse/tv_filtered_browse_screen_model.h"
#include "features/common/media_item_model.h"
#include "ui/l10n/localization_state.h"

#include <QObject>

namespace tavro::app {

// "1 Title" for one in English, "N Titles" for every other count; Vietnamese and Chinese append their word.
QString myListCountText(const ui::AppLocalizations &l10n, int count);
QString historyCountText(const ui::AppLocalizations &l10n, int count);

class LibraryGridModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY listChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY listChanged)
    Q_PROPERTY(QObject *titles READ titlesObject CONSTANT)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY listChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY textsChanged)
    Q_PROPERTY(double maxCellWidth READ maxCellWidth CONSTANT)

public:
    LibraryGridModel(StateHolder<QList<MediaItem>> &list, ui::LocalizationState &l10n, TitleOpener openTitle,
                     double maxCellWidth, QObject *parent);

    int count() const { return m_titles->count(); }
    bool empty() const { return count() == 0; }
    MediaItemListModel &titles() { return *m_titles; }
    QObject *titlesObject() { return m_titles; }
    virtual QString title() const = 0;
    virtual QString countText() const = 0;
    virtual QString emptyText() const = 0;
    double maxCellWidth() const { return m_maxCellWidth; }

    Q_INVOKABLE void openItem(int index);
    // The grid's column count at `width`: cells of at most maxCellWidth with 18 pixels between them.
    Q_INVOKABLE int columnsFor(double width) const { return gridColumns(width, m_maxCellWidth, 18); }

Q_SIGNALS:
    void listChanged();
    void textsChanged();

protected:
    const ui::AppLocalizations &l10n() const { return m_l10n.current(); }

private:
    ui::LocalizationState &m_l10n;
    TitleOpener m_openTitle;
    double m_maxCellWidth;
    MediaItemListModel *m_titles;
    Subscription m_listWatch;
};

class TvMyListScreenModel final : public LibraryGridModel {
    Q_OBJECT
public:
    static constexpr double kMaxCellWidth = 260;
    TvMyListScreenModel(FavoritesNotifier &favorites, ui::LocalizationState &l10n, TitleOpener openTitle,
                        QObject *parent = nullptr);
    QString title() const override { return l10n().navMyList(); }
    QString countText() const override { return myListCountText(l10n(), count()); }
    QString emptyText() const override { return l10n().libraryMyListEmpty(); }
};

class TvHistoryScreenModel final : public LibraryGridModel {
    Q_OBJECT
    Q_PROPERTY(QString clearLabel READ clearLabel NOTIFY textsChanged)
public:
    static constexpr double kMaxCellWidth = 220;
    TvHistoryScreenModel(AppContainer &container, HistoryNotifier &history, ui::LocalizationState &l10n,
                         TitleOpener openTitle, QObject *parent = nullptr);
    QString title() const override { return l10n().navHistory(); }
    QString countText() const override { return historyCountText(l10n(), count()); }
    QString emptyText() const override { return l10n().libraryHistoryEmpty(); }
    QString clearLabel() const { return l10n().libraryClear(); }

    // Empties the history and every saved position at once, without asking.
    Q_INVOKABLE void clearHistory();

private:
    AppContainer &m_container;
    HistoryNotifier &m_history;
};

} // namespace tavro::app
