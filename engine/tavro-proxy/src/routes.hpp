#pragma once
// Request handling of the proxy (shared by the server and its tests).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/thread_pool.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "async.hpp"
#include "tavro/proxy/proxy.hpp"

namespace tavro::proxy {

// Decoding permits (3, handed out in arrival order) and the blocking pools of the decoder jobs.
// Segment decodes run on a pool of their own, as large as the permit count, so abandoned segment
// jobs (which keep their permit until they end) can never take the threads that playlist and key
// decodes need.
struct ProxyRuntime {
  static constexpr std::size_t kSegmentPermits = 3;
  static constexpr std::size_t kOtherDecodeThreads = 4;

  ProxyRuntime() : permits(std::make_shared<detail::PermitPool>(kSegmentPermits)) {}
  ~ProxyRuntime() {
    segment_jobs.stop();
    other_jobs.stop();
    segment_jobs.join();
    other_jobs.join();
  }

  std::shared_ptr<detail::PermitPool> permits;
  boost::asio::thread_pool segment_jobs{kSegmentPermits};
  boost::asio::thread_pool other_jobs{kOtherDecodeThreads};
};

// The body of a streamed response: chunks in order, at most 4 waiting. The pump closes the
// channel at the end; an error code other than "closed" aborts the response.
using StreamChannel = boost::asio::experimental::channel<void(boost::system::error_code, std::string)>;

struct Reply {
  Response response;                        // head (and body when not streamed)
  std::shared_ptr<StreamChannel> stream;    // set for a streamed body
};

struct Request {
  std::string method;
  std::string target;                 // path and query as received
  std::optional<std::string> range;   // the Range value when it is printable ASCII
};

// Answers one request; a ProxyError is answered with error_response by the caller.
boost::asio::awaitable<std::expected<Reply, ProxyError>> handle_request(std::shared_ptr<ProxyShared> proxy,
                                                                        Request request);

}  // namespace tavro::proxy
