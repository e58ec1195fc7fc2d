#include "tavro/selector/async.hpp"

#include <algorithm>

namespace tavro::selector {

Task<void> wait_cancelled(CancellationToken token) {
  if (token.is_cancelled()) co_return;
  auto executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  // The callback may run on any thread: it only posts to this coroutine's strand.
  auto registration = token.on_cancel([timer, executor] { asio::post(executor, [timer] { timer->cancel(); }); });
  boost::system::error_code ignored;
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
}

bool AsyncMutex::is_locked() const {
  std::lock_guard lock(m_mutex);
  return m_locked;
}

Task<AsyncMutex::Guard> AsyncMutex::lock(CancellationToken token) {
  auto executor = co_await asio::this_coro::executor;
  auto waiter = std::make_shared<Waiter>();
  {
    std::lock_guard lock(m_mutex);
    if (!m_locked) {
      m_locked = true;
      co_return Guard(shared_from_this());
    }
    waiter->timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    waiter->executor = executor;
    m_waiters.push_back(waiter);
  }
  auto timer = waiter->timer;
  auto registration = token.on_cancel([timer, executor] { asio::post(executor, [timer] { timer->cancel(); }); });
  boost::system::error_code ignored;
  // Ends when unlock() grants the lock, the token fires, or the caller's own cancellation
  // (a per-probe time-out) cancels the wait.
  co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  bool granted;
  {
    std::lock_guard lock(m_mutex);
    granted = waiter->granted;
    if (!granted) std::erase(m_waiters, waiter);
  }
  Guard guard = granted ? Guard(shared_from_this()) : Guard();
  // Cancelled while being granted: give the lock on rather than hold it for a dropped probe.
  if (guard && token.is_cancelled()) guard.release();
  co_return guard;
}

void AsyncMutex::unlock() noexcept {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard lock(m_mutex);
    if (m_waiters.empty()) {
      m_locked = false;
      return;
    }
    next = m_waiters.front();
    m_waiters.pop_front();
    next->granted = true;  // the lock passes straight to the waiter
  }
  asio::post(next->executor, [timer = next->timer] { timer->cancel(); });
}

}  // namespace tavro::selector
