#include "engine.hpp"

#include <mutex>
#include <stdexcept>

#include "frame.hpp"
#include "tavro/base/text.hpp"
#include "tavro/recipe/runner.hpp"
#include "tavro/wasm/plugin_runtime.hpp"

#include "tavro/http/client.hpp"

namespace tavro::ffi {

namespace {

std::mutex g_engine_mutex;
std::shared_ptr<const Engine> g_engine;

// Both clients of an engine are built from the same settings: 5 redirects, 6 hops in flight per
// host, a 16 MiB body cap and a 30 s time-out per hop.
std::shared_ptr<http::HttpClient> make_http_client() { return http::HttpClient::new_(http::HttpSettings{}); }

}  // namespace

std::string built_in_edge_base_url() {
  std::string url = TAVRO_EDGE_BASE_URL;
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::shared_ptr<const Engine> take_engine() {
  std::lock_guard lock(g_engine_mutex);
  return g_engine;
}

EngineParts build_engine_parts(std::shared_ptr<http::HttpClient> client) {
  EngineParts parts;
  parts.http = std::move(client);
  parts.plugins = wasm::PluginRuntime::new_(parts.http);
  parts.recipes = std::make_shared<recipe::RecipeRunner>(parts.http);
  return parts;
}

std::expected<ProxyHandle, proxy::ProxyError> start_engine_proxy(const EngineParts& parts) {
  auto shared = proxy::start_proxy(parts.http, parts.plugins);
  if (!shared) return std::unexpected(shared.error());
  return ProxyHandle{std::move(*shared)};
}

std::int32_t engine_init(const char* request_text) {
  return engine_init_with_keys(request_text, &ota::pinned_manifest_keys);
}

std::int32_t engine_init_with_keys(const char* request_text, const std::function<PinnedKeys()>& keys) {
  auto request = parse_request_json(request_text);
  if (!request) return -1;
  auto cache_dir = required_string(*request, "cacheDir");
  if (!cache_dir) return -2;
  auto bundled_dir = required_string(*request, "bundledDir");
  if (!bundled_dir) return -2;

  std::string edge = built_in_edge_base_url();
  if (auto given = optional_string(*request, "edgeBaseUrl"); given && !base::trim_white_space(*given).empty()) {
    edge = *given;
  }
  while (!edge.empty() && edge.back() == '/') edge.pop_back();
  // "allowLoopback" is accepted for compatibility; no setting of the engine depends on it.

  auto engine = std::make_shared<Engine>();
  engine->cache_dir = *cache_dir;
  engine->bundled_dir = *bundled_dir;
  engine->pinned_keys = keys();
  engine->parts = build_engine_parts(make_http_client());
  engine->edge_http = make_http_client();
  engine->edge_base_url = std::move(edge);
  auto proxy = start_engine_proxy(engine->parts);
  if (!proxy) return -2;  // the reason is not reported; the installed engine stays as it was
  engine->proxy = std::move(*proxy);

  std::lock_guard lock(g_engine_mutex);
  std::shared_ptr<const Engine> previous = std::exchange(g_engine, std::move(engine));
  // The replaced engine's proxy stops before the lock is released; calls in progress keep their
  // reference and finish on it.
  if (previous) proxy::stop_proxy(*previous->proxy.shared);
  return 0;
}

std::int32_t engine_shutdown() {
  std::shared_ptr<const Engine> engine;
  {
    std::lock_guard lock(g_engine_mutex);
    engine = std::exchange(g_engine, nullptr);
  }
  if (engine) proxy::stop_proxy(*engine->proxy.shared);
  return 0;
}

}  // namespace tavro::ffi
