// Asynchronous HTTPS hops over Beast and OpenSSL (see hop_client.hpp for the contract).

#include "tavro/http/hop_client.hpp"

#ifdef __linux__
#include <sys/mman.h>
#endif
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "detail.hpp"
#include "tavro/base/text.hpp"
#ifdef TAVRO_HTTP_TEST_SEAMS
#include "tavro/http/test_seams.hpp"
#endif

namespace tavro::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// Large enough for real-world cookies and CDN headers, small enough to bound a hostile head.
constexpr std::uint32_t kResponseHeaderLimit = 64 * 1024;

constexpr std::string_view kCancelledText = "operation cancelled";

HttpError network_error(const error_code& ec) {
  if (ec == asio::error::operation_aborted) return HttpError::network(std::string(kCancelledText));
  if (ec == beast::error::timeout) return HttpError::network("operation timed out");
  return HttpError::network(ec.message());
}

// TLS sessions the hosts handed out, for an abbreviated handshake on the next hop to the same
// place: a full handshake (certificate signature and chain verification) costs as much as
// receiving megabytes over a fast link, and a player fetches every segment on a new hop. A
// session is filed under everything its verification depended on (the CA set, the host name the
// certificate was checked against, the port and the pinned addresses), so resuming it never
// trusts a peer that a full handshake would have refused. Each session is taken out when used
// (a TLS 1.3 ticket is meant for one use; the resumed connection brings fresh ones). A place
// keeps its kPerPlace newest sessions, enough for the hops a player runs at once to one host
// (a TLS 1.3 host hands out two per connection). Memory only, bounded: the oldest place is
// dropped past kMaxPlaces.
class SessionCache {
 public:
  static constexpr std::size_t kMaxPlaces = 64;
  static constexpr std::size_t kPerPlace = 4;

  // A session for the place (the caller owns its reference), or nullptr.
  SSL_SESSION* take(const std::string& key) {
    std::lock_guard lock(m_mutex);
    auto found = m_sessions.find(key);
    if (found == m_sessions.end()) return nullptr;
    SSL_SESSION* session = found->second.back();  // the newest
    found->second.pop_back();
    if (found->second.empty()) {
      m_sessions.erase(found);
      std::erase(m_order, key);
    }
    return session;
  }
  // Keeps the session (and its reference) as the place's newest.
  void put(const std::string& key, SSL_SESSION* session) {
    std::lock_guard lock(m_mutex);
    auto [slot, fresh] = m_sessions.try_emplace(key);
    slot->second.push_back(session);
    if (slot->second.size() > kPerPlace) {
      SSL_SESSION_free(slot->second.front());
      slot->second.pop_front();
    }
    if (!fresh) return;
    m_order.push_back(key);
    if (m_order.size() > kMaxPlaces) {
      auto oldest = m_sessions.find(m_order.front());
      for (SSL_SESSION* dropped : oldest->second) SSL_SESSION_free(dropped);
      m_sessions.erase(oldest);
      m_order.pop_front();
    }
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, std::deque<SSL_SESSION*>> m_sessions;  // oldest first per place
  std::deque<std::string> m_order;                              // places, oldest first
};

SessionCache& session_cache() {
  static SessionCache* const cache = new SessionCache;
  return *cache;
}

// Where a connection's session belongs in the cache (set while the connection exists).
int session_key_index() {
  static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

int keep_new_session(SSL* ssl, SSL_SESSION* session) {
  const auto* key = static_cast<const std::string*>(SSL_get_ex_data(ssl, session_key_index()));
  if (key == nullptr || SSL_SESSION_is_resumable(session) != 1) return 0;
  // A copy: OpenSSL marks the connection's own session unusable when the connection is dropped
  // without a closing alert, which is how a hop ends once its body is complete.
  if (SSL_SESSION* copy = SSL_SESSION_dup(session)) session_cache().put(*key, copy);
  return 0;
}

// One client TLS context per CA set: loading the system store is far too slow to repeat per hop.
std::shared_ptr<ssl::context> tls_context([[maybe_unused]] const std::string& extra_ca_file) {
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<ssl::context>> contexts;
  std::lock_guard lock(mutex);
  auto& slot = contexts[extra_ca_file];
  if (slot) return slot;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_client);
  context->set_default_verify_paths();
  context->set_verify_mode(ssl::verify_peer);
  SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
  SSL_CTX_set_session_cache_mode(context->native_handle(), SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context->native_handle(), keep_new_session);
#ifdef TAVRO_HTTP_TEST_SEAMS
  if (!extra_ca_file.empty()) context->load_verify_file(extra_ca_file);
#endif
  slot = context;
  return slot;
}

tcp::endpoint to_endpoint(const SocketAddress& address) {
  if (const auto* v4 = std::get_if<Ipv4Address>(&address.ip)) {
    return {asio::ip::address_v4(*v4), address.port};
  }
  return {asio::ip::address_v6(std::get<Ipv6Address>(address.ip)), address.port};
}

// The endpoints a hop may connect to: the screened ones, in order (the test seam may only move a
// screened address elsewhere, never add one).
std::vector<tcp::endpoint> hop_endpoints(const ScreenedUrl& target, [[maybe_unused]] const TestSeams* seams) {
  std::vector<tcp::endpoint> out;
  out.reserve(target.addresses.size());
  for (const auto& address : target.addresses) {
    SocketAddress chosen = address;
#ifdef TAVRO_HTTP_TEST_SEAMS
    if (seams != nullptr) {
      for (const auto& [from, to] : seams->connect) {
        if (from == address) {
          chosen = to;
          break;
        }
      }
    }
#endif
    out.push_back(to_endpoint(chosen));
  }
  return out;
}

std::string request_target(const base::Url& url) {
  std::string target(url.pathname());
  if (target.empty()) target = "/";
  target += url.search();
  return target;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Resolution

asio::awaitable<std::expected<std::vector<IpAddress>, std::string>> async_lookup(const HttpClient& client,
                                                                                std::string host) {
  // The resolver's thread hands the answer over through a channel, the one Asio wait that may be
  // completed from another thread. The link lets the frame go first: a late answer then finds no
  // channel and is dropped.
  using Channel = asio::experimental::concurrent_channel<void(error_code)>;
  struct Link {
    std::mutex mutex;
    Channel* channel = nullptr;
    std::optional<NameResolver::Result> result;
  };
  Channel channel(co_await asio::this_coro::executor, 1);
  auto link = std::make_shared<Link>();
  link->channel = &channel;
  std::shared_ptr<NameResolver> resolver = client.resolver();
  auto started = resolver->start(std::move(host), std::chrono::steady_clock::now() + client.settings().timeout,
                                 [link](NameResolver::Result result) {
                                   std::lock_guard lock(link->mutex);
                                   link->result = std::move(result);
                                   if (link->channel != nullptr) (void)link->channel->try_send(error_code{});
                                 });
  if (!started) co_return std::unexpected(std::move(started.error()));
  // Leaving this frame in any way (answer, cancellation, destruction) detaches the channel, and
  // anything but an answer abandons the look-up.
  struct Detach {
    Link& link;
    NameResolver& resolver;
    std::uint64_t id;
    ~Detach() {
      bool answered = false;
      {
        std::lock_guard lock(link.mutex);
        link.channel = nullptr;
        answered = link.result.has_value();
      }
      if (!answered) resolver.cancel(id);
    }
  } detach{*link, *resolver, *started};
  auto [ec] = co_await channel.async_receive(use_tuple);
  std::lock_guard lock(link->mutex);
  (void)ec;  // without an answer the wait can only have been cancelled
  if (!link->result) co_return std::unexpected(std::string(kCancelledText));
  co_return std::move(*link->result);
}

asio::awaitable<std::expected<ScreenedUrl, HttpError>> async_resolve_and_screen(const HttpClient& client,
                                                                                base::Url url) {
  const TestSeams* seams = detail::seams_of(client);
  bool answered_by_seam = false;
#ifdef TAVRO_HTTP_TEST_SEAMS
  answered_by_seam = seams != nullptr && seams->resolver.contains(std::string(url.hostname()));
#endif
  (void)seams;
  // Literals and seam answers need no look-up; the screen runs here at once.
  if (url.host_kind() != base::HostKind::Domain || answered_by_seam) {
    co_return detail::screen(client, url, client.settings().timeout);
  }
  auto checked = check_url(url.href());
  if (!checked) co_return std::unexpected(HttpError::security(std::move(checked).error()));
  const std::string host(checked->hostname());
  auto resolved = co_await async_lookup(client, host);
  if (!resolved && resolved.error() == kCancelledText) co_return std::unexpected(HttpError::network(std::string(kCancelledText)));
  co_return detail::screen_resolved(std::move(*checked), host, std::move(resolved));
}

// ---------------------------------------------------------------------------------------------
// TLS on the socket

namespace {

// OpenSSL reads the socket itself, through this small BIO (a non-blocking recv), so a wake-up
// takes every record that has arrived and decrypts it straight into the caller's buffer. What
// OpenSSL writes (the handshake, the request) is only collected here and sent by Asio. Asio's
// ssl::stream instead moves every 16 KiB record through a memory BIO pair and a completion of its
// own, which on a fast upstream cost more than the transfer itself.
struct BioLink {
  int socket = -1;
  std::string out;  // ciphertext waiting to be sent
};

BioLink& link_of(BIO* bio) { return *static_cast<BioLink*>(BIO_get_data(bio)); }

int bio_write(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  link_of(bio).out.append(data, static_cast<std::size_t>(size));
  return size;
}

int bio_read(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = 0;
  do {
    n = ::recv(link_of(bio).socket, data, static_cast<std::size_t>(size), 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

long bio_ctrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int bio_create(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

const BIO_METHOD* socket_bio_method() {
  static const BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tavro hop socket");
    if (m != nullptr) {
      BIO_meth_set_write(m, bio_write);
      BIO_meth_set_read(m, bio_read);
      BIO_meth_set_ctrl(m, bio_ctrl);
      BIO_meth_set_create(m, bio_create);
    }
    return m;
  }();
  return method;
}

// Ciphertext taken from the socket per read: many records per system call instead of two.
constexpr std::size_t kReadAhead = 256 * 1024;
// While a body of known length streams in, the reader wakes once this much has arrived rather
// than for every segment: each wake-up is a hand-over between the runtime's threads.
constexpr std::uint64_t kWakeBytes = 64 * 1024;
// The most of the rest of a body that OpenSSL can already hold without being able to decrypt it
// (part of one record), so never waited for on the socket.
constexpr std::uint64_t kRecordSlack = 16 * 1024 + 256;

}  // namespace

// A client TLS connection on one socket, with the hop's deadline. Used from one strand at a time;
// the deadline's handler only reaches it weakly.
class TlsSocket : public std::enable_shared_from_this<TlsSocket> {
 public:
  TlsSocket(const asio::any_io_executor& executor, std::shared_ptr<ssl::context> context)
      : m_context(std::move(context)), m_socket(executor), m_deadline(executor) {}
  ~TlsSocket() {
    if (m_ssl != nullptr) SSL_free(m_ssl);
  }
  TlsSocket(const TlsSocket&) = delete;
  TlsSocket& operator=(const TlsSocket&) = delete;

  // Every later wait fails with beast::error::timeout once the deadline has passed; a wait in
  // progress is cut.
  void expire_after(std::chrono::milliseconds limit) {
    m_deadline.expires_after(limit);
    m_deadline.async_wait([weak = weak_from_this()](const error_code& ec) {
      if (ec) return;
      if (auto self = weak.lock()) {
        self->m_expired = true;
        error_code ignored;
        self->m_socket.cancel(ignored);
      }
    });
  }

  asio::awaitable<error_code> connect(const std::vector<tcp::endpoint>& endpoints) {
    auto [ec, endpoint] = co_await asio::async_connect(m_socket, endpoints, use_tuple);
    (void)endpoint;
    if (m_expired) co_return beast::error::timeout;
    if (ec) co_return ec;
    m_socket.non_blocking(true, ec);
    if (ec) co_return ec;
    const BIO_METHOD* method = socket_bio_method();
    m_ssl = method != nullptr ? SSL_new(m_context->native_handle()) : nullptr;
    BIO* bio = m_ssl != nullptr ? BIO_new(method) : nullptr;
    if (bio == nullptr) co_return asio::error::no_memory;
    m_link.socket = m_socket.native_handle();
    BIO_set_data(bio, &m_link);
    SSL_set_bio(m_ssl, bio, bio);
    SSL_set_read_ahead(m_ssl, 1);
    SSL_set_default_read_buffer_len(m_ssl, kReadAhead);
    co_return error_code{};
  }

  SSL* native_handle() const noexcept { return m_ssl; }

  // Offers the session last kept for `key` and files the sessions this connection receives under
  // it. Called once, before the handshake.
  bool use_session_cache(std::string key) {
    m_session_key = std::move(key);
    if (SSL_set_ex_data(m_ssl, session_key_index(), &m_session_key) != 1) return false;
    if (SSL_SESSION* session = session_cache().take(m_session_key)) {
      const int offered = SSL_set_session(m_ssl, session);
      SSL_SESSION_free(session);
      return offered == 1;
    }
    return true;
  }

  asio::awaitable<error_code> handshake() {
    auto [ec, n] = co_await drive([this](std::size_t&) { return SSL_connect(m_ssl); });
    (void)n;
    co_return ec;
  }

  asio::awaitable<error_code> write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      auto [ec, n] = co_await drive([&](std::size_t& written) {
        return SSL_write_ex(m_ssl, bytes.data(), bytes.size(), &written);
      });
      if (ec) co_return ec;
      bytes.remove_prefix(n);
    }
    co_return error_code{};
  }

  // Waits for the first decrypted bytes, then takes whatever more arrives without waiting, up to
  // `size`. 0 bytes: the peer ended the stream cleanly. `owed`: the bytes the peer is known to
  // still send (0 when unknown); a wait then lasts until a good part of them has arrived.
  asio::awaitable<std::pair<error_code, std::size_t>> read_some(char* data, std::size_t size, std::uint64_t owed) {
    if (m_failed) co_return std::pair{std::exchange(m_failed, error_code{}), std::size_t{0}};
    m_owed = owed;
    auto [ec, n] = co_await drive([&](std::size_t& got) { return SSL_read_ex(m_ssl, data, size, &got); });
    if (ec == asio::error::eof) co_return std::pair{error_code{}, std::size_t{0}};
    if (ec) co_return std::pair{ec, std::size_t{0}};
    while (n < size && !m_expired) {
      ERR_clear_error();
      std::size_t more = 0;
      const int result = SSL_read_ex(m_ssl, data + n, size - n, &more);
      if (result == 1) {
        n += more;
        continue;
      }
      const int error = SSL_get_error(m_ssl, result);
      // The bytes at hand go first; a failure (or the end) is told by the next read. (Anything
      // OpenSSL wrote meanwhile, such as a key update, goes out with the next call.)
      if (error != SSL_ERROR_WANT_READ) {
        const error_code failed = failure(error, errno);
        if (failed == asio::error::eof) {
          m_ended = true;
        } else {
          m_failed = failed;
        }
      }
      break;
    }
    co_return std::pair{error_code{}, n};
  }

  // Decrypted or received bytes that OpenSSL already holds: reading them does not wait.
  bool has_pending() const noexcept {
    return m_ssl != nullptr && (SSL_pending(m_ssl) > 0 || SSL_has_pending(m_ssl) == 1);
  }

 private:
  // Runs one OpenSSL call to its end: sends what it wrote and waits for the socket when it needs
  // more input.
  template <class Call>
  asio::awaitable<std::pair<error_code, std::size_t>> drive(Call call) {
    if (m_ended) co_return std::pair{error_code(asio::error::eof), std::size_t{0}};
    for (;;) {
      if (m_expired) co_return std::pair{error_code(beast::error::timeout), std::size_t{0}};
      ERR_clear_error();
      std::size_t n = 0;
      const int result = call(n);
      const int saved_errno = errno;
      const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, result);
      const error_code failed = error == SSL_ERROR_NONE || error == SSL_ERROR_WANT_READ ? error_code{}
                                                                                          : failure(error, saved_errno);
      if (auto sent = co_await flush(); sent) co_return std::pair{sent, std::size_t{0}};
      if (error == SSL_ERROR_NONE) co_return std::pair{error_code{}, n};
      if (failed) co_return std::pair{failed, std::size_t{0}};
      // Everything received so far is acknowledged before the wait: a server that holds back its
      // last short segment until the previous ones are acknowledged (Nagle) would otherwise wait
      // for the delayed acknowledgement, some 40 ms at the end of every body.
      const int quick_ack = 1;
      (void)::setsockopt(m_link.socket, IPPROTO_TCP, TCP_QUICKACK, &quick_ack, sizeof quick_ack);
      // The bytes still owed are sure to come (or the connection to end, which also wakes the
      // wait), so waiting for part of them can never outlast the body.
      const int low_water =
          m_owed > kRecordSlack ? static_cast<int>(std::min(kWakeBytes, m_owed - kRecordSlack)) : 1;
      if (low_water != m_low_water &&
          ::setsockopt(m_link.socket, SOL_SOCKET, SO_RCVLOWAT, &low_water, sizeof low_water) == 0) {
        m_low_water = low_water;
      }
      // Readiness through a one-byte peek rather than async_wait: a receive is tried at once when
      // the reactor has seen the socket become readable meanwhile, where a wait would miss that
      // edge and sleep until more data came.
      char peeked = 0;
      auto [wait_error, ignored] = co_await m_socket.async_receive(asio::buffer(&peeked, 1),
                                                                   tcp::socket::message_peek, use_tuple);
      (void)ignored;
      if (m_expired) co_return std::pair{error_code(beast::error::timeout), std::size_t{0}};
      // The end of the stream is OpenSSL's to read (a clean close or a truncation).
      if (wait_error && wait_error != asio::error::eof) {
        co_return std::pair{wait_error, std::size_t{0}};
      }
    }
  }

  // Sends the ciphertext OpenSSL has written.
  asio::awaitable<error_code> flush() {
    if (m_link.out.empty()) co_return error_code{};
    auto [ec, n] = co_await asio::async_write(m_socket, asio::buffer(m_link.out), use_tuple);
    (void)n;
    m_link.out.clear();
    if (m_expired) co_return beast::error::timeout;
    co_return ec;
  }

  // The error of a failed OpenSSL call, in the codes Asio's TLS stream uses.
  static error_code failure(int ssl_error, int saved_errno) {
    if (ssl_error == SSL_ERROR_ZERO_RETURN) return asio::error::eof;
    const unsigned long queued = ERR_get_error();
    if (ssl_error == SSL_ERROR_SSL) {
      if (ERR_GET_REASON(queued) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return ssl::error::stream_truncated;
      return error_code(static_cast<int>(queued), asio::error::get_ssl_category());
    }
    if (ssl_error == SSL_ERROR_SYSCALL) {
      if (queued != 0) return error_code(static_cast<int>(queued), asio::error::get_ssl_category());
      return saved_errno != 0 ? error_code(saved_errno, boost::system::system_category())
                              : error_code(ssl::error::stream_truncated);
    }
    return ssl::error::unspecified_system_error;
  }

  std::shared_ptr<ssl::context> m_context;  // outlives the connection that refers to it
  std::string m_session_key;                // see use_session_cache
  tcp::socket m_socket;
  asio::steady_timer m_deadline;
  SSL* m_ssl = nullptr;
  BioLink m_link;
  bool m_expired = false;
  std::uint64_t m_owed = 0;  // see read_some
  int m_low_water = 1;       // the socket's SO_RCVLOWAT
  bool m_ended = false;      // close_notify seen
  error_code m_failed;     // a failure found after bytes that were handed over first
};

// ---------------------------------------------------------------------------------------------
// The stream

struct HopStream::Impl {
  Impl(const asio::any_io_executor& executor, std::shared_ptr<ssl::context> context)
      : tls(std::make_shared<TlsSocket>(executor, std::move(context))) {}

  std::shared_ptr<TlsSocket> tls;
  beast::flat_buffer buffer;  // received bytes the parser (or the body) has not taken yet
  std::optional<bhttp::response_parser<bhttp::buffer_body>> parser;
  std::optional<HostPermit> permit;
  HopHead head;
  std::optional<HttpError> pending_error;  // a failure after bytes that were handed over first
  // A body that is not chunked is read straight into the caller's buffer, past the parser:
  // `remaining` counts down a Content-Length, or is empty for a body that runs to the end of the
  // connection.
  bool direct = false;
  std::optional<std::uint64_t> remaining;
  bool done = false;
};

HopStream::HopStream(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HopStream::~HopStream() = default;

const HopHead& HopStream::head() const noexcept { return m_impl->head; }

void HopStream::release_host_permit() noexcept { m_impl->permit.reset(); }

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;

// More received bytes into the buffer; false (with the error, or none at the end of the stream).
asio::awaitable<std::pair<error_code, bool>> fill_buffer(HopStream::Impl& impl) {
  auto space = impl.buffer.prepare(kReadPiece);
  auto [ec, n] = co_await impl.tls->read_some(static_cast<char*>(space.data()), space.size(), 0);
  if (ec) co_return std::pair{ec, false};
  impl.buffer.commit(n);
  co_return std::pair{error_code{}, n > 0};
}

// Reads one response head with the current parser (bytes after it stay in the buffer).
asio::awaitable<error_code> read_head(HopStream::Impl& impl) {
  auto& parser = *impl.parser;
  for (;;) {
    if (impl.buffer.size() > 0) {
      error_code ec;
      impl.buffer.consume(parser.put(impl.buffer.data(), ec));
      if (!ec && parser.is_header_done()) co_return error_code{};
      if (ec && ec != bhttp::error::need_more) co_return ec;
      if (!ec) continue;
    }
    auto [ec, more] = co_await fill_buffer(impl);
    if (ec) co_return ec;
    if (!more) {
      if (!parser.got_some()) co_return bhttp::error::end_of_stream;
      parser.put_eof(ec);
      co_return ec ? ec : error_code(bhttp::error::partial_message);
    }
  }
}

}  // namespace

// Reads body bytes into [data, data + size); returns how many arrived (0 once the body ended).
asio::awaitable<std::expected<std::size_t, HttpError>> read_into(HopStream::Impl& impl, char* data, std::size_t size) {
  if (impl.done) co_return std::size_t{0};
  if (impl.direct) {
    const std::size_t want =
        impl.remaining ? static_cast<std::size_t>(std::min<std::uint64_t>(size, *impl.remaining)) : size;
    std::size_t got = 0;
    if (impl.buffer.size() > 0) {
      got = std::min(want, impl.buffer.size());
      std::memcpy(data, impl.buffer.data().data(), got);
      impl.buffer.consume(got);
    } else {
      auto [ec, n] = co_await impl.tls->read_some(data, want, impl.remaining.value_or(0));
      if (ec) co_return std::unexpected(network_error(ec));
      if (n == 0) {
        if (impl.remaining) co_return std::unexpected(network_error(bhttp::error::partial_message));
        impl.done = true;
      }
      got = n;
    }
    if (impl.remaining) {
      *impl.remaining -= got;
      impl.done = *impl.remaining == 0;
    }
    co_return got;
  }
  // Chunked: the parser takes the framing apart and copies the payload out.
  auto& parser = *impl.parser;
  for (;;) {
    if (parser.is_done()) {
      impl.done = true;
      co_return std::size_t{0};
    }
    auto& body = parser.get().body();
    body.data = data;
    body.size = size;
    error_code ec = bhttp::error::need_more;
    if (impl.buffer.size() > 0) {
      ec = {};
      impl.buffer.consume(parser.put(impl.buffer.data(), ec));
    }
    const std::size_t got = size - parser.get().body().size;
    if (ec && ec != bhttp::error::need_more && ec != bhttp::error::need_buffer) {
      co_return std::unexpected(network_error(ec));
    }
    if (got > 0) co_return got;
    if (ec != bhttp::error::need_more) continue;
    auto [read_error, more] = co_await fill_buffer(impl);
    if (read_error) co_return std::unexpected(network_error(read_error));
    if (!more) {
      error_code end;
      parser.put_eof(end);
      if (end) co_return std::unexpected(network_error(end));
    }
  }
}

// Bytes that can be read without waiting for the network.
bool more_at_hand(HopStream::Impl& impl) { return impl.buffer.size() > 0 || impl.tls->has_pending(); }

// Grows (or shrinks) a string without zero-filling the new bytes: they are written before they
// are read, or cut off again.
void resize_uninitialized(std::string& text, std::size_t size) {
  text.resize_and_overwrite(size, [](char*, std::size_t n) { return n; });
}

// A body of several MiB lives in fresh pages; faulting them in 4 KiB at a time costs more than
// reading the body on a virtual machine. Asks for huge pages before the first byte is written
// (only a hint: without them nothing changes).
void prefer_huge_pages([[maybe_unused]] std::string& text) {
#ifdef __linux__
  constexpr std::size_t kHuge = 2 * 1024 * 1024;
  if (text.size() < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (begin + text.size()) & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

asio::awaitable<std::expected<std::string, HttpError>> HopStream::read_some(std::size_t max) {
  // TLS hands over one record (at most 16 KiB) per read. A chunk per record would cost the caller
  // a trip through its own machinery for every 16 KiB, so while more of the body is already at
  // hand the chunk keeps filling; it is handed over as soon as the next byte would mean waiting.
  if (m_impl->pending_error) co_return std::unexpected(*m_impl->pending_error);
  std::string chunk;
  resize_uninitialized(chunk, std::max<std::size_t>(max, 1));
  std::size_t filled = 0;
  do {
    auto got = co_await read_into(*m_impl, chunk.data() + filled, chunk.size() - filled);
    if (!got) {
      if (filled == 0) co_return std::unexpected(std::move(got).error());
      m_impl->pending_error = std::move(got).error();  // the bytes already read go first
      break;
    }
    if (*got == 0) break;
    filled += *got;
  } while (filled < chunk.size() && !m_impl->done && more_at_hand(*m_impl));
  chunk.resize(filled);
  co_return chunk;
}

asio::awaitable<std::expected<std::string, HttpError>> HopStream::read_all(std::uint64_t limit) {
  return read_all(limit, std::string());
}

asio::awaitable<std::expected<std::string, HttpError>> HopStream::read_all(std::uint64_t limit, std::string storage) {
  const auto length = m_impl->parser->content_length();
  if (length && *length > limit) co_return std::unexpected(HttpError::body_too_large(limit));
  // Read straight into the body: a known length is taken at once, otherwise the buffer grows
  // geometrically (one byte past the limit is room enough to notice an oversized body).
  const std::uint64_t room = limit == UINT64_MAX ? limit : limit + 1;
  std::string body = std::move(storage);
  std::size_t filled = 0;
  resize_uninitialized(body, static_cast<std::size_t>(length ? std::max<std::uint64_t>(*length, 1)
                                                             : std::min<std::uint64_t>(room, 64 * 1024)));
  prefer_huge_pages(body);
  for (;;) {
    if (filled == body.size()) {
      // A body that has come to its announced end needs no room to show that it ended (growing
      // here would copy the whole body once more).
      if (m_impl->done) break;
      if (body.size() > limit) co_return std::unexpected(HttpError::body_too_large(limit));
      resize_uninitialized(body, static_cast<std::size_t>(std::min<std::uint64_t>(room, body.size() * 2)));
      prefer_huge_pages(body);
    }
    auto got = co_await read_into(*m_impl, body.data() + filled, body.size() - filled);
    if (!got) co_return std::unexpected(std::move(got).error());
    if (*got == 0) break;
    filled += *got;
    if (filled > limit) co_return std::unexpected(HttpError::body_too_large(limit));
  }
  body.resize(filled);
  co_return body;
}

// ---------------------------------------------------------------------------------------------
// Opening a hop

asio::awaitable<std::expected<std::unique_ptr<HopStream>, HttpError>> open_hop(const HttpClient& client,
                                                                               const ScreenedUrl& target,
                                                                               HopRequest request) {
  // Everything the request carries is checked before a connection exists.
  if (!detail::is_token(request.method)) co_return std::unexpected(HttpError::invalid_request("invalid HTTP method"));
  for (const auto& [name, value] : request.headers) {
    if (!detail::is_token(name)) co_return std::unexpected(HttpError::invalid_request("invalid HTTP header name"));
    if (!detail::is_valid_header_value(value)) {
      co_return std::unexpected(HttpError::invalid_request("invalid HTTP header value for " + name));
    }
  }
  const base::Url& url = target.url;
  if (target.addresses.empty() || url.hostname().empty()) {
    co_return std::unexpected(HttpError::invalid_request("no screened address for " + std::string(url.hostname())));
  }

  auto permit = acquire_host_permit(client, url.hostname());
  if (!permit) co_return std::unexpected(std::move(permit).error());

  const TestSeams* seams = detail::seams_of(client);
  std::string extra_ca;
#ifdef TAVRO_HTTP_TEST_SEAMS
  if (seams != nullptr) extra_ca = seams->extra_ca_file;
#endif
  std::shared_ptr<ssl::context> context;
  try {
    context = tls_context(extra_ca);
  } catch (const boost::system::system_error& e) {
    co_return std::unexpected(HttpError::network(std::string("TLS setup failed: ") + e.what()));
  }

  auto executor = co_await asio::this_coro::executor;
  auto impl = std::make_unique<HopStream::Impl>(executor, std::move(context));
  impl->permit.emplace(std::move(*permit));
  TlsSocket& stream = *impl->tls;
  // One deadline for the whole hop: every later read or write of this stream counts against it.
  stream.expire_after(client.settings().timeout);

  const auto endpoints = hop_endpoints(target, seams);
  if (auto ec = co_await stream.connect(endpoints); ec) co_return std::unexpected(network_error(ec));

  // SNI and certificate name check against the URL's host, never against the address.
  SSL* native = stream.native_handle();
  const std::string host(url.hostname());
  if (url.host_kind() == base::HostKind::Domain) {
    if (SSL_set_tlsext_host_name(native, host.c_str()) != 1 || SSL_set1_host(native, host.c_str()) != 1) {
      co_return std::unexpected(HttpError::network("TLS setup failed for " + host));
    }
  } else {
    std::string ip = host;
    if (ip.size() > 2 && ip.front() == '[') ip = ip.substr(1, ip.size() - 2);
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(native), ip.c_str()) != 1) {
      co_return std::unexpected(HttpError::network("TLS setup failed for " + host));
    }
  }
  std::string place = extra_ca + '\n' + host;
  for (const auto& endpoint : endpoints) {
    place += '\n' + endpoint.address().to_string() + ' ' + std::to_string(endpoint.port());
  }
  if (!stream.use_session_cache(std::move(place))) {
    co_return std::unexpected(HttpError::network("TLS setup failed for " + host));
  }
  if (auto ec = co_await stream.handshake(); ec) co_return std::unexpected(network_error(ec));

  // The head is written by hand: Beast's field container would regroup repeated names, and the
  // headers go out exactly in the order given (every part was checked above).
  std::string head = request.method + ' ' + request_target(url) + " HTTP/1.1\r\nHost: " + std::string(url.host()) + "\r\n";
  for (const auto& [name, value] : request.headers) head += name + ": " + value + "\r\n";
  if (request.body) head += "Content-Length: " + std::to_string(request.body->size()) + "\r\n";
  head += "\r\n";
  if (request.body) head += *request.body;
  if (auto ec = co_await stream.write_all(head); ec) co_return std::unexpected(network_error(ec));

  // Interim (1xx) heads are skipped; 101 would switch protocols and is taken as the answer.
  for (;;) {
    impl->parser.emplace();
    impl->parser->header_limit(kResponseHeaderLimit);
    impl->parser->body_limit(boost::none);
    if (request.method == "HEAD") impl->parser->skip(true);
    if (auto ec = co_await read_head(*impl); ec) co_return std::unexpected(network_error(ec));
    const unsigned status = impl->parser->get().result_int();
    if (status >= 200 || status == 101) break;
  }

  if (impl->parser->is_done()) {
    impl->done = true;
  } else if (!impl->parser->chunked()) {
    impl->direct = true;
    if (const auto length = impl->parser->content_length()) impl->remaining = *length;
  }
  const auto& message = impl->parser->get();
  impl->head.status = static_cast<std::uint16_t>(message.result_int());
  for (const auto& field : message) {
    const std::string_view value(field.value().data(), field.value().size());
    impl->head.headers.emplace_back(base::ascii_lowercase(std::string_view(field.name_string())), std::string(value));
  }
  co_return std::make_unique<HopStream>(std::move(impl));
}

}  // namespace tavro::http
