// The pieces the content services share: the timed cache, load sharing, ETag helpers and the sports
// source labels.

#include "content/common/conditional_get.h"
#include "content/common/in_flight.h"
#include "content/common/sports_labels.h"
#include "content/common/timed_cache.h"
#include "core/net/testing/drive.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavro::app {
namespace {

using testing::FakeTime;

// An entry stored at 1000 with a lifetime of 60,000 has an age of 59,999 at 60,999, which still
// counts as fresh, and 60,000 at 61,000, which does not.
TEST(TimedCacheTest, FreshIsStrictlyBelowTheLifetimeAndStaleEntriesStayReadable) {
    TimedCache<QString, int> cache(60'000);
    cache.put("a", 1, 1000);
    ASSERT_NE(cache.fresh("a", 60'999), nullptr);
    EXPECT_EQ(cache.fresh("a", 61'000), nullptr) << "an entry exactly as old as the lifetime is stale";
    // The failed fresh() look-up must not have dropped the entry, because entry() ignores age and
    // still hands out the old value.
    ASSERT_NE(cache.entry("a"), nullptr);
    EXPECT_EQ(cache.entry("a")->value, 1);
    // Renewing moves the stored time to 61,000 and needs no new value, so the look-up that just
    // failed at that moment now succeeds.
    EXPECT_TRUE(cache.renew("a", 61'000));
    EXPECT_NE(cache.fresh("a", 61'000), nullptr);
    EXPECT_FALSE(cache.renew("missing", 1));
    // Had renew() created an entry for the absent key, stamped 1, this look-up would find it.
    EXPECT_EQ(cache.fresh("missing", 0), nullptr);
}

TEST(TimedCacheTest, TrimKeepsTheNewestAndNewestFindsTheLatest) {
    TimedCache<int, int> cache(1000);
    EXPECT_EQ(cache.newest(), nullptr);
    // Stored out of time order: trimming goes by stored time, not by key or insertion.
    for (int key : {5, 1, 9, 3, 7, 2, 8, 0, 6, 4}) cache.put(key, key * 10, 100 + key);
    // The stamps run from 100 for key 0 to 109 for key 9, so keeping eight drops 100 and 101,
    // which belong to keys 0 and 1.
    cache.trimTo(8);
    EXPECT_EQ(cache.size(), 8u);
    EXPECT_FALSE(cache.contains(0));
    EXPECT_FALSE(cache.contains(1));
    EXPECT_TRUE(cache.contains(2));
    ASSERT_NE(cache.newest(), nullptr);
    EXPECT_EQ(cache.newest()->value, 90);
    // A limit above the current size removes nothing.
    cache.trimTo(20);
    EXPECT_EQ(cache.size(), 8u);
}

// A load that ends when the test moves fake time, counting how often it was started.
QCoro::Task<int> slowLoad(FakeTime &time, int &starts, int value, bool fail) {
    // A QCoro task runs at once up to its first suspension, so the count rises as soon as the load
    // is called, before anyone awaits it.
    ++starts;
    co_await sleepFor(time, 100);
    // The failure comes after the wait, which gives a second caller time to join the load before
    // it ends.
    if (fail) throw std::runtime_error("load failed");
    co_return value;
}

// Joins two tasks into one, so that a single drive() call can finish both waiters of a shared
// load.
QCoro::Task<int> sum(QCoro::Task<int> a, QCoro::Task<int> b) {
    const int first = co_await std::move(a);
    const int second = co_await std::move(b);
    co_return first + second;
}

TEST(InFlightTest, ConcurrentCallersShareOneLoadAndTheKeyIsFreeAfterwards) {
    FakeTime time;
    InFlight<QString, int> loads;
    int starts = 0;
    // The value is captured by copy because the parameter is gone once the outer lambda returns,
    // while the clock and the counter must stay shared.
    auto start = [&](int value) { return [&, value] { return slowLoad(time, starts, value, false); }; };
    auto first = loads.run("k", start(7));
    auto second = loads.run("k", start(8));  // joins: its own load never starts
    auto other = loads.run("other", start(1));
    EXPECT_TRUE(loads.isRunning("k"));
    EXPECT_EQ(starts, 2);
    auto both = testing::drive(sum(std::move(first), std::move(second)), time, [] { return 50; });
    // Both callers get the first load's 7, hence 14; a second load of its own would have made it
    // 15.
    EXPECT_EQ(both.get(), 14);
    // This load began at the same fake time as the shared one, so its wait is already over and no
    // time step is needed.
    EXPECT_EQ(testing::drive(std::move(other), time).get(), 1);
    EXPECT_FALSE(loads.isRunning("k"));

    auto again = loads.run("k", start(9));
    // A finished load is not kept as a cached answer: the same key starts a third load.
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(testing::drive(std::move(again), time, [] { return 50; }).get(), 9);
}

TEST(InFlightTest, AFailureReachesEveryWaiterAndFreesTheKey) {
    FakeTime time;
    InFlight<int, int> loads;
    int starts = 0;
    auto failing = [&] { return slowLoad(time, starts, 0, true); };
    auto a = loads.run(1, failing);
    auto b = loads.run(1, failing);
    auto doneA = testing::drive(std::move(a), time, [] { return 50; });
    auto doneB = testing::drive(std::move(b), time, [] { return 50; });
    // The outcome is stored by drive() and rethrown by get(), so each waiter's failure can be
    // checked after both have ended.
    EXPECT_THROW(doneA.get(), std::runtime_error);
    EXPECT_THROW(doneB.get(), std::runtime_error);
    EXPECT_EQ(starts, 1);
    EXPECT_FALSE(loads.isRunning(1));
}

TEST(InFlightTest, ALoadThatFinishesAtOnceStillAnswersItsCaller) {
    InFlight<int, int> loads;
    // This load never suspends, so it is already complete when the call that starts it returns.
    auto immediate = []() -> QCoro::Task<int> { co_return 3; };
    FakeTime time;
    EXPECT_EQ(testing::drive(loads.run(1, immediate), time).get(), 3);
    EXPECT_FALSE(loads.isRunning(1));
}

TEST(ConditionalGetTest, ValidatorGoesOutOnlyWhenThereIsOneAndComesBackFromAnyLetterCase) {
    HttpRequest request;
    addIfNoneMatch(request, std::nullopt);
    // A null string is treated like a missing validator, so neither call adds a header.
    addIfNoneMatch(request, QString());
    EXPECT_TRUE(request.headers.isEmpty());
    addIfNoneMatch(request, QString("\"v1\""));
    EXPECT_EQ(request.header("if-none-match"), "\"v1\"");

    HttpResponse response;
    EXPECT_EQ(responseEtag(response), std::nullopt);
    response.headers = {{"Content-Type", "application/json"}, {"ETAG", "W/\"abc\""}};
    EXPECT_EQ(responseEtag(response), QString("W/\"abc\""));
    // An empty header value counts as no validator at all.
    response.headers = {{"etag", ""}};
    EXPECT_EQ(responseEtag(response), std::nullopt);
    response.statusCode = 304;
    EXPECT_TRUE(isNotModified(response));
}

TEST(SportsLabelsTest, QualityLabelsAndProviderAliases) {
    // Only the whole trimmed text counts as a label, with its letter case kept: "hd\n" gives "hd",
    // but "sd 720p" holds more than the label and falls back to "HD".
    const std::pair<const char *, const char *> qualities[] = {
        {" 1080p ", "1080p"}, {"FHD", "FHD"}, {"4K", "4K"}, {"1080i", "HD"}, {"", "HD"}, {"hd\n", "hd"},
        {"720p\nx", "HD"}, {"sd 720p", "HD"},
    };
    for (const auto &[in, out] : qualities) EXPECT_EQ(sportsQualityLabel(in), out) << in;

    // Names match inside longer text, whatever the case, and the order of the checks matters:
    // "BINTV" also contains "ntv" yet gives "Ra", and "score808 / ppv" gives "Ptah" although
    // "PPV.to" gives "Shu".
    const std::pair<const char *, const char *> aliases[] = {
        {"The DaddyLive Mirror", "Anubis"}, {"BINTV", "Ra"}, {"ntv 2", "Anhur"}, {"", "Olympian"},
        {"unknown site", "Olympian"}, {"Tim-Streams", "Thoth"}, {"score808 / ppv", "Ptah"}, {"PPV.to", "Shu"},
    };
    for (const auto &[in, out] : aliases) EXPECT_EQ(sportsProviderAlias(in), out) << in;
}

} // namespace
} // namespace tavro::app
