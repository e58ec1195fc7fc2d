// The client's small parts: limiter, permits, budget, header rules, challenge detection, error texts.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tavro/http/client.hpp"

namespace tavro::http {
namespace {

// Checks the pieces http_execute relies on, mostly one at a time and without a server: a host is
// reduced to a key, the key selects a counter in the client's limiter, and the returned permit
// holds one slot for as long as it lives. Budgets, header rules, challenge markers and error texts
// are checked on plain values. The http_execute cases use input that fails before a connection, so
// they show the order of the checks: budget first, then the request itself. The last test drives
// the resolver directly and depends on the machine being able to resolve localhost.
TEST(HostKey, TrimsLowerCasesAndDropsTrailingDots) {
  EXPECT_EQ(host_key("Example.COM"), "example.com");
  EXPECT_EQ(host_key(" \texample.com..\n"), "example.com");
  // U+00A0 and U+2003 are white space outside ASCII, so a trim that knew only ASCII would fail
  // here. White space has to go before the dots, or the dot in front of U+2003 would not count as
  // trailing.
  EXPECT_EQ(host_key("\u00a0example.com.\u2003"), "example.com");
  EXPECT_EQ(host_key("[::1]"), "[::1]");
  // Nothing but dots leaves an empty key, the same as empty input.
  EXPECT_EQ(host_key("..."), "");
  EXPECT_EQ(host_key(""), "");
}

TEST(HostLimiter, SeventhHopFailsAtOnceAndASlotComesBack) {
  HttpClient client;
  // The six spellings below fill the limit exactly; with another limit the seventh acquire would
  // prove nothing.
  ASSERT_EQ(client.host_limiter()->limit(), 6u);
  std::vector<HostPermit> held;
  // Spellings that differ only in case, white space and trailing dots share one count.
  const char* spellings[] = {"a.example", "A.EXAMPLE", " a.example ", "a.example.", "a.Example..", "a.example"};
  for (const char* host : spellings) {
    auto permit = acquire_host_permit(client, host);
    ASSERT_TRUE(permit.has_value()) << host;
    EXPECT_EQ(permit->key(), "a.example");
    // The permit must outlive the loop body, otherwise its slot would come back at the end of each
    // round and the count would stay at 0.
    held.push_back(std::move(*permit));
  }
  EXPECT_EQ(client.host_limiter()->in_flight("a.example"), 6u);

  // The error carries the normalized key, not the spelling that was asked for.
  const auto seventh = acquire_host_permit(client, "A.example.");
  ASSERT_FALSE(seventh.has_value());
  EXPECT_EQ(seventh.error(), HttpError::per_host_limit("a.example"));
  EXPECT_EQ(seventh.error().to_string(), "per-host concurrency limit for a.example");
  EXPECT_EQ(client.host_limiter()->in_flight("a.example"), 6u);  // a refusal changes nothing

  // Another host is unaffected.
  EXPECT_TRUE(acquire_host_permit(client, "b.example").has_value());

  // Frees one of the six slots, 6 to 5; the next acquire brings the count back to 6.
  held.pop_back();
  auto next = acquire_host_permit(client, "a.example");
  EXPECT_TRUE(next.has_value());

  // Moving a permit moves the slot; only the destination releases it.
  HostPermit moved = std::move(*next);
  EXPECT_EQ(client.host_limiter()->in_flight("a.example"), 6u);
  // held still owns five permits, so the count goes from 6 to 1. The moved-from next is still
  // alive here and must not count as an owner.
  held.clear();
  EXPECT_EQ(client.host_limiter()->in_flight("a.example"), 1u);
  moved = std::move(*acquire_host_permit(client, "c.example"));  // move-assign releases the old slot
  EXPECT_EQ(client.host_limiter()->in_flight("a.example"), 0u);
  EXPECT_EQ(client.host_limiter()->in_flight("c.example"), 1u);
}

TEST(HostLimiter, MapIsEmptyWhenNothingIsInFlight) {
  HttpClient client;
  {
    auto a = acquire_host_permit(client, "x.example");
    auto b = acquire_host_permit(client, "y.example");
    EXPECT_EQ(client.host_limiter()->active_hosts(), 2u);
  }
  // A host's entry goes away with its last permit, so the map does not grow with the number of
  // hosts ever contacted.
  EXPECT_EQ(client.host_limiter()->active_hosts(), 0u);
}

TEST(HostLimiter, ZeroConcurrencyMeansOneAndClientsCountSeparately) {
  HttpSettings settings;
  // A limit of 0 would refuse every request, so it is raised to 1: the first acquire succeeds and
  // a second is refused while the first is held.
  settings.per_host_concurrency = 0;
  const auto one = HttpClient::new_(settings);
  EXPECT_EQ(one->host_limiter()->limit(), 1u);
  auto first = acquire_host_permit(*one, "h.example");
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(acquire_host_permit(*one, "h.example").has_value());

  const auto a = HttpClient::new_();
  const auto b = HttpClient::new_();
  EXPECT_EQ(a->settings(), b->settings());
  // Equal settings do not mean shared counts: a is filled to its six slots below while b still
  // admits the same host.
  EXPECT_NE(a->host_limiter(), b->host_limiter());
  std::vector<HostPermit> held;
  for (int i = 0; i < 6; ++i) held.push_back(std::move(*acquire_host_permit(*a, "h.example")));
  EXPECT_FALSE(acquire_host_permit(*a, "h.example").has_value());
  EXPECT_TRUE(acquire_host_permit(*b, "h.example").has_value());
}

TEST(HostLimiter, ConcurrentAcquireNeverExceedsTheLimit) {
  const auto client = HttpClient::new_();
  // More threads than the default limit of six, so that refusals are possible.
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::atomic<int> in_flight{0}, peak{0}, refused{0};
  std::barrier start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        // Both spellings reduce to one key, so all threads compete for the same counter.
        auto permit = acquire_host_permit(*client, i % 2 ? "Shared.example" : "shared.example.");
        if (!permit) {
          ++refused;
          continue;
        }
        // Counted after the permit is obtained and uncounted before it is destroyed at the end of
        // the round, so this number cannot exceed the permits really held. A peak above 6 would
        // therefore prove that the limiter let too many in.
        const int now = ++in_flight;
        int seen = peak.load();
        // Raises peak to now unless another thread has already stored something as high; a failed
        // exchange reloads seen, and the comparison is made again.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        --in_flight;
      }
    });
  }
  for (auto& t : threads) t.join();
  // Only an upper bound: the scheduler may never let six threads hold permits at the same moment.
  EXPECT_LE(peak.load(), 6);
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
}

TEST(RequestBudget, SixteenChargesThenExhaustedEvenUnderContention) {
  const auto budget = RequestBudget::new_(kCallRequestBudget);
  std::atomic<int> granted{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        if (budget->charge()) {
          ++granted;
        } else {
          ++refused;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads with 10 charges each make 80 attempts: 16 are granted and 64 refused, in whatever
  // order the threads run.
  EXPECT_EQ(granted.load(), 16);
  EXPECT_EQ(refused.load(), 64);
  // The 64 refused charges leave the count at 0; they do not take it below.
  EXPECT_EQ(budget->remaining(), 0u);
  const auto again = budget->charge();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), "request budget exhausted");
}

TEST(SensitiveHeaders, WholeNameCaseInsensitiveMatch) {
  for (const char* name : {"cookie", "Cookie", "COOKIE2", "api-key", "Authorization", "X-Api-Key", "apikey",
                           "x-secret", "Auth-Token", "x-auth-token", "X-API-SECRET", "x-access-token",
                           "Proxy-Authorization"}) {
    EXPECT_TRUE(is_sensitive_header(name)) << name;
  }
  // Near misses: names are compared whole and untrimmed, so a plural, a stray space or a colon is
  // enough to make a different header.
  for (const char* name : {"set-cookie", "cookies", "cookie ", " cookie", "authorization:", "x-api-keys", "",
                           "proxy-authenticate", "x-trace"}) {
    EXPECT_FALSE(is_sensitive_header(name)) << name;
  }
  HeaderList headers{{"Accept", "*/*"}, {"Cookie", "a=1"}, {"X-Trace", "1"}, {"Authorization", "Bearer t"},
                     {"x-access-token", "t"}};
  // Strips in place and keeps the remaining headers in their order.
  strip_sensitive_headers(headers);
  EXPECT_EQ(headers, (HeaderList{{"Accept", "*/*"}, {"X-Trace", "1"}}));
}

TEST(DetectChallengePage, HeaderThenBodyMarkers) {
  struct Case {
    HeaderList headers;
    std::string body;
    CloudSignal expected;
  };
  // The header counts by its presence, whatever its value, even an empty one. Body markers ignore
  // case but not spacing, and bytes that are not valid UTF-8 around them do no harm. That row's
  // length of 17 is 2 + 13 + 1 bytes plus the literal's closing NUL.
  const Case cases[] = {
      {{{"CF-Mitigated", "anything"}}, "plain", CloudSignal::CfMitigated},
      {{{"cf-mitigated", ""}}, "", CloudSignal::CfMitigated},
      {{{"x-cf-mitigated", "challenge"}}, "ok", CloudSignal::None},
      {{}, "<title>Just a moment...</title>", CloudSignal::Challenge},
      {{}, "<title>JUST A MOMENT</title>", CloudSignal::Challenge},
      {{}, "<script src=\"/cdn-cgi/challenge-platform/h/b\">", CloudSignal::Challenge},
      {{}, "<div class=\"CF-Turnstile\">", CloudSignal::Challenge},
      {{}, "see /CDN-CGI/Challenge", CloudSignal::Challenge},
      {{}, std::string("\xff\xfejust a moment\x80", 17), CloudSignal::Challenge},
      {{}, "just a  moment", CloudSignal::None},
      {{}, "just a momen", CloudSignal::None},
      {{}, "", CloudSignal::None},
      {{{"content-type", "text/html"}}, "<html>hello</html>", CloudSignal::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect_challenge_page(c.headers, c.body), c.expected) << c.body;
  }
  EXPECT_EQ(wire_name(CloudSignal::None), "none");
  EXPECT_EQ(wire_name(CloudSignal::CfMitigated), "cf-mitigated");
  EXPECT_EQ(wire_name(CloudSignal::Challenge), "challenge");
}

TEST(HttpError, DisplayTexts) {
  EXPECT_EQ(HttpError::security(SecurityError::blocked_host("localhost")).to_string(),
            "SSRF/security rejection: blocked host: localhost");
  EXPECT_EQ(HttpError::security(SecurityError::non_public_ip("10.0.0.5")).to_string(),
            "SSRF/security rejection: non-public IP address: 10.0.0.5");
  EXPECT_EQ(HttpError::budget_exhausted().to_string(), "request budget exhausted");
  EXPECT_EQ(HttpError::too_many_redirects(5).to_string(), "too many redirects (max 5)");
  EXPECT_EQ(HttpError::per_host_limit("a.example").to_string(), "per-host concurrency limit for a.example");
  EXPECT_EQ(HttpError::body_too_large(16777216).to_string(), "response body exceeds max_response_bytes=16777216");
  // Braces in a message come out unchanged, so the text must not be used as a format string.
  EXPECT_EQ(HttpError::network("boom {}").to_string(), "network error: boom {}");
  EXPECT_EQ(to_string(HttpError::invalid_request("empty URL")), "invalid request: empty URL");
  const auto wrapped = HttpError::security(SecurityError::sha_mismatch());
  ASSERT_NE(wrapped.security_error(), nullptr);
  EXPECT_EQ(wrapped.security_error()->kind, SecurityErrorKind::ShaMismatch);
  // text() gives the bare detail; to_string() puts the "network error: " prefix in front.
  EXPECT_EQ(HttpError::network("x").text(), "x");
}

TEST(HttpSettings, Defaults) {
  const HttpSettings s;
  EXPECT_EQ(s.max_redirects, 5u);
  EXPECT_EQ(s.per_host_concurrency, 6u);
  EXPECT_EQ(s.max_response_bytes, 16u * 1024 * 1024);
  EXPECT_EQ(s.timeout, std::chrono::seconds(30));
}


// Requests that end before any connection: budget, URL text, method, parse, first screen.
TEST(HttpExecute, FailuresBeforeAnyConnection) {
  const auto client = HttpClient::new_();
  struct Case {
    std::string method;
    std::string url;
    std::string display;
  };
  // The rows also show what is normalized first. " post " is trimmed, since it gets as far as the
  // URL check; LOCALHOST. is matched as localhost; an IPv4-mapped IPv6 address is judged and
  // reported as the IPv4 address inside it.
  const Case cases[] = {
      {"GET", "", "invalid request: empty URL"},
      {"GET", " \t\u3000 ", "invalid request: empty URL"},
      {"GE T", "https://example.com/", "invalid request: invalid HTTP method"},
      {"", "https://example.com/", "invalid request: invalid HTTP method"},
      {"G(T", "https://example.com/", "invalid request: invalid HTTP method"},
      {"GET", "example.com/x", "SSRF/security rejection: invalid URL: relative URL without a base"},
      {"GET", "https://exa mple.com/", "SSRF/security rejection: invalid URL: invalid domain character"},
      {"GET", "http://example.com/",
       "SSRF/security rejection: insecure URL scheme: scheme http in http://example.com/; only https is allowed"},
      {" post ", "https://u:p@example.com/",
       "SSRF/security rejection: blocked host: credentials in URL https://u:p@example.com/"},
      {"GET", "  https://LOCALHOST./x  ", "SSRF/security rejection: blocked host: localhost"},
      {"GET", "https://[::1]:9/", "SSRF/security rejection: non-public IP address: ::1"},
      {"GET", "https://10.0.0.5/", "SSRF/security rejection: non-public IP address: 10.0.0.5"},
      {"GET", "https://[::ffff:192.168.1.1]/", "SSRF/security rejection: non-public IP address: 192.168.1.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.url);
    // A fresh budget for each row, so one charge shows as 3 to 2 whichever check refuses the
    // request.
    const auto budget = RequestBudget::new_(3);
    HttpRequest request;
    request.method = c.method;
    request.url = c.url;
    const auto result = http_execute(*client, request, budget.get());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), c.display);
    EXPECT_EQ(budget->remaining(), 2u);  // the unit is spent whatever happens next
  }
  EXPECT_EQ(client->host_limiter()->active_hosts(), 0u);
}

TEST(HttpExecute, ExhaustedBudgetFailsBeforeTheUrlIsLookedAt) {
  const auto client = HttpClient::new_();
  const auto budget = RequestBudget::new_(0);
  HttpRequest request;
  // This text would fail URL parsing, so getting the budget error shows that the charge comes
  // first.
  request.url = "not even a url";
  const auto result = http_execute(*client, request, budget.get());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), HttpError::budget_exhausted());
  // Without a budget nothing is counted.
  request.url = "";
  EXPECT_EQ(http_execute(*client, request).error(), HttpError::invalid_request("empty URL"));
}

// Look-ups started from several threads at once, round after round: every one is answered. A
// start that lands while the resolver's thread is between taking its queue and waiting again must
// still wake it (a lost wake-up left such a look-up waiting for ever, past its own deadline).
TEST(NameResolverStarts, EveryLookUpStartedAtOnceIsAnswered) {
  NameResolver resolver;
  constexpr int kThreads = 4;
  constexpr int kRounds = 400;
  struct Answers {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    int failed = 0;
  } answers;
  // Far longer than the 60 s wait below, so a look-up that was missed cannot be rescued by its own
  // deadline and pass as answered.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  // The barrier resets itself after each release, so one object serves all rounds.
  std::barrier start_together(kThreads);
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> starters;
    for (int t = 0; t < kThreads; ++t) {
      starters.emplace_back([&] {
        start_together.arrive_and_wait();
        auto id = resolver.start("localhost", deadline, [&answers](NameResolver::Result result) {
          // The answer arrives on a thread other than the waiting one, so the counters are changed
          // under the mutex.
          std::lock_guard lock(answers.mutex);
          ++answers.count;
          if (!result || result->empty()) ++answers.failed;
          answers.arrived.notify_all();
        });
        ASSERT_TRUE(id.has_value()) << id.error();
      });
    }
    // Once the starters are joined, every start of this round has been issued and only answers are
    // outstanding.
    for (auto& starter : starters) starter.join();
    // count is never reset, so the target is cumulative: 4 after round 0 and 1600 after the last.
    std::unique_lock lock(answers.mutex);
    // Answers come from the hosts table at once; a lost wake-up never answers at all.
    ASSERT_TRUE(answers.arrived.wait_for(lock, std::chrono::seconds(60),
                                         [&] { return answers.count == (round + 1) * kThreads; }))
        << "round " << round << ": " << answers.count << " of " << (round + 1) * kThreads << " answered";
  }
  // Read without the lock: all 1600 answers are in by now, so no callback is left to change it.
  EXPECT_EQ(answers.failed, 0);
}

}  // namespace
}  // namespace tavro::http
