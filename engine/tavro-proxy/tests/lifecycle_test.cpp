#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "loopback_client.hpp"
#include "tavro/proxy/proxy.hpp"

// Sanitizer builds: GCC says so with __SANITIZE_*__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVRO_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVRO_TEST_SANITIZED 1
#endif
#endif

using namespace tavro::proxy;

namespace {

using tavro::proxy::testing::Connection;

bool port_refuses(std::uint16_t port) {
  // The accept loop ends asynchronously after a stop; give it a bounded number of tries.
  for (int i = 0; i < 200; ++i) {
    Connection c(port);
    if (!c.connected()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

TEST(ProxyLifecycle, ServesOnLoopbackAndStopsCleanly) {
  auto proxy = start_proxy(nullptr, nullptr);
  ASSERT_TRUE(proxy) << proxy.error().to_string();
  auto& shared = **proxy;
  const auto stats = proxy_stats(shared);
  ASSERT_NE(stats.port, 0);
  EXPECT_EQ(stats.active_sessions, 0u);
  EXPECT_EQ(proxy_base_url(shared), "http://127.0.0.1:" + std::to_string(stats.port));

  {
    Connection c(stats.port);
    ASSERT_TRUE(c.connected());
    // Several requests on one kept-alive connection, each answered in order.
    const std::string unknown = c.request("GET", "/s/0123456789abcdef/master.m3u8");
    EXPECT_NE(unknown.find("HTTP/1.1 404"), std::string::npos);
    EXPECT_NE(unknown.find("\r\n\r\nunknown session"), std::string::npos);
    EXPECT_NE(unknown.find("Cache-Control: no-store"), std::string::npos);
    const std::string other = c.request("GET", "/elsewhere");
    EXPECT_NE(other.find("\r\n\r\nnot found"), std::string::npos);
    const std::string post = c.request("POST", "/s/0123456789abcdef/master.m3u8");
    EXPECT_NE(post.find("HTTP/1.1 405"), std::string::npos);
    EXPECT_NE(post.find("method not allowed"), std::string::npos);
  }

  shared.segments_decoded = 3;
  stop_proxy(shared);
  stop_proxy(shared);  // a second stop changes nothing
  const auto after = proxy_stats(shared);
  EXPECT_EQ(after.port, 0);
  EXPECT_EQ(after.segments_decoded, 3u);
  EXPECT_EQ(proxy_base_url(shared), "http://127.0.0.1:0");
  EXPECT_TRUE(port_refuses(stats.port));
}

TEST(ProxyLifecycle, ConnectionOpenAtLastReleaseIsStillServed) {
  auto proxy = start_proxy(nullptr, nullptr);
  ASSERT_TRUE(proxy);
  const std::uint16_t port = proxy_stats(**proxy).port;
  {
    Connection open(port);
    ASSERT_TRUE(open.connected());
    // Make sure the connection was accepted (it holds the shared state) before the last release.
    EXPECT_NE(open.request("GET", "/x").find("not found"), std::string::npos);
    proxy->reset();
    EXPECT_NE(open.request("GET", "/s/0123456789abcdef/x").find("unknown session"), std::string::npos);
  }
  // Once the open connection is gone, the next one finds the state gone and the loop ends.
  EXPECT_TRUE(port_refuses(port));
}

TEST(ProxyLifecycle, AnswersFromTheHeadWithoutWaitingForABody) {
  auto proxy = start_proxy(nullptr, nullptr);
  ASSERT_TRUE(proxy);
  const std::uint16_t port = proxy_stats(**proxy).port;
  // A head that announces a large body, followed by a little of it: the answer must not wait for
  // (or buffer) the rest, and the connection is closed after it since the body is never read.
  for (const std::string framing : {"Content-Length: 1048576", "Transfer-Encoding: chunked"}) {
    Connection c(port);
    ASSERT_TRUE(c.connected());
    const std::string reply =
        c.exchange("GET /s/0123456789abcdef/master.m3u8 HTTP/1.1\r\nHost: x\r\n" + framing + "\r\n\r\n" +
                   std::string(1000, 'b'));
    EXPECT_NE(reply.find("\r\n\r\nunknown session"), std::string::npos) << framing;
    EXPECT_NE(reply.find("Connection: close"), std::string::npos) << framing;
  }
  stop_proxy(**proxy);
}

// CPU time of the whole process, in milliseconds.
double process_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

TEST(ProxyLifecycle, AcceptBacksOffWhenDescriptorsRunOut) {
#ifdef TAVRO_TEST_SANITIZED
  // The sanitizer runtimes need descriptors of their own and report spurious errors once the
  // table is full; the release suite runs this case.
  GTEST_SKIP() << "descriptor exhaustion is tested in the release build";
#endif
  auto proxy = start_proxy(nullptr, nullptr);
  ASSERT_TRUE(proxy);
  const std::uint16_t port = proxy_stats(**proxy).port;

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Fill the descriptor table up to a low limit, then make one connection with the last free
  // descriptor: it waits in the backlog and every accept of it fails with EMFILE.
  const int probe = ::dup(0);
  ASSERT_GE(probe, 0);
  ::close(probe);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(probe) + 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fillers;
  for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) fillers.push_back(fd);
  ::close(fillers.back());
  fillers.pop_back();
  auto pending = std::make_unique<Connection>(port);
  const bool connected = pending->connected();

  // A loop that retries at once keeps a worker busy for the whole pause; one that backs off
  // spends almost nothing.
  const double before = process_cpu_ms();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double spent = process_cpu_ms() - before;

  for (int fd : fillers) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(connected);
  EXPECT_LT(spent, 250.0);  // a loop retrying at once spends the whole 500 ms or more
  // With descriptors back, the waiting connection is accepted and served.
  EXPECT_NE(pending->request("GET", "/x").find("not found"), std::string::npos);
  pending.reset();
  stop_proxy(**proxy);
}

TEST(ProxyErrors, StatusAndMessagePerKind) {
  struct Case {
    ProxyError error;
    unsigned status;
    std::string_view message;
  } cases[] = {
      {ProxyError::not_started(), 503, "proxy is not started"},
      {ProxyError::invalid_config("u"), 400, "invalid configuration: u"},
      {ProxyError::unknown_session(), 404, "unknown session"},
      {ProxyError::unknown_decoder(), 502, "unknown decoder"},
      {ProxyError::blocked_upstream(), 403, "blocked upstream URL"},
      {ProxyError::upstream("x"), 502, "upstream request failed: x"},
      {ProxyError::too_many_redirects(), 502, "too many redirects"},
      {ProxyError::cancelled(), 499, "request cancelled"},
      {ProxyError::bind("e"), 503, "bind failed: e"},
      {ProxyError::spawn("e"), 503, "failed to spawn proxy runtime: e"},
      {ProxyError::body_too_large(16777216), 502, "response body exceeds max_response_bytes=16777216"},
      {ProxyError::decoder("fuel exhausted"), 502, "decoder failed: fuel exhausted"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.status(), c.status);
    EXPECT_EQ(c.error.to_string(), c.message);
    const Response r = error_response(c.error);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body_text(), c.message);
  }
}
