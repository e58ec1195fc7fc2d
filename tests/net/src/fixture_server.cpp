/*
 * Runs an HTTPS server on its own I/O threads and answers each request with whatever the matching
 * route's handler returns. The constructor binds every address and spawns a listen() coroutine for
 * each; listen() counts a connection and spawns a session(), which does the TLS handshake and then
 * loops over requests: read, log, find the handler, wait, write. Routes, counts and the request
 * log are shared between the I/O threads and the test, and are guarded by one mutex. Handlers run
 * outside that mutex and may run at the same time on different connections.
 */
#include "tavro/test_net/fixture_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace tavro::test_net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
// Makes co_await return a tuple that starts with the error code instead of throwing, so coroutines
// below test the error and end quietly.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

namespace {

bool iequals(std::string_view a, std::string_view b) {
  // The four-iterator form also compares lengths, so a prefix does not match. The casts matter
  // because tolower is undefined for negative char values.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

std::optional<std::string> FixtureRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

std::size_t FixtureRequest::header_count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return iequals(h.first, name); }));
}

struct FixtureServer::Impl {
  // Declared first so that it is destroyed last: the acceptors refer to it.
  asio::io_context io;
  asio::ssl::context tls{asio::ssl::context::tls_server};
  std::vector<ListenAddress> addresses;
  std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
  std::vector<std::thread> threads;

  mutable std::mutex mutex;
  std::vector<std::pair<std::string, Handler>> routes;
  // Keyed by the address text given to the constructor, so another spelling of the same IPv6
  // address finds nothing, and two listeners with equal text share one count.
  std::map<std::string, std::size_t, std::less<>> connections;
  std::vector<FixtureRequest> log;
  // The same counter as the server's m_held, which held() reads without the mutex.
  std::shared_ptr<std::atomic<std::size_t>> held;

  Handler find(const std::string& path) const {
    std::lock_guard lock(mutex);
    // Walking backwards lets a later registration override an earlier one. The handler is returned
    // by copy, so the lock is free again before it is called.
    for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
      const std::string& pattern = it->first;
      if (!pattern.empty() && pattern.back() == '*') {
        // The star is cut off before comparing: "/a*" matches "/a", "/a/b" and "/abc", and a lone
        // "*" matches every path.
        if (path.starts_with(std::string_view(pattern).substr(0, pattern.size() - 1))) return it->second;
      } else if (pattern == path) {
        return it->second;
      }
    }
    return {};
  }

  asio::awaitable<void> session(tcp::socket socket, std::string local_address, std::uint16_t local_port) {
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
    auto [hs_ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, kNoThrow);
    if (hs_ec) co_return;
    const bool resumed = SSL_session_reused(stream.native_handle()) == 1;
    // Kept across requests because a read may take in bytes of the next request, which the
    // following round must start from.
    beast::flat_buffer buffer;
    for (;;) {
      // A parser handles a single message, so each round needs a new one. A request over either
      // limit gives a read error and ends the connection.
      http::request_parser<http::string_body> parser;
      parser.body_limit(64 * 1024 * 1024);
      parser.header_limit(64 * 1024);
      auto [read_ec, read_n] = co_await http::async_read(stream, buffer, parser, kNoThrow);
      if (read_ec) break;
      auto& req = parser.get();

      FixtureRequest request;
      request.method = std::string(req.method_string());
      request.target = std::string(req.target());
      // Without a '?' find() returns npos, and substr then keeps the whole target.
      request.path = request.target.substr(0, request.target.find('?'));
      for (const auto& field : req) request.headers.emplace_back(field.name_string(), field.value());
      request.body = req.body();
      request.local_address = local_address;
      request.local_port = local_port;
      request.resumed_tls = resumed;
      {
        std::lock_guard lock(mutex);
        // Logged before the handler and any waiting, so a test can see a request in requests()
        // while its response is still held.
        log.push_back(request);
      }

      const Handler handler = find(request.path);
      FixtureResponse response = handler ? handler(request) : FixtureResponse{404, {}, "no route\n"};

      asio::steady_timer timer(stream.get_executor());
      // Delay and gate add up: the delay runs out first, and only then does the response count as
      // held.
      if (response.delay.count() > 0) {
        timer.expires_after(response.delay);
        co_await timer.async_wait(kNoThrow);
      }
      if (response.hold) {
        // Polling keeps the gate a plain flag that any thread may open; a held response waits here
        // without blocking an I/O thread.
        ++*held;
        while (!response.hold->is_open()) {
          timer.expires_after(std::chrono::milliseconds(5));
          co_await timer.async_wait(kNoThrow);
        }
        --*held;
      }

      // A view, not a copy: it points into the response or its shared string, both of which live
      // in this coroutine until the write is done.
      const std::string_view body = response.shared_body ? std::string_view(*response.shared_body)
                                                         : std::string_view(response.body);
      if (response.raw) {
        co_await asio::async_write(stream, asio::buffer(*response.raw), kNoThrow);
        // Raw bytes may not be a well-formed response, so the connection is not reused after them.
        break;
      }
      // Pacing needs a known length, so a chunked response ignores it. The head goes out alone
      // with the full Content-Length, and the body follows in pieces.
      if (response.pace_bytes > 0 && !response.chunked) {
        http::response<http::empty_body> head{static_cast<http::status>(response.status), req.version()};
        // insert() keeps repeated names, so a handler can send the same header several times.
        for (const auto& [name, value] : response.headers) head.insert(name, value);
        head.content_length(body.size());
        head.keep_alive(req.keep_alive());
        http::response_serializer<http::empty_body> serializer(head);
        auto [head_ec, head_n] = co_await http::async_write_header(stream, serializer, kNoThrow);
        if (head_ec) break;
        bool failed = false;
        // The first piece goes out at once and each later one waits first. With 2500 bytes and
        // pace_bytes 1000, the pieces are 1000, 1000 and 500, with two waits between them.
        for (std::size_t at = 0; at < body.size() && !failed; at += response.pace_bytes) {
          if (at > 0) {
            timer.expires_after(response.pace_every);
            co_await timer.async_wait(kNoThrow);
          }
          const std::size_t n = std::min(response.pace_bytes, body.size() - at);
          auto [piece_ec, piece_n] = co_await asio::async_write(stream, asio::buffer(body.data() + at, n), kNoThrow);
          failed = static_cast<bool>(piece_ec);
        }
        if (failed || !req.keep_alive()) break;
        continue;
      }
      http::response<http::span_body<const char>> res{static_cast<http::status>(response.status), req.version()};
      for (const auto& [name, value] : response.headers) res.insert(name, value);
      res.body() = http::span_body<const char>::value_type(body.data(), body.size());
      if (response.chunked) {
        res.chunked(true);
      } else {
        res.prepare_payload();
      }
      res.keep_alive(req.keep_alive());
      auto [write_ec, write_n] = co_await http::async_write(stream, res, kNoThrow);
      if (write_ec || !res.keep_alive()) break;
    }
    // Sends the TLS close notification, so the client can tell an orderly end from a cut
    // connection. The result makes no difference here.
    auto [shutdown_ec] = co_await stream.async_shutdown(kNoThrow);
    (void)shutdown_ec;
  }

  asio::awaitable<void> listen(tcp::acceptor& acceptor, std::string address) {
    // Read back from the socket because the requested port may be 0.
    const std::uint16_t port = acceptor.local_endpoint().port();
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      // As web servers do: a response's last short segment goes out at once instead of waiting
      // for the client's (delayed) acknowledgement of the previous ones.
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      {
        std::lock_guard lock(mutex);
        // Counted before the handshake, so a client that connects but rejects the certificate
        // still shows up.
        ++connections[address];
      }
      asio::co_spawn(io, session(std::move(socket), address, port), asio::detached);
    }
  }
};

FixtureServer::FixtureServer(const CertifiedKey& certificate, std::vector<ListenAddress> addresses, int threads)
    : m_impl(std::make_unique<Impl>()), m_held(std::make_shared<std::atomic<std::size_t>>(0)) {
  Impl& impl = *m_impl;
  impl.held = m_held;
  impl.addresses = std::move(addresses);
  impl.tls.use_certificate_chain(asio::buffer(certificate.cert_pem));
  impl.tls.use_private_key(asio::buffer(certificate.key_pem), asio::ssl::context::pem);
  for (const auto& listen : impl.addresses) {
    const tcp::endpoint endpoint(asio::ip::make_address(listen.address), listen.port);
    auto acceptor = std::make_unique<tcp::acceptor>(impl.io);
    acceptor->open(endpoint.protocol());
    acceptor->set_option(asio::socket_base::reuse_address(true));
    // Has to be set before bind(). It keeps IPv4 clients off an IPv6 wildcard socket, so they are
    // counted only on an IPv4 listener.
    if (endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(true));
    acceptor->bind(endpoint);
    acceptor->listen(128);
    // Held by pointer so the acceptor's address, which listen() keeps by reference, stays fixed.
    impl.acceptors.push_back(std::move(acceptor));
  }
  for (std::size_t i = 0; i < impl.acceptors.size(); ++i) {
    asio::co_spawn(impl.io, impl.listen(*impl.acceptors[i], impl.addresses[i].address), asio::detached);
  }
  // Started last, when setup is complete. The listeners spawned above already give run() work, so
  // it does not return at once; a thread count below 1 becomes 1.
  for (int i = 0; i < std::max(1, threads); ++i) impl.threads.emplace_back([&impl] { impl.io.run(); });
}

FixtureServer::~FixtureServer() {
  // Pending waits are abandoned, so a response whose gate was never opened cannot block the join.
  // A handler that is already running finishes first.
  m_impl->io.stop();
  for (auto& t : m_impl->threads) t.join();
}

void FixtureServer::route(std::string path, Handler handler) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->routes.emplace_back(std::move(path), std::move(handler));
}

std::uint16_t FixtureServer::port(std::size_t index) const {
  // No lock is needed since the acceptors do not change after construction. An index out of range
  // throws std::out_of_range.
  return m_impl->acceptors.at(index)->local_endpoint().port();
}

std::size_t FixtureServer::connections(std::string_view address) const {
  std::lock_guard lock(m_impl->mutex);
  const auto it = m_impl->connections.find(address);
  return it == m_impl->connections.end() ? 0 : it->second;
}

std::size_t FixtureServer::total_connections() const {
  std::lock_guard lock(m_impl->mutex);
  std::size_t total = 0;
  for (const auto& [address, count] : m_impl->connections) total += count;
  return total;
}

std::vector<FixtureRequest> FixtureServer::requests() const {
  std::lock_guard lock(m_impl->mutex);
  // A copy of the whole log, bodies included, so the caller's list does not change as more
  // requests arrive.
  return m_impl->log;
}

Handler respond(unsigned status, std::string body, Headers headers) {
  return [=](const FixtureRequest&) { return FixtureResponse{status, headers, body}; };
}

Handler redirect(unsigned status, std::string location) {
  return [=](const FixtureRequest&) { return FixtureResponse{status, {{"Location", location}}, "moved\n"}; };
}

Handler paced_body(std::size_t size, std::size_t bytes_per_second) {
  auto body = std::make_shared<const std::string>(size, 'x');
  // One hundredth of the rate per 10 ms piece: 1,000,000 bytes per second gives 10,000-byte
  // pieces. Rates under 100 are raised to one byte per piece, about 100 bytes per second.
  const std::size_t piece = std::max<std::size_t>(1, bytes_per_second / 100);
  return [body, piece](const FixtureRequest&) {
    FixtureResponse r{200, {}, {}};
    r.shared_body = body;
    r.pace_bytes = piece;
    r.pace_every = std::chrono::milliseconds(10);
    return r;
  };
}

Handler sized_body(std::size_t size, bool chunked) {
  // Built once and shared by every response, unlike respond(), which copies its body for each
  // request.
  auto body = std::make_shared<const std::string>(size, 'x');
  return [body, chunked](const FixtureRequest&) {
    FixtureResponse r{200, {}, {}, chunked};
    r.shared_body = body;
    return r;
  };
}

Handler echo() {
  return [](const FixtureRequest& request) {
    std::string body = request.method + "\n";
    for (const auto& [name, value] : request.headers) body += name + ": " + value + "\n";
    body += "\n" + request.body;
    return FixtureResponse{200, {{"Content-Type", "text/plain"}}, std::move(body)};
  };
}

}  // namespace tavro::test_net
