#pragma once
// The view model of one filtered catalogue screen (TvFilteredBrowseScreen.qml): the header's Reset
// Filters, the rows of filter chips of its media type, the grid of titles with its two load-more
// triggers, the decade year picker, and opening a title. It follows the media type's shared notifier
// (BrowseProviders), also when that notifier is made anew.

#include "core/app_container.h"
#include "features/browse/browse_options.h"
#include "features/browse/browse_providers.h"
#include "features/browse/filter_chips.h"
#include "features/common/media_item_model.h"
#include "ui/l10n/localization_state.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace tavro::app {

// Opens a title's detail page; the screen neither waits for it nor reads its result.
using TitleOpener = std::function<void(const MediaItem &)>;

// The year picker of one decade (an overlay route): its years as chips, the one chosen when it opened
// drawn selected, and which chip takes the focus.
class YearPickerModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QVariantList years READ years CONSTANT)
    Q_PROPERTY(int focusIndex READ focusIndex CONSTANT)
    Q_PROPERTY(QString cancelLabel READ cancelLabel CONSTANT)

public:
    using Choose = std::function<void(int year)>;
    YearPickerModel(Navigator &navigator, const DecadeOption &decade, std::optional<int> current, QString cancelLabel,
                    Choose choose);

    QString title() const { return m_title; }
    // [{ year, label, selected }], the decade's last year first.
    QVariantList years() const { return m_years; }
    // The selected chip; the first when no year is set; -1 when the year lies outside the decade.
    int focusIndex() const { return m_focusIndex; }
    QString cancelLabel() const { return m_cancelLabel; }

    // OK on a year: sets it and closes the dialog.
    Q_INVOKABLE void choose(int year);
    Q_INVOKABLE void cancel();

private:
    Navigator &m_navigator;
    QString m_title;
    QVariantList m_years;
    int m_focusIndex = -1;
    QString m_cancelLabel;
    Choose m_choose;
};

struct BrowseScreenDeps {
    BrowseProviders &providers;
    ui::LocalizationState &l10n;
    TitleOpener openTitle;
};

class TvFilteredBrowseScreenModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString mediaType READ mediaType CONSTANT)
    Q_PROPERTY(QList<QObject *> rows READ rows CONSTANT)
    // The row whose first chip takes the focus when the screen autofocuses ("country"; "genre" for anime).
    Q_PROPERTY(QString autofocusRow READ autofocusRow CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool loadingMore READ loadingMore NOTIFY stateChanged)
    Q_PROPERTY(bool showGrid READ showGrid NOTIFY stateChanged)
    Q_PROPERTY(bool showEmpty READ showEmpty NOTIFY stateChanged)
    Q_PROPERTY(QObject *titles READ titlesObject CONSTANT)
    Q_PROPERTY(QString resetLabel READ resetLabel NOTIFY textsChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY textsChanged)

public:
    static constexpr int kLoadMoreAhead = 8;
    static constexpr double kScrollLoadMorePx = 400;
    static constexpr double kMaxCellWidth = 220;
    static constexpr double kColumnSpacing = 18;
    static constexpr double kRowSpacing = 22;
    static constexpr double kCellAspect = 0.67;

    TvFilteredBrowseScreenModel(AppContainer &container, BrowseScreenDeps deps, QString mediaType,
                                QObject *parent = nullptr);
    ~TvFilteredBrowseScreenModel() override;

    QString mediaType() const { return m_mediaType; }
    QList<QObject *> rows() const { return m_rowObjects; }
    FilterRowModel *row(const QString &rowId) const;
    QString autofocusRow() const;
    bool loading() const { return state().isLoading; }
    bool loadingMore() const { return state().isLoadingMore; }
    bool showGrid() const { return !state().isLoading && !state().items.isEmpty(); }
    bool showEmpty() const { return !state().isLoading && state().items.isEmpty(); }
    MediaItemListModel &titles() { return *m_titles; }
    QObject *titlesObject() { return m_titles; }
    QString resetLabel() const { return m_deps.l10n.current().browseResetFilters(); }
    QString emptyText() const { return m_deps.l10n.current().browseNoTitles(); }
    FilteredBrowseNotifier &notifier() { return *m_notifier; }
    const BrowseState &state() const { return m_notifier->state(); }

    // OK on chip `index` of row `rowId`.
    Q_INVOKABLE void activateChip(const QString &rowId, int index);
    Q_INVOKABLE void resetFilters();
    // OK on the card at `index`.
    Q_INVOKABLE void openItem(int index);
    // The grid built the card at `index`: near the end, the next page is asked for after the frame.
    Q_INVOKABLE void cardBuilt(int index);
    // The view scrolled to `offset` of `maxOffset`: within 400 pixels of the end, the next page at once.
    Q_INVOKABLE void scrolled(double offset, double maxOffset);
    Q_INVOKABLE int columnsFor(double width) const { return gridColumns(width, kMaxCellWidth, kColumnSpacing); }

Q_SIGNALS:
    void stateChanged();
    void textsChanged();

private:
    void bind();
    void onState(const BrowseState &previous, const BrowseState &next);
    void updateRows();
    void loadNextPage();
    void openYearPicker(const DecadeOption &decade);
    QList<FilterChipSpec> yearChips(const FilterState &filter) const;

    AppContainer &m_container;
    BrowseScreenDeps m_deps;
    QString m_mediaType;
    std::shared_ptr<FilteredBrowseNotifier> m_notifier;
    MediaItemListModel *m_titles;
    QList<FilterRowModel *> m_rows;
    QList<QObject *> m_rowObjects;
    TimerHandle m_loadMoreFrame;
    Subscription m_stateWatch;
    Subscription m_replacedWatch;
    QMetaObject::Connection m_l10nWatch;
};

} // namespace tavro::app
