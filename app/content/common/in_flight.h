#pragma once
// Load sharing: while a load of one key runs, every further caller for that key waits for the same load
// instead of starting its own. The load's value or failure reaches every waiter; the key is free again as
// soon as the load ends, so the next call after it starts a fresh load.
//
//   InFlight<QString, Catalog> m_loads;
//   co_return co_await m_loads.run(key, [this] { return fetch(); });

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tavro::app {

namespace detail {
template <typename T>
struct SharedLoadState {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
        done = true;
        // Waiters resume one after the other on this thread; take the list first, a resumed waiter may
        // start (and register for) the next load.
        auto resumed = std::move(waiters);
        waiters.clear();
        for (auto handle : resumed) handle.resume();
    }
};

template <typename T>
struct SharedLoadAwaiter {
    std::shared_ptr<SharedLoadState<T>> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
    T await_resume() const {
        if (state->error) std::rethrow_exception(state->error);
        return *state->value;
    }
};
} // namespace detail

template <typename Key, typename T>
class InFlight {
    using State = detail::SharedLoadState<T>;
    using Table = std::map<Key, std::shared_ptr<State>>;

public:
    // Joins the load of `key` that is running, or starts one with `start`. The table outlives nothing: a
    // load that ends after its owner died only resumes its waiters.
    QCoro::Task<T> run(Key key, std::function<QCoro::Task<T>()> start) {
        std::shared_ptr<State> state;
        if (const auto it = m_table->find(key); it != m_table->end()) {
            state = it->second;
        } else {
            state = std::make_shared<State>();
            m_table->emplace(key, state);
            [[maybe_unused]] auto runner = drive(start(), state, std::weak_ptr<Table>(m_table), key);
        }
        // A named awaiter: GCC 12 destroys a braced temporary inside a co_await expression twice.
        detail::SharedLoadAwaiter<T> awaiter{state};
        T value = co_await awaiter;
        co_return value;
    }

    bool isRunning(const Key &key) const { return m_table->count(key) != 0; }

private:
    static QCoro::Task<> drive(QCoro::Task<T> load, std::shared_ptr<State> state, std::weak_ptr<Table> table, Key key) {
        try {
            state->value.emplace(co_await std::move(load));
        } catch (...) {
            state->error = std::current_exception();
        }
        if (auto owner = table.lock()) {
            const auto it = owner->find(key);
            if (it != owner->end() && it->second == state) owner->erase(it);
        }
        state->finish();
    }

    std::shared_ptr<Table> m_table = std::make_shared<Table>();
};

} // namespace tavro::app
