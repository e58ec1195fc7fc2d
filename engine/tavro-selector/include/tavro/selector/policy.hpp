#pragma once
// The decision rules of stream selection: usable, fast enough, early win, shortlist, winner,
// candidate order, budget fitting and duration plausibility. Pure functions of the records.

#include <cstdint>
#include <optional>
#include <vector>

#include "tavro/selector/records.hpp"

namespace tavro::selector {

// Bytes per second a picture height needs (unknown counts as 1080).
double byte_rate_ladder(std::optional<std::uint32_t> height) noexcept;

// bytes / elapsed seconds; 0 when nothing arrived or no time passed.
double measured_rate(const ProbeResult& result) noexcept;

// The larger of the ladder and 1.5 x the declared bandwidth in bytes, rounded half away from zero
// and saturated into 64 bits.
std::uint64_t required_rate(const ProbeResult& result) noexcept;

bool probe_ok(const ProbeResult& result) noexcept;
bool is_fast_enough(const ProbeResult& result) noexcept;
bool is_early_win(const ProbeResult& result, std::uint32_t preferred_height) noexcept;

// Best of a non-empty index set: higher rate, then smaller latency, then smaller-or-equal rank
// (so a complete tie goes to the later index).
std::size_t best_of(const std::vector<ProbeResult>& results, const std::vector<std::size_t>& indices);

struct WinnerPick {
  std::size_t index = 0;
  bool degraded = false;
  friend bool operator==(const WinnerPick&, const WinnerPick&) = default;
};
// nullopt: no usable result.
std::optional<WinnerPick> pick_winner(const std::vector<ProbeResult>& results, std::uint32_t preferred_height);

// At most n indices (but one even when n is 0, if anything is usable), fast results first.
std::vector<std::size_t> rank_shortlist(const std::vector<ProbeResult>& results, std::uint32_t preferred_height,
                                        std::uint64_t n);

// De-duplicated by url (first stays), stably ordered by height class, nearness and rank.
std::vector<VariantSpec> order_candidates(const std::vector<VariantSpec>& variants, std::uint32_t preferred_height);

SelectionTuning fit_tuning_to_budget(const SelectionTuning& tuning, Duration budget) noexcept;

// expected_minutes must not be 0.
bool is_duration_plausible(double extinf_sum_seconds, std::uint32_t expected_minutes) noexcept;

}  // namespace tavro::selector
