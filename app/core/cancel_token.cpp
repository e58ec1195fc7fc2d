#include "core/cancel_token.h"

#include <QMutex>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QPointer>

#include <atomic>
#include <map>

namespace tavro::app {

struct CancelToken::State {
    std::atomic<bool> cancelled{false};
    mutable QMutex mutex;
    QString reason;
    std::map<quint64, std::function<void()>> callbacks;
    quint64 nextId = 1;
};

bool isCancellation(const std::exception_ptr &error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

CancelToken::CancelToken() : m_state(std::make_shared<State>()) {}

void CancelToken::cancel(const QString &reason) {
    std::map<quint64, std::function<void()>> callbacks;
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_state->cancelled.load()) return;
        m_state->reason = reason;
        m_state->cancelled.store(true);
        callbacks.swap(m_state->callbacks);
    }
    for (auto &[id, callback] : callbacks) callback();
}

bool CancelToken::isCancelled() const { return m_state->cancelled.load(); }

QString CancelToken::reason() const {
    QMutexLocker lock(&m_state->mutex);
    return m_state->reason;
}

void CancelToken::throwIfCancelled() const {
    if (isCancelled()) throw CancelledError();
}

Subscription CancelToken::onCancel(std::function<void()> callback) const {
    quint64 id = 0;
    {
        QMutexLocker lock(&m_state->mutex);
        if (!m_state->cancelled.load()) {
            id = m_state->nextId++;
            m_state->callbacks.emplace(id, std::move(callback));
        }
    }
    if (id == 0) {
        callback();
        return {};
    }
    std::weak_ptr<State> weak = m_state;
    return Subscription([weak, id] {
        if (auto state = weak.lock()) {
            QMutexLocker lock(&state->mutex);
            state->callbacks.erase(id);
        }
    });
}

void abortOnCancel(QNetworkReply *reply, const CancelToken &token) {
    if (!reply) return;
    QPointer<QNetworkReply> guard(reply);
    // The subscription lives as long as the reply: it is moved into an object parented to it.
    auto *holder = new QObject(reply);
    auto subscription = std::make_shared<Subscription>(token.onCancel([guard] {
        if (guard && guard->isRunning()) guard->abort();
    }));
    QObject::connect(holder, &QObject::destroyed, [subscription]() mutable { subscription->reset(); });
}

} // namespace tavro::app
