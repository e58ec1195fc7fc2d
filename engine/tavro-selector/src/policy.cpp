/*
 * Turns probe results into decisions: which variant wins, which go on a shortlist, and in what
 * order candidates are tried. A result must first pass probe_ok; its measured rate is then
 * compared with the rate its height and declared bandwidth call for, which splits results into
 * fast and slow. Fast ones are ordered by nearness to the preferred height before speed, slow ones
 * by speed alone. The functions keep no state between calls, and those that choose among results
 * hand back indices into the caller's vector, so that vector must not be reordered while they are
 * in use.
 */
#include "tavro/selector/policy.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>
#include <unordered_set>

namespace tavro::selector {

namespace {

// Lowest height of each rung and the bytes per second it needs, highest rung first.
struct Rung {
  std::uint32_t min_height;
  double bytes_per_sec;
};
constexpr double kMiB = 1 << 20;
// Must stay sorted from high to low, as byte_rate_ladder takes the first rung that fits. A height
// of 1079 misses the 1080 rung and lands on 720, which asks for 6 * 1048576 / 8 = 786432 bytes per
// second.
constexpr std::array<Rung, 5> kLadder{{
    {2160, 30 * kMiB / 8},
    {1440, 18 * kMiB / 8},
    {1080, 12 * kMiB / 8},
    {720, 6 * kMiB / 8},
    {0, 3 * kMiB / 8},
}};
constexpr double kUnknownHeightRate = 12 * kMiB / 8;

constexpr double kBitsToBytes = 0.125;
constexpr double kDeclaredHeadroom = 1.5;
// Durations of a caller's tuning multiply beyond 64 bits.
__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kEarlyWinMinBytes = 65'536;
constexpr double kEarlyWinFactor = 2.0;
constexpr double kSecondsPerMinute = 60.0;
constexpr double kDurationTolerance = 0.15;
constexpr double kMinDurationToleranceSeconds = 480.0;

// Preferred heights are unsigned, so -1 never equals one and an unknown height falls in the Below
// class.
std::int64_t height_value(const VariantSpec& variant) noexcept {
  return variant.height ? static_cast<std::int64_t>(*variant.height) : -1;
}

// The order of the enumerators is the order of preference, because height_key compares them with
// <.
enum class HeightClass : std::uint8_t { Exact, Above, Below };

HeightClass height_class(std::int64_t height, std::int64_t preferred) noexcept {
  if (height == preferred) return HeightClass::Exact;
  return height > preferred ? HeightClass::Above : HeightClass::Below;
}

// Class first, then nearness within it (smaller is nearer): above the preferred height the lower
// one, below it the higher one, an unknown height (-1) last of all.
std::pair<HeightClass, std::int64_t> height_key(const VariantSpec& variant, std::int64_t preferred) noexcept {
  const std::int64_t height = height_value(variant);
  const HeightClass cls = height_class(height, preferred);
  // With 1080 preferred, 1440 gives {Above, 1440}, 2160 gives {Above, 2160}, 720 gives {Below,
  // -720} and an unknown height {Below, 1}, which sort in just that order.
  const std::int64_t near = cls == HeightClass::Exact ? 0 : cls == HeightClass::Above ? height : -height;
  return {cls, near};
}

// Whole microseconds to the first byte; a missing latency sorts after every measured one.
std::uint64_t latency_key(const ProbeResult& result) noexcept {
  if (!result.first_byte_latency) return std::numeric_limits<std::uint64_t>::max();
  // The division drops the nanoseconds, so latencies within the same microsecond tie and the
  // priority rank decides.
  return static_cast<std::uint64_t>(result.first_byte_latency->count()) / 1000;
}

// Higher rate, then smaller latency, then smaller rank sorts first.
auto speed_key(const ProbeResult& result) noexcept {
  return std::make_tuple(-measured_rate(result), latency_key(result), result.variant.priority_rank);
}

// Indices come out in ascending order; the stable sort in rank_shortlist relies on that to keep
// full ties in input order.
std::vector<std::size_t> usable_indices(const std::vector<ProbeResult>& results) {
  std::vector<std::size_t> ok;
  for (std::size_t i = 0; i < results.size(); ++i)
    if (probe_ok(results[i])) ok.push_back(i);
  return ok;
}

}  // namespace

double byte_rate_ladder(std::optional<std::uint32_t> height) noexcept {
  if (!height) return kUnknownHeightRate;
  for (const Rung& rung : kLadder)
    if (*height >= rung.min_height) return rung.bytes_per_sec;
  return kLadder.back().bytes_per_sec;
}

double measured_rate(const ProbeResult& result) noexcept {
  const double elapsed = std::chrono::duration<double>(result.elapsed).count();
  // Also avoids a division by zero. A rate of 0 can't count as fast, since the lowest rung already
  // requires 393216 bytes per second.
  if (elapsed <= 0 || result.bytes == 0) return 0;
  return static_cast<double>(result.bytes) / elapsed;
}

// The stricter of ladder and declaration counts. A 1080 variant declaring 20000000 bits per second
// needs 20000000 * 0.125 * 1.5 = 3750000 bytes per second, not the 1572864 of its rung.
std::uint64_t required_rate(const ProbeResult& result) noexcept {
  const double ladder = byte_rate_ladder(result.variant.height);
  const double declared = result.variant.declared_bandwidth_bps
                              ? static_cast<double>(*result.variant.declared_bandwidth_bps) * kBitsToBytes *
                                    kDeclaredHeadroom
                              : 0.0;
  const double required = std::round(std::max(ladder, declared));  // halves away from zero
  if (!(required > 0)) return 0;
  // The literal is 2^64. Converting a double that large to a 64-bit integer is undefined, so the
  // value is clamped before the cast.
  if (required >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(required);
}

bool probe_ok(const ProbeResult& result) noexcept {
  return !result.error && result.bytes > 0 && result.status >= 200 && result.status <= 299;
}

bool is_fast_enough(const ProbeResult& result) noexcept {
  return probe_ok(result) && measured_rate(result) >= static_cast<double>(required_rate(result));
}

// Stricter than is_fast_enough: the height must be known and match exactly, at least 64 KiB must
// have arrived, and the rate must be double the required one. A 1080 variant with no declared
// bandwidth needs 3145728 bytes per second.
bool is_early_win(const ProbeResult& result, std::uint32_t preferred_height) noexcept {
  return probe_ok(result) && result.bytes >= kEarlyWinMinBytes && result.variant.height &&
         *result.variant.height == preferred_height &&
         measured_rate(result) >= kEarlyWinFactor * static_cast<double>(required_rate(result));
}

// indices must not be empty. Compares in the order of speed_key, but on a full tie the later index
// wins because the rank test is <=.
std::size_t best_of(const std::vector<ProbeResult>& results, const std::vector<std::size_t>& indices) {
  std::size_t best = indices.front();
  for (std::size_t k = 1; k < indices.size(); ++k) {
    const ProbeResult& candidate = results[indices[k]];
    const ProbeResult& current = results[best];
    const double rate = measured_rate(candidate), best_rate = measured_rate(current);
    if (rate != best_rate) {
      if (rate > best_rate) best = indices[k];
      continue;
    }
    const std::uint64_t latency = latency_key(candidate), best_latency = latency_key(current);
    if (latency != best_latency) {
      if (latency < best_latency) best = indices[k];
      continue;
    }
    if (candidate.variant.priority_rank <= current.variant.priority_rank) best = indices[k];
  }
  return best;
}

std::optional<WinnerPick> pick_winner(const std::vector<ProbeResult>& results, std::uint32_t preferred_height) {
  const std::vector<std::size_t> ok = usable_indices(results);
  if (ok.empty()) return std::nullopt;
  std::vector<std::size_t> fast;
  for (std::size_t i : ok)
    if (is_fast_enough(results[i])) fast.push_back(i);
  // With nothing fast enough the preferred height no longer matters: the quickest usable result is
  // taken, and the flag set to true tells the caller so.
  if (fast.empty()) return WinnerPick{best_of(results, ok), true};

  // Among the fast ones the nearest height class wins, and within it the nearest height; speed
  // only decides between results of that one height.
  const std::int64_t preferred = preferred_height;
  auto nearest = std::min_element(fast.begin(), fast.end(), [&](std::size_t a, std::size_t b) {
    return height_key(results[a].variant, preferred) < height_key(results[b].variant, preferred);
  });
  const std::int64_t height = height_value(results[*nearest].variant);
  std::vector<std::size_t> same_height;
  for (std::size_t i : fast)
    if (height_value(results[i].variant) == height) same_height.push_back(i);
  return WinnerPick{best_of(results, same_height), false};
}

std::vector<std::size_t> rank_shortlist(const std::vector<ProbeResult>& results, std::uint32_t preferred_height,
                                        std::uint64_t n) {
  const std::int64_t preferred = preferred_height;
  std::vector<std::size_t> fast, slow;
  for (std::size_t i : usable_indices(results)) (is_fast_enough(results[i]) ? fast : slow).push_back(i);
  std::stable_sort(fast.begin(), fast.end(), [&](std::size_t a, std::size_t b) {
    return std::tuple_cat(std::tuple(height_key(results[a].variant, preferred)), speed_key(results[a])) <
           std::tuple_cat(std::tuple(height_key(results[b].variant, preferred)), speed_key(results[b]));
  });
  std::stable_sort(slow.begin(), slow.end(),
                   [&](std::size_t a, std::size_t b) { return speed_key(results[a]) < speed_key(results[b]); });

  std::vector<std::size_t> shortlist;
  std::unordered_set<std::string_view> taken;
  for (const auto* group : {&fast, &slow}) {
    for (std::size_t i : *group) {
      // Runs after sorting, so of several results with one probed URL the best placed survives.
      // The set holds views into results, not copies.
      if (!taken.insert(results[i].probed_url).second) continue;
      shortlist.push_back(i);
      // Tested after the append: a size of 0 still lets the best result through.
      if (shortlist.size() >= n) return shortlist;
    }
  }
  return shortlist;
}

std::vector<VariantSpec> order_candidates(const std::vector<VariantSpec>& variants, std::uint32_t preferred_height) {
  const std::int64_t preferred = preferred_height;
  std::vector<VariantSpec> ordered;
  ordered.reserve(variants.size());
  std::unordered_set<std::string_view> seen;
  // The first occurrence of a URL is kept, even if a later duplicate has a better rank. The views
  // point into variants, so moving elements of ordered during the sort doesn't disturb them.
  for (const VariantSpec& variant : variants)
    if (seen.insert(variant.url).second) ordered.push_back(variant);
  std::stable_sort(ordered.begin(), ordered.end(), [&](const VariantSpec& a, const VariantSpec& b) {
    return std::tuple(height_key(a, preferred), a.priority_rank) < std::tuple(height_key(b, preferred), b.priority_rank);
  });
  return ordered;
}

SelectionTuning fit_tuning_to_budget(const SelectionTuning& tuning, Duration budget) noexcept {
  // Tuning is only ever shrunk; a larger budget doesn't stretch it.
  if (budget >= tuning.total_budget) return tuning;
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  SelectionTuning fitted = tuning;
  fitted.total_budget = budget;
  fitted.stage1_probe_timeout = std::min(tuning.stage1_probe_timeout, budget);
  fitted.stage2_probe_timeout = std::min(tuning.stage2_probe_timeout, budget);
  const auto ms = [](Duration d) { return static_cast<Wide>(duration_cast<milliseconds>(d).count()); };
  // At least 1, so a total below one millisecond can't cause a division by zero.
  const Wide total_ms = std::max<Wide>(ms(tuning.total_budget), 1);
  const auto share = static_cast<std::int64_t>(ms(tuning.stage2_reserve) * ms(budget) / total_ms);
  // The reserve shrinks in proportion but takes at most half the budget. From a total of 20 s with
  // 8 s reserved, a budget of 10 s leaves 4 s; from 10 s with 8 s reserved, a budget of 5 s would
  // give 4 s and is cut to 2.5 s.
  fitted.stage2_reserve = std::min<Duration>(milliseconds(share), budget / 2);
  return fitted;
}

bool is_duration_plausible(double extinf_sum_seconds, std::uint32_t expected_minutes) noexcept {
  const double expected = expected_minutes * kSecondsPerMinute;
  // The 480 s floor governs titles shorter than about 53 minutes. For 30 minutes, 1320 to 2280 s
  // pass; for 120 minutes the 15 percent apply and 6120 to 8280 s pass.
  const double tolerance = std::max(expected * kDurationTolerance, kMinDurationToleranceSeconds);
  return std::fabs(extinf_sum_seconds - expected) <= tolerance;  // false for NaN and infinities
}

}  // namespace tavro::selector
