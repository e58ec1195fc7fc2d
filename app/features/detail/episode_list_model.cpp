/*
 * Backs a QML list with episode rows held in one list. A caller hands setRows() the complete new
 * list each time; it compares old and new rows, then either resets the model or signals single
 * rows, and the view reads the fields back through data() under the names from roleNames().
 */
#include "features/detail/episode_list_model.h"

#include <algorithm>

namespace tavro::app {

QVariant EpisodeListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size()) return {};
    const EpisodeRow &row = m_rows[index.row()];
    switch (role) {
    case AbsoluteIndexRole: return row.absoluteIndex;
    case NumberRole: return row.number;
    case HeadingRole: return row.heading;
    case OverviewRole: return row.overview;
    case StillUrlRole: return row.stillUrl;
    case RuntimeRole: return row.runtime;
    case WatchedRole: return row.watched;
    default: return {};
    }
}

QHash<int, QByteArray> EpisodeListModel::roleNames() const {
    return {{AbsoluteIndexRole, "absoluteIndex"}, {NumberRole, "number"},   {HeadingRole, "heading"},
            {OverviewRole, "overview"},           {StillUrlRole, "stillUrl"}, {RuntimeRole, "runtime"},
            {WatchedRole, "watched"}};
}

int EpisodeListModel::positionOf(int absoluteIndex) const {
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].absoluteIndex == absoluteIndex) return int(i);
    return -1;
}

void EpisodeListModel::setRows(QList<EpisodeRow> rows) {
    // The cards are the same when the length matches and each position keeps its index and id;
    // other fields may differ.
    const bool sameCards = rows.size() == m_rows.size() &&
                           std::equal(rows.begin(), rows.end(), m_rows.begin(), [](const EpisodeRow &a, const EpisodeRow &b) {
                               return a.absoluteIndex == b.absoluteIndex && a.id == b.id;
                           });
    if (!sameCards) {
        // Taken before the move, while both sizes can still be compared.
        const bool countChanges = rows.size() != m_rows.size();
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        if (countChanges) Q_EMIT countChanged();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Marking one episode of 50 as watched sends one dataChanged; it names no roles, so the
        // view rereads them all.
        if (rows[i] == m_rows[i]) continue;
        m_rows[i] = rows[i];
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
}

} // namespace tavro::app
