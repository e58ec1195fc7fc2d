// The selection driver: stage 1 over every candidate with an early stop, a shortlist re-measured
// in stage 2, the merge, the winner, its warm entries, and the release of every other session.

#include "tavro/selector/driver.hpp"

#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <algorithm>
#include <atomic>
#include <thread>

#include "tavro/selector/playlist.hpp"
#include "tavro/selector/policy.hpp"

namespace tavro::selector {

namespace {

using namespace asio::experimental::awaitable_operators;

// Content types for the warm entries. store_warm_entries picks between them by position: the first
// four pairs are playlists, the last two a segment.
constexpr std::string_view kPlaylistType = "application/vnd.apple.mpegurl";
constexpr std::string_view kSegmentType = "video/mp2t";

// The comparison is made on the distance left before the clock's maximum, because computing base +
// span first could already overflow. A budget saturated to the largest Duration therefore becomes
// a deadline that never arrives.
Clock::time_point add_saturated(Clock::time_point base, Duration span) {
  if (span > Clock::time_point::max() - base) return Clock::time_point::max();
  return base + span;
}

// State shared by the workers of one stage. They run on separate strands and possibly different
// threads, so the two members that change during the stage are atomic; the rest is set by
// make_stage before any worker starts and must stay unchanged afterwards.
struct Stage {
  std::shared_ptr<ProbeContext> context;
  CancellationToken cancel;
  Clock::time_point deadline;
  Duration probe_timeout;
  std::uint64_t target = 0;
  // Next index to hand out. fetch_add gives each index to exactly one worker, so nothing is probed
  // twice within a stage.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> early_stop{false};
};

std::shared_ptr<Stage> make_stage(std::shared_ptr<ProbeContext> context, CancellationToken cancel,
                                  Clock::time_point deadline, Duration probe_timeout, std::uint64_t target) {
  // Built in place and shared: the atomics make Stage neither copyable nor movable, and each
  // worker holds its own reference to it.
  auto stage = std::make_shared<Stage>();
  stage->context = std::move(context);
  stage->cancel = std::move(cancel);
  stage->deadline = deadline;
  stage->probe_timeout = probe_timeout;
  stage->target = target;
  return stage;
}

// Workers of a stage: the configured number, at least one, never more than there is work for.
std::size_t worker_count(std::uint64_t configured, std::size_t work) {
  // Zero is raised to 1 on both sides, so the result is at least 1. With 8 configured and 3
  // candidates it gives 3; with 0 configured it gives 1.
  return std::min<std::uint64_t>(std::max<std::uint64_t>(configured, 1), std::max<std::size_t>(work, 1));
}

// One probe under its time limit: dropped where it stands when the limit expires first.
Task<ProbeResult> probe_with_limit(const Stage& stage, VariantSpec variant, std::optional<std::string> start_url,
                                   std::string timeout_url) {
  const Clock::time_point started = Clock::now();
  // The stage deadline and the per-probe timeout both apply, and the shorter one wins. With 2 s
  // left in the stage and a timeout of 5 s the limit is 2 s. A deadline that has just passed gives
  // a negative limit, and the timer then expires at once.
  const Duration limit = std::min<Duration>(stage.deadline - started, stage.probe_timeout);
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  // The operator cancels the losing side and waits for it to end before resuming here, so no probe
  // is still running when the result is returned. The variant is not moved into the probe because
  // the timeout branch below still needs it.
  auto raced = co_await (probe_variant(stage.context, variant, stage.cancel, stage.target, std::move(start_url)) ||
                         timer.async_wait(asio::use_awaitable));
  if (raced.index() == 0) co_return std::move(std::get<0>(raced));
  // A timeout is an ordinary result with an error, zero bytes and no first-byte latency. The
  // caller supplies its URL so that the merge can still match it to an earlier result for the same
  // URL.
  ProbeResult timed_out;
  timed_out.variant = std::move(variant);
  timed_out.probed_url = std::move(timeout_url);
  timed_out.error = "probe timeout";
  timed_out.elapsed = Clock::now() - started;
  co_return timed_out;
}

// Takes candidates in their ranked order until the list, the time or the run ends. The shared
// pointers are passed by value so that the coroutine frame keeps the stage and the list alive
// across suspensions.
Task<std::vector<ProbeResult>> run_stage1_worker(std::shared_ptr<Stage> stage,
                                                 std::shared_ptr<const std::vector<VariantSpec>> candidates,
                                                 std::uint32_t preferred_height) {
  std::vector<ProbeResult> results;
  // The early stop is only looked at between probes: after one worker wins early, the others
  // finish the probe they are in and still contribute its result.
  while (!stage->cancel.is_cancelled() && !stage->early_stop.load()) {
    if (Clock::now() >= stage->deadline) break;
    // The counter may run past the end, because each worker that finds no work takes one more
    // index. With 3 candidates and 2 workers, indices 3 and 4 simply end the two loops.
    const std::size_t i = stage->next.fetch_add(1);
    if (i >= candidates->size()) break;
    const VariantSpec& candidate = (*candidates)[i];
    ProbeResult result = co_await probe_with_limit(*stage, candidate, std::nullopt, candidate.url);
    // Judged before the result is moved into the list, since it must not be read afterwards.
    const bool early = is_early_win(result, preferred_height);
    results.push_back(std::move(result));
    if (early) {
      stage->early_stop.exchange(true);
      break;
    }
  }
  co_return results;
}

// Unlike stage 1 there is no early stop: shortlisted entries are measured again until the deadline
// or cancellation, so that they can be compared.
Task<std::vector<ProbeResult>> run_stage2_worker(std::shared_ptr<Stage> stage,
                                                 std::shared_ptr<const std::vector<ProbeResult>> entries) {
  std::vector<ProbeResult> results;
  while (!stage->cancel.is_cancelled()) {
    if (Clock::now() >= stage->deadline) break;
    const std::size_t i = stage->next.fetch_add(1);
    if (i >= entries->size()) break;
    const ProbeResult& entry = (*entries)[i];
    std::optional<std::string> start_url;
    // An unproxied variant is measured again directly at the URL stage 1 measured. A proxied one
    // gets no start URL and goes through its variant again.
    if (!entry.variant.proxy) start_url = entry.probed_url;
    results.push_back(co_await probe_with_limit(*stage, entry.variant, std::move(start_url), entry.probed_url));
  }
  co_return results;
}

// Spawns the workers, each on a strand of its own, and gathers their lists in the order they end.
// A worker that ended with an exception contributes nothing.
template <typename MakeWorker>
Task<std::vector<ProbeResult>> run_workers(std::size_t count, MakeWorker make_worker) {
  auto executor = co_await asio::this_coro::executor;
  using Op = decltype(asio::co_spawn(asio::make_strand(executor), make_worker(), asio::deferred));
  // Deferred operations do not start when they are created; the parallel group launches them
  // together. All of them share one type, which is what lets them sit in a vector.
  std::vector<Op> ops;
  ops.reserve(count);
  for (std::size_t i = 0; i < count; ++i) ops.push_back(asio::co_spawn(asio::make_strand(executor), make_worker(), asio::deferred));
  auto [order, errors, lists] = co_await asio::experimental::make_parallel_group(std::move(ops))
                                    .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  std::vector<ProbeResult> results;
  // The order array lists workers by completion, so the results of the worker that ended first
  // come first. Later ties in the merge depend on this order.
  for (std::size_t index : order) {
    if (errors[index]) continue;
    for (ProbeResult& result : lists[index]) results.push_back(std::move(result));
  }
  co_return results;
}

// The six warm entries of a winner, in the order the player asks for them.
void store_warm_entries(ProxyAccess& proxy, const std::string& session_id, const Captures& c) {
  // Each body is stored twice, under its full URL and under its path, so a request can match
  // either form.
  const std::pair<const std::optional<std::string>*, const std::optional<std::string>*> pairs[] = {
      {&c.master_url, &c.master_text}, {&c.master_path, &c.master_text}, {&c.media_url, &c.media_text},
      {&c.media_path, &c.media_text},  {&c.segment_url, &c.segment_bytes}, {&c.segment_path, &c.segment_bytes},
  };
  for (std::size_t i = 0; i < std::size(pairs); ++i) {
    const auto& [key, body] = pairs[i];
    // A key without a body, or a body without a key, is skipped; a partly filled capture still
    // yields the entries it can.
    if (!*key || !*body) continue;
    const std::string_view type = i < 4 ? kPlaylistType : kSegmentType;
    (void)proxy.store_warm_entry(session_id, **key, **body, std::string(type));  // failures change nothing
  }
}

// Looks at bodies only: captured URLs without a body would produce no warm entry at all.
bool has_bodies(const Captures& c) { return c.master_text || c.media_text || c.segment_bytes; }

// Releases every probe session on the way out unless the run chose what to keep.
class ReleaseGuard {
 public:
  explicit ReleaseGuard(std::shared_ptr<ProbeContext> context) : m_context(std::move(context)) {}
  ReleaseGuard(const ReleaseGuard&) = delete;
  ReleaseGuard& operator=(const ReleaseGuard&) = delete;
  // Covers the exits that never call release, such as cancellation after a stage or an exception,
  // by letting go of every session.
  ~ReleaseGuard() {
    if (!m_done) m_context->release_probe_sessions(std::nullopt);
  }
  void release(const std::optional<std::string>& keep) {
    if (m_done) return;
    // Set before the call, so that the first release decides and neither a later one nor the
    // destructor repeats it.
    m_done = true;
    m_context->release_probe_sessions(keep);
  }

 private:
  std::shared_ptr<ProbeContext> m_context;
  bool m_done = false;
};

}  // namespace

Task<std::expected<SelectionResult, SelectError>> select_fastest_variant(SelectionRequest request,
                                                                         std::shared_ptr<http::HttpClient> http,
                                                                         std::shared_ptr<ProxyAccess> proxy,
                                                                         std::shared_ptr<HopTransport> transport) {
  // An empty request is reported as NoVariants even when it is also cancelled.
  if (request.variants.empty()) co_return std::unexpected(SelectError::NoVariants);
  if (request.cancel.is_cancelled()) co_return std::unexpected(SelectError::Cancelled);

  // Explicit tuning takes precedence over the speed mode. The budget is fitted next, and the
  // caller's stage 1 concurrency is applied last so that the fitting cannot change it; 0 is raised
  // to 1.
  SelectionTuning tuning = request.tuning ? *request.tuning : SelectionTuning::for_speed(request.speed);
  if (request.budget) tuning = fit_tuning_to_budget(tuning, *request.budget);
  if (request.stage1_concurrency) tuning.stage1_concurrency = std::max<std::uint64_t>(*request.stage1_concurrency, 1);

  auto context = std::make_shared<ProbeContext>(std::move(http), std::move(proxy), std::move(transport));
  // Created before any probe can open a session, so every later return passes through it.
  ReleaseGuard sessions(context);
  auto candidates = std::make_shared<const std::vector<VariantSpec>>(order_candidates(request.variants, request.preferred_height));
  const Clock::time_point start = Clock::now();
  const Clock::time_point overall_deadline = add_saturated(start, tuning.total_budget);
  // Stage 1 leaves the reserve for stage 2: with a budget of 10 s and a reserve of 3 s it must end
  // after 7 s. When the reserve is as large as the budget, stage 1 may use all of it.
  const Clock::time_point stage1_deadline =
      tuning.total_budget > tuning.stage2_reserve ? add_saturated(start, tuning.total_budget - tuning.stage2_reserve)
                                                  : overall_deadline;
  const std::uint32_t preferred = request.preferred_height;
  const CancellationToken cancel = request.cancel;

  // Stage 1.
  auto stage1 = make_stage(context, cancel, stage1_deadline, tuning.stage1_probe_timeout, tuning.stage1_max_bytes);
  const std::size_t n1 = worker_count(tuning.stage1_concurrency, candidates->size());
  std::vector<ProbeResult> stage1_results =
      co_await run_workers(n1, [&] { return run_stage1_worker(stage1, candidates, preferred); });
  // Cancelled workers return what they have so far; without this check a partial list would be
  // ranked as if it were complete.
  if (cancel.is_cancelled()) co_return std::unexpected(SelectError::Cancelled);

  // Used when measurements leave no winner. It always chooses from the stage 1 results, and
  // reports NoVariants only if each usable one was excluded.
  auto candidate_fallback = [&](const UrlSet& excluded) -> std::expected<SelectionResult, SelectError> {
    sessions.release(std::nullopt);
    if (auto candidate = first_usable_candidate(*candidates, stage1_results, excluded))
      return SelectionResult::fallback(*candidate);
    return std::unexpected(SelectError::NoVariants);
  };

  // Also true for an empty list, for example when the deadline passed before a worker took its
  // first candidate. The run then answers with the best-ranked candidate, unmeasured, instead of
  // an error.
  if (std::none_of(stage1_results.begin(), stage1_results.end(), [](const ProbeResult& r) { return probe_ok(r); })) {
    sessions.release(std::nullopt);
    co_return SelectionResult::fallback(candidates->front());
  }

  // Shortlist, then the duration check; excluded places are not refilled.
  std::vector<std::size_t> shortlist = rank_shortlist(stage1_results, preferred, tuning.shortlist_size);
  UrlSet excluded;
  // Zero means that the length is unknown and turns the check off. A result without a media
  // playlist text, or whose playlist yields no total, is kept: only a length that was found and is
  // implausible excludes.
  if (request.expected_minutes != 0) {
    for (const ProbeResult& result : stage1_results) {
      if (!probe_ok(result) || !result.captures.media_text) continue;
      const ExtinfTotal total = extinf_total_seconds(*result.captures.media_text);
      if (total.found && !is_duration_plausible(total.seconds, request.expected_minutes))
        excluded.insert(result.probed_url);
    }
  }
  shortlist = drop_excluded(shortlist, stage1_results, excluded);
  if (shortlist.empty()) co_return candidate_fallback(excluded);

  std::vector<ProbeResult> stage2_results;
  // A lone survivor that is already fast enough has nothing to be compared with, so stage 2 is
  // skipped.
  const bool settled = shortlist.size() == 1 && is_fast_enough(stage1_results[shortlist.front()]);
  if (!settled && Clock::now() < overall_deadline) {
    auto entries = std::make_shared<const std::vector<ProbeResult>>(shortlist_entries(stage1_results, shortlist));
    auto stage2 = make_stage(context, cancel, overall_deadline, tuning.stage2_probe_timeout, tuning.stage2_max_bytes);
    const std::size_t n2 = worker_count(tuning.stage2_concurrency, entries->size());
    stage2_results = co_await run_workers(n2, [&] { return run_stage2_worker(stage2, entries); });
    if (cancel.is_cancelled()) co_return std::unexpected(SelectError::Cancelled);
  }

  // Merge by probed URL: a later measurement replaces an earlier one in the earlier one's place,
  // so the merged order (and with it every complete tie) is fixed by first insertion.
  std::vector<ProbeResult> merged;
  std::unordered_map<std::string, std::size_t> position;
  // Stage 1 must come first, since the later list overwrites the earlier one. A stage 2 result
  // replaces its predecessor even when it failed.
  for (auto* list : {&stage1_results, &stage2_results}) {
    for (const ProbeResult& result : *list) {
      if (excluded.contains(result.probed_url)) continue;
      auto [it, inserted] = position.try_emplace(result.probed_url, merged.size());
      if (inserted)
        merged.push_back(result);
      else
        merged[it->second] = result;
    }
  }

  const std::optional<WinnerPick> pick = pick_winner(merged, preferred);
  if (!pick) co_return candidate_fallback(excluded);
  // A reference into merged, which must not be changed from here on.
  const ProbeResult& winner = merged[pick->index];

  SelectionResult outcome;
  outcome.variant = winner.variant;
  outcome.probed_url = winner.probed_url;
  outcome.bytes_per_sec = measured_rate(winner);
  outcome.degraded = pick->degraded;
  std::optional<std::string> keep;
  // Sessions are looked up and kept by the variant's own URL, not by the probed one. For an
  // unproxied winner keep stays empty and every probe session is released.
  if (winner.variant.proxy) {
    keep = winner.variant.url;
    if (auto session = context->find_session(winner.variant.url)) {
      const Captures* source = &winner.captures;
      // The winning measurement may carry no bodies; the stage 1 result for the same probed URL
      // then supplies them.
      if (!has_bodies(winner.captures)) {
        auto first = std::find_if(stage1_results.begin(), stage1_results.end(),
                                  [&](const ProbeResult& r) { return r.probed_url == winner.probed_url; });
        if (first != stage1_results.end()) source = &first->captures;
      }
      store_warm_entries(context->proxy(), session->session_id, *source);
      outcome.session_id = session->session_id;
      outcome.local_url = session->local_url;
    }
  }
  // Comes after the warm entries are stored and also disarms the guard, whose destructor would
  // otherwise release the winner's session as well.
  sessions.release(keep);
  co_return outcome;
}

std::optional<std::expected<SelectionResult, SelectError>> run_selection(SelectionRequest request,
                                                                         std::shared_ptr<http::HttpClient> http,
                                                                         std::shared_ptr<ProxyAccess> proxy,
                                                                         std::shared_ptr<HopTransport> transport) {
  // Declared before the threads, so that it is destroyed after they have been joined.
  asio::io_context runtime(2);
  auto done = asio::co_spawn(asio::make_strand(runtime),
                             select_fastest_variant(std::move(request), std::move(http), std::move(proxy),
                                                    std::move(transport)),
                             asio::use_future);
  std::vector<std::jthread> workers;
  try {
    for (int i = 0; i < 2; ++i) workers.emplace_back([&runtime] { runtime.run(); });
  } catch (const std::system_error&) {
    // If only the first thread started, it would otherwise work through the whole selection while
    // its destructor waits to join it. The empty optional means that no threads could be had, as
    // distinct from a SelectError.
    runtime.stop();
    return std::nullopt;
  }
  // The run ends only after every worker and probe has ended, so the runtime then runs dry and
  // both threads return; joining them here means no thread outlives the call.
  for (auto& worker : workers) worker.join();
  // Rethrows an exception that escaped the selection coroutine.
  return done.get();
}

}  // namespace tavro::selector
