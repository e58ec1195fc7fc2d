#pragma once
// Source resolution: the catalogue look-up, default parameters, header lists and the resolve
// export's body.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine.hpp"
#include "frame.hpp"
#include "tavro/ota/error.hpp"
#include "tavro/recipe/error.hpp"

namespace tavro::ffi {

struct SourceRecord {
  std::string domain;
  ota::V3Manifest manifest;
  ota::ResolverEntry entry;
};

// "sports" first for the media types "live", "sport" and "sports", otherwise "vod" first; a domain
// whose manifest does not load is skipped.
std::optional<SourceRecord> find_source(const Engine& engine, std::string_view source_id,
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

std::string manifest_error_to_ffi(const ota::ManifestError& error);
std::string recipe_error_to_ffi(const recipe::RecipeError& error);

// The body of tavro_engine_resolve_source after the request has been parsed and the engine taken.
// What both resolution exports read first: the source id, the parameters with their defaults
// added, and the enabled catalogue entry the id names.
struct ResolutionRequest {
  std::string source_id;
  Json params;
  SourceRecord record;
};
std::expected<ResolutionRequest, std::string> read_resolution_request(const Engine& engine, const Json& request);

Outcome resolve_source(const Engine& engine, const Json& request);

}  // namespace tavro::ffi
