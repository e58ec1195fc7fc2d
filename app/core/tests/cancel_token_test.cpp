#include "core/cancel_token.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace tavro::app {
namespace {

TEST(CancelToken, CopiesShareTheFlagAndCallbacksRunOnce) {
    CancelToken token;
    CancelToken copy = token;
    int calls = 0;
    auto sub = copy.onCancel([&] { ++calls; });
    int dropped = 0;
    { auto gone = copy.onCancel([&] { ++dropped; }); }
    EXPECT_FALSE(copy.isCancelled());
    token.cancel(QStringLiteral("new request"));
    token.cancel(QStringLiteral("again"));
    EXPECT_TRUE(copy.isCancelled());
    EXPECT_EQ(copy.reason(), QStringLiteral("new request"));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(dropped, 0);
    EXPECT_TRUE(token.sameAs(copy));
    EXPECT_FALSE(token.sameAs(CancelToken()));
}

TEST(CancelToken, LateRegistrationRunsAtOnceAndThrowIfCancelledReportsCancellation) {
    CancelToken token;
    EXPECT_NO_THROW(token.throwIfCancelled());
    token.cancel();
    bool ran = false;
    auto sub = token.onCancel([&] { ran = true; });
    EXPECT_TRUE(ran);
    std::exception_ptr error;
    try {
        token.throwIfCancelled();
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_TRUE(isCancellation(error));
    EXPECT_FALSE(isCancellation(std::make_exception_ptr(std::runtime_error("x"))));
    EXPECT_FALSE(isCancellation(nullptr));
}

TEST(CancelToken, WorkerThreadSeesCancellation) {
    CancelToken token;
    std::atomic<bool> sawIt{false};
    std::unique_ptr<QThread> worker(QThread::create([&] {
        while (!token.isCancelled()) QThread::yieldCurrentThread();
        sawIt = true;
    }));
    worker->start();
    token.cancel();
    ASSERT_TRUE(worker->wait(5000));
    EXPECT_TRUE(sawIt);
}

// A server that accepts and never answers: only the cancellation can end the request.
TEST(CancelToken, AbortsTheReplyItGuards) {
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())))));
    CancelToken token;
    abortOnCancel(reply.get(), token);
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(50, [&] { token.cancel(); });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(reply->isFinished());
    EXPECT_EQ(reply->error(), QNetworkReply::OperationCanceledError);

    // A reply that is gone before the cancellation is left alone.
    CancelToken later;
    std::unique_ptr<QNetworkReply> gone(
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort())))));
    abortOnCancel(gone.get(), later);
    gone.reset();
    later.cancel();
}

} // namespace
} // namespace tavro::app
