#include "core/stores/library_notifiers.h"

namespace tavro::app {

// The storage service lives for the whole run, longer than any notifier, so a task may use it after its
// notifier is gone; everything else it touches after a co_await is guarded by the notifier's life token.

FavoritesNotifier::FavoritesNotifier(HiveStorageService &storage) : m_storage(storage) {
    load();
    if (Box *box = m_storage.favoritesListenable()) m_subscription = box->listen([this] { load(); });
}

QCoro::Task<> FavoritesNotifier::toggle(MediaItem item) {
    std::weak_ptr<char> life = m_life;
    co_await m_storage.toggleFavorite(std::move(item));
    if (!life.expired()) load();
}

HistoryNotifier::HistoryNotifier(HiveStorageService &storage) : m_storage(storage) {
    load();
    if (Box *box = m_storage.historyListenable()) m_subscription = box->listen([this] { load(); });
}

QCoro::Task<> HistoryNotifier::record(MediaItem item) {
    std::weak_ptr<char> life = m_life;
    co_await m_storage.recordWatchHistory(std::move(item));
    if (!life.expired()) load();
}

QCoro::Task<> HistoryNotifier::clear() {
    std::weak_ptr<char> life = m_life;
    co_await m_storage.clearHistory();
    if (!life.expired()) load();
}

RecentIptvChannelsNotifier::RecentIptvChannelsNotifier(HiveStorageService &storage) : m_storage(storage) {
    load();
    if (Box *box = m_storage.settingsListenable()) m_subscription = box->listen([this] { load(); });
}

void RecentIptvChannelsNotifier::load() {
    if (*m_recordsInFlight > 0) return;
    m_state.set(m_storage.getRecentIptvChannels());
}

QCoro::Task<> RecentIptvChannelsNotifier::record(IptvChannel channel) {
    std::weak_ptr<char> life = m_life;
    auto inFlight = m_recordsInFlight;
    HiveStorageService &storage = m_storage;
    ++*inFlight;
    try {
        co_await storage.recordRecentIptvChannel(std::move(channel));
    } catch (...) {
        --*inFlight;
        throw;
    }
    --*inFlight;
    if (!life.expired() && *inFlight == 0) m_state.set(storage.getRecentIptvChannels());
}

} // namespace tavro::app
