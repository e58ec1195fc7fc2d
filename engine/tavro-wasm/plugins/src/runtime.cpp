#include "tavro/wasm/plugin_runtime.hpp"

namespace tavro::wasm {

std::shared_ptr<PluginRuntime> PluginRuntime::new_(std::shared_ptr<http::HttpClient> http) {
  return std::make_shared<PluginRuntime>(std::move(http));
}

std::size_t PluginRuntime::cached_modules() const {
  std::lock_guard lock(m_mutex);
  return m_cached;
}

}  // namespace tavro::wasm
