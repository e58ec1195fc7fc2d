/*
 * Runs the probe's GET, its body readers and its URL helpers against the scripted transport, and
 * checks the results, the requests that went out and the slots given back. The fixture gives one
 * HttpClient to both the probe and the transport, so the limiter seen by a test is the one the
 * hops draw on. Each fetch runs to its end on a fresh runtime, but scripts and the log of sent
 * requests last for the whole test. Later checks therefore count from the log's earlier size or
 * use indexes that include earlier fetches.
 */
#include <gtest/gtest.h>

#include "fakes.hpp"
#include "tavro/base/base64.hpp"

namespace tavro::selector {
namespace {

using namespace testing;

// The outcome starts as an error, so a path that sets nothing cannot pass for a success. final_url
// stays empty when the GET itself fails.
struct Fetched {
  std::expected<FetchOutcome, ProbeError> outcome = std::unexpected(ProbeError::cancelled());
  std::string final_url;
};

class ProbeFetch : public ::testing::Test {
 protected:
  // Both names need public addresses, because a name that fails to resolve or resolves to a
  // private address is refused before any request goes out.
  void SetUp() override {
    transport->host("a.example", {public_ip(1)});
    transport->host("b.example", {public_ip(2)});
  }

  // probe_get with a range, then read_probe_bytes, as the measured fetch does; the variant is `url`
  // itself unless given.
  Fetched measure(const std::string& url, const HeaderPairs& headers, std::uint64_t target,
                  const std::string& variant = {}) {
    // Capturing by reference works because run_task keeps the closure and blocks until the
    // coroutine has finished.
    return run_task<Fetched>([&]() -> Task<Fetched> {
      Fetched out;
      // The range covers exactly the target: 100 asks for bytes=0-99. A script ignores it and
      // serves its whole body, so stopping is left to the reader below.
      auto got = co_await probe_get(range_value(target), *client, *transport, url, headers,
                                    variant.empty() ? url : variant, cancel);
      if (!got) {
        out.outcome = std::unexpected(got.error());
        co_return out;
      }
      out.final_url = got->final_url;
      out.outcome = co_await read_probe_bytes(got->response, cancel, target, Clock::now());
      co_return out;
    });
  }

  // Fetches the way a playlist is read: no range, the URL as its own variant, and the body capped
  // by the client's setting instead of a target.
  std::expected<std::string, ProbeError> playlist(const std::string& url) {
    return run_task<std::expected<std::string, ProbeError>>([&]() -> Task<std::expected<std::string, ProbeError>> {
      auto got = co_await probe_get(std::nullopt, *client, *transport, url, {}, url, cancel);
      if (!got) co_return std::unexpected(got.error());
      co_return co_await read_capped_body(got->response, cancel, client->settings().max_response_bytes);
    });
  }

  // Must be declared before the transport, whose initializer uses it.
  std::shared_ptr<http::HttpClient> client = http::HttpClient::new_();
  std::shared_ptr<FakeTransport> transport = std::make_shared<FakeTransport>(client);
  // Copies share one state, so cancelling a copy cancels this one. Each test gets a new fixture,
  // so a cancelled token does not reach the next test.
  CancellationToken cancel;
};

TEST_F(ProbeFetch, RedirectLimit) {
  // Builds a chain in which r0 to r5 each redirect to the next number, with relative locations, so
  // the starting point sets the number of redirects.
  for (int i = 0; i < 6; ++i)
    transport->script("https://a.example/r" + std::to_string(i), {.status = 302, .headers = {{"Location", "/r" + std::to_string(i + 1)}}});
  transport->script("https://a.example/r6", {.body = "done"});
  // Five redirects are followed (six requests).
  auto five = measure("https://a.example/r1", {}, 100);
  ASSERT_TRUE(five.outcome) << five.outcome.error().to_string();
  EXPECT_EQ(five.final_url, "https://a.example/r6");
  // The four bytes of "done"; the redirects' own bodies add nothing.
  EXPECT_EQ(five.outcome->bytes_received, 4u);
  // Must be checked before the next fetch, which adds to the same log.
  EXPECT_EQ(transport->sent().size(), 6u);
  // A sixth redirect fails the GET.
  auto six = measure("https://a.example/r0", {}, 100);
  // Starting at r0 makes r5 the sixth redirect, so r6 is not reached.
  ASSERT_FALSE(six.outcome);
  EXPECT_EQ(six.outcome.error().to_string(), "network error: too many redirects (max 5)");
  // The failed fetch must give back its slots too, or later probes of the host would run out of
  // them.
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
}

// A redirect that cannot be followed is an answer with status 302, not a failed GET. One case has
// no Location, the other has raw UTF-8 bytes in it.
TEST_F(ProbeFetch, UnusableLocationIsTheFinalResponse) {
  transport->script("https://a.example/none", {.status = 302, .body = "moved"});
  transport->script("https://a.example/bad", {.status = 302, .headers = {{"Location", "/caf\xc3\xa9"}}});
  for (const char* url : {"https://a.example/none", "https://a.example/bad"}) {
    auto got = measure(url, {}, 100);
    ASSERT_TRUE(got.outcome) << url;
    EXPECT_EQ(got.outcome->status, 302);
    const ProbeResult r = probe_result_from_fetch({}, url, *got.outcome, {}, Clock::now());
    EXPECT_EQ(r.error, "HTTP 302");
    // The first case did read the five bytes of "moved", but a body under an error status does not
    // count as measured data.
    EXPECT_EQ(r.bytes, 0u);
  }
}

// Follows one fetch from a.example to b.example and back, to show that credentials are decided
// anew at each hop by comparing its origin with the variant's.
TEST_F(ProbeFetch, HeaderRulesAcrossHops) {
  transport->script("https://a.example/1", {.status = 301, .headers = {{"Location", "https://b.example/2"}}});
  // The lower-case name shows that Location is found whatever its case.
  transport->script("https://b.example/2", {.status = 307, .headers = {{"location", "https://a.example/3"}}});
  transport->script("https://a.example/3", {.body = "x"});
  // Mixed spellings check that credentials and Range are recognised without regard to case. The
  // caller's own range must give way to the probe's, or the measured size would be wrong.
  const HeaderPairs headers{{"Cookie", "c=1"}, {"Authorization", "Bearer t"}, {"PROXY-AUTHORIZATION", "p"},
                            {"RANGE", "bytes=5-"}, {"X-Custom", "v"}};
  ASSERT_TRUE(measure("https://a.example/1", headers, 10).outcome);
  const auto sent = transport->sent();
  ASSERT_EQ(sent.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // Only the middle hop, index 1, is on b.example; the outer two share the variant's origin.
    const bool first_origin = i != 1;
    EXPECT_EQ(sent[i].header("cookie").has_value(), first_origin) << i;
    EXPECT_EQ(sent[i].header("authorization").has_value(), first_origin) << i;
    EXPECT_EQ(sent[i].header("proxy-authorization").has_value(), first_origin) << i;
    EXPECT_EQ(sent[i].header("x-custom"), "v");
    EXPECT_EQ(sent[i].header("range"), "bytes=0-9") << i;  // only its own range, on every hop
    EXPECT_EQ(sent[i].header("accept"), "*/*");
    // The default User-Agent goes with the first hop only.
    EXPECT_EQ(sent[i].header("user-agent"), i == 0 ? std::optional<std::string>("tavro-engine/0.1") : std::nullopt);
  }
  // Credentials follow the variant's origin, not the first URL of a fetch: a playlist that names
  // another host (here b.example, reached first) never receives them, even when it redirects back.
  transport->script("https://b.example/seg", {.status = 302, .headers = {{"Location", "https://a.example/3"}}});
  // The variant is on a.example while the fetch starts on b.example, so here the first hop is the
  // foreign one.
  ASSERT_TRUE(measure("https://b.example/seg", headers, 10, "https://a.example/v.m3u8").outcome);
  const auto foreign = transport->sent();
  // Three requests from the first fetch plus two from this one, so the new ones have indexes 3 and
  // 4.
  ASSERT_EQ(foreign.size(), 5u);
  EXPECT_FALSE(foreign[3].header("cookie"));
  EXPECT_FALSE(foreign[3].header("authorization"));
  EXPECT_EQ(foreign[4].header("cookie"), "c=1");  // back on the variant's origin
  // A variant URL that does not parse leaves no origin to send them to.
  ASSERT_TRUE(measure("https://a.example/3", headers, 10, "not a url").outcome);
  // Even a hop to a.example gets no credentials now, while ordinary headers such as x-custom still
  // go out.
  EXPECT_FALSE(transport->sent().back().header("cookie"));
  EXPECT_FALSE(transport->sent().back().header("proxy-authorization"));
  EXPECT_EQ(transport->sent().back().header("x-custom"), "v");

  // A caller's user-agent goes unchanged to every hop; a playlist fetch sends no Range.
  const std::size_t before = transport->sent().size();
  // Runs the three-hop chain again, which adds the entries from before to before + 2.
  ASSERT_TRUE(measure("https://a.example/1", {{"user-agent", "mine"}}, 10).outcome);
  for (std::size_t i = before; i < before + 3; ++i) EXPECT_EQ(transport->sent()[i].header("User-Agent"), "mine");
  ASSERT_TRUE(playlist("https://a.example/3"));
  EXPECT_FALSE(transport->sent().back().header("range"));
}

// Checks that each hop is screened before it is sent, redirect targets as well as the first URL.
TEST_F(ProbeFetch, ScreeningBeforeAnythingIsSent) {
  transport->host("private.example", {http::Ipv4Address{10, 0, 0, 1}});
  // One public address and the IPv6 loopback: a single unfit address refuses the whole host.
  transport->host("mixed.example", {public_ip(3), http::Ipv6Address{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}});
  // Known but without addresses, which must give a different error from a name that fails to
  // resolve.
  transport->host("empty.example", {});
  transport->script("https://a.example/to-http", {.status = 302, .headers = {{"Location", "http://a.example/x"}}});
  transport->script("https://a.example/to-private", {.status = 302, .headers = {{"Location", "https://private.example/"}}});
  struct Row {
    std::string url;
    std::string error;
    // How many requests got out: 1 where a good first hop redirects to a refused target, 0 where
    // the first URL is itself refused.
    std::size_t sent;
  };
  const Row rows[] = {
      {"https://a.example/to-http", "blocked upstream URL: insecure URL scheme", 1},
      {"https://a.example/to-private", "blocked upstream URL: non-public IP address: 10.0.0.1", 1},
      {"https://mixed.example/", "blocked upstream URL: non-public IP address: ::1", 0},
      {"https://127.0.0.1/", "blocked upstream URL: non-public IP address: 127.0.0.1", 0},
      {"https://nowhere.example/", "network error: DNS lookup failed for nowhere.example: no such host", 0},
      {"https://empty.example/", "network error: DNS lookup returned no addresses for empty.example", 0},
      {"not a url", "blocked upstream URL: relative URL without a base", 0},
  };
  for (const Row& row : rows) {
    // The log grows from row to row, so each row compares against its size beforehand.
    const std::size_t before = transport->sent().size();
    auto got = measure(row.url, {}, 10);
    ASSERT_FALSE(got.outcome) << row.url;
    // The table may hold just the start of a message.
    EXPECT_TRUE(got.outcome.error().to_string().starts_with(row.error)) << got.outcome.error().to_string();
    EXPECT_EQ(transport->sent().size() - before, row.sent) << row.url;
  }
}

TEST_F(ProbeFetch, PerHostLimitRefusesAtOnce) {
  transport->script("https://a.example/x", {.body = "x"});
  std::vector<http::HostPermit> taken;
  // Six permits use up the host's slots. The capital letter shows that slots are counted per host
  // name without regard to case.
  for (int i = 0; i < 6; ++i) taken.push_back(*http::acquire_host_permit(*client, "A.example"));
  // The permits are held by this very thread, so a fetch that waited for a slot instead of failing
  // would never return.
  auto got = measure("https://a.example/x", {}, 10);
  ASSERT_FALSE(got.outcome);
  EXPECT_EQ(got.outcome.error().to_string(), "network error: per-host concurrency limit for a.example");
  // The transport takes its permit before it logs, so the refused hop left no entry.
  EXPECT_TRUE(transport->sent().empty());
  // Dropping one permit frees one slot, which is enough for the next fetch.
  taken.pop_back();
  EXPECT_TRUE(measure("https://a.example/x", {}, 10).outcome);
  // The fetch has returned its slot, leaving the five permits still held here.
  EXPECT_EQ(client->host_limiter()->in_flight("a.example"), 5u);
}

// The read stops at the first chunk that reaches the target. That chunk counts in full as
// received, while the kept prefix is cut at the target.
TEST_F(ProbeFetch, MeasuredReadStopsAtTarget) {
  struct Row {
    const char* name;
    Script script;
    std::uint64_t target;
    std::uint64_t received;
    std::size_t prefix;
    // True only where the body ended before the target was reached.
    bool complete;
    // No first byte means no latency, which is the case for the empty body alone.
    bool latency;
  };
  const std::string big(200'000, 'b');
  // Four chunks of 16,384 bytes meet 65,536 exactly. With 50,000 the second chunk passes it, so
  // 100,000 bytes are received and 65,536 kept. With 1,000 and a target of 2,500 it takes three
  // chunks.
  const Row rows[] = {
      {"range ignored, 16 KiB chunks", {.body = big, .chunk = 16'384}, 65'536, 65'536, 65'536, false, true},
      {"range ignored, 50 kB chunks", {.body = big, .chunk = 50'000}, 65'536, 100'000, 65'536, false, true},
      {"empty body", {.body = ""}, 65'536, 0, 0, true, false},
      {"short body", {.body = "short"}, 65'536, 5, 5, true, true},
      {"403 body read to target", {.status = 403, .body = big, .chunk = 1000}, 2'500, 3'000, 2'500, false, true},
  };
  for (const Row& row : rows) {
    transport->script("https://a.example/m", row.script);
    auto got = measure("https://a.example/m", {}, row.target);
    ASSERT_TRUE(got.outcome) << row.name;
    EXPECT_EQ(got.outcome->bytes_received, row.received) << row.name;
    EXPECT_EQ(got.outcome->prefix.size(), row.prefix) << row.name;
    EXPECT_EQ(got.outcome->body_complete, row.complete) << row.name;
    EXPECT_EQ(got.outcome->first_byte_latency.has_value(), row.latency) << row.name;
  }
  EXPECT_EQ(transport->in_flight(), 0u);  // every response dropped unread past the target
  // Built by hand to test the conversion alone: status and latency survive a 403, while the 9
  // received bytes are reported as 0.
  const ProbeResult r403 = probe_result_from_fetch({}, "u", {.first_byte_latency = milliseconds(1), .bytes_received = 9, .status = 403}, {}, Clock::now());
  EXPECT_EQ(r403.error, "HTTP 403");
  EXPECT_EQ(r403.bytes, 0u);
  EXPECT_EQ(r403.status, 403);
  EXPECT_TRUE(r403.first_byte_latency);
}

// The cap is inclusive: 16 MiB passes and one byte more fails. In chunks of 1 MiB the larger body
// crosses the cap only with its 17th chunk, which holds a single byte.
TEST_F(ProbeFetch, PlaylistCap) {
  transport->script("https://a.example/exact.m3u8", {.body = std::string(16'777'216, 'p'), .chunk = 1 << 20});
  transport->script("https://a.example/over.m3u8", {.body = std::string(16'777'217, 'p'), .chunk = 1 << 20});
  auto exact = playlist("https://a.example/exact.m3u8");
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->size(), 16'777'216u);
  auto over = playlist("https://a.example/over.m3u8");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().to_string(), "response body exceeds max_response_bytes=16777216");
}

// The hop would stay silent for a day, so only the token can end this probe promptly.
TEST_F(ProbeFetch, CancelledWhileWaitingForTheHead) {
  transport->script("https://a.example/hole", {.black_hole = true});
  auto error = run_task<std::optional<ProbeError>>([&]() -> Task<std::optional<ProbeError>> {
    // The timer lives in the coroutine's frame and runs on its executor, so it can fire while the
    // probe is suspended.
    asio::steady_timer later(co_await asio::this_coro::executor, milliseconds(50));
    later.async_wait([token = cancel](auto) { token.cancel(); });
    auto got = co_await probe_get(std::nullopt, *client, *transport, "https://a.example/hole", {},
                                  "https://a.example/hole", cancel);
    // An unexpected success becomes nullopt, which the assertion after the run rejects.
    if (got) co_return std::nullopt;
    co_return got.error();
  });
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, ProbeError::cancelled());
  EXPECT_EQ(error->to_string(), "probe cancelled");
  // Cancelling has to unwind the waiting send, since that is what releases its in-flight count and
  // its host slot.
  EXPECT_EQ(transport->in_flight(), 0u);
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
}

TEST(ProbeUrls, Helpers) {
  EXPECT_TRUE(is_credential_header("COOKIE"));
  EXPECT_TRUE(is_credential_header("Proxy-Authorization"));
  // Names must match as a whole: neither a longer name nor one with a prefix counts as a
  // credential.
  EXPECT_FALSE(is_credential_header("cookie2"));
  EXPECT_FALSE(is_credential_header("x-authorization"));

  // Dereferences the result unchecked, so it may be given only text that parses.
  auto url = [](const char* text) { return *base::parse_url(text); };
  // The default port equals a written 443, and the host's case does not matter.
  EXPECT_TRUE(same_origin(url("https://A.example:443/x"), url("https://a.example/y")));
  EXPECT_FALSE(same_origin(url("https://a.example/"), url("https://a.example:8443/")));
  EXPECT_FALSE(same_origin(url("http://a.example/"), url("https://a.example/")));
  // Two spellings of the same IPv6 address are one origin.
  EXPECT_TRUE(same_origin(url("https://[::1]/"), url("https://[0:0::1]:443/")));

  EXPECT_EQ(resolve_reference("https://h/a/b.m3u8", "c/d.ts"), "https://h/a/c/d.ts");
  // When the base or the reference does not parse, the reference comes back unchanged instead of
  // an error.
  EXPECT_EQ(resolve_reference("not a base", "c/d.ts"), "c/d.ts");
  EXPECT_EQ(resolve_reference("https://h/", "https://[bad/"), "https://[bad/");
  EXPECT_EQ(normalize_url("HTTPS://H/a/../b"), "https://h/b");
  EXPECT_EQ(normalize_url("nope"), std::nullopt);
  EXPECT_EQ(path_and_query("https://h/a/b?x=1#frag"), "/a/b?x=1");
  // An empty query keeps its question mark, while a fragment is dropped.
  EXPECT_EQ(path_and_query("https://h/a?"), "/a?");
  EXPECT_EQ(path_and_query("https://h/a"), "/a");

  // The space shows that the decoded URL is also normalized, as it returns as %20.
  const std::string upstream = "https://cdn.example/v/seg 1.ts";
  const std::string unpadded = base::base64_encode(upstream, base::Base64Alphabet::UrlSafe, false);
  const std::string padded = base::base64_encode("https://cdn.example/a.m3u8?q=12", base::Base64Alphabet::UrlSafe, true);
  // Makes sure the sample really carries padding. Its 31 bytes leave one over after ten groups of
  // three, so the encoding ends in two equals signs.
  ASSERT_EQ(padded.back(), '=');
  EXPECT_EQ(upstream_from_local_url("http://127.0.0.1:1/s/i/seg.ts?x=1&u=" + unpadded + "&seq=0"),
            "https://cdn.example/v/seg%201.ts");
  EXPECT_EQ(upstream_from_local_url("http://127.0.0.1:1/s/i/p.m3u8?u=" + padded), "https://cdn.example/a.m3u8?q=12");
  // The parameter name is case-sensitive.
  EXPECT_EQ(upstream_from_local_url("http://127.0.0.1:1/s/i/p.m3u8?U=" + unpadded), std::nullopt);
  // The first u decides: when it cannot be decoded, a good one after it is not tried.
  EXPECT_EQ(upstream_from_local_url("http://127.0.0.1:1/s/i/p.m3u8?u=!!&u=" + unpadded), std::nullopt);
  EXPECT_EQ(upstream_from_local_url("http://127.0.0.1:1/s/i/master.m3u8"), std::nullopt);
  EXPECT_EQ(range_value(65'536), "bytes=0-65535");
  // The last byte is the target minus one, and a target of zero still asks for one byte instead of
  // wrapping round.
  EXPECT_EQ(range_value(0), "bytes=0-0");
}

}  // namespace
}  // namespace tavro::selector
