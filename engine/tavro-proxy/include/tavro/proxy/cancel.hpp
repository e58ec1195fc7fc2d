#pragma once
// A cancellation token shared between the thread that cancels and the work that waits.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace tavro::proxy {

class CancelToken {
 public:
  CancelToken() = default;
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Idempotent; runs every registered callback once, outside the token's lock.
  void cancel();
  bool is_cancelled() const noexcept { return m_cancelled.load(std::memory_order_acquire); }

  // Registers a callback that runs once when the token is cancelled (immediately, on this thread,
  // when it already is). Returns a handle for unregister(); 0 when it ran immediately.
  std::uint64_t on_cancel(std::function<void()> callback);
  void unregister(std::uint64_t handle);

 private:
  std::atomic<bool> m_cancelled{false};
  std::mutex m_mutex;
  std::uint64_t m_next = 1;
  std::map<std::uint64_t, std::function<void()>> m_callbacks;
};

}  // namespace tavro::proxy
