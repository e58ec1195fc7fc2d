/*
 * Gives the selector its shared value types and tables: speed modes with their tunings, the
 * cancellation token, and the result and list helpers. A token's copies meet in one mutex-guarded
 * State that holds the cancelled flag and the pending callbacks; a Registration refers to it
 * through a weak pointer and removes its callback when it is destroyed or assigned over. The list
 * helpers work on indices into a results vector and keep the order they are given, so preference
 * order survives filtering. The name, tuning and text tables are indexed directly by enum value,
 * so their rows must follow the enum order.
 */
#include "tavro/selector/records.hpp"

#include <array>
#include <limits>

#include "tavro/selector/policy.hpp"

namespace tavro::selector {

Duration duration_from_ms(std::uint64_t ms) noexcept {
  // The divisor is the number of nanoseconds in a millisecond, so with a nanosecond Duration a
  // larger input would overflow the conversion; such input saturates to Duration::max() instead.
  constexpr auto kMaxMs = static_cast<std::uint64_t>(std::numeric_limits<Duration::rep>::max() / 1'000'000);
  if (ms > kMaxMs) return Duration::max();
  return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

namespace {
constexpr std::array<std::string_view, 3> kSpeedNames{"fast", "balanced", "thorough"};

using std::chrono::seconds;
// One row per speed, in the order of SpeedMode.
constexpr std::array<SelectionTuning, 3> kTunings{{
    {65'536, 8, 1, 262'144, 1, seconds(5), seconds(3), seconds(2), seconds(3)},
    {262'144, 5, 3, 524'288, 3, seconds(8), seconds(5), seconds(4), seconds(4)},
    {524'288, 8, 5, 2'097'152, 3, seconds(20), seconds(8), seconds(8), seconds(10)},
}};
}  // namespace

std::string_view wire_name(SpeedMode mode) noexcept { return kSpeedNames[static_cast<std::size_t>(mode)]; }

// The match is exact and case-sensitive: "balanced" sits at index 1 and becomes the mode with
// value 1, while "Balanced" or an empty text gives nullopt.
std::optional<SpeedMode> speed_from_wire(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kSpeedNames.size(); ++i)
    if (kSpeedNames[i] == text) return static_cast<SpeedMode>(i);
  return std::nullopt;
}

SelectionTuning SelectionTuning::for_speed(SpeedMode mode) noexcept { return kTunings[static_cast<std::size_t>(mode)]; }

// -------------------------------------------------------------------------------------------------
// Cancellation

void CancellationToken::cancel() const {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(m_state->mutex);
    if (m_state->cancelled) return;
    m_state->cancelled = true;
    // Taking the callbacks out under the lock and running them after it is released lets a
    // callback use the token or drop a Registration without deadlocking. The flag set above makes
    // a second cancel() return early, so callbacks run once, in ascending id order.
    callbacks.swap(m_state->callbacks);
  }
  for (auto& [id, callback] : callbacks) callback();
}

bool CancellationToken::is_cancelled() const noexcept {
  std::lock_guard lock(m_state->mutex);
  return m_state->cancelled;
}

CancellationToken::Registration CancellationToken::on_cancel(std::function<void()> callback) const {
  Registration registration;
  {
    std::lock_guard lock(m_state->mutex);
    // The flag is tested and the callback stored under one lock, so a concurrent cancel() either
    // finds the callback in the map or has already set the flag.
    if (!m_state->cancelled) {
      registration.m_state = m_state;
      registration.m_id = m_state->next_id++;
      m_state->callbacks.emplace(registration.m_id, std::move(callback));
      return registration;
    }
  }
  // Already cancelled: the callback runs at once on the caller's thread, outside the lock, and the
  // returned Registration is empty.
  callback();
  return registration;
}

void CancellationToken::unregister(const std::shared_ptr<State>& state, std::uint64_t id) {
  std::lock_guard lock(state->mutex);
  state->callbacks.erase(id);
}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    // The callback held so far must be removed before m_state is overwritten, or nothing could
    // unregister it any more. Moving the weak pointer empties the source, so its destructor then
    // does nothing.
    if (auto state = m_state.lock()) unregister(state, m_id);
    m_state = std::move(other.m_state);
    m_id = other.m_id;
    other.m_id = 0;
  }
  return *this;
}

CancellationToken::Registration::~Registration() {
  if (auto state = m_state.lock()) unregister(state, m_id);
}

// -------------------------------------------------------------------------------------------------
// Outcome and list helpers

SelectionResult SelectionResult::fallback(const VariantSpec& candidate) {
  SelectionResult result;
  result.variant = candidate;
  result.probed_url = candidate.url;
  result.bytes_per_sec = 0;
  result.degraded = true;
  return result;
}

namespace {

// The display texts in the order of SelectError.
constexpr std::array<std::string_view, 2> kSelectErrorTexts{"stream selection cancelled",
                                                            "no stream variants to select from"};
static_assert(kSelectErrorTexts.size() == static_cast<std::size_t>(SelectError::NoVariants) + 1);

}  // namespace

std::string_view to_string(SelectError error) noexcept { return kSelectErrorTexts[static_cast<std::size_t>(error)]; }

std::vector<ProbeResult> shortlist_entries(const std::vector<ProbeResult>& results,
                                           const std::vector<std::size_t>& indices) {
  std::vector<ProbeResult> entries;
  entries.reserve(indices.size());
  for (std::size_t index : indices) entries.push_back(results.at(index));
  return entries;
}

// Exclusion goes by probed_url, the address actually measured, not by the variant's own url. An
// index outside results throws from at().
std::vector<std::size_t> drop_excluded(const std::vector<std::size_t>& indices,
                                       const std::vector<ProbeResult>& results, const UrlSet& excluded) {
  std::vector<std::size_t> kept;
  kept.reserve(indices.size());
  for (std::size_t index : indices)
    if (!excluded.contains(results.at(index).probed_url)) kept.push_back(index);
  return kept;
}

std::optional<VariantSpec> first_usable_candidate(const std::vector<VariantSpec>& candidates,
                                                  const std::vector<ProbeResult>& results, const UrlSet& excluded) {
  // One pass over each list (a set of qualifying urls), so long candidate lists stay linear.
  std::unordered_set<std::string_view> usable;
  // The set holds views into results, which outlives it. The candidates' order decides, not the
  // results': with candidates A, B, C and usable C and B, the answer is B.
  for (const ProbeResult& result : results)
    if (probe_ok(result) && !excluded.contains(result.probed_url)) usable.insert(result.variant.url);
  for (const VariantSpec& candidate : candidates)
    if (usable.contains(candidate.url)) return candidate;
  return std::nullopt;
}

}  // namespace tavro::selector
