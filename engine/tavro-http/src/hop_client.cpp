// Asynchronous HTTPS hops over Beast and OpenSSL (see hop_client.hpp for the contract).

#include "tavro/http/hop_client.hpp"

#ifdef __linux__
#include <sys/mman.h>
#endif
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <algorithm>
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

HttpError network_error(const error_code& ec) {
  if (ec == asio::error::operation_aborted) return HttpError::network("operation cancelled");
  if (ec == beast::error::timeout) return HttpError::network("operation timed out");
  return HttpError::network(ec.message());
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

asio::awaitable<std::expected<ScreenedUrl, HttpError>> async_resolve_and_screen(const HttpClient& client,
                                                                                base::Url url) {
  const auto limit = client.settings().timeout;
  const TestSeams* seams = detail::seams_of(client);
  bool answered_by_seam = false;
#ifdef TAVRO_HTTP_TEST_SEAMS
  answered_by_seam = seams != nullptr && seams->resolver.contains(std::string(url.hostname()));
#endif
  // Literals and seam answers need no look-up; the screen runs here at once.
  if (url.host_kind() != base::HostKind::Domain || answered_by_seam) co_return detail::screen(url, limit, seams);

  auto checked = check_url(url.href());
  if (!checked) co_return std::unexpected(HttpError::security(std::move(checked).error()));
  // Asio's resolver runs getaddrinfo on a thread of its own, so the executor's threads never block
  // on the system resolver. A cancelled wait cancels the look-up; getaddrinfo itself cannot be
  // interrupted, so the wait ends when the system resolver returns (bounded by its own time-outs).
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.slot().is_connected()) {
    state.slot().assign([&resolver](asio::cancellation_type) { resolver.cancel(); });
  }
  const std::string host(url.hostname());
  auto [ec, results] = co_await resolver.async_resolve(host, std::string(), use_tuple);
  if (state.slot().is_connected()) state.slot().clear();
  if (ec == asio::error::operation_aborted) co_return std::unexpected(network_error(ec));
  if (ec) co_return std::unexpected(HttpError::network("DNS lookup failed for " + host + ": " + ec.message()));
  if (results.empty()) co_return std::unexpected(HttpError::network("DNS lookup returned no addresses for " + host));
  ScreenedUrl out{std::move(*checked), {}};
  const std::uint16_t port = out.url.port().value_or(443);
  for (const auto& entry : results) {
    const auto address = entry.endpoint().address();
    IpAddress ip = address.is_v4() ? IpAddress(address.to_v4().to_bytes()) : IpAddress(address.to_v6().to_bytes());
    if (auto ok = check_ip(ip); !ok) co_return std::unexpected(HttpError::security(std::move(ok).error()));
    SocketAddress socket_address{ip, port};
    // getaddrinfo without a socket type lists each address once per type: keep one.
    if (std::find(out.addresses.begin(), out.addresses.end(), socket_address) == out.addresses.end()) {
      out.addresses.push_back(socket_address);
    }
  }
  co_return out;
}

// ---------------------------------------------------------------------------------------------
// The stream

struct HopStream::Impl {
  Impl(const asio::any_io_executor& executor, std::shared_ptr<ssl::context> context)
      : tls(std::move(context)), stream(executor, *tls) {}

  std::shared_ptr<ssl::context> tls;  // outlives the stream that refers to it
  beast::ssl_stream<beast::tcp_stream> stream;
  beast::flat_buffer buffer;
  std::optional<bhttp::response_parser<bhttp::buffer_body>> parser;
  std::optional<HostPermit> permit;
  HopHead head;
  std::optional<HttpError> pending_error;  // a failure after bytes that were handed over first
};

HopStream::HopStream(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HopStream::~HopStream() = default;

const HopHead& HopStream::head() const noexcept { return m_impl->head; }

void HopStream::release_host_permit() noexcept { m_impl->permit.reset(); }

// Reads body bytes into [data, data + size); returns how many arrived (0 once the body ended).
asio::awaitable<std::expected<std::size_t, HttpError>> read_into(HopStream::Impl& impl, char* data, std::size_t size) {
  auto& parser = *impl.parser;
  while (!parser.is_done()) {
    auto& body = parser.get().body();
    body.data = data;
    body.size = size;
    auto [ec, n] = co_await bhttp::async_read_some(impl.stream, impl.buffer, parser, use_tuple);
    (void)n;
    if (ec && ec != bhttp::error::need_buffer) co_return std::unexpected(network_error(ec));
    const std::size_t got = size - parser.get().body().size;
    if (got > 0) co_return got;
  }
  co_return std::size_t{0};
}

// Bytes that can be read without waiting for the network: the decrypted bytes the parser has not
// taken yet, or at least one whole TLS record (16 KiB of payload plus its framing) in the socket, so
// whatever part of a record the TLS layer already holds can be completed from it.
bool more_at_hand(HopStream::Impl& impl) {
  constexpr std::size_t kWholeRecord = 16 * 1024 + 512;
  if (impl.buffer.size() > 0) return true;
  boost::system::error_code ec;
  const std::size_t queued = beast::get_lowest_layer(impl.stream).socket().available(ec);
  return !ec && queued >= kWholeRecord;
}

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
  } while (filled < chunk.size() && !m_impl->parser->is_done() && more_at_hand(*m_impl));
  chunk.resize(filled);
  co_return chunk;
}

asio::awaitable<std::expected<std::string, HttpError>> HopStream::read_all(std::uint64_t limit) {
  const auto length = m_impl->parser->content_length();
  if (length && *length > limit) co_return std::unexpected(HttpError::body_too_large(limit));
  // Read straight into the body: a known length is taken at once, otherwise the buffer grows
  // geometrically (one byte past the limit is room enough to notice an oversized body).
  const std::uint64_t room = limit == UINT64_MAX ? limit : limit + 1;
  std::string body;
  std::size_t filled = 0;
  resize_uninitialized(body, static_cast<std::size_t>(length ? std::max<std::uint64_t>(*length, 1)
                                                             : std::min<std::uint64_t>(room, 64 * 1024)));
  prefer_huge_pages(body);
  for (;;) {
    if (filled == body.size()) {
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
  auto& stream = impl->stream;
  // One deadline for the whole hop: every later read or write of this stream counts against it.
  beast::get_lowest_layer(stream).expires_after(client.settings().timeout);

  const auto endpoints = hop_endpoints(target, seams);
  if (auto [ec, endpoint] = co_await beast::get_lowest_layer(stream).async_connect(endpoints, use_tuple); ec) {
    co_return std::unexpected(network_error(ec));
  }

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
  if (auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, use_tuple); ec) {
    co_return std::unexpected(network_error(ec));
  }

  // The head is written by hand: Beast's field container would regroup repeated names, and the
  // headers go out exactly in the order given (every part was checked above).
  std::string head = request.method + ' ' + request_target(url) + " HTTP/1.1\r\nHost: " + std::string(url.host()) + "\r\n";
  for (const auto& [name, value] : request.headers) head += name + ": " + value + "\r\n";
  if (request.body) head += "Content-Length: " + std::to_string(request.body->size()) + "\r\n";
  head += "\r\n";
  if (request.body) head += *request.body;
  if (auto [ec, n] = co_await asio::async_write(stream, asio::buffer(head), use_tuple); ec) {
    (void)n;
    co_return std::unexpected(network_error(ec));
  }

  // Interim (1xx) heads are skipped; 101 would switch protocols and is taken as the answer.
  for (;;) {
    impl->parser.emplace();
    impl->parser->header_limit(kResponseHeaderLimit);
    impl->parser->body_limit(boost::none);
    if (request.method == "HEAD") impl->parser->skip(true);
    auto [ec, n] = co_await bhttp::async_read_header(stream, impl->buffer, *impl->parser, use_tuple);
    (void)n;
    if (ec) co_return std::unexpected(network_error(ec));
    const unsigned status = impl->parser->get().result_int();
    if (status >= 200 || status == 101) break;
  }

  const auto& message = impl->parser->get();
  impl->head.status = static_cast<std::uint16_t>(message.result_int());
  for (const auto& field : message) {
    const std::string_view value(field.value().data(), field.value().size());
    impl->head.headers.emplace_back(base::ascii_lowercase(std::string_view(field.name_string())),
                                    detail::is_visible_ascii(value) ? std::string(value) : std::string());
  }
  co_return std::make_unique<HopStream>(std::move(impl));
}

}  // namespace tavro::http
