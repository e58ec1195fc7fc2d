/*
 * Answers probes and the driver from scripted data, once through an in-process hop transport and
 * once through an HTTP server on loopback. On the transport side, a send takes a host permit, logs
 * the request, copies the URL's script and returns a body that keeps the permit and the in-flight
 * count until it is dropped. The proxy runs its server on one thread of its own, while tests call
 * the session methods from theirs; both meet in the maps of Impl, guarded by one mutex. A route
 * answers only while a session is open for its upstream URL.
 */
#include "fakes.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "tavro/base/text.hpp"

namespace tavro::selector::testing {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// Names compare without regard to ASCII case and the first match wins, so a repeated header shows
// only its first value.
std::optional<std::string> SentRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (base::iequals_ascii(n, name)) return v;
  return std::nullopt;
}

http::IpAddress public_ip(std::uint8_t last) { return http::Ipv4Address{93, 184, 216, last}; }

void FakeTransport::script(std::string url, Script script) {
  std::lock_guard lock(m_mutex);
  m_scripts[std::move(url)] = std::move(script);
}

void FakeTransport::host(std::string name, std::vector<http::IpAddress> addresses) {
  std::lock_guard lock(m_mutex);
  m_hosts[std::move(name)] = std::move(addresses);
}

std::vector<SentRequest> FakeTransport::sent() const {
  std::lock_guard lock(m_mutex);
  return m_sent;
}

std::size_t FakeTransport::in_flight() const { return m_in_flight->load(); }
std::size_t FakeTransport::chunks_read() const { return m_chunks->load(); }

// The port is ignored. A name registered with an empty list resolves successfully to no addresses,
// which differs from the error given for an unknown name.
Task<std::expected<std::vector<http::IpAddress>, std::string>> FakeTransport::resolve(std::string host, std::uint16_t) {
  std::lock_guard lock(m_mutex);
  auto it = m_hosts.find(host);
  if (it == m_hosts.end()) co_return std::unexpected(std::string("no such host"));
  co_return it->second;
}

namespace {

// Counts a request in flight from its send until its body is dropped.
struct InFlight {
  // Shared ownership keeps the counter alive for a body that outlasts the transport.
  std::shared_ptr<std::atomic<std::size_t>> count;
  explicit InFlight(std::shared_ptr<std::atomic<std::size_t>> c) : count(std::move(c)) { ++*count; }
  // A copy would decrement twice for one increment.
  InFlight(const InFlight&) = delete;
  ~InFlight() { --*count; }
};

// Waits on the calling coroutine's executor. A cancelled wait throws through use_awaitable, which
// unwinds the caller and releases what its frame holds.
Task<void> sleep_for(milliseconds span) {
  asio::steady_timer timer(co_await asio::this_coro::executor, span);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

class FakeBody final : public HopBody {
 public:
  FakeBody(Script script, std::shared_ptr<InFlight> flight, std::shared_ptr<std::atomic<std::size_t>> chunks,
           http::HostPermit permit)
      : m_script(std::move(script)), m_flight(std::move(flight)), m_chunks(std::move(chunks)), m_permit(std::move(permit)) {}
  // Hands out the body in slices of at most the script's chunk size, then nullopt. A body of 10
  // bytes with chunk 4 gives 4, 4 and 2. An empty body ends at the first call without any delay.
  // The chunk size must be above zero, or the offset would never advance.
  Task<std::expected<std::optional<std::string>, std::string>> next_chunk() override {
    if (m_offset >= m_script.body.size()) co_return std::nullopt;
    if (m_script.chunk_delay.count() > 0) co_await sleep_for(m_script.chunk_delay);
    const std::size_t n = std::min(m_script.chunk, m_script.body.size() - m_offset);
    std::string chunk = m_script.body.substr(m_offset, n);
    m_offset += n;
    // Counted after the delay, so a chunk whose wait was cancelled does not count.
    ++*m_chunks;
    co_return chunk;
  }

 private:
  Script m_script;
  std::size_t m_offset = 0;
  // Held only for its destructor, which lowers the in-flight count.
  std::shared_ptr<InFlight> m_flight;
  std::shared_ptr<std::atomic<std::size_t>> m_chunks;
  // The host's slot stays taken until the response body is dropped, not just until the head
  // arrives.
  http::HostPermit m_permit;
};

Task<std::expected<HopResponse, std::string>> FakeTransport::send(HopRequest request) {
  // Comes before the log entry below, so a hop refused for want of a slot never shows up in
  // sent().
  auto permit = http::acquire_host_permit(*m_client, request.url.hostname());
  if (!permit) co_return std::unexpected(permit.error().to_string());
  Script script;
  {
    // The block ends the lock before the first co_await. A coroutine may resume on another thread,
    // and a mutex must be unlocked by the thread that locked it.
    std::lock_guard lock(m_mutex);
    // Logged before the script lookup, so a request to an unscripted URL is still listed.
    m_sent.push_back({request.url.href(), request.headers});
    // The key must match the parsed URL's own spelling exactly, including the slash after a bare
    // host.
    auto it = m_scripts.find(request.url.href());
    if (it == m_scripts.end()) co_return std::unexpected(std::string("connection refused"));
    script = it->second;
  }
  // From here on, any exit, a cancelled wait included, lowers the count again.
  auto flight = std::make_shared<InFlight>(m_in_flight);
  // A day-long timer stands in for silence, so the wait can still be cancelled.
  if (script.black_hole) co_await sleep_for(milliseconds(24L * 3600 * 1000));
  if (script.head_delay.count() > 0) co_await sleep_for(script.head_delay);
  HopResponse response;
  response.status = script.status;
  // Copied here because the next statement moves the whole script into the body.
  response.headers = script.headers;
  response.body = std::make_unique<FakeBody>(std::move(script), std::move(flight), m_chunks, std::move(*permit));
  co_return response;
}

// -------------------------------------------------------------------------------------------------
// Fake proxy

struct FakeProxy::Impl {
  // The hint of 1 matches the single thread that runs this context. Connections interleave at
  // their awaits; the mutex is there for the test's threads.
  asio::io_context io{1};
  // Declared after io, so it is destroyed before the context it depends on.
  tcp::acceptor acceptor{io};
  std::thread thread;
  mutable std::mutex mutex;
  std::map<std::string, std::map<std::string, Route>> routes;  // upstream URL -> target -> route
  // Opening the same URL again overwrites its id here, while upstream_of keeps both ids.
  std::map<std::string, std::string> session_of;              // upstream URL -> id
  std::map<std::string, std::string> upstream_of;             // id -> upstream URL
  std::vector<SessionSpec> opened;
  std::vector<std::string> removed;
  std::vector<Warm> warm;
  std::vector<Served> served;
  int next_id = 1;

  // Replaces every placeholder, so "/s/{id}/a.ts" with id 5e551 becomes "/s/5e551/a.ts". Each
  // search restarts at the beginning, so a replacement must not contain its own placeholder or the
  // loop would not end.
  std::string expand(std::string text, const std::string& id, const std::string& base) const {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{id}", id}, {"{base}", base}}) {
      for (std::size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
    }
    return text;
  }

  // Finds the route whose expanded key equals the whole target, query included. Keys are expanded
  // at each request because the id is known only once a session is open.
  Route lookup(const std::string& target, const std::string& base) {
    std::lock_guard lock(mutex);
    for (const auto& [upstream, table] : routes) {
      auto id = session_of.find(upstream);
      if (id == session_of.end()) continue;
      for (const auto& [key, route] : table) {
        if (expand(key, id->second, base) != target) continue;
        // Works on a copy, so the stored body keeps its placeholders for a later session with
        // another id.
        Route r = route;
        r.body = expand(r.body, id->second, base);
        return r;
      }
    }
    return {404, "unknown session"};
  }

  // Answers one request per connection; the socket closes when this coroutine ends. Errors come
  // back as values, so a client that hangs up raises no exception here.
  Task<void> serve(tcp::socket socket, std::string base) {
    beast::flat_buffer buffer;
    bhttp::request<bhttp::string_body> request;
    auto [ec, n] = co_await bhttp::async_read(socket, buffer, request, asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    const Clock::time_point begin = Clock::now();
    const std::string target(request.target());
    Route route = lookup(target, base);
    // The lock was released inside lookup, so a slow route holds up neither other connections nor
    // the test.
    if (route.delay.count() > 0) co_await sleep_for(route.delay);
    bhttp::response<bhttp::string_body> response(static_cast<bhttp::status>(route.status), 11);
    response.body() = route.body;
    response.prepare_payload();
    co_await bhttp::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
    // Recorded after the write, so a client may hold its full response shortly before the entry
    // appears in served().
    std::lock_guard lock(mutex);
    served.push_back({target, begin, Clock::now()});
  }

  Task<void> accept(std::string base) {
    while (true) {
      auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (ec) co_return;
      asio::co_spawn(io, serve(std::move(socket), base), asio::detached);
    }
  }
};

// Port 0 lets the system pick a free port, which must be read back before base_url() is used.
// Listening starts before the thread does, so a client may connect as soon as the constructor
// returns.
FakeProxy::FakeProxy(bool started) : m_impl(std::make_unique<Impl>()), m_started(started) {
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  m_impl->acceptor.open(endpoint.protocol());
  m_impl->acceptor.bind(endpoint);
  m_impl->acceptor.listen();
  m_port = m_impl->acceptor.local_endpoint().port();
  asio::co_spawn(m_impl->io, m_impl->accept(base_url()), asio::detached);
  // The accept loop is spawned first because run() returns at once when the context has no work.
  m_impl->thread = std::thread([impl = m_impl.get()] { impl->io.run(); });
}

// The join must finish before m_impl is freed, since the thread uses it through a raw pointer.
FakeProxy::~FakeProxy() {
  m_impl->io.stop();
  m_impl->thread.join();
}

void FakeProxy::route_for(std::string upstream_url, std::string path_and_query, Route route) {
  std::lock_guard lock(m_impl->mutex);
  m_impl->routes[std::move(upstream_url)][std::move(path_and_query)] = std::move(route);
}

// A proxy that is not started reports port 0, although a real port is bound.
std::string FakeProxy::base_url() { return "http://127.0.0.1:" + std::to_string(m_started ? m_port : 0); }

// Refuses before recording anything, so opened() lists only accepted specs. Ids come from a rising
// counter and are not reused: 5e551, then 5e552.
std::expected<ProbeSession, std::string> FakeProxy::open_session(const SessionSpec& spec) {
  if (!m_started) return std::unexpected(std::string("proxy is not started"));
  auto parsed = base::parse_url(spec.upstream_url);
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https"))
    return std::unexpected(std::string("invalid configuration: upstreamUrl"));
  std::lock_guard lock(m_impl->mutex);
  const std::string id = "5e55" + std::to_string(m_impl->next_id++);
  m_impl->opened.push_back(spec);
  m_impl->session_of[spec.upstream_url] = id;
  m_impl->upstream_of[id] = spec.upstream_url;
  return ProbeSession{id, base_url() + "/s/" + id + "/master.m3u8"};
}

std::expected<void, std::string> FakeProxy::store_warm_entry(const std::string& session_id, const std::string& key,
                                                             const std::string& body, const std::string& content_type) {
  std::lock_guard lock(m_impl->mutex);
  if (!m_impl->upstream_of.contains(session_id)) return std::unexpected(std::string("unknown session"));
  m_impl->warm.push_back({session_id, key, body, content_type});
  return {};
}

bool FakeProxy::remove_session(const std::string& session_id) {
  std::lock_guard lock(m_impl->mutex);
  // Noted before the lookup, so removed() also lists unknown ids and repeated removals.
  m_impl->removed.push_back(session_id);
  auto it = m_impl->upstream_of.find(session_id);
  if (it == m_impl->upstream_of.end()) return false;
  // Uses the iterator's value, so it must run before the erase below invalidates the iterator.
  m_impl->session_of.erase(it->second);
  m_impl->upstream_of.erase(it);
  return true;
}

// Like the accessors below, returns a copy made under the lock, which stays valid while the server
// thread goes on recording.
std::vector<SessionSpec> FakeProxy::opened() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->opened;
}
std::vector<std::string> FakeProxy::removed() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->removed;
}
std::vector<FakeProxy::Warm> FakeProxy::warm() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->warm;
}
std::vector<FakeProxy::Served> FakeProxy::served() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->served;
}
// Gives an empty string when the URL has no open session.
std::string FakeProxy::session_of(const std::string& upstream_url) const {
  std::lock_guard lock(m_impl->mutex);
  auto it = m_impl->session_of.find(upstream_url);
  return it == m_impl->session_of.end() ? std::string() : it->second;
}
// Counts ids rather than URLs, so two sessions for one URL count as two.
std::size_t FakeProxy::live_sessions() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->upstream_of.size();
}

}  // namespace tavro::selector::testing
