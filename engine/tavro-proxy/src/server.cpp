// The proxy's server: lifecycle, the accept loop and the HTTP/1.1 service of each connection.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <future>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "routes.hpp"
#include "tavro/proxy/proxy.hpp"

namespace tavro::proxy {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

// True when the request head announces a body. Bodies are never read: the proxy serves GET only
// and a body it does not read would be taken as the next request, so such a connection is answered
// once and closed.
bool announces_body(const bhttp::request_parser<bhttp::empty_body>& parser) {
  if (parser.chunked()) return true;
  const auto length = parser.content_length();
  return length && *length > 0;
}

}  // namespace

asio::awaitable<bool> write_streamed(tcp::socket& socket, bhttp::response<bhttp::buffer_body>& out,
                                     StreamChannel& channel) {
  // A body that ends short of its Content-Length must not look complete.
  std::optional<std::uint64_t> promised;
  if (const auto length = out.find(bhttp::field::content_length); length != out.end()) {
    std::uint64_t value = 0;
    const auto text = length->value();
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc() && end == text.data() + text.size()) promised = value;
  }
  std::uint64_t sent = 0;
  bhttp::response_serializer<bhttp::buffer_body> serializer(out);
  out.body().data = nullptr;
  out.body().more = true;
  if (auto [ec, n] = co_await bhttp::async_write_header(socket, serializer, asio::as_tuple(asio::use_awaitable)); ec) {
    co_return false;
  }
  for (;;) {
    auto [ec, chunk] = co_await channel.async_receive(asio::as_tuple(asio::use_awaitable));
    if (ec == stream_end()) {
      if (promised && sent != *promised) co_return false;
      out.body().data = nullptr;
      out.body().more = false;
    } else if (ec) {
      co_return false;  // an upstream read failed or the pump went away: abort rather than end early
    } else if (chunk.empty()) {
      continue;
    } else {
      sent += chunk.size();
      if (promised && sent > *promised) co_return false;
      out.body().data = chunk.data();
      out.body().size = chunk.size();
      out.body().more = true;
    }
    auto [write_error, written] = co_await bhttp::async_write(socket, serializer, asio::as_tuple(asio::use_awaitable));
    (void)written;
    if (write_error == bhttp::error::need_buffer) continue;
    if (write_error) co_return false;
    if (serializer.is_done()) co_return true;
  }
}

namespace {

// The largest request head the proxy reads. An upstream URL travels base64-encoded in the target,
// so a long signed CDN address alone can take tens of KiB.
constexpr std::uint32_t kRequestHeadLimit = 64 * 1024;

// Completes when the player hangs up while its request is being answered: its end of the connection
// is closed or reset. Bytes that arrive meanwhile (the next request, sent early) are left for the
// next read, and the watch then only waits to be cancelled.
asio::awaitable<void> watch_hangup(tcp::socket& socket) {
  for (;;) {
    auto [ec] = co_await socket.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;  // cancelled (the answer came first), or the socket failed
    char byte = 0;
    const ssize_t n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) co_return;  // closed
    if (n > 0) break;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) co_return;  // reset
  }
  asio::steady_timer until_cancelled(socket.get_executor(), asio::steady_timer::time_point::max());
  (void)co_await until_cancelled.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Answers a head the proxy will not read (over kRequestHeadLimit) and closes the connection. The
// rest of the head is read and dropped first: closing with unread bytes would reset the connection
// and could destroy the answer before the player reads it.
asio::awaitable<void> refuse_head(tcp::socket& socket) {
  bhttp::response<bhttp::string_body> out;
  const Response refusal = plain_text_response(431, "request header fields too large");
  out.result(refusal.status);
  for (const auto& [name, value] : refusal.headers) out.insert(name, value);
  out.body() = std::string(refusal.body_text());
  out.keep_alive(false);
  auto [write_error, written] = co_await bhttp::async_write(socket, out, asio::as_tuple(asio::use_awaitable));
  (void)written;
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  if (write_error) co_return;
  // At most a few times as much again as was allowed, for at most a few seconds.
  auto drain = [&socket]() -> asio::awaitable<void> {
    std::array<char, 16 * 1024> sink;
    std::size_t drained = 0;
    while (drained < 4 * kRequestHeadLimit) {
      auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
      if (ec) break;
      drained += n;
    }
  };
  asio::steady_timer limit(socket.get_executor(), std::chrono::seconds(5));
  (void)co_await (drain() || limit.async_wait(asio::as_tuple(asio::use_awaitable)));
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<ProxyShared> proxy) {
  // Every write is a whole answer or a whole piece of a streamed body, so nothing is gained by
  // holding small segments back; with Nagle's algorithm the last few bytes of a streamed body
  // waited for the player's delayed acknowledgement.
  beast::error_code no_delay_error;
  socket.set_option(tcp::no_delay(true), no_delay_error);
  beast::flat_buffer buffer;
  for (;;) {
    // Only the head is read (a body of any size would otherwise sit in memory per connection).
    bhttp::request_parser<bhttp::empty_body> parser;
    parser.eager(false);
    parser.header_limit(kRequestHeadLimit);
    auto [read_error, read_bytes] =
        co_await bhttp::async_read_header(socket, buffer, parser, asio::as_tuple(asio::use_awaitable));
    (void)read_bytes;
    if (read_error == bhttp::error::header_limit) {
      co_await refuse_head(socket);
      co_return;
    }
    if (read_error) break;
    const auto& request = parser.get();
    Request routed;
    routed.method = std::string(request.method_string());
    routed.target = std::string(request.target());
    if (const auto range = request.find(bhttp::field::range); range != request.end()) {
      const std::string_view value(range->value().data(), range->value().size());
      if (is_header_text(value)) routed.range = std::string(value);
    }
    Reply reply;
    {
      // One reference per request until its answer exists. A player that hangs up meanwhile ends
      // the request where it waits (its upstream fetch, a decoding permit or job), which frees its
      // host slot; nothing is answered and the connection closes.
      std::shared_ptr<ProxyShared> hold = proxy;
      auto raced = co_await (handle_request(hold, std::move(routed)) || watch_hangup(socket));
      if (raced.index() == 1) break;
      auto& result = std::get<0>(raced);
      reply = result ? std::move(*result) : Reply{error_response(result.error())};
    }
    const bool keep_alive = request.keep_alive() && !announces_body(parser);
    if (reply.stream) {
      bhttp::response<bhttp::buffer_body> out;
      out.version(request.version());
      out.result(reply.response.status);
      bool has_length = false;
      for (auto& [name, value] : reply.response.headers) {
        has_length = has_length || beast::iequals(name, "Content-Length");
        out.insert(name, value);
      }
      if (!has_length) out.chunked(true);
      out.keep_alive(keep_alive);
      auto streamed = co_await (write_streamed(socket, out, *reply.stream) || watch_hangup(socket));
      const bool complete = streamed.index() == 0 && std::get<0>(streamed);
      // A pump blocked on a full channel must learn that nobody reads any more: closing alone
      // leaves its send queued for ever (and the pump's frame with it).
      reply.stream->cancel();
      reply.stream->close();
      if (!complete || !keep_alive) break;
      continue;
    }
    // The body is sent from where it lies (a relayed segment or a stored entry can be 16 MiB): the
    // reply keeps it alive until the write has ended.
    bhttp::response<bhttp::span_body<const char>> out;
    out.version(request.version());
    out.result(reply.response.status);
    if (reply.response.status == 499) out.reason("Client Closed Request");
    // The headers go out in the builder's order, Content-Length in its place (Beast would move a
    // length it sets itself to the end). An answer that has no body (1xx, 204, 304) carries no
    // length either.
    const unsigned status = reply.response.status;
    const bool bodiless = status < 200 || status == 204 || status == 304;
    for (auto& [name, value] : reply.response.headers) {
      if (bodiless && beast::iequals(name, "Content-Length")) continue;
      out.insert(name, value);
    }
    const std::string_view body = bodiless ? std::string_view() : reply.response.body_text();
    out.body() = beast::span<const char>(body.data(), body.size());
    out.keep_alive(keep_alive);
    auto [write_error, written] = co_await bhttp::async_write(socket, out, asio::as_tuple(asio::use_awaitable));
    (void)written;
    if (write_error || !out.keep_alive()) break;
  }
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
}

using Strand = asio::strand<asio::io_context::executor_type>;

// Accept failures that mean the process (or system) has run out of descriptors or memory: the
// pending connection stays in the backlog and an immediate retry fails again, so the loop pauses.
bool is_resource_exhaustion(const beast::error_code& error) {
  return error == asio::error::no_descriptors || error == asio::error::no_buffer_space ||
         error == asio::error::no_memory || error.value() == ENFILE;
}

constexpr auto kAcceptBackoff = std::chrono::milliseconds(50);

// The accept loop and everything that touches the acceptor run on one strand.
asio::awaitable<void> accept_loop(std::shared_ptr<asio::io_context> context, Strand strand,
                                  std::shared_ptr<tcp::acceptor> acceptor,
                                  std::weak_ptr<ProxyShared> weak, std::shared_ptr<CancelToken> token) {
  // Cancelling the root token closes the acceptor (and ends a back-off pause) on the loop's own
  // strand, which ends a pending wait. The callback keeps the runtime alive while it posts; the
  // acceptor and timer are reached weakly because the proxy thread and this frame own them.
  auto backoff = std::make_shared<asio::steady_timer>(strand);
  std::weak_ptr<tcp::acceptor> weak_acceptor = acceptor;
  std::weak_ptr<asio::steady_timer> weak_timer = backoff;
  const std::uint64_t registration = token->on_cancel([context, strand, weak_acceptor, weak_timer] {
    asio::post(strand, [weak_acceptor, weak_timer] {
      if (auto a = weak_acceptor.lock()) {
        beast::error_code ec;
        a->close(ec);
      }
      if (auto t = weak_timer.lock()) t->cancel();
    });
  });
  while (!token->is_cancelled()) {
    // Each connection gets a strand of its own, so connections are served in parallel.
    Strand connection_strand = asio::make_strand(*context);
    auto [error, socket] =
        co_await acceptor->async_accept(connection_strand, asio::as_tuple(asio::use_awaitable));
    if (token->is_cancelled() || !acceptor->is_open()) break;
    if (error) {
      if (is_resource_exhaustion(error)) {
        backoff->expires_after(kAcceptBackoff);
        co_await backoff->async_wait(asio::as_tuple(asio::use_awaitable));
      }
      continue;
    }
    auto proxy = weak.lock();
    if (!proxy) break;  // the shared state is gone: close the new stream unanswered
    asio::co_spawn(connection_strand, serve_connection(std::move(socket), std::move(proxy)), asio::detached);
  }
  token->unregister(registration);
  beast::error_code ec;
  acceptor->close(ec);
}

// Tells start_proxy whether the runtime came up: empty on success, else the reason.
using StartReport = std::promise<std::string>;

void run_proxy_thread(int listener_fd, std::weak_ptr<ProxyShared> weak, std::shared_ptr<CancelToken> token,
                      StartReport& report) {
  auto context = std::make_shared<asio::io_context>(2);
  Strand strand = asio::make_strand(*context);
  auto acceptor = std::make_shared<tcp::acceptor>(strand);
  beast::error_code ec;
  acceptor->assign(tcp::v4(), listener_fd, ec);
  if (ec) {
    ::close(listener_fd);
    report.set_value(ec.message());
    return;
  }
  // The accept loop only runs once both workers exist: a worker that cannot be created stops the
  // start-up as a whole rather than leave a runtime without threads.
  auto work = asio::make_work_guard(*context);
  std::vector<std::thread> workers;
  workers.reserve(2);
  try {
    for (int i = 0; i < 2; ++i) {
      workers.emplace_back([context, i] {
        const std::string name = fmt::format("tavro-proxy-w{}", i);
        pthread_setname_np(pthread_self(), name.c_str());
        try {
          context->run();
        } catch (...) {
          // A handler that throws ends this worker only; the runtime is stopped so the proxy
          // thread can wind down instead of the process ending.
          context->stop();
        }
      });
    }
  } catch (const std::system_error& e) {
    context->stop();
    for (auto& w : workers) w.join();
    report.set_value(e.what());
    return;  // the acceptor closes the listener
  }
  asio::co_spawn(strand, accept_loop(context, strand, acceptor, std::move(weak), std::move(token)),
                 [context](std::exception_ptr) { context->stop(); });
  work.reset();
  report.set_value(std::string());
  for (auto& w : workers) w.join();
  // Drop the acceptor, then every connection still pending together with the runtime.
  acceptor.reset();
}

}  // namespace

std::expected<std::shared_ptr<ProxyShared>, ProxyError> start_proxy(std::shared_ptr<http::HttpClient> http,
                                                                     std::shared_ptr<wasm::PluginRuntime> plugins) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(ProxyError::bind(std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    const std::string text = std::strerror(errno);
    ::close(fd);
    return std::unexpected(ProxyError::bind(text));
  }
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    const std::string text = std::strerror(errno);
    ::close(fd);
    return std::unexpected(ProxyError::bind(text));
  }
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string text = std::strerror(errno);
    ::close(fd);
    return std::unexpected(ProxyError::bind(text));
  }

  auto shared = std::make_shared<ProxyShared>();
  try {
    shared->runtime = std::make_shared<ProxyRuntime>();
  } catch (const std::system_error& e) {
    ::close(fd);
    return std::unexpected(ProxyError::spawn(e.what()));
  }
  shared->http = std::move(http);
  shared->plugins = std::move(plugins);
  shared->server.root_token = std::make_shared<CancelToken>();
  shared->server.port = ntohs(address.sin_port);

  std::weak_ptr<ProxyShared> weak = shared;
  auto report = std::make_shared<StartReport>();
  std::future<std::string> started = report->get_future();
  try {
    std::thread thread([fd, weak, token = shared->server.root_token, report]() mutable {
      pthread_setname_np(pthread_self(), "tavro-media-proxy");
      try {
        run_proxy_thread(fd, std::move(weak), std::move(token), *report);
      } catch (const std::exception& e) {
        // Nothing may escape a detached thread; start_proxy may still be waiting for the answer.
        try {
          report->set_value(e.what());
        } catch (const std::future_error&) {
        }
      }
    });
    thread.detach();
  } catch (const std::system_error& e) {
    ::close(fd);
    return std::unexpected(ProxyError::spawn(e.what()));
  }
  // Start-up is atomic: the proxy is handed out only with its runtime running.
  if (std::string failure = started.get(); !failure.empty()) return std::unexpected(ProxyError::spawn(failure));
  return shared;
}

void stop_proxy(ProxyShared& proxy) {
  std::shared_ptr<CancelToken> root;
  {
    std::lock_guard lock(proxy.server_mutex);
    proxy.server.port = 0;
    root = proxy.server.root_token;
  }
  if (root) root->cancel();
  std::map<std::string, std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(proxy.sessions_mutex);
    sessions.swap(proxy.sessions.map);
    proxy.sessions.lru.clear();
  }
  for (auto& [id, session] : sessions) session->cancel->cancel();
}

ProxyStats proxy_stats(ProxyShared& proxy) {
  std::vector<std::shared_ptr<Session>> sessions;
  {
    std::lock_guard lock(proxy.sessions_mutex);
    sessions.reserve(proxy.sessions.map.size());
    for (auto& [id, session] : proxy.sessions.map) sessions.push_back(session);
  }
  ProxyStats stats;
  {
    std::lock_guard lock(proxy.server_mutex);
    stats.port = proxy.server.port;
  }
  stats.active_sessions = sessions.size();
  for (auto& session : sessions) {
    std::lock_guard lock(session->warm_mutex);
    stats.warm_entries += session->warm_entries.size();
  }
  stats.segments_decoded = proxy.segments_decoded.load(std::memory_order_relaxed);
  stats.decode_errors = proxy.decode_errors.load(std::memory_order_relaxed);
  return stats;
}

std::string proxy_base_url(ProxyShared& proxy) {
  std::lock_guard lock(proxy.server_mutex);
  return fmt::format("http://127.0.0.1:{}", proxy.server.port);
}

}  // namespace tavro::proxy
