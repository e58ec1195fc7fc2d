#pragma once
// The episode cards of the page on screen, in display order. setRows() updates in place when the same
// episodes stay (a watched mark or a language change), so the cards and their focus survive; another page,
// order or season builds new cards.

#include <QAbstractListModel>
#include <QList>
#include <QString>

namespace tavro::app {

struct EpisodeRow {
    int absoluteIndex = 0;  // in the whole season (or episode list), as it arrived
    qint64 id = 0;
    int number = 0;
    QString heading;        // "<number>. <name>"
    QString overview;       // or the "no overview" text
    QString stillUrl;
    QString runtime;        // "42m" or ""
    bool watched = false;
    friend bool operator==(const EpisodeRow &, const EpisodeRow &) = default;
};

class EpisodeListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { AbsoluteIndexRole = Qt::UserRole + 1, NumberRole, HeadingRole, OverviewRole, StillUrlRole, RuntimeRole, WatchedRole };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<EpisodeRow> &rows() const { return m_rows; }
    // The display position of the card of `absoluteIndex`, or -1.
    Q_INVOKABLE int positionOf(int absoluteIndex) const;
    void setRows(QList<EpisodeRow> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<EpisodeRow> m_rows;
};

} // namespace tavro::app
