#pragma once
// Coroutine helpers over QCoro. QCoro tasks start at once and keep running when their Task is dropped, so:
//  - work that nobody awaits goes through fireAndForget, which logs a failure instead of losing it;
//  - blocking work (engine calls, file and crypto work) runs through runOnWorker and comes back to the
//    thread that awaited it (the UI thread), with its exception if it threw;
//  - after every co_await a step checks that its owner still lives and that its request is still the
//    current one (Generation / StepGuard) before it touches state.

#include "core/cancel_token.h"
#include "core/logger.h"
#include "core/scheduling.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tavro::app {

namespace detail {
template <typename T>
QCoro::Task<> logFailures(QCoro::Task<T> task, Logger log, QString what) {
    try {
        co_await std::move(task);
    } catch (const CancelledError &) {
        // Cancelled work has nothing to report.
    } catch (const std::exception &error) {
        log.error(what + QStringLiteral(" failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        log.error(what + QStringLiteral(" failed: unknown error"));
    }
}
} // namespace detail

// Lets `task` run on without an owner; an exception it ends with is logged as "<what> failed: <error>".
template <typename T>
void fireAndForget(QCoro::Task<T> task, const Logger &log, const QString &what) {
    [[maybe_unused]] auto detached = detail::logFailures(std::move(task), log, what);
}

namespace detail {
// What a worker hands back. Declared here, not inside the coroutine below: GCC 12 gives a class local to
// a coroutine body distinct types in the coroutine's parts, and the future's result store then
// destroys a value of the wrong type.
template <typename R>
struct WorkerOutcome {
    std::shared_ptr<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

template <typename R, typename F>
QFuture<WorkerOutcome<R>> startOnWorker(QThreadPool &pool, F work) {
    return QtConcurrent::run(&pool, [work = std::move(work)]() mutable {
        WorkerOutcome<R> outcome;
        try {
            if constexpr (std::is_void_v<R>) {
                work();
            } else {
                outcome.value = std::make_shared<R>(work());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

template <typename R>
QCoro::Task<R> awaitWorker(QFuture<WorkerOutcome<R>> future) {
    WorkerOutcome<R> outcome = co_await future;
    if (outcome.error) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>) co_return std::move(*outcome.value);
}
} // namespace detail

// Runs `work` on `pool` and resumes the awaiting coroutine on its own thread with the result, or with
// the exception `work` threw.
template <typename F, typename R = std::invoke_result_t<F &>>
QCoro::Task<R> runOnWorker(QThreadPool &pool, F work) {
    return detail::awaitWorker<R>(detail::startOnWorker<R>(pool, std::move(work)));
}

// The error of withTimeLimit when the limit passed first.
class TimeLimitError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
// Whichever of the work and the timer ends first settles the race; the other finds it settled.
template <typename T>
struct TimeRace {
    bool settled = false;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    TimerHandle timer;

    void settle() {
        settled = true;
        timer.cancel();
        if (auto waiting = std::exchange(waiter, {})) waiting.resume();
    }
};

template <typename T>
struct TimeRaceAwaiter {
    std::shared_ptr<TimeRace<T>> race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> waiting) noexcept { race->waiter = waiting; }
    void await_resume() const noexcept {}
};

// Named, not a lambda: GCC 12 mishandles closures created inside coroutine bodies.
template <typename T>
struct TimeRaceExpiry {
    std::weak_ptr<TimeRace<T>> race;
    QString message;
    void operator()() const {
        auto r = race.lock();
        if (!r || r->settled) return;
        r->error = std::make_exception_ptr(TimeLimitError(message.toStdString()));
        r->settle();
    }
};

// Runs the work to its end whatever the race decided: a late result is dropped, never lost in flight.
template <typename T>
QCoro::Task<> feedTimeRace(QCoro::Task<T> work, std::shared_ptr<TimeRace<T>> race) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            if (race->settled) co_return;
            race->value = true;
        } else {
            T result = co_await std::move(work);
            if (race->settled) co_return;
            race->value = std::move(result);
        }
    } catch (...) {
        if (race->settled) co_return;
        race->error = std::current_exception();
    }
    race->settle();
}
} // namespace detail

// Awaits `work` for at most `limitMs` on `timers`; past the limit it throws TimeLimitError(`message`)
// while the work runs on by itself (its result is then dropped). The work must therefore own what it
// touches after its own waits.
template <typename T>
QCoro::Task<T> withTimeLimit(QCoro::Task<T> work, Timers &timers, int limitMs, QString message) {
    auto race = std::make_shared<detail::TimeRace<T>>();
    [[maybe_unused]] auto feeding = detail::feedTimeRace<T>(std::move(work), race);
    if (!race->settled) race->timer = timers.singleShot(limitMs, detail::TimeRaceExpiry<T>{race, std::move(message)});
    detail::TimeRaceAwaiter<T> awaiter{race};
    co_await awaiter;
    if (race->error) std::rethrow_exception(race->error);
    if constexpr (!std::is_void_v<T>) {
        T result = std::move(*race->value);
        co_return result;
    }
}

// `co_await resumeOnUiThread();` continues the coroutine on the application's main thread, e.g. after a
// callback that arrived on an engine thread.
class ResumeOnUiThread {
public:
    bool await_ready() const noexcept {
        auto *app = QCoreApplication::instance();
        return app && QThread::currentThread() == app->thread();
    }
    void await_suspend(std::coroutine_handle<> waiting) const {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); },
                                  Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};
inline ResumeOnUiThread resumeOnUiThread() { return {}; }

// A request generation. Each new request takes `next()`; a ticket taken earlier turns stale, and every
// ticket turns stale when the Generation (and so its owner) is destroyed or `invalidate()` is called.
class Generation {
public:
    class Ticket {
    public:
        Ticket() = default;
        bool isCurrent() const {
            auto value = m_value.lock();
            return value && *value == m_taken;
        }
        explicit operator bool() const { return isCurrent(); }
        quint64 number() const { return m_taken; }

    private:
        friend class Generation;
        Ticket(std::weak_ptr<quint64> value, quint64 taken) : m_value(std::move(value)), m_taken(taken) {}
        std::weak_ptr<quint64> m_value;
        quint64 m_taken = 0;
    };

    Generation() : m_value(std::make_shared<quint64>(0)) {}
    Generation(const Generation &) = delete;
    Generation &operator=(const Generation &) = delete;
    ~Generation() = default;

    Ticket next() { return Ticket(m_value, ++*m_value); }
    Ticket current() const { return Ticket(m_value, *m_value); }
    void invalidate() { ++*m_value; }
    quint64 value() const { return *m_value; }

private:
    std::shared_ptr<quint64> m_value;
};

// The check after each co_await: the owning QObject still exists and the ticket is still current.
//
//   auto guard = StepGuard(this, m_generation.next());
//   auto page = co_await loadPage(...);
//   if (!guard) co_return;          // the view went away or a newer request took over
class StepGuard {
public:
    StepGuard(const QObject *owner, Generation::Ticket ticket) : m_owner(owner), m_ticket(std::move(ticket)) {}
    bool isCurrent() const { return !m_owner.isNull() && m_ticket.isCurrent(); }
    explicit operator bool() const { return isCurrent(); }

private:
    QPointer<const QObject> m_owner;
    Generation::Ticket m_ticket;
};

} // namespace tavro::app
