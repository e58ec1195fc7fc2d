#pragma once
// A scriptable HTTPS server for network tests (Beast + OpenSSL, one coroutine per connection).
//
// Routes are registered by path; a handler turns the received request into a response, which may
// be delayed, held until the test opens a gate, sent chunked or with a length, or written raw.
// The server counts accepted connections per listening address and logs every request, so tests
// can prove that something was never connected to or never sent.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavro/test_net/pki.hpp"

namespace tavro::test_net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct FixtureRequest {
  std::string method;
  std::string target;  // as received: path and query
  std::string path;    // target without the query
  Headers headers;     // as received, original case and order
  std::string body;
  std::string local_address;  // the listening address the connection came in on
  std::uint16_t local_port = 0;
  bool resumed_tls = false;  // its connection's TLS session was resumed (an abbreviated handshake)

  // Value of the first header with this name (ASCII case ignored), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  std::size_t header_count(std::string_view name) const;
};

// A gate that held responses wait on until the test opens it.
class Gate {
 public:
  void open() noexcept { m_open.store(true, std::memory_order_release); }
  bool is_open() const noexcept { return m_open.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> m_open{false};
};

struct FixtureResponse {
  unsigned status = 200;
  Headers headers;
  std::string body;
  bool chunked = false;                  // chunked transfer coding instead of Content-Length
  std::chrono::milliseconds delay{0};    // wait before the head is written
  std::shared_ptr<Gate> hold;            // wait until this gate opens before the head is written
  std::optional<std::string> raw;        // written verbatim instead of a formatted response
  // Paced writes (with a Content-Length): the body goes out `pace_bytes` at a time, one piece
  // every `pace_every`, so a host can stand for a link of a given bandwidth.
  std::size_t pace_bytes = 0;
  std::chrono::milliseconds pace_every{0};
  // Sent instead of `body` when set: a large canned body is shared, not copied per request, so a
  // benchmark times the transfer rather than the fixture's copying.
  std::shared_ptr<const std::string> shared_body;
};

using Handler = std::function<FixtureResponse(const FixtureRequest&)>;

struct ListenAddress {
  std::string address;      // IPv4 or IPv6 literal
  std::uint16_t port = 0;   // 0: the system picks one
};

class FixtureServer {
 public:
  // Listens on every address with the given certificate; `threads` run the I/O.
  FixtureServer(const CertifiedKey& certificate, std::vector<ListenAddress> addresses, int threads = 4);
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  // An exact path, or a prefix when it ends with '*'. Later registrations win over earlier ones.
  void route(std::string path, Handler handler);

  // The port actually bound for the i-th listening address.
  std::uint16_t port(std::size_t index = 0) const;

  // Connections accepted on one listening address (as given to the constructor), or on all.
  std::size_t connections(std::string_view address) const;
  std::size_t total_connections() const;
  // Requests fully received so far (every route), in arrival order.
  std::vector<FixtureRequest> requests() const;
  // Responses currently waiting on a gate.
  std::size_t held() const noexcept { return m_held->load(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::shared_ptr<std::atomic<std::size_t>> m_held;
};

// Canned handlers.
Handler respond(unsigned status, std::string body, Headers headers = {});
Handler redirect(unsigned status, std::string location);
// Answers 200 with `size` bytes of 'x', chunked or with a Content-Length.
Handler sized_body(std::size_t size, bool chunked);
// Answers 200 with `size` bytes of 'x' at about `bytes_per_second` (pieces every 10 ms).
Handler paced_body(std::size_t size, std::size_t bytes_per_second);
// Answers 200 with the request's method, then its headers as "name: value" lines, then a blank
// line and the request body.
Handler echo();

}  // namespace tavro::test_net
