/*
 * Turns a failed request into a delayed second or third send through the same client. The attempt
 * count travels in the request's extra map, so the interceptor keeps no state per request. Each
 * re-send is a full client.send(), and its outcome becomes the outcome of the call that was
 * waiting.
 */
#include "core/net/retry_interceptor.h"

#include <QRandomGenerator>

#include <algorithm>
#include <coroutine>

namespace tavro::app {

namespace {

constexpr int kRetryableStatuses[] = {408, 425, 429, 500, 502, 503, 504};
// Methods a server may see twice without harm; POST and PATCH are never re-sent after an answer.
constexpr const char *kIdempotentMethods[] = {"GET", "HEAD", "OPTIONS", "PUT", "DELETE"};

// Waits `ms` on the injected timers, or less when `token` is cancelled meanwhile (the retry then ends at
// once instead of sleeping out its delay).
class CancellableSleep {
public:
    CancellableSleep(Timers &timers, int ms, const std::optional<CancelToken> &token)
        : m_timers(timers), m_ms(ms), m_token(token) {}
    bool await_ready() const noexcept { return m_token && m_token->isCancelled(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        // Timer and cancellation can both fire, and resuming a coroutine handle twice is
        // undefined; the shared flag lets just the first one through and lives as long as the
        // callbacks do.
        auto resumed = std::make_shared<bool>(false);
        auto resumeOnce = [waiting, resumed] {
            if (*resumed) return;
            *resumed = true;
            waiting.resume();
        };
        m_timer = m_timers.singleShot(m_ms, resumeOnce);
        if (m_token) m_cancel = m_token->onCancel(resumeOnce);
    }
    // Runs after either wake-up, and also when await_ready() skipped the wait, so it drops
    // whichever callback is still registered.
    void await_resume() {
        m_timer.cancel();
        m_cancel.reset();
    }

private:
    Timers &m_timers;
    int m_ms;
    std::optional<CancelToken> m_token;
    TimerHandle m_timer;
    Subscription m_cancel;
};

} // namespace

RetryInterceptor::RetryInterceptor(std::function<int(int)> jitter) : m_jitter(std::move(jitter)) {
    if (!m_jitter) m_jitter = [](int bound) { return static_cast<int>(QRandomGenerator::global()->bounded(bound)); };
}

bool RetryInterceptor::isRetryable(const HttpError &error) {
    switch (error.kind()) {
    case HttpErrorKind::ConnectionTimeout:
    case HttpErrorKind::SendTimeout:
    case HttpErrorKind::ReceiveTimeout:
    case HttpErrorKind::ConnectionError:
        return true;
    default:
        break;
    }
    if (!error.response()) return false;
    const int status = error.response()->statusCode;
    if (std::find(std::begin(kRetryableStatuses), std::end(kRetryableStatuses), status) ==
        std::end(kRetryableStatuses)) {
        return false;
    }
    const QByteArray method = error.request().method.toUpper();
    return std::any_of(std::begin(kIdempotentMethods), std::end(kIdempotentMethods),
                       [&](const char *safe) { return method == safe; });
}

QCoro::Task<HttpOutcome> RetryInterceptor::onError(HttpError error, ApiClient &client) {
    const int attempt = error.request().extra.value(QLatin1String(kRetryAttemptKey), 0).toInt();
    // Attempts count from 0: 0 and 1 may go on, while 2 gives 2 + 1 >= 3 and ends the chain.
    if (attempt + 1 >= kMaxAttempts || !isRetryable(error)) co_return error;

    HttpRequest retry = error.request();
    const int delayMs = (kBaseDelayMs << attempt) + m_jitter(kJitterSpanMs);
    co_await CancellableSleep(client.timers(), delayMs, retry.cancelToken);
    // The sleep returns the same way after a full delay and after a cancel, so the token is asked
    // again before anything is sent.
    if (retry.cancelToken && retry.cancelToken->isCancelled()) throw CancelledError();

    retry.extra.insert(QLatin1String(kRetryAttemptKey), attempt + 1);
    try {
        co_return co_await client.send(std::move(retry));
    } catch (const HttpError &retryError) {
        // A failure thrown by send() becomes a returned outcome; other exceptions pass through.
        co_return retryError;
    }
}

} // namespace tavro::app
