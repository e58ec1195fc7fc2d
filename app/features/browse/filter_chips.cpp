/*
 * Feeds rows of filter chips to QML and reports as little change as it can. A row passes new chips
 * to its list model, which signals per chip, and signals itself only for its title and visibility.
 */
#include "features/browse/filter_chips.h"

namespace tavro::app {

QVariant FilterChipListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_chips.size()) return {};
    const FilterChipSpec &chip = m_chips[index.row()];
    switch (role) {
    case LabelRole: return chip.label;
    case SelectedRole: return chip.selected;
    default: return {};
    }
}

QHash<int, QByteArray> FilterChipListModel::roleNames() const {
    return {{LabelRole, "label"}, {SelectedRole, "selected"}};
}

void FilterChipListModel::setChips(const QList<FilterChipSpec> &chips) {
    if (chips.size() != m_chips.size()) {
        beginResetModel();
        m_chips = chips;
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    // Moving the selection from chip 0 to chip 2 signals those two rows and leaves the others
    // untouched, so their delegates stay as they are.
    for (qsizetype i = 0; i < chips.size(); ++i) {
        if (chips[i] == m_chips[i]) continue;
        m_chips[i] = chips[i];
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at, {LabelRole, SelectedRole});
    }
}

FilterRowModel::FilterRowModel(QString rowId, bool holdRight, QObject *parent)
    : QObject(parent), m_rowId(std::move(rowId)), m_holdRight(holdRight), m_chips(new FilterChipListModel(this)) {}

void FilterRowModel::set(const QString &title, bool shown, const QList<FilterChipSpec> &chips) {
    m_chips->setChips(chips);
    // The chip model has already sent its own signals, so a mere change of selection ends here
    // without changed().
    if (title == m_title && shown == m_shown) return;
    m_title = title;
    m_shown = shown;
    Q_EMIT changed();
}

} // namespace tavro::app
