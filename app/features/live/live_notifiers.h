#pragma once
// The notifiers of the live screens: IptvNotifier (the channel playlist, the group filter and the search
// text) and SportsNotifier (one category's events, the league filter and live-only). Their loads never
// fail outward: a failure becomes the state's `error` and the earlier data stays.
//
// A notifier lives as long as the screen that owns it; a load that ends after the notifier is gone
// touches nothing. IptvNotifier applies every load's result in the order the loads complete (two
// overlapping refreshes both land; the later to finish wins). SportsNotifier counts its loads: only
// the newest load for the category still selected applies its result.

#include "core/logger.h"
#include "core/state_holder.h"
#include "features/live/live_states.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace tavro::app {

class IptvNotifier {
public:
    // The IPTV service's channel list (forced or from its cache), read when a load starts.
    using Fetch = std::function<QCoro::Task<QList<IptvChannel>>(bool forceRefresh)>;

    // Starts the first load (not forced) at once.
    IptvNotifier(Fetch fetch, Logger log);
    ~IptvNotifier();
    IptvNotifier(const IptvNotifier &) = delete;
    IptvNotifier &operator=(const IptvNotifier &) = delete;

    StateHolder<IptvState> &state() { return m_state; }
    const IptvState &value() const { return m_state.value(); }

    // Completes when the state has been updated; never fails.
    QCoro::Task<> loadChannels(bool forceRefresh = false);
    void selectGroup(QString group);
    void setSearchQuery(QString text);

private:
    Fetch m_fetch;
    Logger m_log;
    StateHolder<IptvState> m_state;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class SportsNotifier {
public:
    // The sports service's events of a category (forced or from its 60 s feed cache).
    using Fetch = std::function<QCoro::Task<QList<SportsEvent>>(QString category, bool force)>;

    // Starts the first load (not forced) at once.
    SportsNotifier(Fetch fetch, Logger log);
    // Advances the load counter first, so no load still running applies its result.
    ~SportsNotifier();
    SportsNotifier(const SportsNotifier &) = delete;
    SportsNotifier &operator=(const SportsNotifier &) = delete;

    StateHolder<SportsState> &state() { return m_state; }
    const SportsState &value() const { return m_state.value(); }
    int loadCounter() const { return *m_counter; }

    // Completes when the state has been updated or the result dropped; never fails.
    QCoro::Task<> loadEvents(bool force = false);
    QCoro::Task<> refresh();
    // Nothing for the category already selected; otherwise the league resets to "all" and a load starts.
    void selectCategory(QString category);
    void selectLeague(QString league);
    void toggleLiveOnly();

private:
    Fetch m_fetch;
    Logger m_log;
    StateHolder<SportsState> m_state;
    // Shared with running loads, which compare it with the value they took.
    std::shared_ptr<int> m_counter = std::make_shared<int>(0);
};

} // namespace tavro::app
