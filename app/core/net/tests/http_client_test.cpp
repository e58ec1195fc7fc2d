/*
 * Exercises the HTTP client over real loopback sockets while its timers run on fake time. A test
 * scripts the fake server, builds a client through the fixture and hands the request's task to
 * drive(), whose step function decides in each turn whether the fake clock moves or the network
 * gets real time. The recorder notes sends and failures on the fake clock, which makes retry waits
 * exactly measurable. Because network turns take an unknown number of real milliseconds, a step
 * must hold fake time still while traffic is in flight, or a time-out fires that the test did not
 * ask for.
 */
#include "core/net/http_client.h"
#include "core/net/retry_interceptor.h"
#include "core/net/testing/drive.h"
#include "core/net/testing/fake_http_server.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QTcpServer>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

namespace tavro::app {
namespace {

using testing::FakeAction;
using testing::FakeHttpServer;
using testing::FakeTime;
using testing::drive;

// Sees every request and every failure before the retry does: the test's view of attempts and waits.
struct Recorder final : HttpInterceptor {
    explicit Recorder(FakeTime &time) : time(time) {}
    void onRequest(HttpRequest &request) override {
        sentAt.append(time.monotonicMs());
        attempts.append(request.extra.contains(kRetryAttemptKey) ? request.extra.value(kRetryAttemptKey).toInt() : -1);
    }
    QCoro::Task<HttpOutcome> onError(HttpError error, ApiClient &) override {
        // Handing the error on unchanged leaves the decision to the retry interceptor, which is
        // added after this one.
        failedAt.append(time.monotonicMs());
        co_return error;
    }
    // Waits between a failure and the next try.
    QList<qint64> waits() const {
        QList<qint64> out;
        // Send i is paired with the failure before it: a failure at 0 and the next send at 300
        // give a wait of 300. The first send has no wait, so three tries give two entries.
        for (qsizetype i = 1; i < sentAt.size(); ++i) out.append(sentAt[i] - failedAt[i - 1]);
        return out;
    }
    // Every send adds to one list and every failure to the other, so one more send than failures
    // means a request is in flight. The sizes also match before the first send and after the last
    // failure.
    bool waitingForRetry() const { return failedAt.size() == sentAt.size(); }

    FakeTime &time;
    QList<qint64> sentAt;
    QList<qint64> failedAt;
    QList<int> attempts;  // -1: no marker
};

// Shared setup for the client tests: one fake clock, one network manager, one scripted server and
// the current recorder. A client keeps the recorder it was built with, so a test that wants fresh
// counts must replace the recorder before it calls makeClient(), while the step from
// retryWaitsOnly() looks up the current one in each turn.
class HttpClientTest : public ::testing::Test {
protected:
    // A client built the way the factory builds it, with the recorder ahead of the retry.
    std::shared_ptr<ApiClient> makeClient(ApiClientOptions options = {}, std::function<int(int)> jitter = {}) {
        if (options.baseUrl.isEmpty()) options.baseUrl = server.origin();
        const auto made = ApiClientFactory(network, time).create(options);
        // The factory's client serves only as the source of the completed options; the new one
        // gets its interceptors here, in the order the tests rely on.
        auto client = std::make_shared<ApiClient>(network, time, made->options());
        client->addInterceptor(recorder);
        client->addInterceptor(std::make_shared<RetryInterceptor>(std::move(jitter)));
        return client;
    }

    // Fake time moves only while the client waits for a retry: network turns run in real time.
    std::function<int()> retryWaitsOnly() {
        // One millisecond per turn keeps the measured waits exact; a larger step could overshoot
        // the end of a delay.
        return [this] { return recorder->waitingForRetry() ? 1 : 0; };
    }

    // Declared first because the recorder's initialiser below takes a reference to it, and members
    // are built in this order.
    FakeTime time;
    QNetworkAccessManager network;
    FakeHttpServer server;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>(time);
};

// An origin where nothing listens: connecting fails at once. (A connection the server closes unanswered
// is not used for this: Qt itself re-sends once on such a close, which would blur the count of tries.)
QString deadOrigin() {
    // The system assigns a free port, and closing the probe leaves that port without a listener.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

// Unpacks a task's failure for further checks. A null error or another standard exception marks
// the test as failed but does not stop it: the caller still gets a placeholder of kind Unknown, so
// its later expectations may fail too.
HttpError expectHttpError(const std::exception_ptr &error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const HttpError &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "unexpected exception: " << e.what();
    }
    ADD_FAILURE() << "no HttpError";
    return HttpError(HttpErrorKind::Unknown, {}, {});
}

TEST_F(HttpClientTest, FactoryDefaultsAndCallerOverrides) {
    struct Case {
        const char *name;
        HttpHeaders headers;
        QByteArray expectedAgent;
    };
    // The second row writes the header name in lower case, so the caller's value must replace the
    // default whatever the case of the name.
    const Case cases[] = {
        {"default agent", {{"Accept", "application/json"}}, "TavroTV/1.0"},
        {"caller agent", {{"user-agent", "Custom/2"}}, "Custom/2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        auto client = ApiClientFactory(network, time)
                          .create({.baseUrl = server.origin() + "/3", .headers = c.headers,
                                   .queryParameters = {{"language", "vi-VN"}, {"page", "9"}}});
        EXPECT_EQ(client->options().connectTimeoutMs, 15000);
        EXPECT_EQ(client->options().receiveTimeoutMs, 15000);
        // A step that always gives 0 freezes the fake clock, so no time-out can end the request,
        // however slow the machine is.
        auto done = drive(client->get("/movie/popular", {{"page", "1"}, {"q", "a b&c"}}), time,
                          [] { return 0; });
        ASSERT_FALSE(done.error);
        EXPECT_EQ(done.value->statusCode, 200);
        ASSERT_EQ(server.requests().size(), 1);
        const auto &seen = server.requests().front();
        EXPECT_EQ(seen.path, "/3/movie/popular");
        // Client parameters first; a name the request gives again takes the request's value.
        const QList<QPair<QString, QString>> query{{"language", "vi-VN"}, {"page", "1"}, {"q", "a b&c"}};
        // List equality checks the order as well: page keeps its place from the client's
        // parameters but changes from 9 to 1. The & inside q has to be sent encoded, or the server
        // would see an extra parameter.
        EXPECT_EQ(seen.query, query);
        EXPECT_EQ(seen.header("User-Agent"), c.expectedAgent);
    }
}

// Which failures are tried again, and how often: (method, what the server does each time, tries seen,
// what the caller finally gets).
TEST_F(HttpClientTest, RetriesOnlyTransientFailuresOfSafeRequests) {
    struct Case {
        QByteArray method;
        QList<FakeAction> script;
        int expectedTries;
        std::optional<HttpErrorKind> finalKind;  // empty: success
        int finalStatus;
    };
    const auto status = [](int s) { return FakeAction::json(s, "{}"); };
    // The rows separate the two rules in isRetryable(). A POST answered with 503 stops after one
    // try, yet a refused POST gets three, because connection errors are accepted before the method
    // is looked at. The truncated reply carries status 200, which is not a retryable status, so
    // its second try shows that a broken-off body is reported as a connection or time-out kind.
    // The PUT row ends in 408, the last of its three answers, so the caller must get the latest
    // failure and not the first.
    const Case cases[] = {
        {"GET", {status(404)}, 1, HttpErrorKind::BadResponse, 404},
        {"GET", {status(429), status(429), status(429)}, 3, HttpErrorKind::BadResponse, 429},
        {"GET", {status(503), status(200)}, 2, std::nullopt, 200},
        {"POST", {status(503)}, 1, HttpErrorKind::BadResponse, 503},
        {"PATCH", {status(502)}, 1, HttpErrorKind::BadResponse, 502},
        {"PUT", {status(500), status(504), status(408)}, 3, HttpErrorKind::BadResponse, 408},
        {"DELETE", {status(425), status(204)}, 2, std::nullopt, 204},
        {"GET", {status(501)}, 1, HttpErrorKind::BadResponse, 501},
        {"GET", {FakeAction::truncated(R"({"results":[1,2,3]})"), status(200)}, 2, std::nullopt, 200},
        {"POST", {}, 3, HttpErrorKind::ConnectionError, 0},  // nothing listening
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method.toStdString() + " " + std::to_string(c.expectedTries));
        server.clearRequests();
        recorder = std::make_shared<Recorder>(time);
        // An empty script stands for a dead origin; the request then never reaches this server,
        // and its handler is not called.
        const bool refused = c.script.isEmpty();
        auto script = c.script;
        server.setHandler([script](const testing::RecordedRequest &) mutable {
            // The last entry is repeated instead of removed: {503, 200} gives 503, then 200 for
            // every later request. A surplus try therefore still gets an answer and shows up in
            // the count.
            return script.size() > 1 ? script.takeFirst() : script.front();
        });
        auto client = makeClient();
        HttpRequest request;
        request.method = c.method;
        request.path = refused ? deadOrigin() + "/x" : QStringLiteral("/x");
        request.body = c.method == "GET" ? QByteArray() : QByteArray(R"({"a":1})");
        auto done = drive(client->send(request), time, retryWaitsOnly());
        EXPECT_EQ(recorder->sentAt.size(), c.expectedTries);
        if (!refused) {
            EXPECT_EQ(server.requests().size(), c.expectedTries);
        }
        for (const auto &seen : server.requests()) {
            EXPECT_EQ(seen.method, c.method);
            // Each re-send must carry the whole body again, not just the first one.
            EXPECT_EQ(seen.body, request.body);
        }
        if (!c.finalKind) {
            ASSERT_FALSE(done.error);
            EXPECT_EQ(done.value->statusCode, c.finalStatus);
            continue;
        }
        const HttpError error = expectHttpError(done.error);
        EXPECT_EQ(error.kind(), *c.finalKind);
        // Zero stands for an error without any response, as in the refused row.
        EXPECT_EQ(error.response() ? error.response()->statusCode : 0, c.finalStatus);
    }
}

TEST_F(HttpClientTest, AttemptMarkerTravelsWithRetriesAndStopsThemAtTwo) {
    server.setHandler([](const auto &) { return FakeAction::json(503, "{}"); });
    auto client = makeClient();
    auto done = drive(client->get("/a"), time, retryWaitsOnly());
    // The first send has no marker, and each retry is stamped with its own number. The failure of
    // the one marked 2 is final, since 2 + 1 reaches the limit of three tries.
    EXPECT_EQ(recorder->attempts, (QList<int>{-1, 1, 2}));
    EXPECT_EQ(expectHttpError(done.error).request().extra.value(kRetryAttemptKey).toInt(), 2);

    recorder = std::make_shared<Recorder>(time);
    server.clearRequests();
    client = makeClient();
    HttpRequest already;
    already.path = "/a";
    // A marker set by the caller counts like one left by a retry, so this request gets a single
    // try. Other tests here use the same entry to switch retries off.
    already.extra.insert(kRetryAttemptKey, 2);
    done = drive(client->send(already), time, retryWaitsOnly());
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(expectHttpError(done.error).response()->statusCode, 503);
}

// The waits sit at 300 ms × 2^attempt plus the jitter: the extremes of the jitter give the window's edges.
TEST_F(HttpClientTest, RetryWaitsFollowTheBackoffWindows) {
    const QString dead = deadOrigin();
    for (const int jitter : {0, 199}) {
        SCOPED_TRACE(jitter);
        recorder = std::make_shared<Recorder>(time);
        int asked = 0;
        auto client = makeClient({}, [&](int bound) {
            asked = bound;
            return jitter;
        });
        auto done = drive(client->get(dead + "/a"), time, retryWaitsOnly());
        EXPECT_EQ(expectHttpError(done.error).kind(), HttpErrorKind::ConnectionError);
        // The bound is exclusive, so 200 makes 199 the largest jitter. As asked starts at 0, this
        // also proves that the injected function was called.
        EXPECT_EQ(asked, 200);
        // With jitter 199 the expected waits are 499 and 799. Exact equality holds because fake
        // time moves by 1 ms, and only between a failure and the next send.
        EXPECT_EQ(recorder->waits(), (QList<qint64>{300 + jitter, 600 + jitter}));
    }
}

// Three receive time-outs in a row: the caller sees a time-out after 0.9 to 1.3 s of waiting between tries.
TEST_F(HttpClientTest, RepeatedTimeoutsReachTheCallerAfterTheBackoff) {
    server.setHandler([](const auto &) { return FakeAction::silent(); });
    // No jitter is injected, so the waits are random and are checked as ranges further down.
    auto client = makeClient({.receiveTimeoutMs = 1000});
    qsizetype seen = 0;
    int settle = 0;
    auto done = drive(client->get("/slow"), time, [&]() -> int {
        // Fine steps while a retry is pending keep the waits precise; the coarse 100 ms steps
        // below are only for running down the receive time-out.
        if (recorder->waitingForRetry()) return 1;
        // Let the client notice that its request went out before its receive timer counts.
        if (server.requests().size() != seen) {
            seen = server.requests().size();
            settle = 20;
        }
        // The client has sent more than the server has recorded, so the latest request is still on
        // its way and the clock must stand still.
        if (server.requests().size() < recorder->sentAt.size()) return 0;
        // Twenty turns at 0 follow each newly recorded request, then 100 ms per turn: ten such
        // steps use up the 1000 ms receive limit.
        return settle-- > 0 ? 0 : 100;
    });
    const HttpError error = expectHttpError(done.error);
    EXPECT_EQ(error.kind(), HttpErrorKind::ReceiveTimeout);
    EXPECT_EQ(server.requests().size(), 3);
    const auto waits = recorder->waits();
    ASSERT_EQ(waits.size(), 2);
    EXPECT_GE(waits[0], 300);
    EXPECT_LE(waits[0], 499);
    EXPECT_GE(waits[1], 600);
    EXPECT_LE(waits[1], 799);
}

// A listening socket whose accept queue is full: the kernel drops the handshake, the connect hangs.
class FullListener {
public:
    // Port 0 in the zeroed address asks the kernel for a free port. getsockname() then writes the
    // real one into the same struct, which the filler connections need as their target.
    FullListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(m_fd, 0);
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Fill the queue with connections nobody accepts.
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a connect to a full queue would otherwise hang the constructor
            // itself.
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            // The descriptors stay open until the destructor, so the queue remains occupied for
            // the life of the object.
            m_fillers.push_back(filler);
        }
    }
    ~FullListener() {
        for (int fd : m_fillers) ::close(fd);
        ::close(m_fd);
    }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    std::vector<int> m_fillers;
};

TEST_F(HttpClientTest, ConnectAndReceiveTimeoutsAreTimedApart) {
    // A server that accepts and then says nothing: the connect time-out must not end the request, the
    // receive time-out does.
    server.setHandler([](const auto &) { return FakeAction::silent(); });
    HttpRequest request;
    request.path = "/slow";
    request.extra.insert(kRetryAttemptKey, 2);  // one try: the kinds, not the retries, are under test
    auto client = makeClient({.connectTimeoutMs = 1000, .receiveTimeoutMs = 3000});
    int settle = 200;  // real turns for the client to see its request go out, even on a loaded machine
    auto done = drive(client->send(request), time, [&] {
        // The countdown starts only once the server has the request, as the first condition
        // short-circuits. After it, 100 ms steps pass the 1000 ms connect limit long before they
        // reach the 3000 ms receive limit.
        if (server.requests().isEmpty() || settle-- > 0) return 0;
        return 100;
    });
    EXPECT_EQ(expectHttpError(done.error).kind(), HttpErrorKind::ReceiveTimeout);
    EXPECT_GE(time.monotonicMs(), 3000);

    // A server that never completes the handshake: the connect time-out ends it.
    FullListener full;
    // The clock already stands past the first request's time-out, so the second one is measured
    // from here.
    const qint64 start = time.monotonicMs();
    // The reused request still carries marker 2, so this connect is tried once as well.
    request.path = full.origin() + "/never";
    int turns = 0;
    // The first twenty turns let the connect attempt begin in real time before the fake clock
    // runs.
    done = drive(client->send(request), time, [&] { return ++turns > 20 ? 100 : 0; });
    EXPECT_EQ(expectHttpError(done.error).kind(), HttpErrorKind::ConnectionTimeout);
    // Ending before 3000 ms shows that the 1000 ms connect limit was at work and not the receive
    // limit.
    EXPECT_LT(time.monotonicMs() - start, 3000);
}

TEST_F(HttpClientTest, CancellingEndsTheRequestAndItsPendingRetry) {
    server.setHandler([](const auto &) { return FakeAction::silent(); });
    auto client = makeClient();
    CancelToken token;
    int turns = 0;
    auto done = drive(client->get("/a", {}, token), time, [&] {
        // Turns count only after the request has arrived, so the cancel hits a request that is
        // waiting for its answer. The clock never moves, which rules out a time-out as the cause
        // of the end.
        if (!server.requests().isEmpty() && ++turns == 5) token.cancel();
        return 0;
    });
    EXPECT_TRUE(isCancellation(done.error));

    // Cancelled while waiting to retry: no further request goes out.
    server.clearRequests();
    server.setHandler([](const auto &) { return FakeAction::json(503, "{}"); });
    CancelToken second;
    auto secondDone = drive(client->get("/a", {}, second), time, [&] {
        if (recorder->waitingForRetry()) second.cancel();
        // The step gives 0 throughout, so the retry's delay cannot run out by itself; only this
        // cancel can end the wait.
        return 0;
    });
    EXPECT_TRUE(isCancellation(secondDone.error));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(HttpClientTest, CredentialsStayWithTheirOriginAcrossRedirects) {
    FakeHttpServer other;
    server.setHandler([&](const testing::RecordedRequest &r) {
        if (r.path == "/same") return FakeAction::redirect(302, "/landing");
        // The second server differs only in its port, which is enough to make it another origin.
        if (r.path == "/away") return FakeAction::redirect(307, (other.origin() + "/landing").toUtf8());
        return FakeAction::json(200, "{}");
    });
    auto client = makeClient({.headers = {{"Authorization", "Bearer secret"}}});
    for (const char *path : {"/same", "/away"}) {
        ASSERT_FALSE(drive(client->get(path), time, [] { return 0; }).error);
    }
    // Recorded in order: /same, its /landing, then /away. The landing of /away belongs to the
    // other server.
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[1].path, "/landing");
    EXPECT_EQ(server.requests()[1].header("Authorization"), "Bearer secret");
    ASSERT_EQ(other.requests().size(), 1);
    EXPECT_TRUE(other.requests()[0].header("Authorization").isEmpty());
    // The default agent still arrives, so crossing origins removes the credentials and not every
    // client header.
    EXPECT_EQ(other.requests()[0].header("User-Agent"), "TavroTV/1.0");
}

TEST_F(HttpClientTest, ABodyNeverFollowsARedirectToAnotherOrigin) {
    FakeHttpServer other;
    other.setHandler([](const auto &) { return FakeAction::json(200, "{}"); });
    server.setHandler([&](const testing::RecordedRequest &r) {
        if (r.path == "/here") return FakeAction::json(200, "{}");
        // The path scripts its own redirect: in "/307/away" the three characters after the slash
        // are the status, and the ending selects the other origin.
        const QByteArray status = r.path.mid(1, 3).toUtf8();
        const bool away = r.path.endsWith("/away");
        return FakeAction::redirect(status.toInt(), away ? (other.origin() + "/landing").toUtf8() : QByteArray("/here"));
    });
    struct Case {
        const char *path;
        bool fails;          // the request ends with an error, nothing reaches the other origin
        QByteArray seenBody;  // what the redirect's target got
    };
    const Case cases[] = {
        {"/307/away", true, {}},
        {"/308/away", true, {}},
        {"/307/same", false, "{\"token\":\"secret\"}"},  // the same origin keeps method and body
        {"/303/away", false, {}},                            // a 303 turns into a GET without the body
    };
    auto client = makeClient({.headers = {{"Authorization", "Bearer secret"}}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        other.clearRequests();
        server.clearRequests();
        HttpRequest push;
        push.method = "POST";
        push.path = c.path;
        push.body = "{\"token\":\"secret\"}";
        push.extra.insert(kRetryAttemptKey, 2);
        const auto done = drive(client->send(push), time, [] { return 0; });
        if (c.fails) {
            EXPECT_EQ(expectHttpError(done.error).kind(), HttpErrorKind::BadResponse);
            EXPECT_TRUE(other.requests().isEmpty());
            continue;
        }
        ASSERT_FALSE(done.error);
        // The server that was redirected from has recorded the first POST as well, so the last
        // entry is the redirect's target: for "/307/same" that is /here, the second of two.
        const auto &target = QByteArray(c.path).endsWith("/away") ? other.requests() : server.requests();
        ASSERT_FALSE(target.isEmpty());
        EXPECT_EQ(target.back().body, c.seenBody);
    }
}

TEST_F(HttpClientTest, AQueryWrittenInThePathKeepsItsParameters) {
    auto client = makeClient({.queryParameters = {{"language", "vi-VN"}}});
    ASSERT_FALSE(drive(client->get("/search?query=a%20b&page=2", {{"extra", "1"}}), time, [] { return 0; }).error);
    ASSERT_EQ(server.requests().size(), 1);
    // The expected order is the path's own parameters, then the client's, then those of the call.
    // The space shows that %20 was not encoded a second time.
    const QList<QPair<QString, QString>> query{{"query", "a b"}, {"page", "2"}, {"language", "vi-VN"}, {"extra", "1"}};
    EXPECT_EQ(server.requests().front().query, query);
}

TEST_F(HttpClientTest, CredentialsGoOnlyToHttpsOrLoopback) {
    // The host has to match as a whole: 127.0.0.1.example.org begins like the loopback address but
    // is an ordinary domain name. The ftp row shows that loopback alone is not enough without an
    // accepted scheme.
    const struct {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://api.example.org/3", true},   {"http://api.example.org/3", false},
        {"http://127.0.0.1:8080/", true},      {"http://[::1]:8080/", true},
        {"http://localhost/", true},           {"http://127.0.0.1.example.org/", false},
        {"ftp://127.0.0.1/", false},
    };
    for (const auto &c : cases) EXPECT_EQ(mayCarryCredentials(QUrl(c.url)), c.allowed) << c.url;
}

TEST_F(HttpClientTest, OversizedBodiesEndAsBadResponses) {
    // One byte over the limit, the smallest body that must be refused.
    server.setHandler([](const auto &) { return FakeAction::json(200, QByteArray(kMaxResponseBytes + 1, 'x')); });
    auto client = makeClient();
    HttpRequest request;
    request.path = "/big";
    // One try, so the large body is not requested again.
    request.extra.insert(kRetryAttemptKey, 2);
    const HttpError error = expectHttpError(drive(client->send(request), time, [] { return 0; }).error);
    EXPECT_EQ(error.kind(), HttpErrorKind::BadResponse);
}

TEST(JsonBody, NonJsonBodiesGiveAFormatError) {
    EXPECT_TRUE(parseJsonBody(R"({"a":1})").isObject());
    EXPECT_TRUE(parseJsonBody("[1]").isArray());
    // Covers text that is no JSON at all, an object cut off before its value, and an empty body,
    // which must also throw and not pass as an empty document.
    for (const QByteArray &body : {QByteArray("<html>"), QByteArray(R"({"a":)"), QByteArray()}) {
        EXPECT_THROW(parseJsonBody(body), ResponseFormatError) << body.constData();
    }
}

} // namespace
} // namespace tavro::app
