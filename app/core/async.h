#pragma once
// Coroutine helpers over QCoro. QCoro tasks start at once and keep running when their Task is dropped, so:
//  - work that nobody awaits goes through fireAndForget, which logs a failure instead of losing it;
//  - blocking work (engine calls, file and crypto work) runs through runOnWorker and comes back to the
//    thread that awaited it (the UI thread), with its exception if it threw;
//  - after every co_await a step checks that its owner still lives and that its request is still the
//    current one (Generation / StepGuard) before it touches state.

#include "core/cancel_token.h"
#include "core/logger.h"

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
