/*
 * Makes changed copies of the two live state records and works out from them what the screens
 * show. On the IPTV side, copyWith builds the lower-cased search keys whenever it takes a new
 * playlist, and filteredIndices reads them by position, so `channels` and the keys have to change
 * together through copyWith. filteredChannels turns those positions into channels. On the sports
 * side nothing is cached: leagues and visible events are worked out from `events` on each call.
 * The remaining functions hold no state and turn numbers into kickoff texts, column counts and
 * card widths.
 */
#include "features/live/live_states.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <array>
#include <cmath>

namespace tavro::app {

// --- live TV ---------------------------------------------------------------------------------------------

std::shared_ptr<const IptvState::SearchKeys> IptvState::keysOf(const QList<IptvChannel> &channels) {
    // "News One", "101", "News" becomes "news one\0101\0news\0": name at 0 (8 long), number at 9
    // (3 long), group at 13 (4 long). The next channel starts at 18.
    auto keys = std::make_shared<SearchKeys>();
    keys->spans.reserve(std::size_t(channels.size()));
    const auto append = [&keys](const QString &text, qsizetype &at, qsizetype &length) {
        at = keys->text.size();
        keys->text += text.toLower();
        // Measured from the buffer after lower-casing, since lower-casing can change a text's
        // length.
        length = keys->text.size() - at;
        keys->text += QChar(u'\0');  // no match runs from one text into the next
    };
    for (const IptvChannel &channel : channels) {
        SearchKeys::Spans spans;
        append(channel.name, spans.name, spans.nameLength);
        // A channel without a number gets a span of length 0, which no non-empty query matches.
        append(channel.channelNumber.value_or(QString()), spans.number, spans.numberLength);
        append(channel.group, spans.group, spans.groupLength);
        // One entry per channel in playlist order, so spans[i] belongs to channels[i];
        // filteredIndices relies on it.
        keys->spans.push_back(spans);
    }
    return keys;
}

IptvState IptvState::copyWith(Update update) const {
    IptvState next = *this;
    if (update.channels) {
        next.channels = std::move(*update.channels);
        // Built from next.channels because the update's list has just been moved from. An update
        // without channels keeps sharing the old keys, so typing a search does not lower-case the
        // playlist again.
        next.m_keys = keysOf(next.channels);
    }
    if (update.groups) next.groups = std::move(*update.groups);
    if (update.selectedGroup) next.selectedGroup = std::move(*update.selectedGroup);
    if (update.searchQuery) next.searchQuery = std::move(*update.searchQuery);
    if (update.isLoading) next.isLoading = *update.isLoading;
    next.error = std::move(update.error);
    return next;
}

QList<int> IptvState::filteredIndices() const {
    const bool byGroup = selectedGroup != kAllGroups;
    // A search of spaces alone trims to nothing and filters nothing.
    const QString query = searchQuery.trimmed().toLower();
    const QStringView text(m_keys->text);
    QList<int> out;
    for (qsizetype i = 0; i < channels.size(); ++i) {
        if (byGroup && channels[i].group != selectedGroup) continue;
        if (!query.isEmpty()) {
            const SearchKeys::Spans &at = m_keys->spans[std::size_t(i)];
            const bool hit = text.mid(at.name, at.nameLength).contains(query) ||
                             text.mid(at.number, at.numberLength).contains(query) ||
                             text.mid(at.group, at.groupLength).contains(query);
            if (!hit) continue;
        }
        out.append(int(i));
    }
    return out;
}

QList<IptvChannel> IptvState::filteredChannels() const {
    const QList<int> indices = filteredIndices();
    QList<IptvChannel> out;
    out.reserve(indices.size());
    for (int i : indices) out.append(channels[i]);
    return out;
}

bool operator==(const IptvState &a, const IptvState &b) {
    if (a.groups != b.groups || a.selectedGroup != b.selectedGroup || a.searchQuery != b.searchQuery ||
        a.isLoading != b.isLoading || a.error != b.error || a.channels.size() != b.channels.size())
        return false;
    // Copies share the key pointer until a playlist is set, so equal pointers spare the
    // field-by-field walk. Different pointers prove nothing: the same channels loaded twice have
    // two key objects.
    if (a.m_keys == b.m_keys) return true;  // the same playlist
    // The sizes were compared above, so this cannot run past the end of b.
    return std::equal(a.channels.begin(), a.channels.end(), b.channels.begin(),
                      [](const IptvChannel &x, const IptvChannel &y) { return x.sameFields(y); });
}

QStringList iptvGroupsOf(const QList<IptvChannel> &channels) {
    QStringList groups;
    QSet<QString> seen;
    for (const IptvChannel &channel : channels) {
        // The chips put their own "All" in front, and choosing it means no filter, so a playlist
        // group of that name gets no chip. An empty group name is kept like another.
        if (channel.group == kAllGroups || seen.contains(channel.group)) continue;
        seen.insert(channel.group);
        groups.append(channel.group);
    }
    return groups;
}

int iptvGridColumns(double windowWidth) { return windowWidth >= 1600 ? 5 : 4; }

// --- sports ----------------------------------------------------------------------------------------------

std::span<const SportsCategory> sportsCategories() {
    // Static, so the returned span stays valid after the call.
    static constexpr std::array<SportsCategory, 9> kCategories{{
        {"basketball", "sportsCategoryBasketball", "sports_basketball"},
        {"soccer", "sportsCategorySoccer", "sports_soccer"},
        {"hockey", "sportsCategoryHockey", "sports_hockey"},
        {"combat", "sportsCategoryCombat", "sports_mma"},
        {"baseball", "sportsCategoryBaseball", "sports_baseball"},
        {"football", "sportsCategoryFootball", "sports_football"},
        {"racing", "sportsCategoryRacing", "sports_motorsports"},
        {"tennis", "sportsCategoryTennis", "sports_tennis"},
        {"cricket", "sportsCategoryCricket", "sports_cricket"},
    }};
    return kCategories;
}

SportsState SportsState::copyWith(Update update) const {
    SportsState next = *this;
    // A new category alone leaves `events` as they are, so the old ones stay until an update
    // brings others.
    if (update.selectedCategory) next.selectedCategory = std::move(*update.selectedCategory);
    if (update.events) next.events = std::move(*update.events);
    if (update.isLoading) next.isLoading = *update.isLoading;
    next.error = std::move(update.error);
    if (update.liveOnly) next.liveOnly = *update.liveOnly;
    if (update.selectedLeague) next.selectedLeague = std::move(*update.selectedLeague);
    return next;
}

QStringList SportsState::availableLeagues() const {
    QStringList leagues;
    QSet<QString> seen;
    for (const SportsEvent &event : events) {
        // A missing league and a blank one both end up empty and are skipped; " NBA " and "NBA"
        // count as one.
        const QString league = event.league.value_or(QString()).trimmed();
        if (league.isEmpty() || seen.contains(league)) continue;
        seen.insert(league);
        leagues.append(league);
    }
    // Stable, so "NBA" and "nba", equal when lower-cased, keep the order they were first seen in.
    std::stable_sort(leagues.begin(), leagues.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    const auto nba = std::find_if(leagues.begin(), leagues.end(),
                                  [](const QString &l) { return l.toLower() == QLatin1String("nba"); });
    // Rotating keeps the others sorted: ACB, EPL, NBA, WNBA becomes NBA, ACB, EPL, WNBA. A swap
    // would put ACB behind EPL.
    if (nba != leagues.end() && nba != leagues.begin()) std::rotate(leagues.begin(), nba, nba + 1);
    return leagues;
}

QList<SportsEvent> SportsState::filteredEvents() const {
    QList<SportsEvent> out;
    const bool byLeague = selectedLeague != kAllLeagues;
    for (const SportsEvent &event : events) {
        // Trimmed as in availableLeagues, so a chip's value finds its events. An event without a
        // league shows under "all" alone.
        if (byLeague && (!event.league || event.league->trimmed() != selectedLeague)) continue;
        if (liveOnly && !event.isLive()) continue;
        out.append(event);
    }
    return out;
}

QString formatKickoff(qint64 startSeconds, qint64 nowMs, const QTimeZone &zone) {
    if (startSeconds < 1) return {};
    const QDateTime start = QDateTime::fromSecsSinceEpoch(startSeconds, zone);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(nowMs, zone);
    const qint64 aheadMs = start.toMSecsSinceEpoch() - nowMs;
    // Has to come before the division: 30 seconds ago would truncate to 0 minutes and read "In
    // 0m".
    if (aheadMs < 0) return QStringLiteral("Started");
    const qint64 minutes = aheadMs / 60000;
    if (minutes < 60) return QStringLiteral("In %1m").arg(minutes);
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    const QString clock = two(start.time().hour()) + QLatin1Char(':') + two(start.time().minute());
    // day() is the day of the month, so the 24-hour limit keeps the same day of a later month out.
    // At 23:00 on 13 March, a 09:30 start next morning is within 24 hours but on another day, and
    // reads "03/14 09:30".
    if (aheadMs / 3600000 < 24 && start.date().day() == now.date().day()) return QStringLiteral("Today ") + clock;
    return two(start.date().month()) + QLatin1Char('/') + two(start.date().day()) + QLatin1Char(' ') + clock;
}

int sportsGridColumns(double availableWidth) {
    // 1200 gives 3 columns, 1201 gives 4. The minimum of 1 also keeps sportsCardWidth from
    // dividing by zero.
    return std::max(1, int(std::ceil(availableWidth / 400.0)));
}

double sportsCardWidth(double availableWidth) {
    const int columns = sportsGridColumns(availableWidth);
    // At 1200: 3 columns, (1200 - 40) / 3 = 386.7, cut to 380. At 1300: 4 columns, (1300 - 60) / 4
    // = 310. The lower bound of 0 matters for a negative available width.
    const double fitted = (availableWidth - 20.0 * (columns - 1)) / columns;
    return std::max(0.0, std::min(380.0, fitted));
}

} // namespace tavro::app
