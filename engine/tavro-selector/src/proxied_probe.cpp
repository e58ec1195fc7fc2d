// The probe context and the proxied-variant probe: a variant that needs a plugin decoder is
// measured through its own session of the local media proxy, over loopback HTTP, exactly as the
// player will fetch it; one such probe per stream host at a time.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include "tavro/base/text.hpp"
#include "tavro/selector/playlist.hpp"
#include "tavro/selector/probe.hpp"

namespace tavro::selector {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// -------------------------------------------------------------------------------------------------
// Probe context

ProbeContext::ProbeContext(std::shared_ptr<http::HttpClient> http_client, std::shared_ptr<ProxyAccess> proxy,
                           std::shared_ptr<HopTransport> transport)
    : m_proxy_origin([&] {
        // Reads proxy before the m_proxy initialiser moves it away. Members are initialised in
        // declaration order, so m_proxy_origin has to stay declared ahead of m_proxy.
        auto parsed = base::parse_url(proxy->base_url());
        return parsed ? *parsed : *base::parse_url("http://127.0.0.1:0");
      }()),
      m_http_client(std::move(http_client)),
      m_proxy(std::move(proxy)),
      m_transport(std::move(transport)) {}

// Returns a copy, so the caller holds no reference into the map once the mutex is released.
std::optional<ProbeSession> ProbeContext::find_session(const std::string& variant_url) const {
  std::lock_guard lock(m_sessions_mutex);
  auto it = m_sessions.find(variant_url);
  if (it == m_sessions.end()) return std::nullopt;
  return it->second;
}

// A second session for the same URL replaces the first, whose id release_probe_sessions could then
// no longer find. probe_proxied_variant therefore looks for a recorded session before it opens
// one.
void ProbeContext::record_session(const std::string& variant_url, ProbeSession session) {
  std::lock_guard lock(m_sessions_mutex);
  m_sessions.insert_or_assign(variant_url, std::move(session));
}

std::size_t ProbeContext::recorded_sessions() const {
  std::lock_guard lock(m_sessions_mutex);
  return m_sessions.size();
}

// keep names a variant URL, not a session id; without it every recorded session is removed. The
// proxy is called with m_sessions_mutex held, so remove_session must not call back into the
// session methods of this context.
void ProbeContext::release_probe_sessions(const std::optional<std::string>& keep) {
  std::lock_guard lock(m_sessions_mutex);
  for (auto it = m_sessions.begin(); it != m_sessions.end();) {
    if (keep && it->first == *keep) {
      ++it;
      continue;
    }
    m_proxy->remove_session(it->second.session_id);  // an already evicted session is no failure
    it = m_sessions.erase(it);
  }
}

// The standard mutex covers just the map access. Callers wait on the returned AsyncMutex after it
// is released, so a long wait for one host doesn't block look-ups for another.
std::shared_ptr<AsyncMutex> ProbeContext::host_lock(const std::string& key) {
  std::lock_guard lock(m_host_locks_mutex);
  auto& entry = m_host_locks[key];
  if (!entry) entry = std::make_shared<AsyncMutex>();
  return entry;
}

std::string host_lock_key(std::string_view variant_url) {
  auto parsed = base::parse_url(variant_url);
  // A URL without a usable host name becomes its own key, so it is serialised only against probes
  // of the identical text.
  if (!parsed || parsed->hostname().empty()) return std::string(variant_url);
  return base::ascii_lowercase(parsed->hostname());
}

// -------------------------------------------------------------------------------------------------
// Loopback HTTP to the proxy: one connection per request, no redirects, no headers of our own.

namespace {

// Limit handed to read_capped_body for playlist text; segment reads are bounded by their own
// target instead.
constexpr std::uint64_t kProxyBodyCap = 16'777'216;
constexpr std::size_t kChunkSize = 64 * 1024;

// Owns all that the rest of the response needs. The buffer may already hold body bytes that
// arrived along with the header, so it has to travel with the socket and the parser.
class LoopbackBody final : public HopBody {
 public:
  LoopbackBody(tcp::socket socket, beast::flat_buffer buffer, std::unique_ptr<bhttp::response_parser<bhttp::buffer_body>> parser)
      : m_socket(std::move(socket)), m_buffer(std::move(buffer)), m_parser(std::move(parser)) {}

  Task<std::expected<std::optional<std::string>, std::string>> next_chunk() override {
    if (m_parser->is_done()) co_return std::nullopt;
    std::string chunk(kChunkSize, '\0');
    // The parser writes straight into chunk and advances these two fields as it goes, so they must
    // be set anew for each call.
    m_parser->get().body().data = chunk.data();
    m_parser->get().body().size = chunk.size();
    auto [ec, ignored] = co_await bhttp::async_read(m_socket, m_buffer, *m_parser, asio::as_tuple(asio::use_awaitable));
    // need_buffer only says that the chunk is full while more body may follow, so it isn't a
    // failure.
    if (ec == bhttp::error::need_buffer) ec = {};
    if (ec) co_return std::unexpected(ec.message());
    // size now holds the unused room: with 60000 of 65536 bytes left over, the chunk shrinks to
    // 5536. A chunk may come out empty when only the end of the body was still to be read; nullopt
    // is what marks the end.
    chunk.resize(chunk.size() - m_parser->get().body().size);
    co_return chunk;
  }

 private:
  tcp::socket m_socket;
  beast::flat_buffer m_buffer;
  std::unique_ptr<bhttp::response_parser<bhttp::buffer_body>> m_parser;
};

Task<std::expected<HopResponse, std::string>> loopback_get(base::Url url) {
  auto executor = co_await asio::this_coro::executor;
  boost::system::error_code ec;
  // Accepts a literal IP address only. No name look-up takes place, so a proxy origin given as a
  // host name fails here.
  const auto address = asio::ip::make_address(std::string(url.hostname()), ec);
  if (ec) co_return std::unexpected(ec.message());
  tcp::socket socket(executor);
  std::tie(ec) = co_await socket.async_connect({address, url.port_or_default()}, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(ec.message());

  const std::string target = std::string(url.pathname()) + std::string(url.search());
  bhttp::request<bhttp::empty_body> request(bhttp::verb::get, target, 11);
  request.set(bhttp::field::host, std::string(url.host()));
  std::size_t written;
  std::tie(ec, written) = co_await bhttp::async_write(socket, request, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(ec.message());

  beast::flat_buffer buffer;
  auto parser = std::make_unique<bhttp::response_parser<bhttp::buffer_body>>();
  // Without this Beast applies its default limit for responses, and a large segment would end in
  // an error.
  parser->body_limit(boost::none);  // the callers cap what they keep
  std::size_t read;
  std::tie(ec, read) = co_await bhttp::async_read_header(socket, buffer, *parser, asio::as_tuple(asio::use_awaitable));
  if (ec) co_return std::unexpected(ec.message());
  HopResponse response;
  response.status = static_cast<std::uint16_t>(parser->get().result_int());
  for (const auto& field : parser->get()) response.headers.emplace_back(field.name_string(), field.value());
  response.body = std::make_unique<LoopbackBody>(std::move(socket), std::move(buffer), std::move(parser));
  co_return response;
}

// Gate for each URI before it is requested, including those read from playlists, which could name
// any host. The text is parsed without a base URL.
std::expected<base::Url, ProbeError> check_proxy_uri(const ProbeContext& context, std::string_view text) {
  auto parsed = base::parse_url(text);
  if (!parsed) return std::unexpected(ProbeError::blocked(std::string(base::to_string(parsed.error()))));
  if (!same_origin(*parsed, context.proxy_origin()))
    return std::unexpected(ProbeError::blocked("rewritten URI origin is not the local proxy"));
  return *parsed;
}

Task<std::expected<HopResponse, ProbeError>> send_via_proxy(const ProbeContext& context, std::string_view uri,
                                                            const CancellationToken& cancel) {
  auto url = check_proxy_uri(context, uri);
  if (!url) co_return std::unexpected(std::move(url.error()));
  auto sent = co_await race_cancel(cancel, loopback_get(std::move(*url)));
  // Index 1 means the token fired before the exchange finished. It is kept apart from network
  // errors because probe_proxied_variant skips its follow-up request when cancelled.
  if (sent.index() == 1) co_return std::unexpected(ProbeError::cancelled());
  auto& response = std::get<0>(sent);
  if (!response) co_return std::unexpected(ProbeError::network(std::move(response.error())));
  co_return std::move(*response);
}

struct TextFetch {
  std::uint16_t status = 0;
  std::string text;
};

// A status outside 2xx is not an error at this level; the caller has to check the status before
// using the text.
Task<std::expected<TextFetch, ProbeError>> fetch_text_via_proxy(const ProbeContext& context, std::string_view uri,
                                                                const CancellationToken& cancel) {
  auto response = co_await send_via_proxy(context, uri, cancel);
  if (!response) co_return std::unexpected(std::move(response.error()));
  auto body = co_await read_capped_body(*response, cancel, kProxyBodyCap);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return TextFetch{response->status, base::to_valid_utf8(*body)};
}

Task<std::expected<FetchOutcome, ProbeError>> fetch_bytes_via_proxy(const ProbeContext& context, std::string_view uri,
                                                                    std::uint64_t target,
                                                                    const CancellationToken& cancel) {
  if (auto checked = check_proxy_uri(context, uri); !checked) co_return std::unexpected(std::move(checked.error()));
  // Taken before the connection is opened, so the start time given to read_probe_bytes precedes
  // the connect and the wait for the header. A refused URI returns before this point.
  const Clock::time_point fetch_start = Clock::now();
  auto response = co_await send_via_proxy(context, uri, cancel);
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return co_await read_probe_bytes(*response, cancel, target, fetch_start);
}

bool is_success(std::uint16_t status) noexcept { return status >= 200 && status <= 299; }

// Local URL, then the rendition when that was a master playlist; returns the first segment URI.
Task<std::expected<std::string, ProbeError>> walk_proxied_playlists(const ProbeContext& context,
                                                                    const VariantSpec& variant,
                                                                    const ProbeSession& session,
                                                                    const CancellationToken& cancel,
                                                                    Captures& captures) {
  // captures is filled step by step and belongs to the caller, so whatever was gathered before a
  // failure still reaches the probe result.
  captures.master_url = normalize_url(variant.url);
  captures.master_path = fmt::format("/s/{}/master.m3u8", session.session_id);
  auto local = co_await fetch_text_via_proxy(context, session.local_url, cancel);
  if (!local) co_return std::unexpected(std::move(local.error()));
  if (!is_success(local->status)) co_return std::unexpected(ProbeError::network(fmt::format("HTTP {}", local->status)));

  std::string media_text, media_uri;
  if (local->text.find("#EXT-X-STREAM-INF") != std::string::npos) {
    captures.master_text = local->text;
    auto rendition = pick_rendition(local->text, variant.height);
    if (!rendition) co_return std::unexpected(ProbeError::network("no rendition in master playlist"));
    auto media = co_await fetch_text_via_proxy(context, *rendition, cancel);
    if (!media) co_return std::unexpected(std::move(media.error()));
    if (!is_success(media->status)) co_return std::unexpected(ProbeError::network(fmt::format("HTTP {}", media->status)));
    media_text = std::move(media->text);
    media_uri = std::move(*rendition);
  } else {
    // Not a master playlist, so one text serves as both master and media. The copy into captures
    // must come before the move on the next line.
    captures.master_text = local->text;
    media_text = std::move(local->text);
    media_uri = session.local_url;
  }
  captures.media_text = media_text;
  captures.media_url = upstream_from_local_url(media_uri);
  // When no upstream URL can be derived from the local one, the variant's own URL stands in.
  if (!captures.media_url) captures.media_url = captures.master_url;
  captures.media_path = path_and_query(media_uri);

  auto segment = first_uri_line(media_text);
  if (!segment) co_return std::unexpected(ProbeError::network("no segment in media playlist"));
  captures.segment_url = upstream_from_local_url(*segment);
  captures.segment_path = path_and_query(*segment);
  co_return std::move(*segment);
}

// Builds the results that end without a segment outcome; the byte count and latency keep their
// defaults. start comes from the caller, so elapsed covers the wait for the host lock too.
ProbeResult assembled(const VariantSpec& variant, std::string probed_url, std::string error, Captures captures,
                      std::uint16_t status, Clock::time_point start) {
  ProbeResult result;
  result.elapsed = Clock::now() - start;
  result.variant = variant;
  result.probed_url = std::move(probed_url);
  result.error = std::move(error);
  result.captures = std::move(captures);
  result.status = status;
  return result;
}

}  // namespace

Task<ProbeResult> probe_proxied_variant(std::shared_ptr<ProbeContext> context, VariantSpec variant,
                                        CancellationToken cancel, std::uint64_t target, Clock::time_point start) {
  // One proxied probe per stream host at a time: the host and its decoder see one after another.
  const std::shared_ptr<AsyncMutex> host = context->host_lock(host_lock_key(variant.url));
  // The guard lives until the coroutine returns, so opening the session, reading the playlists and
  // fetching the segment all happen under the lock. host is declared first and thus outlives it.
  // An empty guard means the wait was cancelled.
  AsyncMutex::Guard held = co_await host->lock(cancel);
  if (!held) co_return probe_result_cancelled(variant, variant.url, start);

  // Looked up only once the lock is held: two probes of one URL share a host key, so the second
  // finds the session of the first instead of opening another.
  std::optional<ProbeSession> session = context->find_session(variant.url);
  if (!session) {
    if (!variant.proxy)
      co_return assembled(variant, variant.url, ProbeError::network("proxied variant without proxy spec").to_string(), {}, 0,
                          start);
    SessionSpec spec;
    spec.upstream_url = variant.url;
    spec.headers = variant.headers;
    spec.decoder_params = variant.proxy->decoder_params;
    spec.decoder_id = variant.proxy->decoder_id;
    spec.kind = variant.proxy->session_kind;
    auto opened = context->proxy().open_session(spec);
    if (!opened) co_return assembled(variant, variant.url, ProbeError::network(opened.error()).to_string(), {}, 0, start);
    // Opening and recording are one synchronous step: no time-out can drop the probe between
    // them, so every session it opens is in the map the driver releases.
    context->record_session(variant.url, *opened);
    // Must follow record_session, which is given a copy; moving first would record an emptied
    // session.
    session = std::move(opened.value());
  }

  Captures captures;
  auto segment = co_await walk_proxied_playlists(*context, variant, *session, cancel, captures);
  if (!segment) {
    // Checked before the extra request below, so a cancelled probe starts no further fetch.
    if (segment.error().kind() == ProbeError::Kind::Cancelled)
      co_return probe_result_cancelled(variant, session->local_url, start);
    // Tell a failing session apart from a bad playlist: the status of the local URL itself.
    auto status_get = co_await fetch_bytes_via_proxy(*context, session->local_url, 0, cancel);
    // 0 when the request itself failed. If the walk found no segment and the local URL now answers
    // 502, the error becomes "HTTP 502"; if it answers 200, the walk's own error stays and 200 is
    // reported as the status.
    const std::uint16_t status = status_get ? status_get->status : 0;
    std::string error = status != 0 && !is_success(status) ? fmt::format("HTTP {}", status) : segment.error().to_string();
    co_return assembled(variant, session->local_url, std::move(error), std::move(captures), status, start);
  }

  auto outcome = co_await fetch_bytes_via_proxy(*context, *segment, target, cancel);
  if (!outcome) {
    if (outcome.error().kind() == ProbeError::Kind::Cancelled)
      co_return probe_result_cancelled(variant, std::move(*segment), start);
    co_return assembled(variant, std::move(*segment), outcome.error().to_string(), std::move(captures), 0, start);
  }
  // Only a complete body from a 2xx answer is kept, so captures never hold a cut-off segment or an
  // error page. The move empties the prefix before outcome is passed on, so
  // probe_result_from_fetch must not depend on it.
  if (is_success(outcome->status) && outcome->body_complete) captures.segment_bytes = std::move(outcome->prefix);
  co_return probe_result_from_fetch(variant, std::move(*segment), *outcome, std::move(captures), start);
}

}  // namespace tavro::selector
