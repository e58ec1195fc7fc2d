#pragma once
// Source resolution policy shared by every runtime: the catalogue look-up, default parameters,
// header lists and the redacted texts of the errors resolution meets.

#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tavro/base/json.hpp"
#include "tavro/ota/catalogue.hpp"
#include "tavro/ota/error.hpp"
#include "tavro/ota/manifest.hpp"
#include "tavro/recipe/error.hpp"

namespace tavro::proxy {
class ProxyError;
struct ProxyShared;
}  // namespace tavro::proxy
namespace tavro::recipe {
class RecipeRunner;
}
namespace tavro::wasm {
class PluginError;
class PluginRuntime;
}  // namespace tavro::wasm

namespace tavro::sources {

using base::Json;

// What resolution reaches of the running engine. The engine outlives every call.
struct SourceContext {
  ota::CatalogueDirs dirs;
  const ota::PinnedKeys* pinned_keys = nullptr;
  wasm::PluginRuntime* plugins = nullptr;
  recipe::RecipeRunner* recipes = nullptr;
  std::shared_ptr<proxy::ProxyShared> proxy;  // null when the proxy is not running
};

struct SourceRecord {
  std::string domain;
  ota::V3Manifest manifest;
  ota::ResolverEntry entry;
};

// "sports" first for the media types "live", "sport" and "sports", otherwise "vod" first; a domain
// whose manifest does not load is skipped.
std::optional<SourceRecord> find_source(const SourceContext& context, std::string_view source_id,
                                        const std::optional<std::string>& media_type);

// Adds "nowMs", "timestampOverride" and "entropySeed" where absent; only for objects.
void inject_default_params(Json& params);

// 32 random bytes as 64 lower-case hex digits (from /dev/urandom, else a clock-and-counter mix).
std::string entropy_seed_hex();

// Compact JSON text; fails only for values the engine's readers never produce.
std::optional<std::string> value_to_json_bytes(const Json& value);

// Header name to value, in byte order of the names.
using HeaderListMap = std::map<std::string, std::string>;

inline constexpr std::size_t kMaxHeaderEntries = 32;
inline constexpr std::size_t kMaxHeaderNameBytes = 128;
inline constexpr std::size_t kMaxHeaderValueBytes = 8192;
inline constexpr std::size_t kMaxHeaderTotalBytes = 8192;

// Absent or null: empty. An object of strings, or an array of [name, value] string pairs, within
// the entry, name, value and total limits (counted over every entry read).
std::expected<HeaderListMap, std::string> parse_header_list(const Json* value);
Json headers_json(const HeaderListMap& list);

// The display texts of the component errors resolution meets, redacted for the caller.
std::string error_text(const ota::ManifestError& error);
std::string error_text(const recipe::RecipeError& error);
std::string error_text(const wasm::PluginError& error);
std::string error_text(const proxy::ProxyError& error);

// What both resolution calls start from: the source id, the parameters with their defaults added,
// and the enabled catalogue entry the id names.
struct ResolutionRequest {
  std::string source_id;
  Json params;
  SourceRecord record;
};
// `params` is the caller's parameter object (an empty object when none was given).
std::expected<ResolutionRequest, std::string> begin_resolution(const SourceContext& context, std::string source_id,
                                                               const std::optional<std::string>& media_type,
                                                               Json params);

}  // namespace tavro::sources
