/*
 * Runs the fetches of the live screens as coroutines and writes each outcome into a state holder
 * that the view models listen to. A load marks the state as loading, awaits the fetch, checks that
 * its result is still wanted and then stores either the data or the error text. The check relies
 * on a shared object that outlives the notifier: an alive flag for the channels, a load counter
 * for the events.
 */
#include "features/live/live_notifiers.h"

#include "core/async.h"

#include <algorithm>
#include <exception>

namespace tavro::app {

namespace {

QString failureText(const std::exception &error) { return QString::fromUtf8(error.what()); }

} // namespace

// --- live TV ---------------------------------------------------------------------------------------------

IptvNotifier::IptvNotifier(Fetch fetch, Logger log) : m_fetch(std::move(fetch)), m_log(std::move(log)) {
    fireAndForget(loadChannels(), m_log, QStringLiteral("[iptv] first load"));
}

IptvNotifier::~IptvNotifier() { *m_alive = false; }

QCoro::Task<> IptvNotifier::loadChannels(bool forceRefresh) {
    // The coroutine keeps its own reference to the flag, so it can be read after the notifier has
    // been destroyed during the await.
    const std::shared_ptr<bool> alive = m_alive;
    m_state.set(m_state.value().copyWith({.isLoading = true}));
    QList<IptvChannel> channels;
    std::optional<QString> failure;
    try {
        auto fetching = m_fetch(forceRefresh);
        channels = co_await std::move(fetching);
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    // Must come before any use of a member, since m_state and m_log are gone once the flag is
    // false.
    if (!*alive) co_return;
    if (failure) {
        m_state.set(m_state.value().copyWith({.isLoading = false, .error = failure}));
        co_return;
    }
    // Groups are derived and logged while channels still holds the list; it is moved into the
    // state below.
    QStringList groups = iptvGroupsOf(channels);
    m_log.debug(QStringLiteral("[iptv] %1 channels in %2 groups").arg(channels.size()).arg(groups.size()));
    m_state.set(m_state.value().copyWith({.channels = std::move(channels), .groups = std::move(groups), .isLoading = false}));
}

void IptvNotifier::selectGroup(QString group) { m_state.set(m_state.value().copyWith({.selectedGroup = std::move(group)})); }

void IptvNotifier::setSearchQuery(QString text) { m_state.set(m_state.value().copyWith({.searchQuery = std::move(text)})); }

// --- sports ----------------------------------------------------------------------------------------------

SportsNotifier::SportsNotifier(Fetch fetch, Logger log) : m_fetch(std::move(fetch)), m_log(std::move(log)) {
    fireAndForget(loadEvents(), m_log, QStringLiteral("[sports] first load"));
}

SportsNotifier::~SportsNotifier() { ++*m_counter; }

QCoro::Task<> SportsNotifier::loadEvents(bool force) {
    const std::shared_ptr<int> counter = m_counter;
    // With two loads running, the first holds ticket 1 and the second 2; when the first ends, the
    // counter reads 2 and its result is dropped. A dropped load leaves isLoading alone, because
    // the newer one will clear it.
    const int ticket = ++*counter;
    // Read once, so that the fetch, the check after it and the log line all refer to the same
    // category.
    const QString category = m_state.value().selectedCategory;
    m_state.set(m_state.value().copyWith({.isLoading = true}));
    QList<SportsEvent> events;
    std::optional<QString> failure;
    try {
        auto fetching = m_fetch(category, force);
        events = co_await std::move(fetching);
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    // A disposed notifier has advanced the counter, so the first test also covers it.
    if (*counter != ticket || m_state.value().selectedCategory != category) co_return;
    if (failure) {
        m_state.set(m_state.value().copyWith({.isLoading = false, .error = failure}));
        co_return;
    }
    // A chosen league survives a reload only if some new event still carries it; otherwise the
    // filter would hide everything. Names are compared trimmed, so " NBA " keeps a selected "NBA".
    QString league = m_state.value().selectedLeague;
    if (league != kAllLeagues) {
        const bool stillThere = std::any_of(events.begin(), events.end(), [&](const SportsEvent &e) {
            return e.league && e.league->trimmed() == league;
        });
        if (!stillThere) league = kAllLeagues;
    }
    m_log.debug(QStringLiteral("[sports] %1 events of %2").arg(events.size()).arg(category));
    m_state.set(m_state.value().copyWith({.events = std::move(events), .isLoading = false, .selectedLeague = std::move(league)}));
}

QCoro::Task<> SportsNotifier::refresh() {
    auto loading = loadEvents(true);
    co_await std::move(loading);
}

void SportsNotifier::selectCategory(QString category) {
    if (category == m_state.value().selectedCategory) return;
    // The category is set before the load starts, because loadEvents takes it from the state.
    m_state.set(m_state.value().copyWith({.selectedCategory = std::move(category), .selectedLeague = kAllLeagues}));
    fireAndForget(loadEvents(), m_log, QStringLiteral("[sports] category load"));
}

void SportsNotifier::selectLeague(QString league) {
    if (league == m_state.value().selectedLeague) return;
    // Only the filter changes; the events already loaded stay and nothing is fetched.
    m_state.set(m_state.value().copyWith({.selectedLeague = std::move(league)}));
}

void SportsNotifier::toggleLiveOnly() { m_state.set(m_state.value().copyWith({.liveOnly = !m_state.value().liveOnly})); }

} // namespace tavro::app
