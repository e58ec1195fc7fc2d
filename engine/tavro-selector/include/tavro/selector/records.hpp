#pragma once
// Records of stream selection: the request, the candidates, one probe's measurement and the
// outcome. Plain values; copying one copies everything in it. Only the cancellation token is
// shared (its copies share one state).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavro::selector {

// Durations inside selection are nanoseconds; the caller's milliseconds are converted at the
// boundary with saturation (see duration_from_ms).
using Duration = std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

// Milliseconds to Duration, saturating at the largest representable value (about 292 years), so a
// huge caller budget behaves like "no shortening" instead of overflowing.
Duration duration_from_ms(std::uint64_t ms) noexcept;

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

enum class SpeedMode : std::uint8_t { Fast = 0, Balanced = 1, Thorough = 2 };

// "fast", "balanced", "thorough".
std::string_view wire_name(SpeedMode mode) noexcept;
std::optional<SpeedMode> speed_from_wire(std::string_view text) noexcept;

// Kind of the proxy session a proxied variant is probed through; named after the file its local
// URL serves.
enum class SessionKind : std::uint8_t { HlsMaster = 0, Mp4 = 1, StaticPlaylist = 2 };

struct SelectionTuning {
  std::uint64_t stage1_max_bytes = 0;
  std::uint64_t stage1_concurrency = 0;
  std::uint64_t shortlist_size = 0;
  std::uint64_t stage2_max_bytes = 0;
  std::uint64_t stage2_concurrency = 0;
  Duration total_budget{};
  Duration stage1_probe_timeout{};
  Duration stage2_reserve{};
  Duration stage2_probe_timeout{};

  static SelectionTuning for_speed(SpeedMode mode) noexcept;
  friend bool operator==(const SelectionTuning&, const SelectionTuning&) = default;
};

struct ProxySpec {
  std::string decoder_params = "{}";  // JSON text
  std::optional<std::string> decoder_id;
  SessionKind session_kind = SessionKind::HlsMaster;
  friend bool operator==(const ProxySpec&, const ProxySpec&) = default;
};

struct VariantSpec {
  std::string source_id;
  std::string url;  // the identity of a candidate throughout a run
  HeaderPairs headers;
  std::optional<ProxySpec> proxy;
  std::optional<std::uint32_t> height;
  std::optional<std::uint64_t> declared_bandwidth_bps;
  std::uint32_t priority_rank = 0;
  friend bool operator==(const VariantSpec&, const VariantSpec&) = default;
};

// Shared, permanent cancellation. Copies share one state; callbacks run once, on the cancelling
// thread (or at once when registered after the fact), outside the token's lock.
class CancellationToken {
  struct State;

 public:
  CancellationToken() : m_state(std::make_shared<State>()) {}

  void cancel() const;
  bool is_cancelled() const noexcept;

  // Keeps the callback registered while it lives.
  class Registration {
   public:
    Registration() = default;
    Registration(Registration&&) noexcept = default;
    Registration& operator=(Registration&&) noexcept;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration();

   private:
    friend class CancellationToken;
    std::weak_ptr<State> m_state;
    std::uint64_t m_id = 0;
  };
  [[nodiscard]] Registration on_cancel(std::function<void()> callback) const;

 private:
  struct State {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
  };
  static void unregister(const std::shared_ptr<State>& state, std::uint64_t id);
  std::shared_ptr<State> m_state;
};

struct SelectionRequest {
  std::vector<VariantSpec> variants;
  SpeedMode speed = SpeedMode::Balanced;
  std::uint32_t preferred_height = 1080;
  std::uint32_t expected_minutes = 0;
  std::optional<Duration> budget;
  std::optional<std::uint64_t> stage1_concurrency;
  std::optional<SelectionTuning> tuning;
  CancellationToken cancel;

  static SelectionRequest new_(std::vector<VariantSpec> variants) {
    SelectionRequest request;
    request.variants = std::move(variants);
    return request;
  }
};

// The nine captures a probe keeps so the winner's proxy session can answer the player's first
// requests from memory.
struct Captures {
  std::optional<std::string> master_url, master_text, master_path;
  std::optional<std::string> media_url, media_text, media_path;
  std::optional<std::string> segment_url, segment_path;
  std::optional<std::string> segment_bytes;
  friend bool operator==(const Captures&, const Captures&) = default;
};

struct ProbeResult {
  VariantSpec variant;
  std::string probed_url;  // results are merged, de-duplicated and excluded by this URL
  std::optional<std::string> error;
  Captures captures;
  Duration elapsed{};
  std::optional<Duration> first_byte_latency;
  std::uint64_t bytes = 0;
  std::uint16_t status = 0;
  friend bool operator==(const ProbeResult&, const ProbeResult&) = default;
};

struct SelectionResult {
  VariantSpec variant;
  std::string probed_url;
  std::optional<std::string> session_id;
  std::optional<std::string> local_url;
  double bytes_per_sec = 0;
  bool degraded = false;

  static SelectionResult fallback(const VariantSpec& candidate);
};

enum class SelectError : std::uint8_t { Cancelled = 0, NoVariants = 1 };

// "stream selection cancelled", "no stream variants to select from".
std::string_view to_string(SelectError error) noexcept;

using UrlSet = std::unordered_set<std::string>;

// Copies of results[i] for each index, in index order.
std::vector<ProbeResult> shortlist_entries(const std::vector<ProbeResult>& results,
                                           const std::vector<std::size_t>& indices);

// The indices whose result's probed_url is not excluded, order kept; dropped places stay empty.
std::vector<std::size_t> drop_excluded(const std::vector<std::size_t>& indices,
                                       const std::vector<ProbeResult>& results, const UrlSet& excluded);

// The first candidate (in candidate order) that has a usable, not excluded result for its url.
std::optional<VariantSpec> first_usable_candidate(const std::vector<VariantSpec>& candidates,
                                                  const std::vector<ProbeResult>& results, const UrlSet& excluded);

}  // namespace tavro::selector
