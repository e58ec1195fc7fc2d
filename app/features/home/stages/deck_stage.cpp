/*
 * Merges the title to resume, live events, a recent channel and feed titles into one queue, with a
 * monitor that describes the selected entry and poster rows beside it. New inputs rebuild the
 * queue in syncQueueEntries, which carries the selection over by entry key and then publishes
 * display maps to DeckQueueModel. Selecting and saved-position changes go straight to
 * publishQueue, since the entries themselves stay the same. m_entries, m_selectedIndex and
 * m_selectedKey belong together: the index says where the selection is now, the key lets it be
 * found again after a rebuild.
 */
#include "features/home/stages/deck_stage.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace tavro::app {

namespace {

using S = HomeFeedSection;
using Kind = DeckQueueEntry::Kind;

// The order sets priority in the queue: a title in several sections takes the place of its first
// appearance, and later sections may get no room at all.
constexpr S kPool[] = {S::trending, S::popularMovies, S::popularTv, S::anime, S::asianDrama, S::topRated};
// Also the order of m_rows, which row() and updateRows() match by index. Trending has no row here;
// its titles appear through the queue.
constexpr S kDeckRows[] = {S::popularMovies, S::popularTv, S::anime, S::asianDrama, S::topRated};
constexpr int kQueueSportsEntries = 2;

// A missing text and an empty one are treated alike. The fallback is returned as it is, so callers
// that want capitals pass it already upper-cased.
QString upperOr(const std::optional<QString> &text, const QString &fallback) {
    return text && !text->isEmpty() ? text->toUpper() : fallback;
}

// Number "12" gives "CH 12"; without a number the group "News" gives "NEWS".
QString channelLabel(const IptvChannel &channel) {
    const QString number = channel.channelNumber.value_or(QString());
    return number.isEmpty() ? channel.group.toUpper() : QStringLiteral("CH ") + number;
}

} // namespace

// Identifies an entry across rebuilds, so it is built from ids and not from positions. The prefix
// keeps the kinds from colliding, and the resume mark makes a resumed title differ from the same
// title as a plain entry. A channel's stream address is part of its key, so two channels sharing
// an id but not a stream stay distinct.
QString DeckQueueEntry::key() const {
    switch (kind) {
    case Kind::media:
        return QStringLiteral("media_") + (isResume ? QStringLiteral("resume_") : QString()) + stageTitleKey(item);
    case Kind::sports: return QStringLiteral("sports_") + event.id;
    case Kind::channel: return QStringLiteral("iptv_") + channel.id + QLatin1Char('_') + channel.streamUrl;
    }
    return {};
}

QString DeckQueueEntry::displayName() const {
    switch (kind) {
    case Kind::media: return item.title;
    case Kind::sports: return event.name;
    case Kind::channel: return channel.name;
    }
    return {};
}

// The tags are fixed English words that do not follow the language. Any type not tested here,
// films included, falls through to "FILM".
QString deckMediaTypeTag(const MediaItem &item) {
    if (item.mediaType == QLatin1String("tv")) return QStringLiteral("SERIES");
    if (item.mediaType == QLatin1String("anime") || item.mediaType == QLatin1String("anilist")) return QStringLiteral("ANIME");
    if (item.mediaType == QLatin1String("asian_drama")) return QStringLiteral("DRAMA");
    return QStringLiteral("FILM");
}

// The order is fixed: one resume entry, up to two events, one channel, then feed titles. These
// leading entries number at most four and are added without testing the limit; when all four
// exist, the feed titles share the remaining kDeckQueueLimit - 4 places.
QList<DeckQueueEntry> buildDeckQueue(const HomeStageInputs &in) {
    QList<DeckQueueEntry> queue;
    TitleCollector seen;
    if (!in.historyItems.isEmpty()) {
        DeckQueueEntry resume;
        resume.item = in.historyItems.first();
        resume.isResume = true;
        // Marks the resumed title as taken, so the feed loop below does not list it a second time
        // as a plain entry.
        seen.exclude(stageTitleKey(resume.item));
        queue.push_back(resume);
    }
    for (int i = 0; i < kQueueSportsEntries && i < in.liveEvents.size(); ++i) {
        DeckQueueEntry sports;
        sports.kind = Kind::sports;
        sports.event = in.liveEvents[i];
        queue.push_back(sports);
    }
    if (!in.recentChannels.isEmpty()) {
        DeckQueueEntry channel;
        channel.kind = Kind::channel;
        channel.channel = in.recentChannels.first();
        queue.push_back(channel);
    }
    for (S section : kPool) {
        for (const MediaItem &item : in.feed.items(section)) {
            // Tested before each title, and the return leaves both loops at once, so the remaining
            // sections are not walked.
            if (queue.size() >= kDeckQueueLimit) return queue;
            // A title already collected from an earlier section is skipped and uses up no place in
            // the queue.
            if (!seen.add(item)) continue;
            DeckQueueEntry entry;
            entry.item = item;
            queue.push_back(entry);
        }
    }
    return queue;
}

// The whole display map is served under a single role; any other role gets an invalid value.
QVariant DeckQueueModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size() || role != RowRole) return {};
    return m_rows[index.row()];
}

// Treats a size change as rows added or removed at the end, and refreshes the rest in place
// instead of resetting the model, so a view can keep its delegates and focus. Going from 5 to 7
// rows inserts 5 to 6 and then updates 0 to 4; going from 7 to 5 removes 5 to 6 and updates 0 to
// 4.
void DeckQueueModel::setRows(const QList<QVariantMap> &rows) {
    const int before = int(m_rows.size());
    const int after = int(rows.size());
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        // The data has to change between the begin and end calls, because views expect the row
        // count to match the announced range once the end call returns.
        m_rows = rows;
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        m_rows = rows;
        endRemoveRows();
    } else {
        m_rows = rows;
    }
    if (after != before) Q_EMIT countChanged();
    // Rows that stayed: updated in place.
    const int kept = std::min(before, after);
    // With no rows kept the last index would be -1, so the signal is skipped. The rows are
    // reported as changed without comparing their content.
    if (kept > 0) Q_EMIT dataChanged(index(0), index(kept - 1), {RowRole});
}

TvHomeDeckStageModel::TvHomeDeckStageModel(HomeStageServices services, HomeStageActions actions, QObject *parent)
    : HomeStageModel(QStringLiteral("deck"), services, std::move(actions), parent), m_queue(new DeckQueueModel(this)) {
    // Creates one row per entry of kDeckRows, in that order; the second list holds the same
    // objects as plain QObject pointers.
    for (S section : kDeckRows) {
        auto *row = new HomeRow(homeFeedSectionName(section), false, this);
        m_rows.push_back(row);
        m_rowObjects.push_back(row);
    }
    // The resume entry's percentage follows the saved positions.
    if (Box *playback = this->services().storage.playbackListenable())
        m_playbackWatch = playback->listen([this] { publishQueue(); });
}

// Null for a section that has no row, such as trending.
HomeRow *TvHomeDeckStageModel::row(HomeFeedSection section) const {
    for (int i = 0; i < m_rows.size(); ++i)
        if (kDeckRows[i] == section) return m_rows[i];
    return nullptr;
}

// The queue is rebuilt on every input change, while the poster rows compare their own section with
// the previous inputs.
void TvHomeDeckStageModel::inputsChanged(const HomeStageInputs &previous, bool first) {
    syncQueueEntries();
    updateRows(first, previous);
    Q_EMIT changed();
}

// The selection follows its entry rather than its position: if the selected film was at 2 and a
// new event pushes it to 3, the index becomes 3. Only when the key is gone does the position
// count.
void TvHomeDeckStageModel::syncQueueEntries() {
    m_entries = buildDeckQueue(inputs());
    if (m_entries.isEmpty()) {
        // Clearing both makes the next filled queue start at its first entry instead of at an old
        // position.
        m_selectedIndex = 0;
        m_selectedKey.reset();
    } else {
        const auto found = m_selectedKey ? std::find_if(m_entries.begin(), m_entries.end(),
                                                        [&](const DeckQueueEntry &e) { return e.key() == *m_selectedKey; })
                                         : m_entries.end();
        if (found != m_entries.end()) {
            m_selectedIndex = int(found - m_entries.begin());
        } else {
            // Keeps the selection near where it was: index 6 in a queue that shrank to 4 entries
            // becomes 3. The key is taken from the entry now there, so the next rebuild follows
            // that one. A title that stops being the resume entry also ends up here, because its
            // key changes.
            m_selectedIndex = std::clamp(m_selectedIndex, 0, int(m_entries.size()) - 1);
            m_selectedKey = m_entries[m_selectedIndex].key();
        }
    }
    publishQueue();
}

// Rebuilds every display map, as moving the selection alters isSelected in two rows and a saved
// position alters the resume subtitle. selectionChanged is emitted on each call, also when the
// selected entry is still the same.
void TvHomeDeckStageModel::publishQueue() {
    QList<QVariantMap> rows;
    for (int i = 0; i < m_entries.size(); ++i) rows.push_back(rowView(m_entries[i], i == m_selectedIndex));
    m_queue->setRows(rows);
    Q_EMIT selectionChanged();
}

// Titles are replaced only when forced or different; headings and errors are renewed each time,
// since they also depend on the language and on sectionErrors.
void TvHomeDeckStageModel::updateRows(bool force, const HomeStageInputs &previous) {
    const HomeFeedState &feed = inputs().feed;
    const QString failed = l10n().homeFailedToLoadTitles();
    for (int i = 0; i < m_rows.size(); ++i) {
        const S section = kDeckRows[i];
        if (force || !(previous.feed.items(section) == feed.items(section))) m_rows[i]->titles().setItems(feed.items(section));
        m_rows[i]->setTexts(homeSectionTitle(section, l10n()),
                            sectionFeedError(feed.sectionErrors, section, feed.items(section), failed).value_or(QString()));
    }
}

void TvHomeDeckStageModel::textsChanged() {
    // With the current inputs standing in as the previous ones no list differs, so this renews
    // texts only.
    updateRows(false, inputs());
    // The row maps hold no translated text, but the monitor's synopsis can, and publishing sends
    // selectionChanged for it.
    publishQueue();
    Q_EMIT changed();
}

// trailingRole is a name for the kind of trailing text, leaving the actual colour to the view.
QVariantMap TvHomeDeckStageModel::rowView(const DeckQueueEntry &entry, bool selected) const {
    QString subtitle, trailing, trailingRole;
    switch (entry.kind) {
    case Kind::media: {
        const QString tag = deckMediaTypeTag(entry.item);
        const QString year = entry.item.year();
        if (entry.isResume) {
            subtitle = QStringLiteral("RESUME · ") + tag;
            // The percentage is left out when no saved fraction exists. It is rounded, not cut:
            // 0.426 becomes 43%.
            if (const auto fraction = savedWatchFraction(entry.item, services().storage))
                subtitle += QStringLiteral(" · %1%").arg(std::lround(*fraction * 100));
        } else {
            subtitle = year.isEmpty() ? tag : tag + QStringLiteral(" · ") + year;
        }
        // A rating of 0 counts as unrated, and the slot then shows "RESUME" or the type tag
        // instead. A rated resume entry therefore says RESUME in its subtitle only.
        if (entry.item.voteAverage > 0) {
            trailing = entry.item.formattedRating();
            trailingRole = QStringLiteral("rating");
        } else {
            trailing = entry.isResume ? QStringLiteral("RESUME") : tag;
            trailingRole = entry.isResume ? QStringLiteral("accent") : QStringLiteral("muted");
        }
        break;
    }
    case Kind::sports:
        subtitle = QStringLiteral("● LIVE SPORTS");
        if (entry.event.league && !entry.event.league->isEmpty()) subtitle += QStringLiteral(" · ") + entry.event.league->toUpper();
        trailing = QStringLiteral("LIVE");
        trailingRole = QStringLiteral("live");
        break;
    case Kind::channel: {
        subtitle = QStringLiteral("IPTV · ") + channelLabel(entry.channel);
        // The number has the trailing slot to itself. Without one the slot says "IPTV" and the
        // group still shows in the subtitle.
        const QString number = entry.channel.channelNumber.value_or(QString());
        trailing = number.isEmpty() ? QStringLiteral("IPTV") : QStringLiteral("CH ") + number;
        trailingRole = QStringLiteral("secondary");
        break;
    }
    }
    return {{QStringLiteral("kind"), entry.kind == Kind::media ? QStringLiteral("media")
                                     : entry.kind == Kind::sports ? QStringLiteral("sports") : QStringLiteral("channel")},
            {QStringLiteral("key"), entry.key()},
            {QStringLiteral("name"), entry.displayName()},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("trailing"), trailing},
            {QStringLiteral("trailingRole"), trailingRole},
            {QStringLiteral("isSelected"), selected}};
}

// Unlike the row texts, this keeps the original case and uses translated phrases. League "Cup",
// category "Football" and three sources give "Cup · Football · " followed by the stream count.
QString TvHomeDeckStageModel::entrySynopsis(const DeckQueueEntry &entry) const {
    switch (entry.kind) {
    case Kind::media: return entry.item.overview.isEmpty() ? l10n().stageNoOverview() : entry.item.overview;
    case Kind::sports: {
        const QString league = entry.event.league.value_or(QString());
        QString text = (league.isEmpty() ? QString() : league + QStringLiteral(" · ")) + entry.event.category + QStringLiteral(" · ");
        const int n = int(entry.event.sources.size());
        // Without sources a count would read as zero streams, so a general invitation to watch
        // takes its place.
        if (n == 0) return text + l10n().stageWatchLive();
        // English says "1 stream", "3 streams"; the other languages have one form.
        const ui::TextKey key = n == 1 ? ui::TextKey::stageStreamCountOne : ui::TextKey::stageStreamCountOther;
        return text + l10n().text(key, {QString::number(n)});
    }
    case Kind::channel: {
        const QString number = entry.channel.channelNumber.value_or(QString());
        // Number "12" in the group "News" gives "CH 12 · News"; without a number only the group
        // remains.
        return (number.isEmpty() ? QString() : QStringLiteral("CH ") + number + QStringLiteral(" · ")) + entry.channel.group;
    }
    }
    return {};
}

// Returns the two badge texts in display order. Apart from the year, league, category and channel
// details, they are fixed English.
QPair<QString, QString> TvHomeDeckStageModel::telemetryBadges(const DeckQueueEntry &entry) const {
    switch (entry.kind) {
    case Kind::media: {
        const QString tag = deckMediaTypeTag(entry.item);
        const QString year = entry.item.year();
        return {entry.isResume ? QStringLiteral("RESUME · HD · READY") : QStringLiteral("HD · READY"),
                year.isEmpty() ? tag : tag + QStringLiteral(" · ") + year};
    }
    case Kind::sports: {
        QString second = upperOr(entry.event.league, entry.event.category.toUpper());
        // Reached with an empty text only when the league and the category are both empty, so the
        // second badge always has something to show.
        if (second.isEmpty()) second = QStringLiteral("BROADCAST");
        return {QStringLiteral("LIVE SPORTS"), second};
    }
    case Kind::channel: return {QStringLiteral("IPTV CH"), channelLabel(entry.channel)};
    }
    return {};
}

// Returns an empty map for an empty queue, which must be handled first: the clamp below needs an
// upper bound of at least 0.
QVariantMap TvHomeDeckStageModel::monitor() const {
    if (m_entries.isEmpty()) return {};
    const DeckQueueEntry &entry = m_entries[std::clamp(m_selectedIndex, 0, int(m_entries.size()) - 1)];
    const auto badges = telemetryBadges(entry);
    QVariantMap view{{QStringLiteral("key"), entry.key()},
                     {QStringLiteral("name"), entry.displayName()},
                     {QStringLiteral("synopsis"), entrySynopsis(entry)},
                     {QStringLiteral("badge1"), badges.first},
                     {QStringLiteral("badge2"), badges.second},
                     {QStringLiteral("isMedia"), entry.kind == Kind::media},
                     {QStringLiteral("isSports"), entry.kind == Kind::sports},
                     {QStringLiteral("isResume"), entry.isResume}};
    // These are filled per kind and inserted once after the switch, so the map has the same keys
    // for each kind. A channel sets no artwork and leaves it empty, which leaves the fallback
    // icon, label and title to describe it.
    QString value, valueRole, caption, artwork, icon, label, title;
    bool live = false, artworkFirst = true;
    switch (entry.kind) {
    case Kind::media: {
        const MediaItem &item = entry.item;
        if (item.voteAverage > 0) {
            value = item.formattedRating();
            valueRole = QStringLiteral("rating");
            caption = QStringLiteral("TMDB");
        } else {
            // An unrated title shows its year in the score slot, or its type tag when the year is
            // unknown too.
            value = item.year().isEmpty() ? deckMediaTypeTag(item) : item.year();
            valueRole = QStringLiteral("primary");
            caption = QStringLiteral("VOD");
        }
        artwork = stageArtworkUrl(item);
        icon = QStringLiteral("movie");
        label = deckMediaTypeTag(item);
        title = item.title;
        // A title's artwork shows a plain surface while it loads.
        artworkFirst = true;
        break;
    }
    case Kind::sports:
        value = QStringLiteral("LIVE");
        valueRole = QStringLiteral("accent");
        caption = QStringLiteral("SPORTS");
        artwork = entry.event.thumbnailUrl.value_or(QString());
        icon = QStringLiteral("sports");
        label = upperOr(entry.event.league, entry.event.category.toUpper());
        title = entry.event.name;
        live = true;
        // A sports thumbnail shows the fallback card while it loads.
        artworkFirst = false;
        break;
    case Kind::channel: {
        const QString number = entry.channel.channelNumber.value_or(QString());
        // The number stands alone here, without the "CH " prefix used in the label.
        value = number.isEmpty() ? QStringLiteral("ON AIR") : number;
        valueRole = QStringLiteral("accent");
        caption = QStringLiteral("IPTV");
        icon = QStringLiteral("live_tv");
        label = channelLabel(entry.channel);
        title = entry.channel.name;
        live = true;
        break;
    }
    }
    view.insert(QStringLiteral("scoreValue"), value);
    view.insert(QStringLiteral("scoreRole"), valueRole);
    view.insert(QStringLiteral("scoreCaption"), caption);
    view.insert(QStringLiteral("artwork"), artwork);
    view.insert(QStringLiteral("artworkWhileLoading"), artworkFirst);
    view.insert(QStringLiteral("fallbackIcon"), icon);
    view.insert(QStringLiteral("fallbackLabel"), label);
    view.insert(QStringLiteral("fallbackTitle"), title);
    view.insert(QStringLiteral("live"), live);
    return view;
}

void TvHomeDeckStageModel::selectQueueIndex(int index) {
    if (index < 0 || index >= m_entries.size()) return;
    // Returning early avoids rebuilding all rows when the selected entry is chosen again. The key
    // is compared along with the index so that both are known to name this entry.
    if (index == m_selectedIndex && m_selectedKey == m_entries[index].key()) return;
    m_selectedIndex = index;
    m_selectedKey = m_entries[index].key();
    publishQueue();
}

// The first press on a row selects it and a press on the selected row launches it. The result is
// true only when something was launched, so the caller can tell the two apart.
bool TvHomeDeckStageModel::pressRow(int index) {
    if (index < 0 || index >= m_entries.size()) return false;
    if (index == m_selectedIndex) {
        launchEntry(m_entries[index]);
        return true;
    }
    selectQueueIndex(index);
    return false;
}

void TvHomeDeckStageModel::launchEntry(const DeckQueueEntry &entry) {
    // A title never starts playback from here, the resume entry included: its page does.
    switch (entry.kind) {
    case Kind::media: openDetail(entry.item); break;
    case Kind::sports: openSportsEvent(entry.event); break;
    case Kind::channel: openChannel(entry.channel); break;
    }
}

// The index is 0 for an empty queue, so the size check is what stops a launch there.
void TvHomeDeckStageModel::launchSelected() {
    if (m_selectedIndex >= 0 && m_selectedIndex < m_entries.size()) launchEntry(m_entries[m_selectedIndex]);
}

// Only titles have a detail page to open; a selected event or channel is ignored.
void TvHomeDeckStageModel::openSelectedDetails() {
    if (m_selectedIndex >= 0 && m_selectedIndex < m_entries.size() && m_entries[m_selectedIndex].kind == Kind::media)
        openDetail(m_entries[m_selectedIndex].item);
}

// Finds the row by the section name it was created with. An unknown name or an index without a
// title opens nothing.
void TvHomeDeckStageModel::openRowItem(const QString &sectionName, int index) {
    for (HomeRow *r : m_rows)
        if (r->rowId() == sectionName)
            if (const MediaItem *item = r->titles().at(index)) openDetail(*item);
}

} // namespace tavro::app
