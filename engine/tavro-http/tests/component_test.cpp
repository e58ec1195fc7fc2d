// Component tests of the guarded client through the test seam: fixture servers on loopback,
// test host names answered by the seam's resolver map, connections redirected after screening.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "tavro/base/text.hpp"

#include "tavro/http/client.hpp"
#include "tavro/http/test_seams.hpp"
#include "tavro/test_net/fixture_server.hpp"

namespace tavro::http {
namespace {

using test_net::FixtureRequest;
using test_net::FixtureResponse;
using test_net::FixtureServer;

IpAddress ip(std::string_view text) { return parse_ip(text).value(); }

class SeamedClient : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::random_device random;
    s_dir = std::filesystem::temp_directory_path() / ("tavro-http-pki-" + std::to_string(random()));
    test_net::PkiNames names;
    names.dns = {"a.seam.test", "b.seam.test"};
    s_pki = std::make_unique<test_net::TestPki>(test_net::TestPki::generate(s_dir, names));
  }
  static void TearDownTestSuite() {
    s_pki.reset();
    std::filesystem::remove_all(s_dir);
  }

  void SetUp() override {
    server = std::make_unique<FixtureServer>(s_pki->leaf(),
                                             std::vector<test_net::ListenAddress>{{"127.0.0.1", 0}, {"127.0.0.1", 0}});
    server->route("/hello", test_net::respond(200, "hello"));
    auto seams = std::make_shared<TestSeams>();
    seams->resolver["a.seam.test"] = {ip("2001:2::1")};
    seams->resolver["b.seam.test"] = {ip("2001:2::2")};
    seams->resolver["mixed.seam.test"] = {ip("2001:2::1"), ip("10.0.0.1")};
    seams->resolver["private.seam.test"] = {ip("127.0.0.1")};
    seams->extra_ca_file = s_pki->ca_file().string();
    // Screened public addresses are redirected to the loopback listeners; the loopback address
    // behind private.seam.test is not, and screening must refuse it before any connection.
    seams->connect = {{{ip("2001:2::1"), 443}, {ip("127.0.0.1"), server->port(0)}},
                      {{ip("2001:2::2"), 443}, {ip("127.0.0.1"), server->port(1)}},
                      {{ip("127.0.0.1"), 443}, {ip("127.0.0.1"), server->port(0)}}};
    client->set_test_seams(seams);
  }

  std::expected<HttpResponse, HttpError> get(const std::string& url) {
    HttpRequest request;
    request.url = url;
    return http_execute(*client, request);
  }

  static inline std::filesystem::path s_dir;
  static inline std::unique_ptr<test_net::TestPki> s_pki;
  std::shared_ptr<HttpClient> client = HttpClient::new_();
  std::unique_ptr<FixtureServer> server;
};

TEST_F(SeamedClient, ReachesTheFixtureThroughTheSeam) {
  const auto response = get("https://a.seam.test/hello");
  ASSERT_TRUE(response.has_value()) << response.error().to_string();
  EXPECT_EQ(response->body, "hello");
  EXPECT_EQ(server->connections("127.0.0.1"), 1u);
  EXPECT_EQ(server->requests().at(0).header("Host"), "a.seam.test");

  server->route("/cross", test_net::redirect(302, "https://b.seam.test/hello"));
  const auto crossed = get("https://a.seam.test/cross");
  ASSERT_TRUE(crossed.has_value()) << crossed.error().to_string();
  EXPECT_EQ(crossed->final_url, "https://b.seam.test/hello");
  EXPECT_EQ(server->requests().back().local_port, server->port(1));
}

// A hop sends the caller's headers, Referer and User-Agent, plus what HTTP itself needs (Host, and
// Content-Length for a body); the transport adds nothing of its own, such as "Accept: */*".
TEST_F(SeamedClient, HopSendsOnlyTheListedHeaders) {
  server->route("/echo", test_net::respond(200, "ok"));
  auto names_sent = [&](HttpRequest request) {
    request.url = "https://a.seam.test/echo";
    const auto response = http_execute(*client, request);
    EXPECT_TRUE(response.has_value()) << response.error().to_string();
    std::vector<std::string> names;
    const FixtureRequest received = server->requests().back();
    for (const auto& [name, value] : received.headers) names.push_back(base::ascii_lowercase(name));
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(names_sent({}), (std::vector<std::string>{"host", "user-agent"}));
  HttpRequest post;
  post.method = "POST";
  post.body = "x=1";
  post.headers = {{"X-Trace", "1"}};
  EXPECT_EQ(names_sent(post), (std::vector<std::string>{"content-length", "host", "user-agent", "x-trace"}));
  HttpRequest accept;
  accept.headers = {{"Accept", "text/plain"}};
  EXPECT_EQ(names_sent(accept), (std::vector<std::string>{"accept", "host", "user-agent"}));
  EXPECT_EQ(server->requests().back().header("Accept"), "text/plain");
}

TEST_F(SeamedClient, TheSeamNeverBypassesScreening) {
  for (const auto& [url, display] : std::vector<std::pair<std::string, std::string>>{
           {"https://mixed.seam.test/hello", "SSRF/security rejection: non-public IP address: 10.0.0.1"},
           {"https://private.seam.test/hello", "SSRF/security rejection: non-public IP address: 127.0.0.1"},
           {"https://127.0.0.1/hello", "SSRF/security rejection: non-public IP address: 127.0.0.1"},
       }) {
    const auto response = get(url);
    ASSERT_FALSE(response.has_value()) << url;
    EXPECT_EQ(response.error().to_string(), display);
  }
  EXPECT_EQ(server->total_connections(), 0u);
}

TEST_F(SeamedClient, ServerCertificateIsVerified) {
  // Without the extra CA the test certificate is not trusted.
  auto seams = std::make_shared<TestSeams>(*client->test_seams());
  seams->extra_ca_file.clear();
  client->set_test_seams(seams);
  const auto response = get("https://a.seam.test/hello");
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind(), HttpErrorKind::Network) << response.error().to_string();
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(SeamedClient, HopTimeOutIsANetworkError) {
  HttpSettings settings;
  settings.timeout = std::chrono::milliseconds(1500);
  auto quick = HttpClient::new_(settings);
  quick->set_test_seams(std::make_shared<TestSeams>(*client->test_seams()));
  const auto gate = std::make_shared<test_net::Gate>();
  server->route("/slow", [gate](const FixtureRequest&) {
    FixtureResponse response{200, {}, "late"};
    response.hold = gate;  // held until the end of the test: only the client's time-out ends it
    return response;
  });
  HttpRequest request;
  request.url = "https://a.seam.test/slow";
  const auto response = http_execute(*quick, request);
  gate->open();
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().kind(), HttpErrorKind::Network);
  EXPECT_NE(response.error().text().find("timed out"), std::string_view::npos) << response.error().to_string();
  // The time-out covers the whole hop: on a busy machine it may end the TLS handshake before the
  // request is sent, otherwise the wait for the answer. Either way the slot comes back.
  EXPECT_LE(server->requests().size(), 1u);
  EXPECT_EQ(quick->host_limiter()->active_hosts(), 0u);
}

}  // namespace
}  // namespace tavro::http
