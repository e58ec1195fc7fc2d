/*
 * Keeps a one-way cancelled flag and the callbacks that wait for it. One mutex orders registering
 * against cancelling, so a callback is either stored for cancel() or run at once by on_cancel().
 */
#include "tavro/proxy/cancel.hpp"

#include <vector>

namespace tavro::proxy {

void CancelToken::cancel() {
  std::map<std::uint64_t, std::function<void()>> callbacks;
  {
    std::lock_guard lock(m_mutex);
    if (m_cancelled.exchange(true, std::memory_order_acq_rel)) return;
    callbacks.swap(m_callbacks);
  }
  // Called without the mutex, so a callback may itself use unregister().
  for (auto& [id, callback] : callbacks) callback();
}

std::uint64_t CancelToken::on_cancel(std::function<void()> callback) {
  {
    std::lock_guard lock(m_mutex);
    if (!m_cancelled.load(std::memory_order_acquire)) {
      const std::uint64_t id = m_next++;
      m_callbacks.emplace(id, std::move(callback));
      return id;
    }
  }
  callback();
  return 0;
}

void CancelToken::unregister(std::uint64_t handle) {
  std::lock_guard lock(m_mutex);
  m_callbacks.erase(handle);
}

}  // namespace tavro::proxy
