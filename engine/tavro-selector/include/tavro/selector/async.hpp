#pragma once
// The few asynchronous building blocks selection needs on top of Asio: waiting for a cancellation
// token, racing an operation against it, and a mutex that can be waited for without blocking a
// thread. Every coroutine of a run executes on a strand of its own, so a callback from another
// thread reaches a coroutine's objects only by posting to that strand.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <memory>
#include <mutex>
#include <variant>

#include "tavro/selector/records.hpp"

namespace tavro::selector {

namespace asio = boost::asio;
template <typename T>
using Task = asio::awaitable<T>;

// Completes when the token is cancelled. When it loses a race, its own cancellation ends it.
Task<void> wait_cancelled(CancellationToken token);

// Marker of an operation that lost its race against the token.
struct Cancelled {};

// Runs op until it completes or the token is cancelled, whichever comes first; the loser is
// cancelled and has ended when this returns.
template <typename T>
Task<std::variant<T, Cancelled>> race_cancel(const CancellationToken& token, Task<T> op) {
  using namespace asio::experimental::awaitable_operators;
  if (token.is_cancelled()) co_return Cancelled{};
  auto raced = co_await (std::move(op) || wait_cancelled(token));
  if (raced.index() == 0) co_return std::move(std::get<0>(raced));
  co_return Cancelled{};
}

// A mutex whose lock is awaited. Waiters are served first come, first served; a waiter that is
// cancelled (token or the caller's own cancellation) leaves the queue, and a lock handed to a
// waiter that was cancelled at the same moment is passed on, never lost.
class AsyncMutex : public std::enable_shared_from_this<AsyncMutex> {
 public:
  class Guard {
   public:
    Guard() = default;
    explicit Guard(std::shared_ptr<AsyncMutex> mutex) : m_mutex(std::move(mutex)) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&& other) noexcept {
      release();
      m_mutex = std::move(other.m_mutex);
      return *this;
    }
    ~Guard() { release(); }
    explicit operator bool() const noexcept { return m_mutex != nullptr; }
    void release() noexcept {
      if (auto mutex = std::move(m_mutex)) mutex->unlock();
    }

   private:
    std::shared_ptr<AsyncMutex> m_mutex;
  };

  // An empty guard when the token was cancelled first.
  Task<Guard> lock(CancellationToken token);
  bool is_locked() const;

 private:
  struct Waiter {
    std::shared_ptr<asio::steady_timer> timer;
    asio::any_io_executor executor;
    bool granted = false;
  };
  void unlock() noexcept;

  mutable std::mutex m_mutex;
  bool m_locked = false;
  std::deque<std::shared_ptr<Waiter>> m_waiters;
};

}  // namespace tavro::selector
