// Bounded load and hostile clients on loopback: the proxy keeps answering, and its threads and
// memory stay bounded.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "loopback_client.hpp"
#include "tavro/proxy/proxy.hpp"

namespace tavro::proxy {
namespace {

using testing::Answer;
using testing::Connection;

// A field of /proc/self/status ("Threads", "VmRSS" in kB).
long status_field(const std::string& name) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // The colon and the match at position 0 demand the full field name. stol skips the leading
    // blanks and stops at the unit, so a VmRSS line with 5120 kB gives 5120. A missing field gives
    // -1.
    if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
  }
  return -1;
}

// Each test gets its own proxy on its own port, so load left by one cannot affect the next.
// TearDown dereferences proxy, so a test that releases it must put another in its place.
class ProxyLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = start_proxy(nullptr, nullptr);
    ASSERT_TRUE(started);
    proxy = std::move(*started);
    port = proxy_stats(*proxy).port;
  }
  void TearDown() override { stop_proxy(*proxy); }

  // Uses a fresh connection, so the expected reply shows that accepting, parsing and session
  // lookup all still work.
  bool still_answers() {
    Connection c(port);
    return Connection::parse(c.request("GET", "/s/0123456789abcdef/x")).body == "unknown session";
  }

  std::shared_ptr<ProxyShared> proxy;
  std::uint16_t port = 0;
};

TEST_F(ProxyLoad, IdleConnectionsAndSlowHeadsDoNotStopIt) {
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Client and proxy share this process, so 2,000 connections take about 4,000 descriptors, with
  // 200 to spare for everything else.
  if (limit.rlim_max < 4200) GTEST_SKIP() << "needs 4200 descriptors";
  const rlimit saved = limit;
  // Raising the soft limit up to the hard one needs no privileges.
  limit.rlim_cur = limit.rlim_max;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);

  const long threads_before = status_field("Threads");
  const long rss_before = status_field("VmRSS");
  {
    std::vector<std::unique_ptr<Connection>> idle;
    for (int i = 0; i < 2000; ++i) {
      idle.push_back(std::make_unique<Connection>(port));
      ASSERT_TRUE(idle.back()->connected());
      // Every fourth connection, 500 in all, sends a head that stops inside a header value; the
      // rest send nothing.
      if (i % 4 == 0) idle.back()->send_all("GET /s/0123456789abcdef/x HTTP/1.1\r\nHost: slow\r\nX-Slow: ");  // never ends
    }
    EXPECT_TRUE(still_answers());
    EXPECT_EQ(status_field("Threads"), threads_before) << "no thread per connection";
    // The bound is 64 MiB, or roughly 33 kB per connection, and it covers the test's own client
    // objects too.
    EXPECT_LT(status_field("VmRSS") - rss_before, 64 * 1024) << "kB for 2,000 connections";
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_TRUE(still_answers());
}

TEST_F(ProxyLoad, KeepAlivePipeliningAndHostileHeads) {
  {
    Connection c(port);
    for (int i = 0; i < 10'000; ++i) {
      const std::string raw = c.request("GET", "/s/0123456789abcdef/master.m3u8");
      ASSERT_NE(raw.find("unknown session"), std::string::npos) << "request " << i;
    }
  }
  {
    // Three requests in one write come back in order on the same connection.
    Connection c(port);
    // The third request has an empty session id, which must be answered as an unknown session and
    // not as a bad path.
    ASSERT_TRUE(c.send_all("GET /a HTTP/1.1\r\nHost: x\r\n\r\nPOST /s/x/y HTTP/1.1\r\nHost: x\r\n\r\n"
                           "GET /s//x HTTP/1.1\r\nHost: x\r\n\r\n"));
    EXPECT_EQ(Connection::parse(c.read_response()).body, "not found");
    EXPECT_EQ(Connection::parse(c.read_response()).body, "method not allowed");
    EXPECT_EQ(Connection::parse(c.read_response()).body, "unknown session");
  }
  {
    // A 1 MiB header is refused without being kept: the connection ends, the proxy goes on.
    Connection c(port);
    const Answer a = Connection::parse(
        c.exchange("GET /x HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n", 2000));
    // Any outcome but a 200 is accepted, since the test does not fix how the refusal looks.
    EXPECT_NE(a.status, 200);
  }
  // Dot segments, encoded dots and doubled slashes must all end in a plain 404.
  for (const char* path : {"/s/../../etc/passwd", "/s/%2e%2e/x", "/s/0123456789abcdef/../../x", "/..", "//s/x/y"}) {
    Connection c(port);
    const Answer a = Connection::parse(c.request("GET", path));
    EXPECT_EQ(a.status, 404) << path;
  }
  EXPECT_TRUE(still_answers());
}

TEST_F(ProxyLoad, StopWithConnectionsOpen) {
  std::vector<std::unique_ptr<Connection>> open;
  for (int i = 0; i < 64; ++i) {
    open.push_back(std::make_unique<Connection>(port));
    // Half of the 64 connections have an unfinished head when the proxy stops, and the other half
    // are idle.
    if (i % 2 == 0) open.back()->send_all("GET /s/0123456789abcdef/x HTTP/1.1\r\n");
  }
  ASSERT_TRUE(still_answers());
  stop_proxy(*proxy);
  proxy.reset();  // the last outside reference goes while connections are still open
  open.clear();
  // Shows that a new proxy can start after such a stop, and gives TearDown one to stop.
  auto again = start_proxy(nullptr, nullptr);
  ASSERT_TRUE(again);
  proxy = std::move(*again);
}

}  // namespace
}  // namespace tavro::proxy
