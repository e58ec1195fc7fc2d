/*
 * Checks the pure selection rules with tables of hand-built probe results, with no network or
 * clock involved. A result's byte count and elapsed time give a measured rate, which is compared
 * with the rate its height and declared bandwidth demand. That comparison then drives the early
 * win, the tie-breaks, the winner and the shortlist. The later tests cover the order in which
 * candidates are probed, the scaling of a tuning to a smaller budget, and the tolerance for a
 * summed duration. Many expected values are exact boundaries, so a changed comparison or rounding
 * step shows up as a failed row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tavro/selector/policy.hpp"

namespace tavro::selector {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Inputs for one synthetic probe. The defaults describe a usable result, so a row names just the
// values it is about. Designated initializers must follow the declaration order here, so moving a
// field breaks the tables below.
struct Spec {
  std::optional<std::uint32_t> height;
  std::uint64_t bytes = 1'000'000;
  // With one second elapsed, the byte count is also the rate in bytes per second.
  Duration elapsed = seconds(1);
  std::optional<Duration> latency = milliseconds(10);
  std::uint32_t rank = 0;
  std::string url = "u";
  std::uint16_t status = 200;
  // In bits per second, unlike the byte rates used elsewhere in these tests.
  std::optional<std::uint64_t> declared;
};

// The URL goes into both the variant and probed_url, as if no playlist had been walked. The error
// stays unset; a test that needs one assigns it afterwards.
ProbeResult make(const Spec& s) {
  ProbeResult r;
  r.variant.url = s.url;
  r.variant.height = s.height;
  r.variant.priority_rank = s.rank;
  r.variant.declared_bandwidth_bps = s.declared;
  r.probed_url = s.url;
  r.bytes = s.bytes;
  r.elapsed = s.elapsed;
  r.first_byte_latency = s.latency;
  r.status = s.status;
  return r;
}

// A result delivering `factor` times the rate its height needs, in one second.
ProbeResult at_rate(std::optional<std::uint32_t> height, double factor, std::string url, std::uint32_t rank = 0) {
  Spec s{.height = height, .rank = rank, .url = std::move(url)};
  // The cast drops the fraction: 1080 at 0.9 gives 1,572,864 x 0.9 = 1,415,577.6, stored as
  // 1,415,577 bytes. A factor of exactly 1.0 still meets the ladder rate.
  s.bytes = static_cast<std::uint64_t>(byte_rate_ladder(height) * factor);
  return make(s);
}

TEST(SelectionPolicy, ByteRateLadder) {
  // Each rung starts at its named height and holds until one below the next, hence pairs such as
  // 719 and 720. An unknown height is charged the 1080 rate, not the lowest one.
  const std::pair<std::optional<std::uint32_t>, double> rows[] = {
      {std::nullopt, 1572864}, {0, 393216},     {719, 393216},     {720, 786432},
      {1079, 786432},          {1080, 1572864}, {1439, 1572864},   {1440, 2359296},
      {2159, 2359296},         {2160, 3932160}, {UINT32_MAX, 3932160},
  };
  for (const auto& [height, rate] : rows) EXPECT_EQ(byte_rate_ladder(height), rate) << height.value_or(-1);
}

TEST(SelectionPolicy, RequiredRate) {
  struct Row {
    std::optional<std::uint32_t> height;
    std::optional<std::uint64_t> declared;
    std::uint64_t required;
  };
  // The requirement is the larger of the ladder rate and 1.5 times the declared bandwidth in
  // bytes. For 5,000,000 bits: 5,000,000 / 8 x 1.5 = 937,500, above the 720 rung of 786,432. For
  // 1,000,000 bits the share is 187,500, so the ladder stands. The UINT64_MAX row shows that the
  // product is formed without integer wraparound.
  const Row rows[] = {
      {720, 5'000'000, 937'500},
      {480, 8'388'611, 1'572'865},  // 1,572,864.5625 rounds up
      {1080, std::nullopt, 1'572'864},
      {1080, 10'000'000, 1'875'000},
      {720, 1'000'000, 786'432},  // declared share below the ladder changes nothing
      {std::nullopt, std::nullopt, 1'572'864},
      {480, 4'194'304, 786'432},  // exactly 786,432.0
      {2160, UINT64_MAX, static_cast<std::uint64_t>(std::round(18446744073709551615.0 * 0.125 * 1.5))},
  };
  for (const Row& row : rows)
    EXPECT_EQ(required_rate(make({.height = row.height, .declared = row.declared})), row.required)
        << row.height.value_or(0) << " " << row.declared.value_or(0);
}

TEST(SelectionPolicy, UsableAndMeasuredRate) {
  struct Row {
    const char* name;
    Spec spec;
    std::optional<std::string> error;
    bool ok;
    double rate;
  };
  // Usable means a status from 200 to 299, at least one byte and no error. The rate is worked out
  // independently of that: the 199 row still measures 500. Zero elapsed time gives rate 0 instead
  // of a division by zero, yet the result stays usable.
  const Row rows[] = {
      {"200", {.bytes = 500, .elapsed = milliseconds(500), .status = 200}, {}, true, 1000},
      {"299", {.bytes = 500, .elapsed = seconds(1), .status = 299}, {}, true, 500},
      {"199", {.bytes = 500, .status = 199}, {}, false, 500},
      {"300", {.bytes = 500, .status = 300}, {}, false, 500},
      {"0 bytes", {.bytes = 0, .status = 200}, {}, false, 0},
      {"error", {.bytes = 500, .status = 200}, "HTTP 500", false, 500},
      {"no time", {.bytes = 500, .elapsed = nanoseconds(0), .status = 200}, {}, true, 0},
  };
  for (const Row& row : rows) {
    ProbeResult r = make(row.spec);
    // Set after make because Spec carries no error.
    r.error = row.error;
    EXPECT_EQ(probe_ok(r), row.ok) << row.name;
    EXPECT_DOUBLE_EQ(measured_rate(r), row.rate) << row.name;
  }
  // No time measured: never fast enough, whatever arrived.
  EXPECT_FALSE(is_fast_enough(make({.height = 240, .bytes = 1'000'000'000, .elapsed = nanoseconds(0)})));
}

TEST(SelectionPolicy, FastEnoughAndEarlyWin) {
  // The ladder rate for 1080, which applies as long as no larger declared share replaces it.
  const std::uint64_t need1080 = 1'572'864;
  struct Row {
    const char* name;
    Spec spec;
    bool fast;
    bool early;
  };
  // An early win needs the preferred height, twice the required rate and at least 65,536 bytes.
  // The two 20 ms rows isolate the size rule: 65,535 bytes in 0.02 s is 3,276,750 per second,
  // already above 2 x 1,572,864 = 3,145,728, but one byte too small a sample. In the last row
  // 20,000,000 declared bits require 3,750,000 bytes per second, so even double the ladder rate is
  // too slow.
  const Row rows[] = {
      {"exactly twice at preferred", {.height = 1080, .bytes = 2 * need1080}, true, true},
      {"just under twice", {.height = 1080, .bytes = 2 * need1080 - 1}, true, false},
      {"exactly required", {.height = 1080, .bytes = need1080}, true, false},
      {"below required", {.height = 1080, .bytes = need1080 - 1}, false, false},
      {"other height", {.height = 720, .bytes = 10 * need1080}, true, false},
      {"unknown height", {.height = std::nullopt, .bytes = 10 * need1080}, true, false},
      {"65535 bytes", {.height = 1080, .bytes = 65'535, .elapsed = milliseconds(20)}, true, false},
      {"65536 bytes", {.height = 1080, .bytes = 65'536, .elapsed = milliseconds(20)}, true, true},
      {"declared raises the bar", {.height = 1080, .bytes = 2 * need1080, .declared = 20'000'000}, false, false},
  };
  for (const Row& row : rows) {
    const ProbeResult r = make(row.spec);
    EXPECT_EQ(is_fast_enough(r), row.fast) << row.name;
    EXPECT_EQ(is_early_win(r, 1080), row.early) << row.name;
  }
}

TEST(SelectionPolicy, BestOfTies) {
  // Complete tie: the later index.
  std::vector<ProbeResult> r{make({.url = "a"}), make({.url = "b"})};
  EXPECT_EQ(best_of(r, {0, 1}), 1u);
  // Later means later in the index list passed in, not the larger index: with {1, 0} the answer is
  // 0.
  EXPECT_EQ(best_of(r, {1, 0}), 0u);
  EXPECT_EQ(best_of(r, {1}), 1u);
  // Equal rate, one latency absent: the measured one.
  r = {make({.url = "a"}), make({.latency = std::nullopt, .url = "b"})};
  EXPECT_EQ(best_of(r, {0, 1}), 0u);
  // Both list orders are tried so that the position rule for complete ties can't be what decides.
  EXPECT_EQ(best_of(r, {1, 0}), 0u);
  // Latencies within one microsecond are equal: the rank decides.
  r = {make({.latency = nanoseconds(1'000'000'400), .rank = 2, .url = "a"}),
       make({.latency = nanoseconds(1'000'000'100), .rank = 1, .url = "b"})};
  EXPECT_EQ(best_of(r, {0, 1}), 1u);
  EXPECT_EQ(best_of(r, {1, 0}), 1u);
  // A higher rate beats everything else.
  r = {make({.bytes = 10, .latency = milliseconds(1), .url = "a"}), make({.bytes = 11, .latency = seconds(9), .rank = 9})};
  // One more byte per second wins although the latency is 9 s against 1 ms and the rank is worse.
  EXPECT_EQ(best_of(r, {0, 1}), 1u);
}

TEST(SelectionPolicy, PickWinner) {
  struct Case {
    const char* name;
    std::vector<ProbeResult> results;
    std::optional<WinnerPick> expected;
  };
  // Preference among fast results runs exact height, lowest above, below, then unknown; the rate
  // decides within the exact and unknown groups. So 1440 at 1.5 times its need beats 2160 at 5
  // times. If none is fast, the highest raw rate wins and the pick is flagged true: 1080 at half
  // its need is 786,432, against 353,894 for 480 at 0.9.
  const Case cases[] = {
      {"nothing usable", {make({.bytes = 0}), make({.status = 404})}, std::nullopt},
      {"usable but slow: best usable, degraded, any height",
       {at_rate(1080, 0.5, "a"), at_rate(480, 0.9, "b"), at_rate(1080, 0.4, "c")},
       WinnerPick{0, true}},
      {"above: the lowest height above preferred",
       {at_rate(720, 5, "a"), at_rate(2160, 5, "b"), at_rate(1440, 1.5, "c")},
       WinnerPick{2, false}},
      {"below beats unknown", {at_rate(std::nullopt, 9, "a"), at_rate(720, 1.1, "b")}, WinnerPick{1, false}},
      {"only unknown: best of all", {at_rate(std::nullopt, 2, "a"), at_rate(std::nullopt, 3, "b")}, WinnerPick{1, false}},
      {"exact: fastest of the exact ones",
       {at_rate(1080, 2, "a"), at_rate(1080, 3, "b"), at_rate(1440, 9, "c")},
       WinnerPick{1, false}},
      {"slow at preferred never beats fast elsewhere", {at_rate(1080, 0.9, "a"), at_rate(480, 1.0, "b")},
       WinnerPick{1, false}},
  };
  // The last case shows why speed is judged per height: the slow 1080 moves 1,415,577 bytes per
  // second and the 480 just 393,216, but the 480 can keep up with playback.
  for (const Case& c : cases) EXPECT_EQ(pick_winner(c.results, 1080), c.expected) << c.name;
}

TEST(SelectionPolicy, RankShortlist) {
  // Group 1 holds results fast enough for their own height, group 2 usable ones that are not. The
  // entry without bytes belongs to neither.
  const std::vector<ProbeResult> results{
      at_rate(1080, 0.9, "slow1080"),   // group 2
      at_rate(480, 1.2, "fast480"),     // group 1, below
      at_rate(std::nullopt, 5, "unk"),  // group 1, below, unknown last
      at_rate(1440, 1.1, "fast1440"),   // group 1, above
      at_rate(1080, 3, "fast1080"),     // group 1, exact
      at_rate(720, 0.95, "slow720"),    // group 2, faster than slow1080? (rate decides only)
      make({.bytes = 0, .url = "broken"}),
  };
  // A limit above the number of usable results is harmless. Index 0 precedes 5 because group 2
  // compares raw rates: 1,415,577 against 747,110, even though 720 came closer to its own
  // requirement.
  EXPECT_EQ(rank_shortlist(results, 1080, 10), (std::vector<std::size_t>{4, 3, 1, 2, 0, 5}));
  EXPECT_EQ(rank_shortlist(results, 1080, 1), (std::vector<std::size_t>{4}));
  // A size of 0 is treated as 1, so a usable result still gets through.
  EXPECT_EQ(rank_shortlist(results, 1080, 0), (std::vector<std::size_t>{4}));
  EXPECT_EQ(rank_shortlist(results, 1080, 3), (std::vector<std::size_t>{4, 3, 1}));
  // Group 2 only: N = 1 gives its fastest by rate alone, whatever the heights.
  const std::vector<ProbeResult> slow{at_rate(1080, 0.2, "a"), at_rate(240, 0.9, "b")};
  // 240 at 0.9 is 353,894 bytes per second and 1080 at 0.2 is 314,572, so the low rendition leads.
  EXPECT_EQ(rank_shortlist(slow, 1080, 1), (std::vector<std::size_t>{1}));
  // A fast 480 goes before a slow 1080; the same probed URL appears once.
  std::vector<ProbeResult> dup{at_rate(1080, 0.5, "x"), at_rate(480, 2, "y"), at_rate(480, 1.5, "y")};
  // Of the two "y" entries the better ranked one, index 1, stays; index 2 is dropped and doesn't
  // take a place.
  EXPECT_EQ(rank_shortlist(dup, 1080, 5), (std::vector<std::size_t>{1, 0}));
  // The minimum size of one doesn't bring back an unusable result.
  EXPECT_TRUE(rank_shortlist({make({.bytes = 0})}, 1080, 3).empty());
}

TEST(SelectionPolicy, OrderCandidates) {
  auto v = [](std::optional<std::uint32_t> height, std::string url, std::uint32_t rank = 0) {
    return VariantSpec{.source_id = "s", .url = std::move(url), .height = height, .priority_rank = rank};
  };
  const std::vector<VariantSpec> request{v(720, "720"),   v(std::nullopt, "unk"), v(1080, "1080"),
                                         v(2160, "2160"), v(1440, "1440"),       v(480, "480")};
  std::vector<std::string> urls;
  for (const auto& c : order_candidates(request, 1080)) urls.push_back(c.url);
  // Exact height first, then upward from nearest to farthest, then downward likewise, and unknown
  // last. Thus 2160 precedes 720 although 720 is nearer in pixels.
  EXPECT_EQ(urls, (std::vector<std::string>{"1080", "1440", "2160", "720", "480", "unk"}));

  // Duplicates: the first stays even when a later copy has a better height; equal keys keep
  // request order; the rank breaks ties after nearness.
  urls.clear();
  for (const auto& c : order_candidates({v(480, "a"), v(1080, "a"), v(720, "b", 3), v(720, "c", 1), v(720, "d", 1)},
                                        1080))
    urls.push_back(c.url);
  // "a" keeps its first height of 480 and so comes last; its 1080 copy would have put it first.
  // "c" and "d" tie on height and rank and stay in request order, while "b" has the larger rank
  // number.
  EXPECT_EQ(urls, (std::vector<std::string>{"c", "d", "b", "a"}));
}

TEST(SelectionPolicy, FitTuningToBudget) {
  using std::chrono::milliseconds;
  struct Row {
    SpeedMode mode;
    Duration budget;
    Duration total, t1, t2, reserve;
  };
  // Timeouts are clipped to the budget, while the reserve shrinks in proportion. Balanced at 6 s:
  // 4000 x 6000 / 8000 = 3000 ms. Fast at 4 s: 2000 x 4000 / 5000 = 1600 ms. At 2501 ms the share
  // of 1250.5 truncates to 1250.
  const Row rows[] = {
      {SpeedMode::Balanced, seconds(6), seconds(6), seconds(5), seconds(4), seconds(3)},
      {SpeedMode::Fast, seconds(4), seconds(4), seconds(3), seconds(3), milliseconds(1600)},
      {SpeedMode::Thorough, seconds(15), seconds(15), seconds(8), seconds(10), seconds(6)},
      {SpeedMode::Balanced, milliseconds(2501), milliseconds(2501), milliseconds(2501), milliseconds(2501),
       milliseconds(1250)},
      {SpeedMode::Balanced, seconds(0), seconds(0), seconds(0), seconds(0), seconds(0)},
      // The share is whole milliseconds: 4000 x 1 / 8000 truncates to 0.
      {SpeedMode::Balanced, nanoseconds(1'000'000), nanoseconds(1'000'000), nanoseconds(1'000'000),
       nanoseconds(1'000'000), nanoseconds(0)},
  };
  for (const Row& row : rows) {
    const SelectionTuning base = SelectionTuning::for_speed(row.mode);
    const SelectionTuning fitted = fit_tuning_to_budget(base, row.budget);
    EXPECT_EQ(fitted.total_budget, row.total);
    EXPECT_EQ(fitted.stage1_probe_timeout, row.t1);
    EXPECT_EQ(fitted.stage2_probe_timeout, row.t2);
    EXPECT_EQ(fitted.stage2_reserve, row.reserve) << row.budget.count();
    // Byte limits and shortlist size don't depend on the time budget.
    EXPECT_EQ(fitted.stage1_max_bytes, base.stage1_max_bytes);
    EXPECT_EQ(fitted.shortlist_size, base.shortlist_size);
  }
  const SelectionTuning balanced = SelectionTuning::for_speed(SpeedMode::Balanced);
  // A budget equal to or above the tuning's own total changes nothing; fitting shrinks and never
  // stretches.
  EXPECT_EQ(fit_tuning_to_budget(balanced, seconds(8)), balanced);
  EXPECT_EQ(fit_tuning_to_budget(balanced, Duration::max()), balanced);
  // The reserve is capped at half the budget: a tuning that keeps nearly everything for stage 2.
  SelectionTuning greedy = balanced;
  greedy.stage2_reserve = seconds(8);
  // The proportional share would be 8000 x 3000 / 8000 = 3000 ms, the whole budget; the cap leaves
  // 1500 ms for stage 1.
  EXPECT_EQ(fit_tuning_to_budget(greedy, seconds(3)).stage2_reserve, milliseconds(1500));
}

TEST(SelectionPolicy, DurationPlausibility) {
  struct Row {
    std::uint32_t minutes;
    double sum;
    bool plausible;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The tolerance is the larger of 480 s and 15 percent, with both ends included. For 45 minutes,
  // 2700 s, 15 percent is just 405, so 480 applies and gives 2220 to 3180. For 120 minutes it is
  // 1080, giving 6120 to 8280. NaN and infinities are refused.
  const Row rows[] = {
      {45, 2220, true},  {45, 3180, true},  {45, 2219.9, false}, {45, 3180.1, false},
      {120, 6120, true}, {120, 8280, true}, {120, 6119, false},
      {60, 2699, false}, {60, 3060, true},  {60, 3100, true},    {60, 4140, true}, {60, 4141, false},
      {60, std::nan(""), false}, {60, inf, false}, {60, -inf, false},
  };
  for (const Row& row : rows)
    EXPECT_EQ(is_duration_plausible(row.sum, row.minutes), row.plausible) << row.minutes << " " << row.sum;
}

}  // namespace
}  // namespace tavro::selector
