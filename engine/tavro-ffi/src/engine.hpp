#pragma once
// The process-wide engine: built from the init request, installed under one lock, shared by
// reference with every export in progress.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "tavro/ota/catalogue.hpp"
#include "tavro/ota/manifest.hpp"
#include "tavro/ota/sync.hpp"
#include "tavro/proxy/proxy.hpp"

namespace tavro::http {
class HttpClient;
}
namespace tavro::wasm {
class PluginRuntime;
}
namespace tavro::recipe {
class RecipeRunner;
}

namespace tavro::ffi {

using ota::PinnedKeys;

struct EngineParts {
  std::shared_ptr<http::HttpClient> http;
  std::shared_ptr<wasm::PluginRuntime> plugins;
  std::shared_ptr<recipe::RecipeRunner> recipes;
};

// A shared holder of the running proxy's state.
struct ProxyHandle {
  std::shared_ptr<proxy::ProxyShared> shared;
};

struct Engine {
  std::filesystem::path cache_dir;
  std::filesystem::path bundled_dir;
  std::shared_ptr<http::HttpClient> edge_http;
  PinnedKeys pinned_keys;
  std::string edge_base_url;
  EngineParts parts;
  ProxyHandle proxy;
  // Serialises syncs of one domain; internally synchronised, so it lives behind the immutable engine.
  std::shared_ptr<ota::SyncCoordinator> sync = std::make_shared<ota::SyncCoordinator>();

  ota::CatalogueDirs dirs() const { return {cache_dir, bundled_dir}; }
};

// A shared reference to the installed engine, or null.
std::shared_ptr<const Engine> take_engine();

std::int32_t engine_init(const char* request);
// The same with the verification keys given: the release library always passes the built-in keys;
// tests install engines that trust keys they generated.
std::int32_t engine_init_with_keys(const char* request, const std::function<PinnedKeys()>& keys);
std::int32_t engine_shutdown();

EngineParts build_engine_parts(std::shared_ptr<http::HttpClient> client);
std::expected<ProxyHandle, proxy::ProxyError> start_engine_proxy(const EngineParts& parts);

// The built-in edge base URL after the init rules ("edgeBaseUrl" absent or blank).
std::string built_in_edge_base_url();

}  // namespace tavro::ffi
