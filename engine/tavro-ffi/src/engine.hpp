#pragma once
// The process-wide engine: built from the init request, installed under one lock, shared by
// reference with every export in progress.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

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

using PinnedKeys = std::map<std::string, std::array<std::uint8_t, 32>, std::less<>>;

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
};

// A shared reference to the installed engine, or null.
std::shared_ptr<const Engine> take_engine();

std::int32_t engine_init(const char* request);
std::int32_t engine_shutdown();

EngineParts build_engine_parts(std::shared_ptr<http::HttpClient> client);
std::expected<ProxyHandle, proxy::ProxyError> start_engine_proxy(const EngineParts& parts);

// The two manifest verification keys fixed at build time.
PinnedKeys pinned_manifest_keys();

// The built-in edge base URL after the init rules ("edgeBaseUrl" absent or blank).
std::string built_in_edge_base_url();

}  // namespace tavro::ffi
