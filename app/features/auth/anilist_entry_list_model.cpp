/*
 * Serves the library's grid cells to QML and brings them to a new list through row signals instead
 * of a full reset where that is cheap. setRows() first drops repeated ids, then removes vanished
 * rows, then walks the new order to keep, move or insert, so that at the end the stored rows equal
 * the new list.
 */
#include "features/auth/anilist_entry_list_model.h"

#include <QSet>

namespace tavro::app {

AnilistEntryListModel::AnilistEntryListModel(QObject *parent) : QAbstractListModel(parent) {}

// The list is flat: a valid parent is a row, and rows have no children.
int AnilistEntryListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : count(); }

QVariant AnilistEntryListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const AnilistEntryCell &cell = m_rows[index.row()];
    switch (role) {
    case MediaIdRole: return cell.mediaId;
    case TitleRole: return cell.title;
    case PosterUrlRole: return cell.posterUrl;
    case ProgressTextRole: return cell.progressText;
    case ScoreTextRole: return cell.scoreText;
    default: return {};
    }
}

QHash<int, QByteArray> AnilistEntryListModel::roleNames() const {
    return {{MediaIdRole, "mediaId"},
            {TitleRole, "title"},
            {PosterUrlRole, "posterUrl"},
            {ProgressTextRole, "progressText"},
            {ScoreTextRole, "scoreText"}};
}

int AnilistEntryListModel::rowOf(qint64 mediaId) const {
    for (int i = 0; i < count(); ++i)
        if (m_rows[i].mediaId == mediaId) return i;
    return -1;
}

void AnilistEntryListModel::setRows(QList<AnilistEntryCell> rows) {
    {
        QSet<qint64> seen;
        QList<AnilistEntryCell> unique;
        unique.reserve(rows.size());
        for (auto &row : rows)
            if (!seen.contains(row.mediaId)) {
                seen.insert(row.mediaId);
                unique.append(std::move(row));
            }
        rows = std::move(unique);
    }
    const int before = count();
    QSet<qint64> wanted;
    for (const auto &row : rows) wanted.insert(row.mediaId);
    // Going from the end keeps the indexes still to be visited valid after a removal.
    for (int i = count() - 1; i >= 0; --i) {
        if (wanted.contains(m_rows[i].mediaId)) continue;
        beginRemoveRows({}, i, i);
        m_rows.removeAt(i);
        endRemoveRows();
    }
    // Walk the new order: keep, move up from further down, or insert. Looking further down costs the
    // distance an entry moved; past a budget of a few passes over the list a reset is cheaper.
    qsizetype budget = 4 * (rows.size() + m_rows.size()) + 16;
    // Before each step, rows 0 to i-1 already match the new list. For example, A B C becoming C A
    // D first loses B; then C moves from 1 to 0, A stays at 1 and D is inserted at 2.
    for (int i = 0; i < rows.size(); ++i) {
        const AnilistEntryCell &want = rows[i];
        if (i < count() && m_rows[i].mediaId == want.mediaId) {
            if (!(m_rows[i] == want)) {
                m_rows[i] = want;
                Q_EMIT dataChanged(index(i), index(i));
            }
            continue;
        }
        int found = -1;
        for (int j = i + 1; j < count() && budget > 0; ++j, --budget) {
            if (m_rows[j].mediaId == want.mediaId) {
                found = j;
                break;
            }
        }
        // This check has to come before the insert: when the budget runs out, found is -1 although
        // the entry may sit further down, and inserting it would put its id in the list twice.
        // With 100 rows on each side the budget is 4 * 200 + 16 = 816 comparisons.
        if (budget <= 0) {
            beginResetModel();
            m_rows = rows;
            endResetModel();
            if (count() != before) Q_EMIT countChanged();
            return;
        }
        if (found >= 0) {
            beginMoveRows({}, found, found, {}, i);
            m_rows.move(found, i);
            endMoveRows();
            if (!(m_rows[i] == want)) {
                m_rows[i] = want;
                Q_EMIT dataChanged(index(i), index(i));
            }
        } else {
            beginInsertRows({}, i, i);
            m_rows.insert(i, want);
            endInsertRows();
        }
    }
    // Compared with the count at the start, so removals and inserts that balance out send no
    // signal.
    if (count() != before) Q_EMIT countChanged();
}

} // namespace tavro::app
