#pragma once
// The cells of the AniList library's grid: one row per list entry, keyed by the anime's id. setRows()
// brings the model to a new list in place, so an entry that stays keeps its delegate (and its focus),
// an entry that moves (a "+1 Ep" makes it the most recent) is moved, and only changed cells update.

#include "core/models/media_models.h"

#include <QAbstractListModel>
#include <QList>

namespace tavro::app {

struct AnilistEntryCell {
    qint64 mediaId = 0;
    QString title;
    QString posterUrl;
    QString progressText;  // "Ep 3 / 12"
    QString scoreText;     // "8", "7.5"; empty when the badge is not shown
    bool operator==(const AnilistEntryCell &) const = default;
};

class AnilistEntryListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { MediaIdRole = Qt::UserRole + 1, TitleRole, PosterUrlRole, ProgressTextRole, ScoreTextRole };

    explicit AnilistEntryListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_rows.size()); }
    const QList<AnilistEntryCell> &rows() const { return m_rows; }
    // The row of `mediaId`, or -1.
    Q_INVOKABLE int rowOf(qint64 mediaId) const;

    // Rows with the same id twice keep the first.
    void setRows(QList<AnilistEntryCell> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<AnilistEntryCell> m_rows;
};

} // namespace tavro::app
