#pragma once
// The deck stage (preset broadcastDeck): a broadcast control desk. A split panel with the queue index (at
// most seven entries: the title to resume, two live events, the latest channel, then feed titles) and the
// broadcast monitor that previews the selected entry; moving the focus along the queue changes the monitor.
// Below, five catalogue rows. Most labels are fixed upper-case English, as on real equipment.
//
// The selection follows its entry (by key) when the queue is rebuilt; when the entry is gone it keeps its
// position, clamped to the new length.

#include "features/common/media_item_model.h"
#include "features/home/home_screen_model.h"
#include "features/home/stages/home_stage.h"

#include <QAbstractListModel>

namespace tavro::app {

struct DeckQueueEntry {
    enum class Kind { media, sports, channel };
    Kind kind = Kind::media;
    MediaItem item;
    bool isResume = false;
    SportsEvent event;
    IptvChannel channel;

    // "media_[resume_]<type>_<id>", "sports_<id>", "iptv_<id>_<streamUrl>".
    QString key() const;
    QString displayName() const;
    bool operator==(const DeckQueueEntry &other) const { return key() == other.key(); }
};

inline constexpr int kDeckQueueLimit = 7;

// The queue of the inputs: the resume title, the first two live events, the first channel, then feed titles
// (trending, popular movies, popular TV, anime, Asian drama, top rated) not yet listed, up to seven.
QList<DeckQueueEntry> buildDeckQueue(const HomeStageInputs &inputs);
// "SERIES", "ANIME" (anime, anilist), "DRAMA" (asian_drama) or "FILM"; not localised.
QString deckMediaTypeTag(const MediaItem &item);

// The queue rows by position: a longer or shorter queue inserts or removes rows at the end, so the rows
// that stay keep their delegates (and the focus).
class DeckQueueModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { RowRole = Qt::UserRole + 1 };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override { return {{RowRole, "row"}}; }
    int count() const { return int(m_rows.size()); }
    void setRows(const QList<QVariantMap> &rows);
    const QList<QVariantMap> &rows() const { return m_rows; }

Q_SIGNALS:
    void countChanged();

private:
    QList<QVariantMap> m_rows;
};

class TvHomeDeckStageModel final : public HomeStageModel {
    Q_OBJECT
    Q_PROPERTY(QObject *queue READ queueObject CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    // The monitor of the selected entry (empty map when the queue is empty).
    Q_PROPERTY(QVariantMap monitor READ monitor NOTIFY selectionChanged)
    Q_PROPERTY(QList<QObject *> rows READ rows CONSTANT)

public:
    TvHomeDeckStageModel(HomeStageServices services, HomeStageActions actions, QObject *parent = nullptr);

    const QList<DeckQueueEntry> &entries() const { return m_entries; }
    int selectedIndex() const { return m_selectedIndex; }
    std::optional<QString> selectedKey() const { return m_selectedKey; }
    QObject *queueObject() { return m_queue; }
    DeckQueueModel &queue() { return *m_queue; }
    QVariantMap monitor() const;
    QList<QObject *> rows() const { return m_rowObjects; }
    HomeRow *row(HomeFeedSection section) const;

    // The row texts of an entry: {kind, key, name, subtitle, trailing, trailingRole, isSelected}.
    QVariantMap rowView(const DeckQueueEntry &entry, bool selected) const;
    QString entrySynopsis(const DeckQueueEntry &entry) const;
    QPair<QString, QString> telemetryBadges(const DeckQueueEntry &entry) const;

    Q_INVOKABLE void selectQueueIndex(int index);
    // OK on row `index`: launches the selected entry; selects any other. True when it launched.
    Q_INVOKABLE bool pressRow(int index);
    // "Launch Stream": a title opens its page, an event plays (or opens the sports page), a channel plays.
    Q_INVOKABLE void launchSelected();
    Q_INVOKABLE void openSelectedDetails();
    Q_INVOKABLE void openRowItem(const QString &sectionName, int index);

Q_SIGNALS:
    void selectionChanged();

protected:
    void inputsChanged(const HomeStageInputs &previous, bool first) override;
    void textsChanged() override;

private:
    void syncQueueEntries();
    void publishQueue();
    void launchEntry(const DeckQueueEntry &entry);
    void updateRows(bool force, const HomeStageInputs &previous);

    QList<DeckQueueEntry> m_entries;
    int m_selectedIndex = 0;
    std::optional<QString> m_selectedKey;
    DeckQueueModel *m_queue;
    QList<HomeRow *> m_rows;
    QList<QObject *> m_rowObjects;
    Subscription m_playbackWatch;
};

} // namespace tavro::app
