/*
 * Checks the plain records around a selection: request defaults, tuning per speed, wire names,
 * error texts, the fallback result and the cancellation token. It also tests the helpers that turn
 * shortlist indices into results, drop excluded ones and find a first usable candidate from
 * earlier probes.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "tavro/selector/records.hpp"

namespace tavro::selector {
namespace {

using std::chrono::seconds;

TEST(SelectionRecords, NewRequestDefaults) {
  const SelectionRequest request = SelectionRequest::new_({});
  EXPECT_TRUE(request.variants.empty());
  EXPECT_EQ(request.speed, SpeedMode::Balanced);
  EXPECT_EQ(request.preferred_height, 1080u);
  EXPECT_EQ(request.expected_minutes, 0u);
  // Budget, concurrency and tuning stay unset instead of holding a number, so an explicit choice
  // by the caller can be told from none.
  EXPECT_FALSE(request.budget);
  EXPECT_FALSE(request.stage1_concurrency);
  EXPECT_FALSE(request.tuning);
  EXPECT_FALSE(request.cancel.is_cancelled());
}

TEST(SelectionRecords, TuningPerSpeed) {
  struct Row {
    SpeedMode mode;
    SelectionTuning expected;
  };
  // The expected values are positional, so reordering the members of SelectionTuning shifts them.
  // The last four are the total budget, the stage 1 timeout, the stage 2 reserve and the stage 2
  // timeout.
  const Row rows[] = {
      {SpeedMode::Fast, {65'536, 8, 1, 262'144, 1, seconds(5), seconds(3), seconds(2), seconds(3)}},
      {SpeedMode::Balanced, {262'144, 5, 3, 524'288, 3, seconds(8), seconds(5), seconds(4), seconds(4)}},
      {SpeedMode::Thorough, {524'288, 8, 5, 2'097'152, 3, seconds(20), seconds(8), seconds(8), seconds(10)}},
  };
  for (const Row& row : rows) {
    const SelectionTuning tuning = SelectionTuning::for_speed(row.mode);
    EXPECT_EQ(tuning, row.expected) << wire_name(row.mode);
    // Ties the shortlist to the enum's numeric values: 0, 1 and 2 give 1, 3 and 5. Reordering the
    // enumerators would break this.
    EXPECT_EQ(tuning.shortlist_size, 2 * static_cast<std::uint64_t>(row.mode) + 1);
    EXPECT_EQ(speed_from_wire(wire_name(row.mode)), row.mode);
  }
  // Wire names are matched case-sensitively, and an unknown name gives no value instead of a
  // default.
  EXPECT_FALSE(speed_from_wire("Fast"));
  EXPECT_FALSE(speed_from_wire(""));
}

TEST(SelectionRecords, MillisecondsSaturate) {
  EXPECT_EQ(duration_from_ms(2501), std::chrono::milliseconds(2501));
  // This count doesn't fit the duration type, so it is clamped to the maximum instead of wrapping
  // to a small or negative time.
  EXPECT_EQ(duration_from_ms(UINT64_MAX), Duration::max());
}

TEST(SelectionRecords, ErrorTexts) {
  EXPECT_EQ(to_string(SelectError::Cancelled), "stream selection cancelled");
  EXPECT_EQ(to_string(SelectError::NoVariants), "no stream variants to select from");
}

// Takes the variant URL and the probed URL separately, because matching uses one and exclusion the
// other.
ProbeResult result_for(std::string url, std::string probed, std::uint64_t bytes, std::uint16_t status,
                       std::optional<std::string> error = std::nullopt) {
  ProbeResult r;
  r.variant.url = std::move(url);
  r.probed_url = std::move(probed);
  r.bytes = bytes;
  r.status = status;
  r.error = std::move(error);
  r.elapsed = seconds(1);
  return r;
}

TEST(SelectionRecords, ShortlistEntriesAndDropExcluded) {
  const std::vector<ProbeResult> results{result_for("a", "a", 1, 200), result_for("b", "b", 1, 200),
                                         result_for("c", "c", 1, 200)};
  // The output follows the index list, not the order of the results.
  const auto entries = shortlist_entries(results, {2, 0});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], results[2]);
  EXPECT_EQ(entries[1], results[0]);
  EXPECT_TRUE(shortlist_entries(results, {}).empty());

  EXPECT_EQ(drop_excluded({2, 0, 1}, results, {}), (std::vector<std::size_t>{2, 0, 1}));
  // Removing "a", index 0, leaves the others in their given order; the values remain indices into
  // the full result list.
  EXPECT_EQ(drop_excluded({2, 0, 1}, results, {"a"}), (std::vector<std::size_t>{2, 1}));
  EXPECT_TRUE(drop_excluded({2, 0, 1}, results, {"a", "b", "c"}).empty());
}

TEST(SelectionRecords, FirstUsableCandidate) {
  VariantSpec a{.source_id = "sa", .url = "A"}, b{.source_id = "sb", .url = "B"};
  a.priority_rank = 7;  // the candidate's own record comes back, not the result's copy
  struct Case {
    const char* name;
    std::vector<ProbeResult> results;
    UrlSet excluded;
    std::optional<std::string> expected;
  };
  // A result is matched to its candidate by variant URL, while exclusion looks at the probed URL,
  // as the "A/seg" row shows. In "A before B" the candidate order wins over the order of the
  // results.
  const Case cases[] = {
      {"zero bytes", {result_for("A", "A", 0, 200)}, {}, std::nullopt},
      {"status 300", {result_for("A", "A", 5, 300)}, {}, std::nullopt},
      {"error text", {result_for("A", "A", 5, 200, "network error: x")}, {}, std::nullopt},
      {"excluded", {result_for("A", "A/seg", 5, 200)}, {"A/seg"}, std::nullopt},
      {"B only", {result_for("A", "A", 0, 200), result_for("B", "B", 5, 200)}, {}, "B"},
      {"A before B", {result_for("B", "B", 5, 200), result_for("A", "A/x", 5, 200)}, {}, "A"},
      {"nothing", {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = first_usable_candidate({a, b}, c.results, c.excluded);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_EQ(got->url, *c.expected) << c.name;
      // Whole records are compared: rank 7 and the source id exist on the candidate but not on the
      // variant inside the result.
      EXPECT_EQ(*got, got->url == "A" ? a : b) << c.name;
    }
  }
}

TEST(SelectionRecords, FallbackOutcome) {
  const VariantSpec v{.source_id = "s", .url = "https://h/x.m3u8", .height = 720};
  // Nothing was measured for this outcome, so the rate is 0, the result is marked degraded and the
  // variant's own URL stands in as the probed one.
  const SelectionResult r = SelectionResult::fallback(v);
  EXPECT_EQ(r.variant, v);
  EXPECT_EQ(r.probed_url, v.url);
  EXPECT_FALSE(r.session_id);
  EXPECT_FALSE(r.local_url);
  EXPECT_EQ(r.bytes_per_sec, 0);
  EXPECT_TRUE(r.degraded);
}

TEST(CancellationToken, CopiesShareStateAndCallbacksRunOnce) {
  CancellationToken token;
  const CancellationToken copy = token;
  std::atomic<int> calls{0};
  // The returned handle keeps the callback registered, so it has to be held until the cancel.
  auto kept = copy.on_cancel([&] { ++calls; });
  {
    // This handle is destroyed at the end of the block, which unregisters its callback; if it
    // still ran, the count would be 101.
    auto dropped = copy.on_cancel([&] { calls += 100; });
  }
  token.cancel();
  // A second cancel has no further effect, so the count stays at 1.
  token.cancel();
  EXPECT_TRUE(copy.is_cancelled());
  EXPECT_EQ(calls.load(), 1);
  // Registered after the fact: runs at once.
  auto late = copy.on_cancel([&] { ++calls; });
  EXPECT_EQ(calls.load(), 2);
}

}  // namespace
}  // namespace tavro::selector
