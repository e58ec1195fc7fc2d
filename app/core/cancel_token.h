#pragma once
// CancelToken: a shared flag that one side raises and the work in flight watches. Copies share the state,
// so the requester keeps one copy and hands the others to the work it starts. A new request takes a fresh
// token and cancels the previous one; cancelled work ends with CancelledError, which callers treat as
// "nothing to report", never as a failure to show.

#include "core/state_holder.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QNetworkReply;

namespace tavro::app {

class CancelledError final : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

// True when `error` holds a CancelledError.
bool isCancellation(const std::exception_ptr &error);

class CancelToken {
public:
    CancelToken();

    // Raises the flag and runs the registered callbacks once, on the calling thread. Later calls do nothing.
    void cancel(const QString &reason = {});
    // Safe to read from any thread.
    bool isCancelled() const;
    QString reason() const;
    // Throws CancelledError when cancelled: a convenient check after each wait.
    void throwIfCancelled() const;

    // Runs `callback` on cancellation; at once when the token is already cancelled. Dropping the
    // subscription unregisters it.
    Subscription onCancel(std::function<void()> callback) const;

    bool sameAs(const CancelToken &other) const { return m_state == other.m_state; }

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Aborts `reply` when `token` is cancelled. The connection ends with the reply.
void abortOnCancel(QNetworkReply *reply, const CancelToken &token);

} // namespace tavro::app
