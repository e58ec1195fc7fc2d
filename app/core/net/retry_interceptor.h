#pragma once
// Re-sends requests that failed for a passing reason: at most three tries in all, waiting 300 ms × 2^attempt
// plus up to 199 ms of jitter before each retry. Connection failures and time-outs retry for every method;
// a transient status (408, 425, 429, 500, 502, 503, 504) only for methods that may safely run twice.

#include "core/net/http_client.h"

#include <functional>

namespace tavro::app {

class RetryInterceptor final : public HttpInterceptor {
public:
    static constexpr int kMaxAttempts = 3;
    static constexpr int kBaseDelayMs = 300;
    static constexpr int kJitterSpanMs = 200;

    // `jitter(bound)` gives a whole number in [0, bound); empty: the process-wide generator.
    explicit RetryInterceptor(std::function<int(int)> jitter = {});

    QCoro::Task<HttpOutcome> onError(HttpError error, ApiClient &client) override;

    static bool isRetryable(const HttpError &error);

private:
    std::function<int(int)> m_jitter;
};

} // namespace tavro::app
