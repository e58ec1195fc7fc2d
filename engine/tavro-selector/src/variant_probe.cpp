// The variant probe: walk a direct variant's playlists or manifest to the URL whose download
// stands for its real speed, then measure a prefix of that URL.

#include "tavro/base/text.hpp"
#include "tavro/selector/playlist.hpp"
#include "tavro/selector/probe.hpp"

namespace tavro::selector {

namespace {

struct PlaylistFetch {
  std::uint16_t status = 0;
  std::string final_url;
  std::string body;
};

// The walk of one probe: what it reads from and what it keeps.
struct Walk {
  // The members are borrowed, so whoever starts a walk must keep all four alive until its
  // coroutine finishes; probe_variant does so by awaiting it in its own frame.
  const ProbeContext& context;
  const VariantSpec& variant;
  const CancellationToken& cancel;
  Captures& captures;
};

// The walk starts at depth 0 and goes on while depth is below 2, so it fetches at most three
// playlists (depths 0, 1 and 2); a further playlist URL is returned unfetched and measured as it
// stands.
constexpr int kMaxWalkDepth = 2;

// Sends no range, since a playlist is needed whole, and caps the body at the client's limit. The
// HTTP status is handed back unjudged, for resolve_probe_target to check.
Task<std::expected<PlaylistFetch, ProbeError>> fetch_playlist(const Walk& walk, const std::string& url) {
  const http::HttpClient& client = walk.context.http_client();
  auto got = co_await probe_get(std::nullopt, client, walk.context.transport(), url, walk.variant.headers,
                                walk.variant.url, walk.cancel);
  if (!got) co_return std::unexpected(std::move(got.error()));
  auto body = co_await read_capped_body(got->response, walk.cancel, client.settings().max_response_bytes);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return PlaylistFetch{got->response.status, std::move(got->final_url), std::move(*body)};
}

Task<std::expected<FetchOutcome, ProbeError>> measure_target(const ProbeContext& context, const VariantSpec& variant,
                                                             const std::string& url, const CancellationToken& cancel,
                                                             std::uint64_t target) {
  // Taken before the request goes out, so time measured from here includes the wait for the
  // response and not just the body transfer.
  const Clock::time_point fetch_start = Clock::now();
  auto got = co_await probe_get(range_value(target), context.http_client(), context.transport(), url, variant.headers,
                                variant.url, cancel);
  if (!got) co_return std::unexpected(std::move(got.error()));
  co_return co_await read_probe_bytes(got->response, cancel, target, fetch_start);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Declared ahead because the two functions call each other: one reads a playlist, the other
// decides whether the URI found there is another one to read.
Task<std::variant<std::string, Cancelled>> resolve_probe_target(const Walk& walk, std::string url, int depth);

Task<std::variant<std::string, Cancelled>> follow_playlist_uri(const Walk& walk, std::string url, int depth) {
  if (depth >= kMaxWalkDepth || !contains(base::ascii_lowercase(url), ".m3u8")) co_return url;
  co_return co_await resolve_probe_target(walk, std::move(url), depth + 1);
}

Task<std::variant<std::string, Cancelled>> resolve_probe_target(const Walk& walk, std::string url, int depth) {
  // The markers are ASCII, and no other character lower-cases onto them.
  const std::string lower = base::ascii_lowercase(url);
  // The marker may stand anywhere in the URL, query included, and .mpd takes precedence when both
  // occur. A URL with neither is already the target and costs no request.
  const bool dash = contains(lower, ".mpd");
  if (!dash && !contains(lower, ".m3u8")) co_return url;

  auto fetched = co_await fetch_playlist(walk, url);
  if (!fetched) {
    // Cancellation is the only failure that ends the walk; after any other one the probe still has
    // a URL to measure.
    if (fetched.error().kind() == ProbeError::Kind::Cancelled) co_return Cancelled{};
    co_return url;  // the playlist's own URL is measured instead
  }
  if (fetched->status < 200 || fetched->status > 299) co_return url;
  const std::string text = base::to_valid_utf8(fetched->body);
  const std::string& final_url = fetched->final_url;

  if (dash) {
    if (auto segment = dash_first_segment(text)) co_return resolve_reference(final_url, *segment);
    co_return url;
  }
  if (contains(text, "#EXT-X-STREAM-INF")) {
    walk.captures.master_url = final_url;
    walk.captures.master_text = text;
    auto rendition = pick_rendition(text, walk.variant.height);
    if (!rendition) co_return url;
    co_return co_await follow_playlist_uri(walk, resolve_reference(final_url, *rendition), depth);
  }
  // If the first URI line names a further .m3u8, the walk goes on and a deeper media playlist
  // replaces these captures.
  walk.captures.media_url = final_url;
  walk.captures.media_text = text;
  auto segment = first_uri_line(text);
  if (!segment) co_return url;
  co_return co_await follow_playlist_uri(walk, resolve_reference(final_url, *segment), depth);
}

}  // namespace

// The parameters are taken by value so that the coroutine frame owns them across suspensions.
// Failures and cancellation come back as a ProbeResult.
Task<ProbeResult> probe_variant(std::shared_ptr<ProbeContext> context, VariantSpec variant, CancellationToken cancel,
                                std::uint64_t target, std::optional<std::string> start_url) {
  const Clock::time_point start = Clock::now();
  // A proxied variant takes its own path before start_url is looked at, so start_url has no effect
  // on it.
  if (variant.proxy) co_return co_await probe_proxied_variant(context, std::move(variant), cancel, target, start);

  Captures captures;
  std::string target_url;
  // A given start URL skips the walk, which leaves the captures empty.
  if (start_url && !start_url->empty()) {
    target_url = std::move(*start_url);
  } else {
    const Walk walk{*context, variant, cancel, captures};
    auto resolved = co_await resolve_probe_target(walk, variant.url, 0);
    // Index 1 is the Cancelled alternative; index 0 holds the resolved URL.
    if (resolved.index() == 1) co_return probe_result_cancelled(variant, variant.url, start);
    target_url = std::move(std::get<0>(resolved));
  }

  auto outcome = co_await measure_target(*context, variant, target_url, cancel, target);
  if (outcome) co_return probe_result_from_fetch(variant, std::move(target_url), *outcome, std::move(captures), start);
  if (outcome.error().kind() == ProbeError::Kind::Cancelled)
    co_return probe_result_cancelled(variant, std::move(target_url), start);
  // Any other error still reports the URL tried and the playlists captured on the way. Its elapsed
  // time runs from the start of the probe, walk included.
  ProbeResult failed;
  failed.elapsed = Clock::now() - start;
  failed.variant = std::move(variant);
  failed.probed_url = std::move(target_url);
  failed.error = outcome.error().to_string();
  failed.captures = std::move(captures);
  co_return failed;
}

}  // namespace tavro::selector
