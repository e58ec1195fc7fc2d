#pragma once
// The list model behind every row and grid of titles. setItems() brings the model to a new list in place:
// titles are matched by their key (media type and id), so a title that stays keeps its delegate (and its
// focus), a title that moves is moved, and only new or changed titles are built or updated. A refresh of
// a section that brings the same titles therefore changes nothing on screen.
//
// Each row offers the title as `item`, a plain object of the fields the cards show (mediaItemView), plus
// `progress` for rows that draw a watched-fraction bar (-1 when there is none to draw).

#include "core/models/media_models.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace tavro::app {

// The format word of themed card footers: "TV", "ANIME" (anime and anilist), "DRAMA" (asian_drama) or "FILM".
QString mediaFormatTag(const QString &mediaType);
// The classic card's media-type badge: "TV" for tv, otherwise "MOVIE".
QString classicMediaTypeBadge(const QString &mediaType);

// What QML sees of a title: id, key, title, overview, year, rating ("" when not rated), voteAverage,
// mediaType, formatTag, classicBadge, posterUrl, backdropUrl, duration, hasPoster, hasBackdrop.
QVariantMap mediaItemView(const MediaItem &item);

class MediaItemListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { ItemRole = Qt::UserRole + 1, KeyRole, ProgressRole };
    // The watched fraction of a title for rows that show one.
    using Progress = std::function<std::optional<double>(const MediaItem &)>;

    explicit MediaItemListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    const QList<MediaItem> &items() const { return m_items; }
    // The title at `row`; a default title outside the list.
    Q_INVOKABLE QVariantMap get(int row) const;
    const MediaItem *at(int row) const;

    void setItems(const QList<MediaItem> &items);
    void setProgress(Progress progress);
    // Asks the progress function again for every title and updates the rows whose value changed.
    void refreshProgress();

Q_SIGNALS:
    void countChanged();

private:
    struct Entry {
        QString key;
        std::optional<double> progress;
    };
    QString keyOf(const MediaItem &item, int occurrence) const;
    std::optional<double> progressOf(const MediaItem &item) const { return m_progress ? m_progress(item) : std::nullopt; }

    QList<MediaItem> m_items;
    QList<Entry> m_entries;
    Progress m_progress;
};

} // namespace tavro::app
