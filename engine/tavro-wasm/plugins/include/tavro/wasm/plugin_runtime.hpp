#pragma once
// The WebAssembly plugin runtime: one per engine, shared by the exports and the media proxy.

#include <cstddef>
#include <memory>
#include <mutex>

namespace tavro::http {
class HttpClient;
}

namespace tavro::wasm {

class PluginRuntime {
 public:
  static constexpr std::size_t kModuleCacheCapacity = 32;

  // A runtime that fetches through `http`, with an empty module cache. Cannot fail.
  static std::shared_ptr<PluginRuntime> new_(std::shared_ptr<http::HttpClient> http);

  explicit PluginRuntime(std::shared_ptr<http::HttpClient> http) : m_http(std::move(http)) {}

  const std::shared_ptr<http::HttpClient>& http() const noexcept { return m_http; }
  std::size_t module_cache_capacity() const noexcept { return kModuleCacheCapacity; }
  std::size_t cached_modules() const;

 private:
  std::shared_ptr<http::HttpClient> m_http;
  mutable std::mutex m_mutex;
  std::size_t m_cached = 0;  // compiled modules arrive with the plugin loader
};

}  // namespace tavro::wasm
