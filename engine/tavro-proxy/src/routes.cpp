// Routing, upstream fetches, decoder jobs, playlists and MP4 streaming of the proxy.

#include "routes.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <fmt/format.h>

#include <charconv>

#include "tavro/base/text.hpp"
#include "tavro/http/hop_client.hpp"
#include "tavro/proxy/hls.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

namespace tavro::proxy {

namespace asio = boost::asio;
using detail::race_cancel;

namespace {

constexpr std::string_view kPlaylistType = "application/vnd.apple.mpegurl";

// The largest piece of an MP4 body handed to the response at once. A piece holds what arrived
// from upstream without waiting, so a fast upstream costs one hand-over per 256 KiB rather than per
// TLS record; with 4 pieces queued at most 1 MiB per stream waits in memory.
constexpr std::size_t kMp4ChunkBytes = 256 * 1024;

// ---------------------------------------------------------------------------------------------
// Upstream

struct UpstreamResponse {
  // The answer of the last hop with its body still unread; final_url is the address after
  // redirects.
  std::uint16_t status = 0;
  http::HeaderList headers;
  base::Url final_url;
  std::unique_ptr<http::HopStream> body;
};

// The same answer once the body has been read to its end, so the connection is no longer needed.
struct FetchedBody {
  std::uint16_t status = 0;
  http::HeaderList headers;
  base::Url final_url;
  std::string body;
};

// Returns the first match, ignoring ASCII case, or null. The pointer refers into the given list
// and is valid only while that list stays alive and unchanged.
const std::string* find_header(const http::HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (base::iequals_ascii(n, name)) return &v;
  return nullptr;
}

// Other 3xx statuses, such as 304, are not followed and reach the caller as the final answer.
bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One GET per hop, redirects followed by hand with every target screened again. Credential
// headers go only to the session's own origin; a referer only to the first hop unless the session
// forwards it.
asio::awaitable<std::expected<UpstreamResponse, ProxyError>> fetch_upstream(std::shared_ptr<ProxyShared> proxy,
                                                                           std::shared_ptr<Session> session,
                                                                           base::Url url,
                                                                           std::optional<std::string> range) {
  if (!proxy->http) co_return std::unexpected(ProxyError::upstream("no HTTP client"));
  const http::HttpClient& client = *proxy->http;
  const std::uint64_t max_redirects = client.settings().max_redirects;
  std::uint64_t redirects = 0;
  for (;;) {
    // Runs for the first URL and again for each redirect target, so no hop is opened to an address
    // that has not passed the screening.
    auto target = co_await http::async_resolve_and_screen(client, url);
    if (!target) {
      // Cancellation is told apart by its message text, so this string must match the one the HTTP
      // client uses. Other failures here count as a blocked URL.
      if (target.error().text() == "operation cancelled") co_return std::unexpected(ProxyError::cancelled());
      co_return std::unexpected(ProxyError::blocked_upstream());
    }
    http::HopRequest request;
    // Compared anew on each hop: credentials dropped for a foreign origin are sent again if a
    // later redirect leads back to the session's origin.
    const bool same = same_origin(target->url, session->upstream_url);
    bool has_accept = false;
    for (const auto& [name, value] : session->headers) {
      if (is_credential_header(name) && !same) continue;
      if (base::iequals_ascii(name, "referer") && redirects > 0 && !session->forward_referer) continue;
      // Set after the two filters, so only a header that is really sent suppresses the default
      // accept line below.
      has_accept = has_accept || base::iequals_ascii(name, "accept");
      request.headers.emplace_back(name, value);
    }
    if (!has_accept) request.headers.insert(request.headers.begin(), {"accept", "*/*"});
    // Repeated on each hop, so a redirected request still asks for the same part of the body.
    if (range) request.headers.emplace_back("range", *range);

    auto hop = co_await http::open_hop(client, *target, std::move(request));
    if (!hop) co_return std::unexpected(ProxyError::upstream(hop.error().to_string()));
    const auto& head = (*hop)->head();
    // Headers are copied and cleaned before the hop moves into the result. The body is not read
    // here, so the caller decides whether to collect or stream it.
    if (!is_redirect(head.status)) {
      (*hop)->release_host_permit();
      // What is passed on of the answer's headers is printable text; another value counts as empty.
      http::HeaderList headers = head.headers;
      for (auto& [name, value] : headers)
        if (!is_header_text(value)) value.clear();
      co_return UpstreamResponse{head.status, std::move(headers), std::move(target->url), std::move(*hop)};
    }
    // Checked before counting: with a limit of 3, three redirects are followed and a fourth
    // redirect answer is an error. A limit of 0 refuses the first one.
    if (redirects >= max_redirects) co_return std::unexpected(ProxyError::too_many_redirects());
    ++redirects;
    const std::string* location = find_header(head.headers, "location");
    if (location == nullptr || location->empty() || !is_header_text(*location)) {
      co_return std::unexpected(ProxyError::upstream("redirect without Location"));
    }
    // A relative Location is resolved against the hop that sent it, not against the URL the
    // session began with.
    auto next = base::join_url(target->url, *location);
    if (!next) co_return std::unexpected(ProxyError::upstream("invalid redirect Location"));
    url = std::move(*next);
  }
}

// Reads the whole body into the given storage. Exceeding the limit gets its own error, which names
// the limit; other read failures become upstream errors.
asio::awaitable<std::expected<std::string, ProxyError>> read_body_capped(http::HopStream& body, std::uint64_t limit,
                                                                         std::string storage) {
  auto read = co_await body.read_all(limit, std::move(storage));
  if (!read) {
    if (read.error().kind() == http::HttpErrorKind::BodyTooLarge) {
      co_return std::unexpected(ProxyError::body_too_large(limit));
    }
    co_return std::unexpected(ProxyError::upstream(read.error().to_string()));
  }
  co_return std::move(*read);
}

// The announced length of a body, when it is a plain decimal number.
std::optional<std::uint64_t> content_length(const http::HeaderList& headers) {
  const std::string* text = find_header(headers, "content-length");
  if (text == nullptr) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The number must fill the whole value: "1024" is accepted, while "1024, 1024", an empty value
  // or an overflowing number count as unknown.
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// `reuse`: read into storage kept by the body pool (for bodies whose answer gives it back).
asio::awaitable<std::expected<FetchedBody, ProxyError>> fetch_and_read_work(std::shared_ptr<ProxyShared> proxy,
                                                                           std::shared_ptr<Session> session,
                                                                           base::Url url, bool reuse) {
  auto response = co_await fetch_upstream(proxy, session, std::move(url), std::nullopt);
  if (!response) co_return std::unexpected(std::move(response).error());
  std::string storage;
  // Pool storage is taken only for 2xx answers, because the others are passed through in a
  // response that does not return its body to the pool.
  if (reuse && response->status >= 200 && response->status <= 299) {
    storage = proxy->runtime->bodies->take(content_length(response->headers));
  }
  auto body = co_await read_body_capped(*response->body, proxy->http->settings().max_response_bytes,
                                        std::move(storage));
  if (!body) co_return std::unexpected(std::move(body).error());
  // Closing the finished hop (its TLS state and socket) takes about 0.1 ms, which the answer
  // need not wait for: it is left to the executor and happens while the answer is written.
  // (No co_await in that statement: GCC 12 destroys a temporary of a co_await expression twice.)
  auto executor = co_await asio::this_coro::executor;
  // The handler does nothing itself; destroying it destroys the captured hop.
  asio::post(executor, [finished = std::move(response->body)] {});
  co_return FetchedBody{response->status, std::move(response->headers), std::move(response->final_url),
                        std::move(*body)};
}

asio::awaitable<std::expected<FetchedBody, ProxyError>> fetch_and_read(std::shared_ptr<ProxyShared> proxy,
                                                                      std::shared_ptr<Session> session, base::Url url,
                                                                      bool reuse) {
  // Copied first because session is moved away within the next statement, where the order of
  // evaluating the arguments is not fixed.
  auto token = session->cancel;
  co_return co_await race_cancel(token,
                                 fetch_and_read_work(std::move(proxy), std::move(session), std::move(url), reuse));
}

// A body to answer with whose storage goes back to the pool once the answer is done with it.
std::shared_ptr<const std::string> pooled_body(const std::shared_ptr<BodyPool>& pool, std::string body) {
  // The pool is captured by value, so it outlives each body still being written. Removing const is
  // valid because the string was created as a non-const object.
  return std::shared_ptr<const std::string>(new std::string(std::move(body)), [pool](const std::string* done) {
    // The unique_ptr frees the string object itself, while its character storage moves on to the
    // pool.
    std::unique_ptr<std::string> owned(const_cast<std::string*>(done));
    pool->give_back(std::move(*owned));
  });
}

// ---------------------------------------------------------------------------------------------
// Decoder jobs

enum class JobKind { Playlist, Key, Segment };

constexpr std::uint32_t capability_bit(JobKind kind) {
  switch (kind) {
    case JobKind::Playlist: return wasm::kCapPlaylist;
    case JobKind::Key: return wasm::kCapKey;
    case JobKind::Segment: return wasm::kCapSegment;
  }
  return 0;
}

// Whether the route decodes: a session decoder, unless it is registered without the bit.
bool should_decode(ProxyShared& proxy, const Session& session, JobKind kind) {
  // A session without a decoder is passed through. An unregistered decoder still gets a job, so
  // the plugin runtime's result decides what the client sees.
  if (!session.decoder_id) return false;
  const auto [registered, caps] = session_decoder_caps(proxy, session);
  return !registered || (caps & capability_bit(kind)) != 0;
}

// Shared by the job on the pool thread and the coroutine that waits for it. Either may finish
// first, so both hold it through a shared_ptr and use the mutex for the results.
struct JobState {
  std::mutex mutex;
  bool done = false;
  std::optional<wasm::PluginResult<wasm::Bytes>> result;
  std::string failure;  // the job ended without a result
  std::function<void()> fire;
};

struct Decoded {
  std::string bytes;
  bool decoded = false;  // false: the decoder did not declare the capability; bytes as fetched
};

// Reads the outcome after the wake-up. No result means the job threw, and failure says why. A
// plugin result gives either the decoded bytes or an error.
asio::awaitable<std::expected<Decoded, ProxyError>> wait_job(std::shared_ptr<JobState> state,
                                                            std::shared_ptr<detail::Wakeup> wakeup,
                                                            std::string input) {
  co_await wakeup->wait();
  std::lock_guard lock(state->mutex);
  if (!state->result) co_return std::unexpected(ProxyError::upstream(state->failure));
  auto& result = *state->result;
  if (result) co_return Decoded{std::string(result->begin(), result->end()), true};
  // A decoder that lacks this operation is not a failure: the fetched bytes are returned
  // untouched, marked as not decoded.
  if (result.error().kind() == wasm::PluginError::Kind::Capability) co_return Decoded{std::move(input), false};
  co_return std::unexpected(ProxyError::decoder(result.error().to_string()));
}

// Runs the plugin operation on the blocking pool and waits for it against the session's token.
// The job owns copies of everything it uses; a cancelled wait leaves it running to its end.
asio::awaitable<std::expected<Decoded, ProxyError>> run_decoder_job(ProxyShared& proxy, const Session& session,
                                                                   JobKind kind, std::string input,
                                                                   std::uint64_t sequence,
                                                                   detail::PermitPool::Permit permit) {
  auto state = std::make_shared<JobState>();
  auto wakeup = std::make_shared<detail::Wakeup>(co_await asio::this_coro::executor);
  state->fire = wakeup->firer();
  // The input is copied here because the original goes to wait_job below, which needs it when the
  // decoder lacks the capability. The permit is moved in, so it stays taken for as long as the
  // plugin call runs, even if the client stops waiting.
  auto job = [state, plugins = proxy.plugins, id = *session.decoder_id, input, params = session.params, kind,
              sequence, permit = std::move(permit)]() mutable {
    std::optional<wasm::PluginResult<wasm::Bytes>> result;
    std::string failure;
    try {
      if (!plugins) throw std::runtime_error("no plugin runtime");
      // The views point into the strings captured by the job, which live until the job itself is
      // destroyed.
      const wasm::ByteView in(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
      const wasm::ByteView p(reinterpret_cast<const std::uint8_t*>(params.data()), params.size());
      switch (kind) {
        case JobKind::Playlist: result = plugins->decode_playlist(id, in, p); break;
        case JobKind::Key: result = plugins->decode_key(id, in, p); break;
        case JobKind::Segment: result = plugins->decode_segment(id, in, static_cast<std::int64_t>(sequence), p); break;
      }
    } catch (const std::exception& e) {
      // Exceptions must end here: otherwise fire would not be called and the waiting coroutine
      // would stay asleep until its session is cancelled.
      failure = std::string("decoder job failed: ") + e.what();
    } catch (...) {
      failure = "decoder job failed";
    }
    permit.reset();  // the next waiting segment may start before this one is answered
    std::function<void()> fire;
    {
      std::lock_guard lock(state->mutex);
      state->result = std::move(result);
      state->failure = std::move(failure);
      state->done = true;
      // Copied under the lock but called after it, so the woken coroutine does not find the mutex
      // still held by this thread. The result must be stored before the call, since the waiter
      // reads it right away.
      fire = state->fire;
    }
    fire();
  };
  // Segments have a pool of their own, so a queue of them does not hold up key and playlist jobs.
  auto& pool = kind == JobKind::Segment ? proxy.runtime->segment_jobs : proxy.runtime->other_jobs;
  pool.post(std::move(job));
  co_return co_await race_cancel(session.cancel, wait_job(state, wakeup, std::move(input)));
}

// ---------------------------------------------------------------------------------------------
// Routes

std::uint16_t current_port(ProxyShared& proxy) {
  std::lock_guard lock(proxy.server_mutex);
  return proxy.server.port;
}

// A warm entry answers at once. Otherwise the playlist is fetched, decoded if the session asks for
// it, and rewritten so that its URIs lead back to this proxy where needed.
asio::awaitable<std::expected<Reply, ProxyError>> handle_playlist(std::shared_ptr<ProxyShared> proxy,
                                                                  std::shared_ptr<Session> session, base::Url url,
                                                                  std::string second_key) {
  // The lookup gets two keys, the upstream address and the caller's key for the request, and a hit
  // skips fetching, decoding and rewriting.
  if (auto entry = find_warm_entry(*session, {url.href(), second_key})) {
    co_return Reply{bytes_response(200, entry->content_type.empty() ? kPlaylistType : std::string_view(entry->content_type),
                                   entry->body)};
  }
  // No pool storage, because the rewritten text is a new string and the fetched body is not given
  // back.
  auto fetched = co_await fetch_and_read(proxy, session, url, false);
  if (!fetched) co_return std::unexpected(std::move(fetched).error());
  if (fetched->status < 200 || fetched->status > 299) {
    co_return Reply{passthrough_response(fetched->status, fetched->headers, std::move(fetched->body))};
  }
  std::string body = std::move(fetched->body);
  if (should_decode(*proxy, *session, JobKind::Playlist)) {
    detail::PermitPool::Permit no_permit;  // playlist decodes take none
    auto decoded =
        co_await run_decoder_job(*proxy, *session, JobKind::Playlist, std::move(body), 0, std::move(no_permit));
    if (!decoded) co_return std::unexpected(std::move(decoded).error());
    body = std::move(decoded->bytes);
  }
  RewriteContext context;
  context.base = fmt::format("http://127.0.0.1:{}", current_port(*proxy));
  context.session_id = session->id;
  const auto [registered, caps] = session_decoder_caps(*proxy, *session);
  // Known capabilities decide for keys and segments separately: a decoder with only the key bit
  // proxies keys and leaves segment URIs pointing upstream. Without a registration both follow the
  // fallback.
  if (registered) {
    context.proxy_keys = (caps & wasm::kCapKey) != 0;
    context.proxy_segments = (caps & wasm::kCapSegment) != 0;
  } else {
    const bool fallback = session->kind == SessionKind::HlsMaster || session->decoder_id.has_value();
    context.proxy_keys = context.proxy_segments = fallback;
  }
  const std::string text = base::to_valid_utf8(body);
  // URIs are resolved against the address after redirects, since relative ones refer to the place
  // the playlist really came from.
  co_return Reply{full_response(200, kPlaylistType, rewrite_playlist(text, fetched->final_url, context))};
}

// Serves both routes in the same steps: warm entry, fetch, optional decode, answer. Segments
// differ in taking a permit, counting results, detecting their type from the bytes and returning
// their storage to the pool.
asio::awaitable<std::expected<Reply, ProxyError>> handle_key_or_segment(std::shared_ptr<ProxyShared> proxy,
                                                                       std::shared_ptr<Session> session,
                                                                       std::string path_query,
                                                                       std::map<std::string, std::string> query,
                                                                       JobKind kind) {
  auto url = decode_upstream_param(query);
  if (!url) co_return std::unexpected(std::move(url).error());
  const bool segment = kind == JobKind::Segment;
  if (auto entry = find_warm_entry(*session, {url->href(), path_query})) {
    if (segment) {
      // The bytes are examined together with the stored type, so the answer does not rest on that
      // type alone.
      const auto type = detect_segment_content_type(
          *entry->body, entry->content_type.empty() ? std::nullopt : std::optional<std::string_view>(entry->content_type));
      co_return Reply{bytes_response(200, type, entry->body)};
    }
    co_return Reply{bytes_response(
        200, entry->content_type.empty() ? std::string_view("application/octet-stream") : entry->content_type,
        entry->body)};
  }
  // Only segment bodies are answered through pooled_body, so only they may draw storage from the
  // pool.
  auto fetched = co_await fetch_and_read(proxy, session, *url, segment);
  if (!fetched) co_return std::unexpected(std::move(fetched).error());
  if (fetched->status < 200 || fetched->status > 299) {
    co_return Reply{passthrough_response(fetched->status, fetched->headers, std::move(fetched->body))};
  }
  std::optional<std::string> upstream_type;
  if (const std::string* type = find_header(fetched->headers, "content-type"); type && is_header_text(*type)) {
    upstream_type = *type;
  }
  std::string body = std::move(fetched->body);
  if (should_decode(*proxy, *session, kind)) {
    detail::PermitPool::Permit permit;
    // The permit is taken after the fetch, so a slow upstream does not keep other segments from
    // decoding.
    if (segment) {
      auto permits = proxy->runtime->permits;
      // The pool is a parameter because a coroutine keeps its parameters in its own frame, whereas
      // captures live only as long as the lambda object.
      auto acquire = [](std::shared_ptr<detail::PermitPool> pool)
          -> asio::awaitable<std::expected<detail::PermitPool::Permit, ProxyError>> {
        auto got = co_await pool->acquire();
        if (!got) co_return std::unexpected(ProxyError::cancelled());
        co_return std::move(*got);
      };
      // Waiting for a permit can take as long as other decodes run, so it too ends when the
      // session is cancelled.
      auto got = co_await race_cancel(session->cancel, acquire(permits));
      if (!got) co_return std::unexpected(std::move(got).error());
      permit = std::move(*got);
    }
    auto decoded = co_await run_decoder_job(*proxy, *session, kind, std::move(body), segment ? parse_seq(query) : 0,
                                            std::move(permit));
    if (!decoded) {
      // Only decoder failures are counted; a cancelled request or a job that threw is not.
      if (segment && decoded.error().kind() == ProxyError::Kind::Decoder) {
        proxy->decode_errors.fetch_add(1, std::memory_order_relaxed);
      }
      co_return std::unexpected(std::move(decoded).error());
    }
    // Bytes returned unchanged for lack of the capability do not count as a decoded segment.
    if (segment && decoded->decoded) proxy->segments_decoded.fetch_add(1, std::memory_order_relaxed);
    body = std::move(decoded->bytes);
  }
  if (!segment) co_return Reply{ok_response(std::move(body), "application/octet-stream")};
  // Detected after decoding, since the decoder may have changed the format, and stored as a string
  // before body is moved in the next statement.
  const std::string type(detect_segment_content_type(body, upstream_type));
  co_return Reply{bytes_response(200, type, pooled_body(proxy->runtime->bodies, std::move(body)))};
}

// Streams the upstream body into the channel, rewriting HEVC sample entries on the way, and ends
// it with `stream_end()` or an error code. A cancelled session aborts the response.
asio::awaitable<void> pump_mp4(std::unique_ptr<http::HopStream> upstream, std::shared_ptr<CancelToken> token,
                               std::shared_ptr<StreamChannel> channel) {
  using namespace asio::experimental::awaitable_operators;
  // False when the chunk could not be handed over: the writer is gone or the session was cancelled.
  auto send = [&](boost::system::error_code code, std::string bytes) -> asio::awaitable<bool> {
    // Whichever side finishes first cancels the other. as_tuple delivers a closed channel as an
    // error value instead of an exception.
    auto sent = co_await (channel->async_send(code, std::move(bytes), asio::as_tuple(asio::use_awaitable)) ||
                          detail::wait_cancelled(token));
    // Index 0 means the send finished before a cancellation; its error code must also be clear for
    // the chunk to count as delivered.
    co_return sent.index() == 0 && !std::get<0>(std::get<0>(sent));
  };
  std::string carry;
  // Starts as an abort, so each way out of the loop that does not set another code aborts the
  // response. Only a complete, delivered body changes it to stream_end().
  boost::system::error_code end = asio::error::operation_aborted;
  for (;;) {
    if (token->is_cancelled()) break;
    auto next = co_await (upstream->read_some(kMp4ChunkBytes) || detail::wait_cancelled(token));
    if (next.index() == 1) break;
    auto& chunk = std::get<0>(next);
    if (!chunk) {
      end = asio::error::connection_aborted;  // the response must be aborted, not ended
      break;
    }
    // An empty chunk marks the end of the upstream body. Up to 31 bytes may still wait in carry
    // and must go out before the end is reported, or the file would be cut short.
    if (chunk->empty()) {
      bool delivered = true;
      if (!carry.empty()) delivered = co_await send(boost::system::error_code(), std::move(carry));
      if (delivered) end = stream_end();
      break;
    }
    std::string ready = rewrite_hevc_sample_entries(carry, *chunk);
    // Too few bytes for one search window have arrived, so they wait in carry. Sending an empty
    // piece would gain nothing.
    if (ready.empty()) continue;
    const bool delivered = co_await send(boost::system::error_code(), std::move(ready));
    if (!delivered) break;
  }
  // The last word never waits for a cancelled session; when it cannot be delivered the channel is
  // closed, which the writer also reads as an abort.
  bool told = false;
  if (!token->is_cancelled()) told = co_await send(end, std::string());
  if (!told) channel->close();
}

// Error answers are read in full and passed on, while successful ones get their headers here and
// their body from pump_mp4 through a channel.
asio::awaitable<std::expected<Reply, ProxyError>> handle_mp4(std::shared_ptr<ProxyShared> proxy,
                                                             std::shared_ptr<Session> session,
                                                             std::optional<std::string> range, std::string path_query) {
  // A warm entry is answered whole with status 200, so it cannot serve a request for a range.
  if (!range) {
    if (auto entry = find_warm_entry(*session, {session->upstream_url.href(), path_query})) {
      co_return Reply{bytes_response(200, entry->content_type.empty() ? std::string_view("video/mp4") : entry->content_type,
                                     entry->body)};
    }
  }
  auto token = session->cancel;
  auto response = co_await race_cancel(token, fetch_upstream(proxy, session, session->upstream_url, range));
  if (!response) co_return std::unexpected(std::move(response).error());
  if (response->status < 200 || response->status > 299) {
    std::string storage;  // named: GCC 12 destroys a temporary argument of a co_await twice
    auto body = co_await race_cancel(
        token, read_body_capped(*response->body, proxy->http->settings().max_response_bytes, std::move(storage)));
    if (!body) co_return std::unexpected(std::move(body).error());
    co_return Reply{passthrough_response(response->status, response->headers, std::move(*body))};
  }
  Reply reply;
  reply.response.status = response->status;
  reply.response.headers.emplace_back("Content-Type", "video/mp4");
  // Both values stay correct although the body is edited on the way, because the sample-entry fix
  // replaces four bytes with four. A header missing upstream is left out.
  for (const auto& [name, out] : {std::pair{"content-range", "Content-Range"}, std::pair{"content-length", "Content-Length"}}) {
    if (const std::string* value = find_header(response->headers, name)) reply.response.headers.emplace_back(out, *value);
  }
  const std::string* accept_ranges = find_header(response->headers, "accept-ranges");
  reply.response.headers.emplace_back("Accept-Ranges", accept_ranges ? *accept_ranges : std::string("bytes"));
  // The pump keeps the channel; the answer's reference closes it when the answer goes, even unsent
  // (its player hung up just then), so a pump waiting to hand over a chunk learns that nobody
  // reads. Both live on this connection's executor.
  auto executor = co_await asio::this_coro::executor;
  // Room for four pieces; when it is full, the pump waits in its send and stops reading from
  // upstream.
  auto channel = std::make_shared<StreamChannel>(executor, 4);
  // A second shared_ptr to the same channel whose deleter holds the owning one. Dropping the last
  // copy in the reply therefore runs these calls while the channel still exists.
  reply.stream = std::shared_ptr<StreamChannel>(channel.get(), [channel](StreamChannel*) {
    channel->cancel();
    channel->close();
  });
  // The pump runs detached and owns the upstream hop, so the reply can be returned before the
  // first chunk arrives.
  asio::co_spawn(executor, pump_mp4(std::move(response->body), token, channel), asio::detached);
  co_return reply;
}

Reply not_found() { return Reply{plain_text_response(404, "not found")}; }

}  // namespace

// Splits the target into session id and file name, finds the session, then picks the handler by
// session kind and file. For example, "/s/abc/seg.ts?u=x" gives id "abc" and file "seg.ts".
asio::awaitable<std::expected<Reply, ProxyError>> handle_request(std::shared_ptr<ProxyShared> proxy, Request request) {
  if (request.method != "GET") co_return Reply{full_response(405, "text/plain; charset=utf-8", "method not allowed")};
  const std::string_view target = request.target;
  const auto question = target.find('?');
  std::string_view path = target.substr(0, question);
  const std::optional<std::string_view> query_text =
      question == std::string_view::npos ? std::nullopt : std::optional(target.substr(question + 1));
  auto query = parse_query(query_text);
  // Path and query as the client sent them, used as the second key of warm lookups; an empty path
  // becomes "/".
  std::string path_query = std::string(path.empty() ? "/" : path);
  if (query_text) path_query += "?" + std::string(*query_text);

  if (path.size() < 3 || !path.starts_with("/s/")) co_return not_found();
  path.remove_prefix(3);
  const auto slash = path.find('/');
  if (slash == std::string_view::npos) co_return not_found();
  const std::string_view id = path.substr(0, slash);
  // Everything after the second slash, further slashes included, so "a/seg.ts" does not match the
  // segment route.
  const std::string file(path.substr(slash + 1));

  auto found = lookup_session(*proxy, id);
  if (!found) co_return std::unexpected(std::move(found).error());
  std::shared_ptr<Session> session = std::move(*found);
  {
    // Static entries come first and win over the built-in names below. The lock ends with this
    // block and no co_await lies inside it, so it is not held across a suspension.
    std::lock_guard lock(session->static_mutex);
    if (auto it = session->static_entries.find(file); it != session->static_entries.end()) {
      co_return Reply{stored_entry_response(it->second)};
    }
  }
  const SessionKind kind = session->kind;
  const bool playlist_kind = kind == SessionKind::HlsMaster || kind == SessionKind::StaticPlaylist;
  if (playlist_kind && file == "master.m3u8") {
    co_return co_await handle_playlist(proxy, session, session->upstream_url, path_query);
  }
  if (playlist_kind && file == "p.m3u8") {
    auto url = decode_upstream_param(query);
    if (!url) co_return std::unexpected(std::move(url).error());
    co_return co_await handle_playlist(proxy, session, std::move(*url), path_query);
  }
  if (playlist_kind && file == "rewritten.m3u8") {
    if (session->static_body) co_return Reply{stored_entry_response(*session->static_body)};
    // A fixed key instead of path and query, so a query on this route does not change the warm
    // lookup.
    co_return co_await handle_playlist(proxy, session, session->upstream_url, "rewritten.m3u8");
  }
  if (kind == SessionKind::Mp4 && file == "stream.mp4") {
    co_return co_await handle_mp4(proxy, session, std::move(request.range), path_query);
  }
  // Only sessions of kind HlsMaster serve keys and segments; for a StaticPlaylist session these
  // names end in a 404.
  if (kind == SessionKind::HlsMaster && (file == "key.bin" || file == "seg.ts")) {
    co_return co_await handle_key_or_segment(proxy, session, path_query, std::move(query),
                                             file == "key.bin" ? JobKind::Key : JobKind::Segment);
  }
  co_return not_found();
}

}  // namespace tavro::proxy
