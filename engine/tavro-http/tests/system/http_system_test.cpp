// System tests of the guarded HTTP client: the released library, unchanged, against fixture HTTPS
// servers inside a private network namespace (see testing/netns-run.sh for the names and
// addresses). Every case goes through real name resolution, real TLS and real sockets.
#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "tavro/base/text.hpp"

#include "tavro/http/client.hpp"
#include "tavro/http/hop_client.hpp"
#include "tavro/test_net/fixture_dns.hpp"
#include "tavro/test_net/fixture_server.hpp"

namespace tavro::http {
namespace {

using test_net::FixtureRequest;
using test_net::FixtureResponse;
using test_net::FixtureServer;
using test_net::Gate;
using test_net::TestPki;

// 16777216 bytes, the same number that the client prints as max_response_bytes when a body is too
// long.
constexpr std::size_t kMiB16 = 16 * 1024 * 1024;

// Gives each test its own client and its own servers. GoogleTest builds a new fixture object per
// test, so connection counts, recorded requests and limiter state start from zero, and tests can
// assert absolute numbers.
class GuardedClientSystem : public ::testing::Test {
 protected:
  // The certificates have to be loaded before the servers are built from them. If an assertion
  // fails here, GoogleTest skips the test body, so the tests do not run with null servers.
  void SetUp() override {
    const char* dir = std::getenv("TAVRO_TEST_PKI_DIR");
    // Also protects the next line, which must not be given a null directory.
    ASSERT_NE(dir, nullptr) << "system tests must run through netns-run.sh";
    pki = TestPki::load(dir);
    // One server on two ports with one set of routes, so a redirect from 443 to 8443 changes the
    // origin but reaches the same handlers. The 2001:2:: addresses pass the client's address
    // screening, which lets the tests use the ordinary client with no exemption.
    site_a = std::make_unique<FixtureServer>(
        pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::a", 443}, {"2001:2::a", 8443}}, 8);
    site_b = std::make_unique<FixtureServer>(pki.leaf(), std::vector<test_net::ListenAddress>{{"2001:2::b", 443}});
    // Loopback listeners that must never see a connection.
    loopback = std::make_unique<FixtureServer>(
        pki.leaf(), std::vector<test_net::ListenAddress>{{"::1", 443}, {"127.0.0.1", 443}});
    site_a->route("/echo", test_net::echo());
    site_b->route("/echo", test_net::echo());
    // The repeated header lets a test see that both values survive, in order.
    site_a->route("/hello", test_net::respond(200, "hello\n", {{"X-Multi", "1"}, {"X-Multi", "2"}}));
    // The wildcard answers any path, so a request that wrongly got through would come back as a
    // success, besides showing up in the connection count.
    loopback->route("/*", test_net::respond(200, "loopback reached\n"));
  }

  // Builds a request from its parts and runs it with the fixture's client, blocking until it ends.
  // An absent body differs from an empty one, hence the optional. The budget is not owned and must
  // outlive the call; null passes none.
  std::expected<HttpResponse, HttpError> fetch(std::string url, std::string method = "GET", HeaderList headers = {},
                                               std::optional<std::string> body = {}, RequestBudget* budget = nullptr) {
    HttpRequest request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = std::move(headers);
    request.body = std::move(body);
    return http_execute(*client, request, budget);
  }

  // Returns copies of the recorded requests for one path, in the order the server lists them. The
  // list grows during a test, so callers compare sizes before and after, or take the last entry.
  std::vector<FixtureRequest> requests_to(const FixtureServer& server, std::string_view path) {
    std::vector<FixtureRequest> out;
    for (auto& r : server.requests()) {
      if (r.path == path) out.push_back(r);
    }
    return out;
  }

  TestPki pki;
  // Shared by the whole test, so limiter slots held by one request are visible to the next one.
  // Being declared before the servers, it is destroyed after them.
  std::shared_ptr<HttpClient> client = HttpClient::new_();
  std::unique_ptr<FixtureServer> site_a, site_b, loopback;
};

// Several spellings of one URL must give the same answer. Unlike check_url, the request path
// accepts white space around the URL, and the last form shows that a literal address goes through
// TLS as well.
TEST_F(GuardedClientSystem, FetchesOverVerifiedTls) {
  for (const char* url : {"https://a.tavro.test/hello", "HTTPS://A.TAVRO.TEST/hello", "https://a.tavro.test:443/hello",
                          "  https://a.tavro.test/hello#frag\n", "https://[2001:2::a]/hello"}) {
    SCOPED_TRACE(url);
    const auto response = fetch(url);
    ASSERT_TRUE(response.has_value()) << response.error().to_string();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "hello\n");
    EXPECT_FALSE(response->cloud_blocked);
    EXPECT_EQ(response->cloud_signal, CloudSignal::None);
    // Names arrive lower case; repeated names stay repeated, in order.
    std::vector<std::string> multi;
    for (const auto& [name, value] : response->headers) {
      // Comparing a name with its own lower-case form checks the rule for every header received,
      // including those the server adds itself.
      EXPECT_EQ(name, base::ascii_lowercase(name));
      if (name == "x-multi") multi.push_back(value);
    }
    EXPECT_EQ(multi, (std::vector<std::string>{"1", "2"}));
  }
  EXPECT_EQ(fetch("https://a.tavro.test/hello")->final_url, "https://a.tavro.test/hello");
  EXPECT_EQ(site_a->requests().back().header("User-Agent"), "tavro-engine/0.1");
  // Port 443 is the default for https, so the Host header carries the name alone.
  EXPECT_EQ(site_a->requests().back().header("Host"), "a.tavro.test");
  // A trailing dot names the same host (same certificate, same limiter key).
  const auto dotted = fetch("https://A.TAVRO.TEST./hello");
  ASSERT_TRUE(dotted.has_value()) << dotted.error().to_string();
  // The trailing dot stays in final_url; only the case is normalised.
  EXPECT_EQ(dotted->final_url, "https://a.tavro.test./hello");
  EXPECT_EQ(loopback->total_connections(), 0u);
}

// The echo route puts the method it received on the first line of its body, so the check sees what
// was sent on the wire.
TEST_F(GuardedClientSystem, MethodIsTrimmedAndUpperCased) {
  const auto response = fetch("https://a.tavro.test/echo", " get ");
  ASSERT_TRUE(response.has_value()) << response.error().to_string();
  EXPECT_TRUE(response->body.starts_with("GET\n"));
  const auto head = fetch("https://a.tavro.test/hello", "head");
  ASSERT_TRUE(head.has_value()) << head.error().to_string();
  EXPECT_EQ(head->status, 200);
  // The same route gives "hello\n" to a GET; for HEAD there is no body to read even though the
  // status is 200.
  EXPECT_EQ(head->body, "");
  // A method outside the usual set is passed on, upper-cased like the others.
  const auto custom = fetch("https://a.tavro.test/echo", "Propfind");
  ASSERT_TRUE(custom.has_value()) << custom.error().to_string();
  EXPECT_TRUE(custom->body.starts_with("PROPFIND\n"));
}

// Screening has to apply to the first URL and again to each redirect target, both to the URL text
// and to the addresses a name resolves to. The routes below send the client from an acceptable
// host to targets that must be refused.
TEST_F(GuardedClientSystem, PrivateOrMixedHostsAreNeverConnected) {
  site_a->route("/to-loop", test_net::redirect(302, "https://loop.tavro.test/"));
  site_a->route("/to-ip", test_net::redirect(302, "https://[::1]/"));
  site_a->route("/to-mixed", test_net::redirect(307, "https://mixed4.tavro.test/"));
  site_a->route("/to-http", test_net::redirect(301, "http://a.tavro.test/hello"));
  site_a->route("/to-local", test_net::redirect(301, "https://printer.local/"));
  site_a->route("/to-bad", test_net::redirect(301, "https://exa mple.com/"));
  struct Case {
    std::string url;
    // The full text, so the case fixes the reason for the rejection as well as the fact of it.
    std::string display;
    std::size_t site_a_connections;  // the redirecting hop itself connects
  };
  const Case cases[] = {
      {"https://loop.tavro.test/", "SSRF/security rejection: non-public IP address: ::1", 0},
      {"https://mixed.tavro.test/", "SSRF/security rejection: non-public IP address: ::1", 0},
      {"https://mixed4.tavro.test/", "SSRF/security rejection: non-public IP address: 127.0.0.1", 0},
      {"https://localhost/", "SSRF/security rejection: blocked host: localhost", 0},
      {"https://127.0.0.1/", "SSRF/security rejection: non-public IP address: 127.0.0.1", 0},
      {"https://[::ffff:127.0.0.1]/", "SSRF/security rejection: non-public IP address: 127.0.0.1", 0},
      {"https://a.tavro.test/to-loop", "SSRF/security rejection: non-public IP address: ::1", 1},
      {"https://a.tavro.test/to-ip", "SSRF/security rejection: non-public IP address: ::1", 1},
      {"https://a.tavro.test/to-mixed", "SSRF/security rejection: non-public IP address: 127.0.0.1", 1},
      {"https://a.tavro.test/to-http",
       "SSRF/security rejection: insecure URL scheme: scheme http in http://a.tavro.test/hello; only https is allowed",
       1},
      {"https://a.tavro.test/to-local", "SSRF/security rejection: blocked host: printer.local", 1},
      {"https://a.tavro.test/to-bad", "SSRF/security rejection: invalid URL: invalid domain character", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // The server's counter runs on from case to case, so each case is judged by the difference.
    const std::size_t before = site_a->connections("2001:2::a");
    const auto response = fetch(c.url);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().to_string(), c.display);
    // A difference of 1 is the hop that delivered the redirect; 0 means the URL was refused before
    // any connection to this server.
    EXPECT_EQ(site_a->connections("2001:2::a") - before, c.site_a_connections);
  }
  EXPECT_EQ(loopback->total_connections(), 0u);
  // A rejected request must give back its per-host slot. A slot that leaked on these error paths
  // would slowly use up the limit for that host.
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
}

TEST_F(GuardedClientSystem, FiveRedirectsOfEveryFormThenSuccess) {
  site_a->route("/r1", test_net::redirect(301, "/r2"));                       // path-absolute
  site_a->route("/r2", test_net::redirect(302, "r3"));                        // path-relative
  site_a->route("/r3", test_net::redirect(303, "//b.tavro.test/r4"));         // scheme-relative, other host
  site_b->route("/r4", test_net::redirect(307, "https://a.tavro.test:8443/r5"));  // absolute, other port
  site_a->route("/r5", test_net::redirect(308, "https://a.tavro.test/final?x=1"));
  site_a->route("/final", test_net::respond(200, "done"));
  const auto response = fetch("https://a.tavro.test/r1");
  ASSERT_TRUE(response.has_value()) << response.error().to_string();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "done");
  EXPECT_EQ(response->final_url, "https://a.tavro.test/final?x=1");
  ASSERT_EQ(requests_to(*site_a, "/r5").size(), 1u);
  // Both ports share the routes, so only the recorded local port proves that the port in the
  // redirect was used.
  EXPECT_EQ(requests_to(*site_a, "/r5")[0].local_port, 8443);
}

TEST_F(GuardedClientSystem, SixthRedirectFails) {
  // /loop/N redirects to /loop/N-1; /loop/0 answers.
  site_a->route("/loop/*", [](const FixtureRequest& request) {
    // Skips the six characters of "/loop/", so /loop/5 gives 5.
    const int n = std::stoi(request.path.substr(6));
    if (n == 0) return FixtureResponse{200, {}, "end"};
    return FixtureResponse{302, {{"Location", "/loop/" + std::to_string(n - 1)}}, "moving"};
  });
  // Five redirects are the allowed maximum: 5, 4, 3, 2, 1, 0 makes six requests, and the last one
  // answers.
  const auto five = fetch("https://a.tavro.test/loop/5");
  ASSERT_TRUE(five.has_value()) << five.error().to_string();
  EXPECT_EQ(five->final_url, "https://a.tavro.test/loop/0");

  // The previous fetch has already left requests on this server, so the count is taken afresh.
  const std::size_t before = site_a->requests().size();
  const auto six = fetch("https://a.tavro.test/loop/6");
  ASSERT_FALSE(six.has_value());
  // The value in the error is the limit, 5, not the number of redirects that were seen.
  EXPECT_EQ(six.error(), HttpError::too_many_redirects(5));
  EXPECT_EQ(six.error().to_string(), "too many redirects (max 5)");
  EXPECT_EQ(site_a->requests().size() - before, 6u);  // the sixth redirect is not followed
}

// 307 and 308 keep method and body. The 303 rows turn into a GET without a body. For 301 and 302
// only POST becomes GET, while PUT and PATCH go on unchanged with their body.
TEST_F(GuardedClientSystem, RedirectMethodAndBodyRules) {
  struct Case {
    unsigned status;
    std::string method;
    std::string expected_method;
    bool keeps_body;
  };
  const Case cases[] = {
      {307, "POST", "POST", true},  {308, "POST", "POST", true},  {307, "PUT", "PUT", true},
      {302, "POST", "GET", false},  {301, "POST", "GET", false},  {303, "POST", "GET", false},
      {303, "PUT", "GET", false},   {303, "DELETE", "GET", false}, {301, "PUT", "PUT", true},
      {302, "PATCH", "PATCH", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
    const std::string path = "/m" + std::to_string(c.status);
    // Statuses repeat in the table, so the same path may be registered again, each time with the
    // same redirect.
    site_a->route(path, test_net::redirect(c.status, "/echo"));
    // /echo collects requests from all the cases; the check below needs exactly one more than
    // this.
    const std::size_t before = requests_to(*site_a, "/echo").size();
    // The length of 10 is eight letters and signs plus two raw bytes. 0xff does not occur in
    // UTF-8, so a body that was treated as text on its way would come out changed.
    const auto response = fetch("https://a.tavro.test" + path, c.method, {{"Content-Type", "text/plain"}},
                                std::string("payload-\x01\xff", 10));
    ASSERT_TRUE(response.has_value()) << response.error().to_string();
    const auto echoed = requests_to(*site_a, "/echo");
    ASSERT_EQ(echoed.size(), before + 1);
    EXPECT_EQ(echoed.back().method, c.expected_method);
    EXPECT_EQ(echoed.back().body, c.keeps_body ? std::string("payload-\x01\xff", 10) : std::string());
    // The first hop always carried the body.
    EXPECT_EQ(requests_to(*site_a, path).back().body, std::string("payload-\x01\xff", 10));
  }
}

// Without a Location there is nothing to follow, so the 302 is handed to the caller as a normal
// response and not turned into an error.
TEST_F(GuardedClientSystem, ThreeXxWithoutLocationIsTheResponse) {
  site_a->route("/no-location", test_net::respond(302, "stay here"));
  const auto response = fetch("https://a.tavro.test/no-location");
  ASSERT_TRUE(response.has_value()) << response.error().to_string();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->body, "stay here");
}

// Dropping is permanent for the rest of the chain: once the origin has changed, going back to the
// first origin does not bring the headers back.
TEST_F(GuardedClientSystem, SensitiveHeadersDroppedAfterOriginChange) {
  const HeaderList sent{{"Cookie", "session=1"}, {"Authorization", "Bearer t"}, {"X-Trace", "7"},
                        {"x-api-key", "k"}, {"Accept", "text/plain"}};
  // Same origin first (kept), then a port change (dropped), then back to the first origin (still dropped).
  site_a->route("/s1", test_net::redirect(302, "/s2"));
  // Same host but another port, which is enough to make it a different origin.
  site_a->route("/s2", test_net::redirect(302, "https://a.tavro.test:8443/s3"));
  site_a->route("/s3", test_net::redirect(302, "https://a.tavro.test/s4"));
  site_a->route("/s4", test_net::respond(200, "ok"));
  ASSERT_TRUE(fetch("https://a.tavro.test/s1", "GET", sent).has_value());
  for (const char* path : {"/s1", "/s2"}) {
    // at(0) throws if the request never arrived, which fails the test instead of reading beyond
    // the list.
    const auto r = requests_to(*site_a, path).at(0);
    EXPECT_EQ(r.header("Cookie"), "session=1") << path;
    EXPECT_EQ(r.header("Authorization"), "Bearer t") << path;
    EXPECT_EQ(r.header("x-api-key"), "k") << path;
  }
  // /s4 is on the starting origin again and still must not receive the three sensitive headers,
  // while X-Trace and Accept continue to be sent.
  for (const char* path : {"/s3", "/s4"}) {
    const auto r = requests_to(*site_a, path).at(0);
    EXPECT_FALSE(r.header("Cookie")) << path;
    EXPECT_FALSE(r.header("Authorization")) << path;
    EXPECT_FALSE(r.header("X-Api-Key")) << path;
    EXPECT_EQ(r.header("X-Trace"), "7") << path;
    EXPECT_EQ(r.header("Accept"), "text/plain") << path;
  }

  // Another host.
  site_a->route("/to-b", test_net::redirect(307, "https://b.tavro.test/echo"));
  ASSERT_TRUE(fetch("https://a.tavro.test/to-b", "GET", sent).has_value());
  const auto at_b = requests_to(*site_b, "/echo").at(0);
  EXPECT_FALSE(at_b.header("Cookie"));
  EXPECT_FALSE(at_b.header("Authorization"));
  EXPECT_EQ(at_b.header("X-Trace"), "7");
  // The headers did go out on the first hop, so their absence at the other host comes from the
  // redirect and not from the request.
  EXPECT_EQ(requests_to(*site_a, "/to-b").at(0).header("Cookie"), "session=1");
}

// Covers the default User-Agent, its replacement by the caller's own, and the switch that decides
// whether a Referer is sent at all.
TEST_F(GuardedClientSystem, UserAgentAndRefererRules) {
  site_a->route("/ua", test_net::redirect(302, "/echo"));
  ASSERT_TRUE(fetch("https://a.tavro.test/ua").has_value());
  // Looks at both hops, so the default has to be added again after a redirect.
  for (const auto& r : site_a->requests()) EXPECT_EQ(r.header("User-Agent"), "tavro-engine/0.1");

  ASSERT_TRUE(fetch("https://a.tavro.test/ua", "GET", {{"USER-AGENT", "custom/1"}, {"X-Dup", "a"}, {"X-Dup", "b"}})
                  .has_value());
  const auto custom = requests_to(*site_a, "/echo").back();
  EXPECT_EQ(custom.header("User-Agent"), "custom/1");
  // A caller's User-Agent replaces the default, whatever its case. Adding it next to the default
  // would give a count of 2.
  EXPECT_EQ(custom.header_count("User-Agent"), 1u);
  // Other repeated names are not merged or dropped, on the redirected hop either.
  EXPECT_EQ(custom.header_count("X-Dup"), 2u);

  HttpRequest request;
  request.url = "https://a.tavro.test/ua";
  request.referer = "https://origin.example/page";
  // Setting referer alone sends nothing; this flag has to be true too.
  request.forward_referer = false;
  ASSERT_TRUE(http_execute(*client, request).has_value());
  EXPECT_FALSE(requests_to(*site_a, "/ua").back().header("Referer"));
  EXPECT_FALSE(requests_to(*site_a, "/echo").back().header("Referer"));
  request.forward_referer = true;
  ASSERT_TRUE(http_execute(*client, request).has_value());
  EXPECT_EQ(requests_to(*site_a, "/ua").back().header("Referer"), "https://origin.example/page");
  // After the redirect the Referer is still the caller's value, not the URL that redirected.
  EXPECT_EQ(requests_to(*site_a, "/echo").back().header("Referer"), "https://origin.example/page");
}

TEST_F(GuardedClientSystem, BodyCapIsSixteenMebibytesInBothFramings) {
  // With chunked framing no total length is announced, so the limit has to hold for the bytes
  // received and cannot rest on Content-Length alone.
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "content-length");
    // The limit is inclusive: 16777216 bytes pass and 16777217 fail. The second pass of the loop
    // replaces both routes with the other framing.
    site_a->route("/exact", test_net::sized_body(kMiB16, chunked));
    site_a->route("/over", test_net::sized_body(kMiB16 + 1, chunked));
    const auto ok = fetch("https://a.tavro.test/exact");
    ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
    EXPECT_EQ(ok->body.size(), kMiB16);
    // Comparing the content too would reveal bytes that were lost or doubled while the body was
    // put together.
    EXPECT_EQ(ok->body, std::string(kMiB16, 'x'));
    const auto too_large = fetch("https://a.tavro.test/over");
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error(), HttpError::body_too_large(kMiB16));
    EXPECT_EQ(too_large.error().to_string(), "response body exceeds max_response_bytes=16777216");
  }
}

// Holds six requests open on the server and then sends a seventh. The extra one must fail straight
// away; if it waited for a slot this test would hang, because the gate opens only afterwards.
TEST_F(GuardedClientSystem, SeventhHopInFlightToOneHostFailsAtOnce) {
  const auto gate = std::make_shared<Gate>();
  site_a->route("/held", [gate](const FixtureRequest&) {
    FixtureResponse response{200, {}, "released"};
    // The server holds the response back until the gate opens, which keeps the request in flight
    // and its slot taken.
    response.hold = gate;
    return response;
  });
  // Sized in advance so that the vector does not move: each thread writes only its own element,
  // and no lock is needed. The placeholder error shows up if a thread stores nothing.
  std::vector<std::expected<HttpResponse, HttpError>> results(6, std::unexpected(HttpError::network("not run")));
  std::vector<std::thread> threads;
  std::atomic<int> finished{0};
  for (std::size_t i = 0; i < 6; ++i) {
    // Spellings of the host that share one limiter key.
    threads.emplace_back([&, i] {
      // Half of the requests use capitals and a trailing dot. If the limiter counted by raw host
      // text, these would be two hosts with three requests each and the seventh would pass.
      results[i] = fetch(i % 2 ? "https://A.TAVRO.TEST./held" : "https://a.tavro.test/held");
      ++finished;
    });
  }
  // Wait until all six are held by the server (or one of them ended early, which is a failure).
  while (site_a->held() < 6 && finished.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The gate must be opened and the threads joined before FAIL returns from the test, since
  // destroying a thread that is still joinable ends the whole program.
  if (finished.load() != 0) {
    gate->open();
    for (auto& t : threads) t.join();
    FAIL() << "a held request ended early";
  }

  // Taken while the six are held, so any later increase belongs to the seventh request.
  const std::size_t connections = site_a->total_connections();
  const auto seventh = fetch("https://a.tavro.test/hello");
  ASSERT_FALSE(seventh.has_value());
  EXPECT_EQ(seventh.error().to_string(), "per-host concurrency limit for a.tavro.test");
  EXPECT_EQ(site_a->total_connections(), connections);
  // Another host is not limited meanwhile.
  EXPECT_TRUE(fetch("https://b.tavro.test/echo").has_value());

  gate->open();
  // The results may be read only after the joins, which make the threads' writes visible here.
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(r->body, "released");
  }
  // Finished requests release their slots and the host's entry goes away; the fetch below confirms
  // that the host can be used again.
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
  EXPECT_TRUE(fetch("https://a.tavro.test/hello").has_value());
}

// The budget counts calls, not hops, and is checked before connecting.
TEST_F(GuardedClientSystem, SeventeenthRequestOfABudgetFailsBeforeAnyConnection) {
  site_a->route("/one-redirect", test_net::redirect(302, "/hello"));
  // The calls below get a plain pointer to this one budget, so their cost adds up and the budget
  // has to stay alive until the last of them.
  const auto budget = RequestBudget::new_(kCallRequestBudget);
  for (int i = 0; i < 16; ++i) {
    // Redirects cost nothing extra.
    ASSERT_TRUE(fetch("https://a.tavro.test/one-redirect", "GET", {}, {}, budget.get()).has_value()) << i;
  }
  const std::size_t connections = site_a->total_connections();
  // 16 calls with two hops each give 32 connections, so each hop opened its own connection, yet
  // only 16 units were spent.
  EXPECT_EQ(connections, 32u);
  const auto seventeenth = fetch("https://a.tavro.test/hello", "GET", {}, {}, budget.get());
  ASSERT_FALSE(seventeenth.has_value());
  EXPECT_EQ(seventeenth.error().to_string(), "request budget exhausted");
  // The count is unchanged, so the refused call did not reach the server.
  EXPECT_EQ(site_a->total_connections(), connections);
}

// A line break in a header value would let the caller's data start a new header line, so such
// requests must fail as a whole, not be sent with the header left out.
TEST_F(GuardedClientSystem, MalformedHeadersFailWithNothingSent) {
  // The NUL case gives its length of 8, because a string built from the literal alone would end
  // after "nul". The last entry shows that one bad header spoils a list that also has a valid one.
  const HeaderList bad[] = {
      {{"X-Evil", "a\r\nInjected: 1"}},
      {{"X-Evil", "line\nbreak"}},
      {{"X-Evil", std::string("nul\0byte", 8)}},
      {{"X-Evil", "cr\r"}},
      {{"Bad Name", "v"}},
      {{"Bad:Name", "v"}},
      {{"", "v"}},
      {{"X-Ok", "fine"}, {"X-Evil\r\n", "v"}},
  };
  for (const auto& headers : bad) {
    const auto response = fetch("https://a.tavro.test/echo", "GET", headers);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind(), HttpErrorKind::Network) << response.error().to_string();
  }
  HttpRequest request;
  request.url = "https://a.tavro.test/echo";
  // The Referer is passed in its own field and not in the header list, so it needs the same check.
  request.referer = "https://x.example/\r\nInjected: 1";
  request.forward_referer = true;
  EXPECT_EQ(http_execute(*client, request).error().kind(), HttpErrorKind::Network);
  // Zero for the whole test so far: the headers are checked before a connection is opened, not
  // while the request is being written.
  EXPECT_EQ(site_a->total_connections(), 0u);
  // Tab and obs-text are valid in a value; an empty value is sent as empty.
  const auto ok = fetch("https://a.tavro.test/echo", "GET", {{"X-Tab", "a\tb"}, {"X-Empty", ""}});
  ASSERT_TRUE(ok.has_value()) << ok.error().to_string();
  EXPECT_EQ(requests_to(*site_a, "/echo").back().header("X-Tab"), "a\tb");
  // The header must be present with an empty value; had it been left out, the lookup would return
  // nothing and not match.
  EXPECT_EQ(requests_to(*site_a, "/echo").back().header("X-Empty"), "");
}

// Proxy variables are set before any server thread starts: setenv is not safe against threads
// that might read the environment at the same time.
class GuardedClientWithProxyEnvironment : public GuardedClientSystem {
 protected:
  void SetUp() override {
    // Nothing listens at the proxy address; a request that used it would fail.
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
      // The last argument makes setenv replace a value that is already there, so the test does not
      // depend on the machine's own settings.
      ASSERT_EQ(setenv(name, "http://[2001:2::c]:3128", 1), 0);
    }
    // A no_proxy entry could exempt the test host, and the test would then pass even if the client
    // obeyed the proxy variables.
    ASSERT_EQ(unsetenv("no_proxy"), 0);
    ASSERT_EQ(unsetenv("NO_PROXY"), 0);
    // Comes last, because this call starts the server threads.
    GuardedClientSystem::SetUp();
  }
};

TEST_F(GuardedClientWithProxyEnvironment, EnvironmentProxiesChangeNothing) {
  const auto response = fetch("https://a.tavro.test/hello");
  ASSERT_TRUE(response.has_value()) << response.error().to_string();
  EXPECT_EQ(response->body, "hello\n");
  // Exactly one connection, made straight to the server's address.
  EXPECT_EQ(site_a->connections("2001:2::a"), 1u);
}

// Covers an expired certificate, a certificate for another name, an address that nobody answers
// and a certificate that does not match a literal address. They share one error kind, so callers
// tell them apart by text only.
TEST_F(GuardedClientSystem, CertificateAndConnectionFailuresAreNetworkErrors) {
  FixtureServer expired(pki.expired(), {{"2001:2::e", 443}});
  FixtureServer wrong_name(pki.wrong_name(), {{"2001:2::f", 443}});
  expired.route("/*", test_net::respond(200, "should not be read"));
  wrong_name.route("/*", test_net::respond(200, "should not be read"));
  for (const char* url : {"https://expired.tavro.test/", "https://wrongname.tavro.test/",
                          "https://nothing.tavro.test/", "https://[2001:2::f]/"}) {
    SCOPED_TRACE(url);
    const auto response = fetch(url);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().kind(), HttpErrorKind::Network);
    EXPECT_TRUE(response.error().to_string().starts_with("network error: ")) << response.error().to_string();
    EXPECT_GT(response.error().text().size(), 0u);
  }
  EXPECT_EQ(expired.connections("2001:2::e"), 1u);
  // Two of the URLs lead to this server, one by name and one by literal address, so it sees two
  // connections.
  EXPECT_EQ(wrong_name.connections("2001:2::f"), 2u);
  // The connection was made but no request was recorded: the client gives up during the TLS
  // handshake, before it sends the URL or any header.
  EXPECT_TRUE(expired.requests().empty());
  EXPECT_TRUE(wrong_name.requests().empty());

  const auto unknown = fetch("https://unknown.tavro.test/");
  ASSERT_FALSE(unknown.has_value());
  // A failed look-up is a network error too, and its text names the host that was asked for.
  EXPECT_TRUE(unknown.error().to_string().starts_with("network error: DNS lookup failed for unknown.tavro.test: "))
      << unknown.error().to_string();
}

TEST_F(GuardedClientSystem, ChallengeDetectionOnFinalResponses) {
  // The odd capitals show that the header is found whatever its case.
  site_a->route("/mitigated", test_net::respond(403, "denied", {{"cF-mItIgAtEd", "challenge"}}));
  // The status is 200 and no special header is set, so the title in the body alone has to trigger
  // the signal, regardless of capitals.
  site_a->route("/moment", test_net::respond(200, "<html><title>Just A Moment...</title></html>"));
  site_a->route("/to-moment", test_net::redirect(302, "/moment"));
  const auto mitigated = fetch("https://a.tavro.test/mitigated");
  ASSERT_TRUE(mitigated.has_value());
  EXPECT_EQ(mitigated->status, 403);
  EXPECT_EQ(mitigated->cloud_signal, CloudSignal::CfMitigated);
  EXPECT_TRUE(mitigated->cloud_blocked);
  // The check applies to the response at the end of the redirect chain.
  const auto moment = fetch("https://a.tavro.test/to-moment");
  ASSERT_TRUE(moment.has_value());
  EXPECT_EQ(moment->cloud_signal, CloudSignal::Challenge);
  EXPECT_TRUE(moment->cloud_blocked);
}

// The handlers fill in raw, so the test decides the exact bytes of the response head.
TEST_F(GuardedClientSystem, ResponseHeadRules) {
  site_a->route("/raw", [](const FixtureRequest&) {
    FixtureResponse response;
    response.raw =
        "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nX-Utf8: caf\xc3\xa9\r\nX-Plain:  spaced value \r\n"
        "Connection: close\r\n\r\nok";
    return response;
  });
  site_a->route("/huge-head", [](const FixtureRequest&) {
    FixtureResponse response;
    std::string head = "HTTP/1.1 200 OK\r\n";
    // 40000 lines of 24 to 28 bytes make a head of about 1.1 million bytes, far more than an
    // ordinary response sends.
    for (int i = 0; i < 40000; ++i) head += "X-Filler-" + std::to_string(i) + ": 0123456789\r\n";
    response.raw = head + "Content-Length: 0\r\n\r\n";
    return response;
  });
  // An endless head is cut off by the transport (its own cap on the size of a response head).
  const auto huge = fetch("https://a.tavro.test/huge-head");
  ASSERT_FALSE(huge.has_value());
  EXPECT_EQ(huge.error().kind(), HttpErrorKind::Network) << huge.error().to_string();

  const auto response = fetch("https://a.tavro.test/raw");
  ASSERT_TRUE(response.has_value()) << response.error().to_string();
  // The value with bytes outside ASCII is kept as an empty string, so the header is still listed.
  // Spaces around "spaced value" are trimmed but the inner one stays, and the order is that of the
  // wire.
  const HeaderList expected{{"content-length", "2"}, {"x-utf8", ""}, {"x-plain", "spaced value"},
                            {"connection", "close"}};
  EXPECT_EQ(response->headers, expected);
  EXPECT_EQ(response->body, "ok");
}

// A redirect whose Location cannot be read is the final answer: its value is given as empty text,
// which as a reference would name the same URL again.
TEST_F(GuardedClientSystem, AnUnreadableLocationIsNotFollowed) {
  site_a->route("/moved", [](const FixtureRequest&) {
    FixtureResponse response;
    // The two bytes after "caf" are not ASCII, which is what makes the value unreadable. The body
    // is exactly the five bytes that Content-Length announces.
    response.raw = "HTTP/1.1 302 Found\r\nLocation: /caf\xc3\xa9\r\nContent-Length: 5\r\n\r\nmoved";
    return response;
  });
  const auto response = fetch("https://a.tavro.test/moved");
  ASSERT_TRUE(response.has_value()) << response.error().to_string();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->body, "moved");
  EXPECT_EQ(response->final_url, "https://a.tavro.test/moved");
  const HeaderList expected{{"location", ""}, {"content-length", "5"}};
  EXPECT_EQ(response->headers, expected);
  // One request only. Resolving the empty text against the current URL would ask for /moved again
  // and again until the redirect limit.
  EXPECT_EQ(requests_to(*site_a, "/moved").size(), 1u);
}

// A look-up whose name server never answers holds nobody but its own caller, and only until its
// caller's limit: every other look-up goes on beside it, and a caller that gives up ends it at once.
TEST_F(GuardedClientSystem, AHungLookUpHoldsOnlyItsOwnCaller) {
  using namespace std::chrono;
  test_net::FixtureDns dns;
  HttpSettings settings;
  // A separate client with a short limit keeps the blocking part to about a second; the
  // asynchronous part uses the fixture's client with its longer limit.
  settings.timeout = seconds(1);
  auto quick = HttpClient::new_(settings);

  // Blocking: the request ends at its time limit with the look-up's failure.
  HttpRequest request;
  request.url = "https://hung.tavro.test/hello";
  const auto failed = http_execute(*quick, request);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "network error: DNS lookup failed for hung.tavro.test: timed out");
  // Shows that the name server was really asked, so the timeout did not come from a request that
  // stopped earlier.
  EXPECT_GT(dns.queries("hung.tavro.test"), 0u);

  // Asynchronous: a look-up of a known host is answered while the hung one waits; a cancelled wait
  // ends at once and abandons its look-up, and the resolver keeps nothing of it (the client's own
  // limit, 30 s, is far away).
  namespace asio = boost::asio;
  // The blocking part has already queried this name, so a new query is recognised by the count
  // going past this value.
  const std::size_t asked_before = dns.queries("hung.tavro.test");
  asio::io_context io;
  asio::cancellation_signal give_up;
  // The slot belongs to this wait alone, so emitting the signal cannot cancel the look-up of the
  // known host started next.
  auto waiting = asio::co_spawn(io, async_lookup(*client, "hung.tavro.test"),
                                asio::bind_cancellation_slot(give_up.slot(), asio::use_future));
  auto known = asio::co_spawn(io, async_lookup(*client, "b.tavro.test"), asio::use_future);
  // One thread drives both look-ups. If the hung one blocked that thread instead of suspending,
  // the known one could not finish and known.get() below would not return in time.
  std::thread runner([&io] { io.run(); });
  const auto b = known.get();
  ASSERT_TRUE(b.has_value()) << b.error();
  EXPECT_EQ(*b, std::vector<IpAddress>{*parse_ip("2001:2::b")});
  while (dns.queries("hung.tavro.test") == asked_before) std::this_thread::sleep_for(milliseconds(5));
  // A wait of zero seconds just asks for the state: the hung look-up must still be pending, or the
  // cancellation below would test nothing.
  EXPECT_EQ(waiting.wait_for(seconds(0)), std::future_status::timeout);
  const auto asked = steady_clock::now();
  // Posted to the io_context and not emitted from here, because a cancellation signal is not made
  // for use from two threads at once; this way it runs on the thread that runs the coroutine.
  asio::post(io, [&give_up] { give_up.emit(asio::cancellation_type::terminal); });
  const auto cancelled = waiting.get();
  const auto took = steady_clock::now() - asked;
  // run() returns once no work is left, so this join also depends on the cancelled look-up letting
  // go of the io_context.
  runner.join();
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error(), "operation cancelled");
  // Five seconds leaves room for a slow machine yet stays far below the client's own limit, so a
  // wait that merely ran into its timeout would fail.
  EXPECT_LT(took, seconds(5)) << duration_cast<milliseconds>(took).count() << " ms";
  while (client->resolver()->running() != 0) std::this_thread::sleep_for(milliseconds(5));
}

}  // namespace
}  // namespace tavro::http
