#pragma once
// The proxy's waiting primitives on Asio: a wake-up another thread may fire, the race of a piece of
// work against a session's cancellation token, and the FIFO pool of decoding permits.
//
// Wake-ups cross threads (a token is cancelled from an export thread, a decoding job ends on the
// blocking pool) while everything that waits lives in coroutine frames of the proxy runtime. The
// firing side therefore never owns an Asio object: it reaches the waiting frame's channel through
// a shared link that the frame clears when it goes away, and that the runtime closes when it shuts down.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "tavro/proxy/cancel.hpp"
#include "tavro/proxy/error.hpp"

namespace tavro::proxy::detail {

namespace asio = boost::asio;

// The runtime's side of its wake-ups: closed when the runtime shuts down, before any channel of it
// is torn down. Asio shuts services down newest first, and the gate is first used after the channel
// service (a Wakeup makes its channel, then asks for the gate), so a wake-up fired from another thread
// while the runtime goes either completes before the channels are torn down or touches nothing.
class WakeupGate : public asio::execution_context::service {
 public:
  struct State {
    std::mutex mutex;
    bool open = true;
  };
  using key_type = WakeupGate;
  static inline asio::execution_context::id id;

  explicit WakeupGate(asio::execution_context& context)
      : asio::execution_context::service(context), m_state(std::make_shared<State>()) {}
  const std::shared_ptr<State>& state() const noexcept { return m_state; }

 private:
  void shutdown() override {
    std::lock_guard lock(m_state->mutex);
    m_state->open = false;
  }
  std::shared_ptr<State> m_state;
};

class Wakeup {
 public:
  explicit Wakeup(const asio::any_io_executor& executor)
      : m_channel(executor, 1),
        m_link(std::make_shared<Link>(
            asio::use_service<WakeupGate>(asio::query(executor, asio::execution::context)).state())) {
    m_link->channel = &m_channel;
  }
  ~Wakeup() {
    std::lock_guard lock(m_link->gate->mutex);
    m_link->channel = nullptr;
  }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Fires the wake-up from any thread; harmless once the Wakeup or its runtime is gone.
  std::function<void()> firer() const {
    return [link = m_link] {
      std::lock_guard lock(link->gate->mutex);
      if (link->gate->open && link->channel != nullptr) (void)link->channel->try_send(boost::system::error_code{});
    };
  }
  // True when fired; false when the wait itself was cancelled.
  asio::awaitable<bool> wait() {
    auto [ec] = co_await m_channel.async_receive(asio::as_tuple(asio::use_awaitable));
    co_return !ec;
  }

 private:
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  struct Link {
    explicit Link(std::shared_ptr<WakeupGate::State> g) : gate(std::move(g)) {}
    std::shared_ptr<WakeupGate::State> gate;  // its mutex also guards `channel`
    Channel* channel = nullptr;
  };
  Channel m_channel;
  std::shared_ptr<Link> m_link;
};

// Completes once the token is cancelled (at once when it already is).
inline asio::awaitable<void> wait_cancelled(std::shared_ptr<CancelToken> token) {
  Wakeup wakeup(co_await asio::this_coro::executor);
  struct Registration {
    CancelToken& token;
    std::uint64_t id;
    ~Registration() {
      if (id != 0) token.unregister(id);
    }
  } registration{*token, token->on_cancel(wakeup.firer())};
  co_await wakeup.wait();
}

// Carries a token's cancellation onto one executor as a per-operation cancellation signal: the
// token's callback (on any thread) posts the emit to the executor, where the work and its
// operations live. Work bound to the slot is cancelled in whatever operation it waits on, without
// a second task racing it for every wait.
class CancelBridge : public std::enable_shared_from_this<CancelBridge> {
 public:
  explicit CancelBridge(asio::any_io_executor executor) : m_executor(std::move(executor)) {}
  ~CancelBridge() { unregister(); }
  CancelBridge(const CancelBridge&) = delete;
  CancelBridge& operator=(const CancelBridge&) = delete;

  // Registers with the token until finish(). Before anything is bound to the slot; on the executor.
  void attach(std::shared_ptr<CancelToken> token) {
    m_token = std::move(token);
    m_registration = m_token->on_cancel([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->fire();
    });
  }
  // Cancels the bound work as the token would (from any thread).
  void fire() {
    asio::post(m_executor, [self = shared_from_this()] {
      if (self->m_finished) return;
      self->m_fired = true;
      self->m_signal.emit(asio::cancellation_type::terminal);
    });
  }
  asio::cancellation_slot slot() { return m_signal.slot(); }
  // On the executor: true once the cancellation reached it.
  bool fired() const noexcept { return m_fired; }
  // On the executor, once the bound work has completed: nothing is emitted any more. (The slot
  // keeps what the work installed; the signal, and this object, must outlive that completion.)
  void finish() {
    m_finished = true;
    unregister();
  }

 private:
  void unregister() {
    if (m_token && m_registration != 0) m_token->unregister(m_registration);
    m_registration = 0;
  }

  asio::any_io_executor m_executor;
  asio::cancellation_signal m_signal;
  std::shared_ptr<CancelToken> m_token;
  std::uint64_t m_registration = 0;
  bool m_fired = false;
  bool m_finished = false;
};

// The work's result, or Cancelled when the token fires first; the work is then cancelled in the
// operation it waits on (an upstream hop closes its connection, a permit wait leaves the queue)
// and its own result is dropped. A cancellation of the caller's own (the request's, when its
// player hangs up) ends the work in the same way.
template <class T>
asio::awaitable<std::expected<T, ProxyError>> race_cancel(std::shared_ptr<CancelToken> token,
                                                          asio::awaitable<std::expected<T, ProxyError>> work) {
  if (token->is_cancelled()) co_return std::unexpected(ProxyError::cancelled());
  asio::cancellation_state outer = co_await asio::this_coro::cancellation_state;
  if (outer.cancelled() != asio::cancellation_type::none) co_return std::unexpected(ProxyError::cancelled());
  const auto executor = co_await asio::this_coro::executor;
  auto bridge = std::make_shared<CancelBridge>(executor);
  bridge->attach(std::move(token));
  // The caller's slot is free while this frame waits: the work is bound to the bridge's own.
  asio::cancellation_slot caller = outer.slot();
  if (caller.is_connected()) {
    caller.assign([weak = std::weak_ptr<CancelBridge>(bridge)](asio::cancellation_type) {
      if (auto bridge = weak.lock()) bridge->fire();
    });
  }
  auto bound = asio::bind_cancellation_slot(bridge->slot(), asio::as_tuple(asio::use_awaitable));
  auto [failure, result] = co_await asio::co_spawn(executor, std::move(work), bound);
  if (caller.is_connected()) caller.clear();
  const bool cancelled = bridge->fired();
  bridge->finish();
  if (cancelled) co_return std::unexpected(ProxyError::cancelled());
  if (failure) std::rethrow_exception(failure);
  co_return std::move(result);
}

// Counting permits handed out in arrival order. A permit given back goes straight to the oldest
// waiter; a waiter that leaves (cancelled, or its frame destroyed) leaves the queue, and a permit
// it was granted but never took is given back.
class PermitPool : public std::enable_shared_from_this<PermitPool> {
 public:
  class Permit {
   public:
    Permit() = default;
    explicit Permit(std::shared_ptr<PermitPool> pool) : m_pool(std::move(pool)) {}
    Permit(Permit&&) noexcept = default;
    Permit& operator=(Permit&& other) noexcept {
      if (this != &other) {
        reset();
        m_pool = std::move(other.m_pool);
      }
      return *this;
    }
    ~Permit() { reset(); }
    void reset() {
      if (auto pool = std::exchange(m_pool, nullptr)) pool->release();
    }

   private:
    std::shared_ptr<PermitPool> m_pool;
  };

  explicit PermitPool(std::size_t permits) : m_available(permits) {}

  std::size_t available() const {
    std::lock_guard lock(m_mutex);
    return m_available;
  }
  std::size_t waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiters.size();
  }

  // A permit, or nothing when the wait was cancelled.
  asio::awaitable<std::optional<Permit>> acquire() {
    auto waiter = std::make_shared<Waiter>();
    {
      std::lock_guard lock(m_mutex);
      if (m_available > 0 && m_waiters.empty()) {
        --m_available;
        co_return Permit(shared_from_this());
      }
    }
    Wakeup wakeup(co_await asio::this_coro::executor);
    waiter->fire = wakeup.firer();
    {
      std::lock_guard lock(m_mutex);
      m_waiters.push_back(waiter);
    }
    struct Leave {
      PermitPool& pool;
      std::shared_ptr<Waiter> waiter;
      bool taken = false;
      ~Leave() {
        if (!taken) pool.abandon(waiter);
      }
    } leave{*this, waiter};
    co_await wakeup.wait();
    std::lock_guard lock(m_mutex);
    if (!waiter->granted) co_return std::nullopt;  // Leave takes it out of the queue
    leave.taken = true;
    co_return Permit(shared_from_this());
  }

 private:
  struct Waiter {
    std::function<void()> fire;
    bool granted = false;
  };

  void release() {
    std::function<void()> fire;
    {
      std::lock_guard lock(m_mutex);
      if (m_waiters.empty()) {
        ++m_available;
        return;
      }
      auto next = std::move(m_waiters.front());
      m_waiters.pop_front();
      next->granted = true;
      fire = next->fire;
    }
    fire();
  }

  void abandon(const std::shared_ptr<Waiter>& waiter) {
    bool give_back = false;
    {
      std::lock_guard lock(m_mutex);
      if (waiter->granted) {
        give_back = true;
      } else {
        std::erase(m_waiters, waiter);
      }
    }
    if (give_back) release();
  }

  mutable std::mutex m_mutex;
  std::size_t m_available;
  std::deque<std::shared_ptr<Waiter>> m_waiters;
};

}  // namespace tavro::proxy::detail
