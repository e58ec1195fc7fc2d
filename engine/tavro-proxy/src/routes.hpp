#pragma once
// Request handling of the proxy (shared by the server and its tests).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "async.hpp"
#include "tavro/proxy/proxy.hpp"

namespace tavro::proxy {

// A fixed set of threads that run blocking jobs. Creating it either starts every thread or fails
// with std::system_error having started none (so a low thread limit fails the proxy's start-up
// instead of leaving it half built).
class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads) {
    try {
      for (std::size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
    } catch (...) {
      shutdown();
      throw;
    }
  }
  ~BlockingPool() { shutdown(); }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  template <class Job>
  void post(Job&& job) {
    boost::asio::post(m_context, std::forward<Job>(job));
  }

 private:
  void run() {
    for (;;) {
      try {
        m_context.run();
        return;
      } catch (...) {
        // A job that throws loses only itself.
      }
    }
  }
  void shutdown() {
    m_work.reset();
    m_context.stop();
    for (auto& t : m_threads)
      if (t.joinable()) t.join();
    m_threads.clear();
  }

  boost::asio::io_context m_context{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work{m_context.get_executor()};
  std::vector<std::thread> m_threads;
};

// Storage for relayed segment bodies, kept for reuse once their answer has been written: a fresh
// buffer of several MiB costs a page fault per 4 KiB, which on a virtual machine takes longer than
// receiving the bytes. Only buffers of at least kMinBytes are kept, and at most kKeepBytes of them
// in all; the rest is freed as usual.
class BodyPool {
 public:
  static constexpr std::size_t kMinBytes = 1024 * 1024;
  static constexpr std::size_t kKeepBytes = 32 * 1024 * 1024;

  // The smallest kept buffer that holds `size` bytes (the largest one when the size is unknown),
  // or an empty string.
  std::string take(std::optional<std::uint64_t> size) {
    std::lock_guard lock(m_mutex);
    auto chosen = m_kept.end();
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
      const bool fits = !size || it->capacity() >= *size;
      if (!fits) continue;
      if (chosen == m_kept.end() || (size ? it->capacity() < chosen->capacity() : it->capacity() > chosen->capacity())) {
        chosen = it;
      }
    }
    if (chosen == m_kept.end()) return {};
    std::string out = std::move(*chosen);
    m_kept.erase(chosen);
    m_bytes -= out.capacity();
    return out;
  }

  void give_back(std::string&& buffer) {
    const std::size_t capacity = buffer.capacity();
    if (capacity < kMinBytes) return;
    std::lock_guard lock(m_mutex);
    if (m_bytes + capacity > kKeepBytes) return;
    m_bytes += capacity;
    m_kept.push_back(std::move(buffer));
  }

  std::size_t kept_bytes() const {
    std::lock_guard lock(m_mutex);
    return m_bytes;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_kept;
  std::size_t m_bytes = 0;  // capacity of the kept buffers
};

// Decoding permits (3, handed out in arrival order) and the blocking pools of the decoder jobs.
// Segment decodes run on a pool of their own, as large as the permit count, so abandoned segment
// jobs (which keep their permit until they end) can never take the threads that playlist and key
// decodes need.
struct ProxyRuntime {
  static constexpr std::size_t kSegmentPermits = 3;
  static constexpr std::size_t kOtherDecodeThreads = 4;

  std::shared_ptr<detail::PermitPool> permits = std::make_shared<detail::PermitPool>(kSegmentPermits);
  std::shared_ptr<BodyPool> bodies = std::make_shared<BodyPool>();
  BlockingPool segment_jobs{kSegmentPermits};
  BlockingPool other_jobs{kOtherDecodeThreads};
};

// The body of a streamed response: chunks in order, at most 4 waiting. The pump ends the body by
// sending `stream_end()` after its last chunk; any other error code, or a closed channel, aborts
// the response. Closing is no way to end a body: a closed channel drops the chunks still waiting in
// it. The writer closes the channel when it stops reading, which wakes a pump blocked on a send.
using StreamChannel = boost::asio::experimental::channel<void(boost::system::error_code, std::string)>;

inline boost::system::error_code stream_end() { return boost::asio::error::eof; }

// Writes a streamed body as it arrives from the channel (chunked unless the head carries a
// Content-Length). False when the response could not be completed: the connection is then closed.
boost::asio::awaitable<bool> write_streamed(boost::asio::ip::tcp::socket& socket,
                                            boost::beast::http::response<boost::beast::http::buffer_body>& out,
                                            StreamChannel& channel);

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
