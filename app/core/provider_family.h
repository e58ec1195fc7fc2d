#pragma once
// ProviderFamily<Key, Entry>: one shared entry per key, created on first use and released when nobody
// watches it any more — at once, after a keep-alive time, or never (kept for the whole run).
//
//   ProviderFamily<DetailKey, DetailNotifier> details(container.timers(),
//       [&](const DetailKey &key) { return std::make_shared<DetailNotifier>(container, key); },
//       ProviderFamily<DetailKey, DetailNotifier>::KeepAlive{300'000});
//   auto handle = details.watch({.mediaType = "movie", .id = 42});   // keep the handle as a member
//   handle->state().listen(...);
//
// Keys are records ordered by value (`std::weak_ordering operator<=>(const Key &) const = default;` plus a
// defaulted ==; the named result type lets QString fields, which lack <=>, take part). invalidate()
// forgets an entry: the next watch() creates a fresh one, while handles already held keep the old entry
// until they are dropped. Single-threaded: use it on the UI thread.

#include "core/scheduling.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace tavro::app {

template <typename Key, typename Entry>
class ProviderFamily {
public:
    using Factory = std::function<std::shared_ptr<Entry>(const Key &)>;
    // How long an entry nobody watches stays: 0 ms = released at once; nullopt = kept for the whole run.
    struct KeepAlive {
        std::optional<int> ms = 0;
    };
    static constexpr KeepAlive kForever{std::nullopt};

    ProviderFamily(Timers &timers, Factory factory, KeepAlive keepAlive = {})
        : m_core(std::make_shared<Core>(timers, std::move(factory), keepAlive)) {}
    ProviderFamily(const ProviderFamily &) = delete;
    ProviderFamily &operator=(const ProviderFamily &) = delete;

    // Keeps one entry alive while held.
    class [[nodiscard]] Handle {
    public:
        Handle() = default;
        Handle(Handle &&other) noexcept = default;
        Handle &operator=(Handle &&other) noexcept {
            if (this != &other) {
                release();
                m_core = std::move(other.m_core);
                m_slot = std::move(other.m_slot);
                m_entry = std::move(other.m_entry);
            }
            return *this;
        }
        ~Handle() { release(); }
        Entry *operator->() const { return m_entry.get(); }
        Entry &operator*() const { return *m_entry; }
        const std::shared_ptr<Entry> &entry() const { return m_entry; }
        explicit operator bool() const { return static_cast<bool>(m_entry); }

    private:
        friend class ProviderFamily;
        void release() {
            if (auto core = m_core.lock(); core && m_slot) core->release(m_slot);
            m_core.reset();
            m_slot.reset();
            m_entry.reset();
        }
        std::weak_ptr<typename ProviderFamily::Core> m_core;
        std::shared_ptr<typename ProviderFamily::SlotState> m_slot;
        std::shared_ptr<Entry> m_entry;
    };

    Handle watch(const Key &key) {
        auto slot = m_core->acquire(key);
        Handle handle;
        handle.m_core = m_core;
        handle.m_entry = slot->entry;
        handle.m_slot = std::move(slot);
        return handle;
    }

    // The entry for `key` when one exists, without creating or holding it.
    std::shared_ptr<Entry> peek(const Key &key) const {
        auto it = m_core->slots.find(key);
        return it == m_core->slots.end() ? nullptr : it->second->entry;
    }

    void invalidate(const Key &key) { m_core->slots.erase(key); }
    void invalidateAll() { m_core->slots.clear(); }
    int size() const { return static_cast<int>(m_core->slots.size()); }

private:
    struct SlotState {
        Key key;
        std::shared_ptr<Entry> entry;
        int watchers = 0;
        TimerHandle disposal;
    };

    struct Core {
        Core(Timers &t, Factory f, KeepAlive k) : timers(t), factory(std::move(f)), keepAlive(k) {}

        std::shared_ptr<SlotState> acquire(const Key &key) {
            auto it = slots.find(key);
            if (it == slots.end()) {
                auto slot = std::make_shared<SlotState>(SlotState{key, factory(key), 0, {}});
                it = slots.emplace(key, std::move(slot)).first;
            }
            auto slot = it->second;
            ++slot->watchers;
            slot->disposal.cancel();
            return slot;
        }

        void release(const std::shared_ptr<SlotState> &slot) {
            if (--slot->watchers > 0) return;
            auto it = slots.find(slot->key);
            if (it == slots.end() || it->second != slot) return;  // invalidated meanwhile
            if (!keepAlive.ms) return;                             // kept for the whole run
            if (*keepAlive.ms <= 0) {
                slots.erase(it);
                return;
            }
            std::weak_ptr<SlotState> weak = slot;
            slot->disposal = timers.singleShot(*keepAlive.ms, [this, weak] {
                auto held = weak.lock();
                if (!held || held->watchers > 0) return;
                auto found = slots.find(held->key);
                if (found != slots.end() && found->second == held) slots.erase(found);
            });
        }

        Timers &timers;
        Factory factory;
        KeepAlive keepAlive;
        std::map<Key, std::shared_ptr<SlotState>> slots;
    };

    std::shared_ptr<Core> m_core;
};

} // namespace tavro::app
