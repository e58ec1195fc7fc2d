#pragma once
// Asynchronous HTTPS hops, for code that runs on an Asio executor (the media proxy, stream probes).
//
// A hop is one request over one fresh TLS connection (no reuse), pinned to addresses that were
// screened before, with SNI and certificate host-name verification against the system CA store.
// The TLS session of an earlier hop to the same host name, port and addresses is offered again
// (an abbreviated handshake; the host may refuse it and do a full one).
// Nothing is followed or added on the caller's behalf: no redirects (a caller that follows one
// screens the target again and opens a new hop) and no headers beyond Host (and Content-Length
// for a request body). The limits are the client's settings:
//   - timeout: one deadline for the whole hop, from connecting to the end of the body, streamed
//     or not;
//   - per_host_concurrency: the hop holds one slot of the client's per-host limiter, the same
//     limiter the blocking http_execute counts against; no slot free fails at once;
//   - max_response_bytes: the usual cap for HopStream::read_all.
//
// Cancellation: every wait honours Asio per-operation cancellation, so a hop raced against
// something else with awaitable_operators (`co_await (open_hop(...) || token_wait())`) or bound
// to a cancellation slot ends as soon as it is cancelled and its connection is closed.
// Cancellation is reported as a Network error with the text "operation cancelled".
//
// Example:
//   auto target = co_await async_resolve_and_screen(client, url);            // screened addresses
//   if (!target) ...;
//   auto hop = co_await open_hop(client, *target, {.headers = {{"accept", "*/*"}}});
//   if (!hop) ...;
//   (*hop)->head().status;
//   auto body = co_await (*hop)->read_all(client.settings().max_response_bytes);

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavro/http/client.hpp"

namespace tavro::http {

// The addresses of a host name from the client's resolver (see resolver.hpp): off the executor's
// threads, within the client's timeout, side by side with any other look-up. The wait honours Asio
// per-operation cancellation at once, abandoning the look-up ("operation cancelled"). An error is
// the resolver's own text ("timed out" at the client's timeout).
boost::asio::awaitable<std::expected<std::vector<IpAddress>, std::string>> async_lookup(const HttpClient& client,
                                                                                       std::string host);

// check_url, then the host's addresses (async_lookup), each screened with check_ip (one refused
// address refuses the host); an IP literal is screened without a look-up. Errors as
// resolve_and_screen: Security for a refused URL or address, Network for a failed look-up ("DNS
// lookup failed for {host}: {reason}", or "operation cancelled" when the wait was cancelled),
// InvalidRequest for a URL without host.
boost::asio::awaitable<std::expected<ScreenedUrl, HttpError>> async_resolve_and_screen(const HttpClient& client,
                                                                                       base::Url url);

struct HopRequest {
  std::string method = "GET";
  HeaderList headers;               // sent in this order after Host; names must be tokens, values
                                    // free of CR, LF, NUL and other controls (InvalidRequest else)
  std::optional<std::string> body;  // sent with a Content-Length when present
};

struct HopHead {
  std::uint16_t status = 0;
  HeaderList headers;  // in arrival order; names lower case; values as received (printable ASCII,
                       // tab and bytes 0x80 to 0xFF: the parser refuses every other byte), for the
                       // caller to judge
};

// The open hop after its response head: reads the body and owns the connection and the host slot.
// Dropping it closes the connection and gives the slot back. Not thread-safe: use it from one
// strand at a time.
class HopStream {
 public:
  ~HopStream();
  HopStream(const HopStream&) = delete;
  HopStream& operator=(const HopStream&) = delete;

  const HopHead& head() const noexcept;
  // The next piece of the body: at most `max` bytes, as many as arrive without waiting once the
  // first byte is there; an empty string once the body has ended. Network on a read error or the
  // hop deadline (after the bytes that arrived before it).
  boost::asio::awaitable<std::expected<std::string, HttpError>> read_some(std::size_t max = 64 * 1024);
  // The rest of the body; BodyTooLarge(limit) as soon as it would exceed `limit` bytes (a body of
  // exactly `limit` bytes is read).
  boost::asio::awaitable<std::expected<std::string, HttpError>> read_all(std::uint64_t limit);
  // The same, read into `storage`'s allocation (its contents are dropped): a caller that keeps
  // large buffers for reuse spares the page faults of fresh memory.
  boost::asio::awaitable<std::expected<std::string, HttpError>> read_all(std::uint64_t limit, std::string storage);
  // Gives the host slot back now; the body can still be read.
  void release_host_permit() noexcept;

  struct Impl;
  explicit HopStream(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> m_impl;
};

// Opens one hop to an already screened target: takes a host slot (PerHostLimit when none is
// free), connects to the screened addresses in order, verifies the server and sends the request,
// then reads the response head. Any status is a success here. Errors: PerHostLimit, InvalidRequest
// (bad header), Network (connection, TLS, deadline, malformed response, cancellation). `client`
// must stay alive until the returned awaitable completes; the stream does not need it.
boost::asio::awaitable<std::expected<std::unique_ptr<HopStream>, HttpError>> open_hop(const HttpClient& client,
                                                                                      const ScreenedUrl& target,
                                                                                      HopRequest request);

}  // namespace tavro::http
