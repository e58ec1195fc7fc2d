/*
 * Turns titles into the plain maps QML reads and keeps a flat list model in step with each new
 * list handed to it. setItems gives every title a key, then either resets the model or edits it in
 * two passes: removals first, then moves, inserts and updates. The titles and their entries (key
 * and last known progress) sit in two parallel lists, so each structural change is made to both
 * between the matching begin and end calls. Progress comes from a caller's function, and its last
 * answer is stored so that a refresh can tell which rows changed.
 */
#include "features/common/media_item_model.h"

#include <QHash>
#include <QSet>

namespace tavro::app {

namespace {

// Lists longer than this are replaced whole: the in-place walk is quadratic in the worst case.
constexpr int kMaxInPlaceRows = 2000;

} // namespace

// The comparison is exact, so "movie", an empty string and unknown types all end at the "FILM"
// fallback.
QString mediaFormatTag(const QString &mediaType) {
    struct Row {
        QLatin1String type, tag;
    };
    static constexpr Row kTags[] = {{QLatin1String("tv"), QLatin1String("TV")},
                                    {QLatin1String("anime"), QLatin1String("ANIME")},
                                    {QLatin1String("anilist"), QLatin1String("ANIME")},
                                    {QLatin1String("asian_drama"), QLatin1String("DRAMA")}};
    for (const Row &row : kTags)
        if (mediaType == row.type) return row.tag;
    return QStringLiteral("FILM");
}

QString classicMediaTypeBadge(const QString &mediaType) {
    return mediaType == QLatin1String("tv") ? QStringLiteral("TV") : QStringLiteral("MOVIE");
}

// A vote average of 0 counts as not rated and gives an empty rating, while voteAverage still
// carries the raw number. An artwork path that is set but empty counts as no artwork.
QVariantMap mediaItemView(const MediaItem &item) {
    return {
        {QStringLiteral("id"), item.id},
        {QStringLiteral("key"), item.libraryKey()},
        {QStringLiteral("title"), item.title},
        {QStringLiteral("overview"), item.overview},
        {QStringLiteral("year"), item.year()},
        {QStringLiteral("rating"), item.voteAverage > 0 ? item.formattedRating() : QString()},
        {QStringLiteral("voteAverage"), item.voteAverage},
        {QStringLiteral("mediaType"), item.mediaType},
        {QStringLiteral("formatTag"), mediaFormatTag(item.mediaType)},
        {QStringLiteral("classicBadge"), classicMediaTypeBadge(item.mediaType)},
        {QStringLiteral("posterUrl"), item.posterUrl()},
        {QStringLiteral("backdropUrl"), item.backdropUrl()},
        {QStringLiteral("duration"), item.formattedDuration()},
        {QStringLiteral("hasPoster"), item.posterPath && !item.posterPath->isEmpty()},
        {QStringLiteral("hasBackdrop"), item.backdropPath && !item.backdropPath->isEmpty()},
    };
}

MediaItemListModel::MediaItemListModel(QObject *parent) : QAbstractListModel(parent) {}

// A valid parent is a row of this flat list, and rows have no children.
int MediaItemListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant MediaItemListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const int row = index.row();
    switch (role) {
    case ItemRole: return mediaItemView(m_items[row]);
    // For a repeated title this key carries an occurrence suffix, which the "key" field inside the
    // item map does not.
    case KeyRole: return m_entries[row].key;
    // QML gets a plain number, so a title without progress is sent as -1, which differs from a
    // real 0.
    case ProgressRole: return m_entries[row].progress.value_or(-1.0);
    default: return {};
    }
}

QHash<int, QByteArray> MediaItemListModel::roleNames() const {
    return {{ItemRole, "item"}, {KeyRole, "key"}, {ProgressRole, "progress"}};
}

QVariantMap MediaItemListModel::get(int row) const {
    return row >= 0 && row < m_items.size() ? mediaItemView(m_items[row]) : QVariantMap{};
}

// The pointer leads into m_items, so it must not be kept across a call that changes the list.
const MediaItem *MediaItemListModel::at(int row) const {
    return row >= 0 && row < m_items.size() ? &m_items[row] : nullptr;
}

// The first occurrence keeps the bare library key and later ones get a suffix, so a title listed
// three times has the keys K, K#1 and K#2. The in-place update relies on keys being unique within
// a list.
QString MediaItemListModel::keyOf(const MediaItem &item, int occurrence) const {
    return occurrence == 0 ? item.libraryKey() : item.libraryKey() + QLatin1Char('#') + QString::number(occurrence);
}

void MediaItemListModel::setItems(const QList<MediaItem> &items) {
    const int before = int(m_items.size());
    // The keys of the new list; a title listed twice keeps both, told apart by their occurrence.
    QList<QString> keys;
    keys.reserve(items.size());
    {
        QHash<QString, int> seen;
        // A key not seen before starts at 0 and is counted up after use, so the titles A, B, A get
        // the occurrences 0, 0, 1.
        for (const MediaItem &item : items) keys.push_back(keyOf(item, seen[item.libraryKey()]++));
    }

    // Either list being too long is enough, since the cost depends on the old rows as well as the
    // new ones.
    if (items.size() > kMaxInPlaceRows || m_items.size() > kMaxInPlaceRows) {
        beginResetModel();
        m_items = items;
        m_entries.clear();
        for (int i = 0; i < items.size(); ++i) m_entries.push_back({keys[i], progressOf(items[i])});
        endResetModel();
        if (before != m_items.size()) Q_EMIT countChanged();
        return;
    }

    // 1. Titles that left, removed in runs from the end.
    const QSet<QString> wanted(keys.cbegin(), keys.cend());
    // Going backwards keeps the lower row numbers valid after a removal. With old rows A B C D and
    // A and D wanted, D is kept, the run grows from C down to B, rows 1 to 2 go in one step, and
    // the walk resumes at row 0.
    for (int i = int(m_entries.size()) - 1; i >= 0;) {
        if (wanted.contains(m_entries[i].key)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(m_entries[first - 1].key)) --first;
        beginRemoveRows({}, first, i);
        m_items.remove(first, i - first + 1);
        m_entries.remove(first, i - first + 1);
        endRemoveRows();
        i = first - 1;
    }

    // 2. Walk the new order: keep, move up, or insert; update what changed.
    for (int i = 0; i < items.size(); ++i) {
        // Rows before i already match the new list, and after the first pass every remaining old
        // key is wanted. When the walk ends, both lists therefore have the same length and order.
        if (i < m_entries.size() && m_entries[i].key == keys[i]) {
            // In place.
        } else {
            int from = -1;
            for (int j = i + 1; j < m_entries.size(); ++j) {
                if (m_entries[j].key == keys[i]) {
                    from = j;
                    break;
                }
            }
            if (from >= 0) {
                // The move always goes up, so the destination is simply row i. Going from A B C to
                // C A B, C moves from row 2 to row 0, and A and B are then found in place.
                beginMoveRows({}, from, from, {}, i);
                m_items.move(from, i);
                m_entries.move(from, i);
                endMoveRows();
            } else {
                beginInsertRows({}, i, i);
                m_items.insert(i, items[i]);
                m_entries.insert(i, Entry{keys[i], progressOf(items[i])});
                endInsertRows();
                // An inserted row was just built from the new data, so it needs no comparison.
                continue;
            }
        }
        const auto progress = progressOf(items[i]);
        // Kept and moved rows both come through here, because the same key can arrive with changed
        // details. The key matches by now, so KeyRole is not among the changed roles.
        if (!(m_items[i] == items[i]) || m_entries[i].progress != progress) {
            m_items[i] = items[i];
            m_entries[i].progress = progress;
            const QModelIndex at = index(i);
            Q_EMIT dataChanged(at, at, {ItemRole, ProgressRole});
        }
    }
    if (before != m_items.size()) Q_EMIT countChanged();
}

// An empty function is allowed: progressOf then gives no value and rows that had progress drop to
// -1.
void MediaItemListModel::setProgress(Progress progress) {
    m_progress = std::move(progress);
    refreshProgress();
}

void MediaItemListModel::refreshProgress() {
    for (int i = 0; i < m_items.size(); ++i) {
        const auto progress = progressOf(m_items[i]);
        if (progress == m_entries[i].progress) continue;
        m_entries[i].progress = progress;
        const QModelIndex at = index(i);
        Q_EMIT dataChanged(at, at, {ProgressRole});
    }
}

} // namespace tavro::app
