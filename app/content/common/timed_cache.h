#pragma once
// A keyed cache whose entries carry the wall-clock time they were stored at. An entry is fresh while its
// age is strictly below the cache's lifetime; stale entries stay readable (services fall back to them when
// a refresh fails) until they are replaced or trimmed away.

#include <QtGlobal>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tavro::app {

// Whether something stored at `storedAtMs` is still fresh at `nowMs`: its age is strictly below `lifetimeMs`.
// A time stamp from the future (the wall clock was set back) counts as fresh: its age is negative.
inline bool isFresh(qint64 storedAtMs, qint64 nowMs, qint64 lifetimeMs) { return nowMs - storedAtMs < lifetimeMs; }

template <typename Key, typename Value>
class TimedCache {
public:
    struct Entry {
        qint64 storedAtMs = 0;
        Value value;
    };

    explicit TimedCache(qint64 lifetimeMs) : m_lifetimeMs(lifetimeMs) {}

    qint64 lifetimeMs() const { return m_lifetimeMs; }

    // The entry under `key` when it is fresh at `nowMs`.
    const Value *fresh(const Key &key, qint64 nowMs) const {
        const Entry *found = entry(key);
        return found && isFresh(found->storedAtMs, nowMs, m_lifetimeMs) ? &found->value : nullptr;
    }
    // The entry under `key`, fresh or stale.
    const Entry *entry(const Key &key) const {
        const auto it = m_entries.find(key);
        return it == m_entries.end() ? nullptr : &it->second;
    }
    Entry *entry(const Key &key) {
        const auto it = m_entries.find(key);
        return it == m_entries.end() ? nullptr : &it->second;
    }
    bool contains(const Key &key) const { return m_entries.count(key) != 0; }

    void put(const Key &key, Value value, qint64 storedAtMs) { m_entries[key] = Entry{storedAtMs, std::move(value)}; }
    // Marks an entry as confirmed at `nowMs` (a revalidation that found it unchanged). False when absent.
    bool renew(const Key &key, qint64 nowMs) {
        Entry *found = entry(key);
        if (!found) return false;
        found->storedAtMs = nowMs;
        return true;
    }
    void remove(const Key &key) { m_entries.erase(key); }

    // The most recently stored entry, if any.
    const Entry *newest() const {
        const Entry *best = nullptr;
        for (const auto &[key, e] : m_entries) {
            if (!best || e.storedAtMs > best->storedAtMs) best = &e;
        }
        return best;
    }

    // Removes the oldest entries until at most `maxEntries` remain.
    void trimTo(std::size_t maxEntries) {
        if (m_entries.size() <= maxEntries) return;
        std::vector<std::pair<qint64, Key>> byAge;
        byAge.reserve(m_entries.size());
        for (const auto &[key, e] : m_entries) byAge.emplace_back(e.storedAtMs, key);
        std::sort(byAge.begin(), byAge.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (std::size_t i = 0; i < byAge.size() - maxEntries; ++i) m_entries.erase(byAge[i].second);
    }

    std::size_t size() const { return m_entries.size(); }

private:
    qint64 m_lifetimeMs;
    std::map<Key, Entry> m_entries;
};

} // namespace tavro::app
