#pragma once
// StateHolder<T>: the one current value of a piece of application state, and the listeners that follow it.
//
// A notifier (a service or view model) owns a StateHolder of its record type and replaces the whole value
// on every change. Listeners receive the previous and the new value. A value equal to the current one is
// not published (records compare by value), so listeners see only real changes.
//
// Listeners may subscribe, unsubscribe (drop their Subscription) and set new values from inside a
// notification; a listener dropped during a notification is not called again, not even for the value
// being published. A value set from inside a notification is published after the current round ends, so
// every listener sees the values in order. Single-threaded: use it on the UI thread.

#include <deque>
#include <type_traits>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavro::app {

// Keeps a listener registered while it lives.
class [[nodiscard]] Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> release) : m_release(std::move(release)) {}
    Subscription(Subscription &&other) noexcept : m_release(std::exchange(other.m_release, {})) {}
    Subscription &operator=(Subscription &&other) noexcept {
        if (this != &other) {
            reset();
            m_release = std::exchange(other.m_release, {});
        }
        return *this;
    }
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (auto release = std::exchange(m_release, {})) release();
    }
    explicit operator bool() const { return static_cast<bool>(m_release); }

private:
    std::function<void()> m_release;
};

template <typename T>
class StateHolder {
public:
    using Listener = std::function<void(const T &previous, const T &next)>;

    explicit StateHolder(T initial = T{}) : m_core(std::make_shared<Core>(std::move(initial))) {}
    StateHolder(const StateHolder &) = delete;
    StateHolder &operator=(const StateHolder &) = delete;

    const T &value() const { return m_core->value; }

    // Replaces the value and tells every listener; an equal value changes nothing.
    void set(T next) {
        Core &core = *m_core;
        if constexpr (requires(const T &a, const T &b) { a == b; }) {
            if (next == core.latest()) return;
        }
        core.pending.push_back(std::move(next));
        if (core.publishing) return;  // the running round publishes it after the current value
        core.publishing = true;
        auto keep = m_core;  // a listener may destroy this holder; the core lives until the round ends
        while (!keep->pending.empty()) {
            T previous = std::exchange(keep->value, std::move(keep->pending.front()));
            keep->pending.pop_front();
            auto round = keep->listeners;  // snapshot: listeners added now start with the next value
            for (const auto &entry : round) {
                if (entry->alive) entry->listener(previous, keep->value);
            }
        }
        keep->publishing = false;
    }

    // Builds the next value from the current one: `holder.update([](auto s) { return s.withX(1); })`.
    template <typename F>
    void update(F &&change) {
        set(std::forward<F>(change)(m_core->latest()));
    }

    // Registers a listener; with `fireImmediately` it is first called once with (current, current).
    Subscription listen(Listener listener, bool fireImmediately = false) {
        auto entry = std::make_shared<Entry>(Entry{std::move(listener), true});
        m_core->listeners.push_back(entry);
        if (fireImmediately) entry->listener(m_core->value, m_core->value);
        std::weak_ptr<Core> weakCore = m_core;
        std::weak_ptr<Entry> weakEntry = entry;
        return Subscription([weakCore, weakEntry] {
            auto entry = weakEntry.lock();
            if (entry) entry->alive = false;
            if (auto core = weakCore.lock()) {
                std::erase_if(core->listeners, [&](const auto &e) { return e == entry || !e->alive; });
            }
        });
    }

    // Follows a part of the state: `select` maps a value to the part, and the listener is called only when
    // the part changes (by value).
    template <typename Select, typename Part = std::decay_t<std::invoke_result_t<Select, const T &>>>
    Subscription listenSelected(Select select, std::type_identity_t<std::function<void(const Part &previous, const Part &next)>> listener,
                                bool fireImmediately = false) {
        if (fireImmediately) {
            const Part now = select(m_core->value);
            listener(now, now);
        }
        return listen([select, listener = std::move(listener)](const T &previous, const T &next) {
            Part before = select(previous);
            Part after = select(next);
            if (!(before == after)) listener(before, after);
        });
    }

    int listenerCount() const { return static_cast<int>(m_core->listeners.size()); }

private:
    struct Entry {
        Listener listener;
        bool alive;
    };
    struct Core {
        explicit Core(T v) : value(std::move(v)) {}
        const T &latest() const { return pending.empty() ? value : pending.back(); }
        T value;
        std::deque<T> pending;
        std::vector<std::shared_ptr<Entry>> listeners;
        bool publishing = false;
    };
    std::shared_ptr<Core> m_core;
};

} // namespace tavro::app
