#pragma once
// The state records of the live screens: the IPTV channel grid (IptvState) and the sports board
// (SportsState), with what the screens derive from them on every read (the filtered channels, the
// leagues, the filtered events), the sports categories, the kickoff texts and the grid geometry.
//
// Both records change through `copyWith(Update)`: every field of the update that is set replaces the
// field, the others stay — except `error`, which always takes the update's value, so an update that
// names no error clears it.

#include "content/sports_models.h"
#include "core/models/iptv_channel.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace tavro::app {

// --- live TV ---------------------------------------------------------------------------------------------

inline const QString kAllGroups = QStringLiteral("All");

struct IptvState {
    QList<IptvChannel> channels;
    // Distinct groups in first-seen order, never "All".
    QStringList groups;
    QString selectedGroup = kAllGroups;
    QString searchQuery;
    bool isLoading = false;
    std::optional<QString> error;

    struct Update {
        std::optional<QList<IptvChannel>> channels;
        std::optional<QStringList> groups;
        std::optional<QString> selectedGroup;
        std::optional<QString> searchQuery;
        std::optional<bool> isLoading;
        std::optional<QString> error;  // always taken: absent clears it
    };
    IptvState copyWith(Update update) const;

    // The channels the grid shows, in playlist order: the group filter (exact, case-sensitive; "All" is
    // none), then the trimmed, lower-cased search text against the lower-cased name, channel number
    // and group.
    QList<IptvChannel> filteredChannels() const;
    // The same as positions in `channels`.
    QList<int> filteredIndices() const;

    // Channels compare field by field, so a renamed channel is a change.
    friend bool operator==(const IptvState &a, const IptvState &b);

private:
    // The lower-cased search texts of `channels` (name, number, group), made once per playlist and shared
    // by every copy: one buffer read front to back by a search, with each channel's three places in it.
    struct SearchKeys {
        QString text;
        struct Spans {
            qsizetype name = 0, nameLength = 0, number = 0, numberLength = 0, group = 0, groupLength = 0;
        };
        std::vector<Spans> spans;
    };
    std::shared_ptr<const SearchKeys> m_keys = std::make_shared<const SearchKeys>();
    static std::shared_ptr<const SearchKeys> keysOf(const QList<IptvChannel> &channels);
};

// The groups of a playlist: first-seen order, each once, "All" skipped (exact, case-sensitive).
QStringList iptvGroupsOf(const QList<IptvChannel> &channels);

// The grid's columns: 5 from a window 1600 logical pixels wide, else 4.
int iptvGridColumns(double windowWidth);

// --- sports ----------------------------------------------------------------------------------------------

inline const QString kAllLeagues = QStringLiteral("all");

struct SportsCategory {
    const char *key;       // what the sports service is asked for
    const char *labelKey;  // the text table's key of its label
    const char *icon;      // a Material icon name
};
// The nine categories in chip order.
std::span<const SportsCategory> sportsCategories();

struct SportsState {
    QString selectedCategory = QStringLiteral("basketball");
    QList<SportsEvent> events;
    bool isLoading = false;
    std::optional<QString> error;
    bool liveOnly = false;
    QString selectedLeague = kAllLeagues;

    struct Update {
        std::optional<QString> selectedCategory;
        std::optional<QList<SportsEvent>> events;
        std::optional<bool> isLoading;
        std::optional<QString> error;  // always taken: absent clears it
        std::optional<bool> liveOnly;
        std::optional<QString> selectedLeague;
    };
    SportsState copyWith(Update update) const;

    // The trimmed, non-empty leagues of `events`, each once (case-sensitive), sorted by their lower-cased
    // text, with the first "nba" (any case) moved to the front.
    QStringList availableLeagues() const;
    // `events` narrowed to the selected league ("all": none) and, with `liveOnly`, to live events.
    QList<SportsEvent> filteredEvents() const;

    friend bool operator==(const SportsState &, const SportsState &) = default;
};

// The start-time text of an event that is not live, from its start in seconds since the epoch and the
// present moment, in the given time zone: "" below 1, "Started", "In 30m", "Today 21:05", "03/14 09:30".
QString formatKickoff(qint64 startSeconds, qint64 nowMs, const QTimeZone &zone = QTimeZone::systemTimeZone());

// The event grid: columns = available width ÷ 400 rounded up (at least 1); cards at most 380 wide with
// 20-pixel gaps, 1.6 times as wide as high.
int sportsGridColumns(double availableWidth);
double sportsCardWidth(double availableWidth);

} // namespace tavro::app
