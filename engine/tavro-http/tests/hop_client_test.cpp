// The asynchronous hop client against fixture servers on loopback, reached through the test seam.
#include "tavro/http/hop_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <random>

#include "tavro/http/test_seams.hpp"
#include "tavro/test_net/fixture_server.hpp"

namespace tavro::http {
namespace {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;
using test_net::FixtureRequest;
using test_net::FixtureResponse;
using test_net::FixtureServer;

IpAddress ip(std::string_view text) { return parse_ip(text).value(); }

// Runs one coroutine to completion on a private runtime.
template <class T>
T run(asio::awaitable<T> work) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(io, std::move(work), [&](std::exception_ptr error, T value) {
    if (error) std::rethrow_exception(error);
    out = std::move(value);
  });
  io.run();
  return std::move(*out);
}

using Fetched = std::expected<std::pair<HopHead, std::string>, HttpError>;

class HopClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device random;
    s_dir = std::filesystem::temp_directory_path() / ("tavro-hop-pki-" + std::to_string(random()));
    test_net::PkiNames names;
    names.dns = {"a.seam.test"};
    s_pki = std::make_unique<test_net::TestPki>(test_net::TestPki::generate(s_dir, names));
  }
  static void TearDownTestSuite() {
    s_pki.reset();
    std::filesystem::remove_all(s_dir);
  }

  void SetUp() override { client = seamed(HttpSettings{}); }

  std::shared_ptr<HttpClient> seamed(HttpSettings settings) {
    auto made = HttpClient::new_(settings);
    auto seams = std::make_shared<TestSeams>();
    seams->resolver["a.seam.test"] = {ip("2001:2::1")};
    seams->resolver["wrong.seam.test"] = {ip("2001:2::2")};
    seams->resolver["mixed.seam.test"] = {ip("2001:2::1"), ip("192.168.1.1")};
    seams->resolver["other.seam.test"] = {ip("2001:2::1")};  // a.seam.test's host, not on its certificate
    seams->extra_ca_file = s_pki->ca_file().string();
    seams->connect = {{{ip("2001:2::1"), 443}, {ip("127.0.0.1"), server->port(0)}},
                      {{ip("2001:2::2"), 443}, {ip("127.0.0.1"), wrong->port(0)}}};
    made->set_test_seams(seams);
    return made;
  }

  // Screens the URL, opens a hop and reads the body in pieces of at most `piece` bytes.
  // (No default arguments on the coroutine itself: GCC 12 mishandles them in coroutine frames.)
  static asio::awaitable<Fetched> fetch(const HttpClient& c, std::string url) {
    return fetch(c, std::move(url), HopRequest{}, 1 << 24, 0);
  }
  static asio::awaitable<Fetched> fetch(const HttpClient& c, std::string url, HopRequest request) {
    return fetch(c, std::move(url), std::move(request), 1 << 24, 0);
  }
  static asio::awaitable<Fetched> fetch(const HttpClient& c, std::string url, HopRequest request,
                                        std::uint64_t limit, std::size_t piece) {
    auto target = co_await async_resolve_and_screen(c, base::parse_url(url).value());
    if (!target) co_return std::unexpected(target.error());
    auto hop = co_await open_hop(c, *target, std::move(request));
    if (!hop) co_return std::unexpected(hop.error());
    std::string body;
    if (piece == 0) {
      auto all = co_await (*hop)->read_all(limit);
      if (!all) co_return std::unexpected(all.error());
      body = std::move(*all);
    } else {
      for (;;) {
        auto chunk = co_await (*hop)->read_some(piece);
        if (!chunk) co_return std::unexpected(chunk.error());
        if (chunk->empty()) break;
        EXPECT_LE(chunk->size(), piece);
        body += *chunk;
      }
    }
    co_return std::pair{(*hop)->head(), std::move(body)};
  }

  static inline std::filesystem::path s_dir;
  static inline std::unique_ptr<test_net::TestPki> s_pki;
  std::unique_ptr<FixtureServer> server =
      std::make_unique<FixtureServer>(s_pki->leaf(), std::vector<test_net::ListenAddress>{{"127.0.0.1", 0}});
  std::unique_ptr<FixtureServer> wrong =
      std::make_unique<FixtureServer>(s_pki->wrong_name(), std::vector<test_net::ListenAddress>{{"127.0.0.1", 0}});
  std::shared_ptr<HttpClient> client;
};

TEST_F(HopClient, SendsOnlyWhatItIsGivenAndStreamsTheBody) {
  server->route("/echo", test_net::echo());
  HopRequest request;
  request.headers = {{"x-one", "1"}, {"Cookie", "a=b"}, {"x-two", "2"}};
  const auto echoed = run(fetch(*client, "https://a.seam.test/echo?q=1#frag", request));
  ASSERT_TRUE(echoed) << echoed.error().to_string();
  EXPECT_EQ(echoed->first.status, 200);
  const auto seen = server->requests().at(0);
  EXPECT_EQ(seen.target, "/echo?q=1");
  ASSERT_EQ(seen.headers.size(), 4u);  // Host and the three given, in order; nothing of our own
  EXPECT_EQ(seen.headers[0], (std::pair<std::string, std::string>{"Host", "a.seam.test"}));
  EXPECT_EQ(seen.headers[1].second, "1");
  EXPECT_EQ(seen.headers[2].second, "a=b");
  EXPECT_EQ(seen.headers[3].second, "2");

  for (const bool chunked : {false, true}) {
    server->route("/big", test_net::sized_body(300'000, chunked));
    const auto streamed = run(fetch(*client, "https://a.seam.test/big", HopRequest{}, 1 << 24, 10'000));
    ASSERT_TRUE(streamed) << streamed.error().to_string();
    EXPECT_EQ(streamed->second, std::string(300'000, 'x')) << chunked;
  }
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
}

TEST_F(HopClient, BodyCapIsExact) {
  constexpr std::uint64_t kLimit = 100'000;
  for (const bool chunked : {false, true}) {
    server->route("/exact", test_net::sized_body(kLimit, chunked));
    server->route("/over", test_net::sized_body(kLimit + 1, chunked));
    const auto exact = run(fetch(*client, "https://a.seam.test/exact", HopRequest{}, kLimit, 0));
    ASSERT_TRUE(exact) << exact.error().to_string();
    EXPECT_EQ(exact->second.size(), kLimit);
    const auto over = run(fetch(*client, "https://a.seam.test/over", HopRequest{}, kLimit, 0));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), HttpError::body_too_large(kLimit)) << chunked;
  }
}

// A body of known length that trickles in, its last piece smaller than what a waiting read asks
// the socket for, still ends with that piece (a wait that outlasted the body would run into the
// hop's deadline); one that ends short of its length is an error, not a short success. Storage
// handed to read_all lends only its allocation.
TEST_F(HopClient, ABodyEndsWithItsLastPieceAndNotBeforeItsLength) {
  server->route("/trickle", test_net::paced_body(150'000, 1'000'000));  // 10 kB every 10 ms
  server->route("/short", [](const FixtureRequest&) {
    FixtureResponse response;
    response.raw = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly part";
    return response;
  });
  HttpSettings settings;
  settings.timeout = std::chrono::seconds(20);
  const auto patient = seamed(settings);
  const auto pieces = run(fetch(*patient, "https://a.seam.test/trickle", HopRequest{}, 1 << 24, 64 * 1024));
  ASSERT_TRUE(pieces) << pieces.error().to_string();
  EXPECT_EQ(pieces->second, std::string(150'000, 'x'));

  const auto whole = run([&]() -> asio::awaitable<std::expected<std::string, HttpError>> {
    auto target = co_await async_resolve_and_screen(*patient, base::parse_url("https://a.seam.test/trickle").value());
    if (!target) co_return std::unexpected(target.error());
    HopRequest request;  // (a named argument: GCC 12 destroys temporaries of a co_await twice)
    auto hop = co_await open_hop(*patient, *target, std::move(request));
    if (!hop) co_return std::unexpected(hop.error());
    std::string storage(400'000, 'y');
    auto all = co_await (*hop)->read_all(1 << 24, std::move(storage));
    co_return all;
  }());
  ASSERT_TRUE(whole) << whole.error().to_string();
  EXPECT_EQ(*whole, std::string(150'000, 'x'));

  const auto cut = run(fetch(*patient, "https://a.seam.test/short"));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), HttpError::network("partial message"));
}

TEST_F(HopClient, RefusesBeforeConnecting) {
  struct Case {
    std::string url;
    HeaderList headers;
    HttpErrorKind kind;
  } cases[] = {
      {"https://a.seam.test/x", {{"x-bad", "a\r\nInjected: 1"}}, HttpErrorKind::InvalidRequest},
      {"https://a.seam.test/x", {{"bad name", "v"}}, HttpErrorKind::InvalidRequest},
      {"https://mixed.seam.test/x", {}, HttpErrorKind::Security},  // one private address refuses all
      {"http://a.seam.test/x", {}, HttpErrorKind::Security},
      {"https://10.1.2.3/x", {}, HttpErrorKind::Security},
  };
  for (const auto& c : cases) {
    HopRequest request;
    request.headers = c.headers;
    const auto result = run(fetch(*client, c.url, request));
    ASSERT_FALSE(result) << c.url;
    EXPECT_EQ(result.error().kind(), c.kind) << c.url << " " << result.error().to_string();
  }
  EXPECT_EQ(server->total_connections(), 0u);
}

TEST_F(HopClient, VerifiesTheCertificateNameAndSharesTheHostLimiter) {
  const auto wrong_name = run(fetch(*client, "https://wrong.seam.test/x"));
  ASSERT_FALSE(wrong_name);
  EXPECT_EQ(wrong_name.error().kind(), HttpErrorKind::Network) << wrong_name.error().to_string();
  EXPECT_TRUE(wrong->requests().empty());

  // Six slots taken by the blocking client's accounting leave none for a hop.
  std::vector<HostPermit> taken;
  for (int i = 0; i < 6; ++i) taken.push_back(acquire_host_permit(*client, "a.seam.test").value());
  server->route("/x", test_net::respond(200, "x"));
  const auto limited = run(fetch(*client, "https://a.seam.test/x"));
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error(), HttpError::per_host_limit("a.seam.test"));
  taken.pop_back();
  EXPECT_TRUE(run(fetch(*client, "https://a.seam.test/x")));
}

// A later hop to the same place resumes the TLS session of an earlier one, but a session is never
// offered for another host name: resuming skips the certificate check, so a name the certificate
// does not cover must still fail although the address and the server are the same.
TEST_F(HopClient, ResumesSessionsOnlyForTheNameTheyWereVerifiedFor) {
  server->route("/x", test_net::respond(200, "x"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(fetch(*client, "https://a.seam.test/x"))) << i;
  const auto other = run(fetch(*client, "https://other.seam.test/x"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind(), HttpErrorKind::Network) << other.error().to_string();
  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[1].resumed_tls);
  EXPECT_TRUE(seen[2].resumed_tls);
  ASSERT_TRUE(run(fetch(*client, "https://a.seam.test/x")));
  EXPECT_TRUE(server->requests().back().resumed_tls);
}

TEST_F(HopClient, DeadlineAndCancellationEndTheHop) {
  const auto gate = std::make_shared<test_net::Gate>();
  server->route("/held", [gate](const FixtureRequest&) {
    FixtureResponse response{200, {}, "late"};
    response.hold = gate;
    return response;
  });
  HttpSettings settings;
  settings.timeout = std::chrono::milliseconds(300);
  const auto quick = seamed(settings);
  const auto timed_out = run(fetch(*quick, "https://a.seam.test/held"));
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), HttpError::network("operation timed out"));

  // Racing the hop against a short timer cancels it long before the 30 s deadline.
  const auto start = std::chrono::steady_clock::now();
  const auto raced = run([&]() -> asio::awaitable<std::optional<Fetched>> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(100));
    auto winner = co_await (fetch(*client, "https://a.seam.test/held") || timer.async_wait(asio::use_awaitable));
    if (winner.index() == 0) co_return std::get<0>(std::move(winner));
    co_return std::nullopt;
  }());
  EXPECT_FALSE(raced.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
  gate->open();
}

}  // namespace
}  // namespace tavro::http
