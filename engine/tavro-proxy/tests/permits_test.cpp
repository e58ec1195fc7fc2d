// The waiting primitives: FIFO permits, cancellation from another thread, permits of abandoned
// waits given back.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>

#include "async.hpp"

namespace tavro::proxy {
namespace {

namespace asio = boost::asio;
using detail::PermitPool;

struct Waits {
  std::shared_ptr<PermitPool> pool = std::make_shared<PermitPool>(3);
  std::vector<std::optional<PermitPool::Permit>> held = std::vector<std::optional<PermitPool::Permit>>(6);
  std::vector<int> order;
  std::vector<std::shared_ptr<CancelToken>> tokens;
  std::vector<std::optional<std::expected<int, ProxyError>>> outcomes = decltype(outcomes)(6);
};

asio::awaitable<std::expected<int, ProxyError>> take(Waits* w, int i) {
  auto permit = co_await w->pool->acquire();
  if (!permit) co_return std::unexpected(ProxyError::cancelled());
  w->held[static_cast<std::size_t>(i)] = std::move(*permit);
  w->order.push_back(i);
  co_return i;
}

// (Coroutines here are free functions: a lambda's captures would not outlive co_spawn.)
asio::awaitable<void> wait_for_permit(Waits* w, int i) {
  w->outcomes[static_cast<std::size_t>(i)] = co_await detail::race_cancel(w->tokens[static_cast<std::size_t>(i)], take(w, i));
}

TEST(Permits, HandedOutInArrivalOrderAndGivenBackByCancelledWaits) {
  asio::io_context io;
  Waits w;
  auto& pool = w.pool;
  auto& held = w.held;
  auto& order = w.order;
  auto& tokens = w.tokens;
  auto& outcomes = w.outcomes;
  for (int i = 0; i < 6; ++i) {
    tokens.push_back(std::make_shared<CancelToken>());
    asio::co_spawn(io, wait_for_permit(&w, i), asio::detached);
  }
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(pool->waiting(), 3u);

  // The fourth waiter is cancelled from another thread: it leaves the queue with 499.
  std::thread([&] { tokens[3]->cancel(); }).join();
  io.poll();
  ASSERT_TRUE(outcomes[3]);
  EXPECT_EQ(outcomes[3]->error().kind(), ProxyError::Kind::Cancelled);
  EXPECT_EQ(pool->waiting(), 2u);

  held[1].reset();  // the oldest remaining waiter, not the newest, gets it
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4}));
  held[0].reset();
  io.poll();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4, 5}));
  for (auto& h : held) h.reset();
  EXPECT_EQ(pool->available(), 3u) << "every permit came back";
}

asio::awaitable<void> hold_one(std::shared_ptr<PermitPool> pool, std::optional<PermitPool::Permit>* out) {
  *out = co_await pool->acquire();
}

asio::awaitable<std::expected<int, ProxyError>> take_any(std::shared_ptr<PermitPool> pool) {
  auto p = co_await pool->acquire();
  co_return p ? 1 : 0;
}

asio::awaitable<void> wait_with_token(std::shared_ptr<PermitPool> pool, std::shared_ptr<CancelToken> token) {
  (void)co_await detail::race_cancel(token, take_any(pool));
}

TEST(Permits, AWaitDestroyedWithItsRuntimeLeavesNothingBehind) {
  auto pool = std::make_shared<PermitPool>(1);
  auto token = std::make_shared<CancelToken>();
  std::optional<PermitPool::Permit> first;
  {
    asio::io_context io;
    asio::co_spawn(io, hold_one(pool, &first), asio::detached);
    asio::co_spawn(io, wait_with_token(pool, token), asio::detached);
    io.poll();
    EXPECT_EQ(pool->waiting(), 1u);
  }  // the runtime goes away with the second wait still pending
  EXPECT_EQ(pool->waiting(), 0u);
  token->cancel();  // a late cancel finds nothing to wake
  first.reset();
  EXPECT_EQ(pool->available(), 1u);
}

}  // namespace
}  // namespace tavro::proxy
