#pragma once
// The notifiers of the user's library lists: favourites, watch history and recently opened IPTV channels.
// Each publishes an immutable list and reloads it whenever its box changes (also by sync); with the box
// not open the list stays empty. A notifier may be destroyed while one of its tasks waits for a write:
// the task then finishes the write and touches nothing of the notifier.

#include "core/models/iptv_channel.h"
#include "core/models/media_models.h"
#include "core/state_holder.h"
#include "core/stores/hive_storage_service.h"

#include <QCoroTask>
#include <QList>

#include <memory>

namespace tavro::app {

class FavoritesNotifier {
public:
    explicit FavoritesNotifier(HiveStorageService &storage);
    const QList<MediaItem> &state() const { return m_state.value(); }
    StateHolder<QList<MediaItem>> &states() { return m_state; }
    // Adds the title to the favourites or removes it, then reloads.
    QCoro::Task<> toggle(MediaItem item);

private:
    void load() { m_state.set(m_storage.getFavorites()); }
    HiveStorageService &m_storage;
    std::shared_ptr<char> m_life = std::make_shared<char>();
    StateHolder<QList<MediaItem>> m_state;
    Subscription m_subscription;
};

class HistoryNotifier {
public:
    explicit HistoryNotifier(HiveStorageService &storage);
    const QList<MediaItem> &state() const { return m_state.value(); }
    StateHolder<QList<MediaItem>> &states() { return m_state; }
    // Records the title as watched now (first in the list), then reloads.
    QCoro::Task<> record(MediaItem item);
    // Empties the history and the whole playback memory, then reloads.
    QCoro::Task<> clear();

private:
    void load() { m_state.set(m_storage.getHistory()); }
    HiveStorageService &m_storage;
    std::shared_ptr<char> m_life = std::make_shared<char>();
    StateHolder<QList<MediaItem>> m_state;
    Subscription m_subscription;
};

class RecentIptvChannelsNotifier {
public:
    explicit RecentIptvChannelsNotifier(HiveStorageService &storage);
    const QList<IptvChannel> &state() const { return m_state.value(); }
    StateHolder<QList<IptvChannel>> &states() { return m_state; }
    // Puts the channel first in the recent list and publishes the list once the write is done (while the
    // notifier lives); the write's failure reaches the caller.
    QCoro::Task<> record(IptvChannel channel);

private:
    void load();
    HiveStorageService &m_storage;
    std::shared_ptr<char> m_life = std::make_shared<char>();
    StateHolder<QList<IptvChannel>> m_state;
    std::shared_ptr<int> m_recordsInFlight = std::make_shared<int>(0);
    Subscription m_subscription;
};

} // namespace tavro::app
