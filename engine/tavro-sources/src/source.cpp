/*
 * Holds the steps shared by source resolution: filling in default parameters, finding the
 * catalogue record and validating header lists. begin_resolution ties the first two together and
 * hands back an owned request, while header parsing is used on resolver output later. Error values
 * from the other modules become text through one redacting overload set. The only mutable state
 * shared between calls is the atomic counter behind the fallback seed.
 */
#include "tavro/sources/source.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <unistd.h>

#include "tavro/base/hex.hpp"
#include "tavro/base/redact.hpp"
#include "tavro/proxy/error.hpp"
#include "tavro/wasm/plugin_runtime.hpp"
#include "fail.hpp"

namespace tavro::sources {

namespace {

using detail::fail;

// The comparison is exact and case-sensitive; an absent or different media type means the other
// search order.
bool searches_sports_first(const std::optional<std::string>& media_type) {
  return media_type && (*media_type == "live" || *media_type == "sport" || *media_type == "sports");
}

// The fallback seed mixes the clock, the process and a per-process counter, so two calls in the
// same nanosecond still differ.
std::atomic<std::uint64_t> g_seed_counter{0};

// Checks one entry against the limits and stores it. count and total belong to the caller and run
// across the whole list, so they measure entries read, not entries kept: the same name sent 33
// times fails on the 33rd although the map holds one.
std::expected<void, std::string> add_header(HeaderListMap& list, std::size_t& count, std::size_t& total,
                                            std::string name, std::string value) {
  ++count;
  if (count > kMaxHeaderEntries) return fail(fmt::format("too many headers (max {})", kMaxHeaderEntries));
  if (name.size() > kMaxHeaderNameBytes) return fail(fmt::format("header name exceeds {} bytes", kMaxHeaderNameBytes));
  if (value.size() > kMaxHeaderValueBytes) {
    return fail(fmt::format("header \"{}\" value exceeds {} bytes", name, kMaxHeaderValueBytes));
  }
  // The single-entry limits come first, so each addition is bounded and the sum cannot wrap. A
  // name of 1 byte with a value of 8192 passes them but fails here at 8193.
  total += name.size() + value.size();
  if (total > kMaxHeaderTotalBytes) return fail(fmt::format("headers exceed {} total bytes", kMaxHeaderTotalBytes));
  // A repeated name keeps its last value; the replaced one stays counted in total.
  list.insert_or_assign(std::move(name), std::move(value));
  return {};
}

}  // namespace

std::string error_text(const ota::ManifestError& error) { return base::redact_message(error.to_string()); }
std::string error_text(const recipe::RecipeError& error) { return base::redact_message(error.to_string()); }
std::string error_text(const wasm::PluginError& error) { return base::redact_message(error.to_string()); }
std::string error_text(const proxy::ProxyError& error) { return base::redact_message(error.to_string()); }

Json headers_json(const HeaderListMap& list) {
  Json out = Json::object();
  for (const auto& [name, value] : list) out[name] = value;
  return out;
}

// Returns the first domain's match even when that entry is disabled. The caller then rejects it,
// so a disabled entry hides one with the same id in the later domain.
std::optional<SourceRecord> find_source(const SourceContext& context, std::string_view source_id,
                                        const std::optional<std::string>& media_type) {
  static constexpr std::string_view kVodFirst[] = {"vod", "sports"};
  static constexpr std::string_view kSportsFirst[] = {"sports", "vod"};
  const auto& order = searches_sports_first(media_type) ? kSportsFirst : kVodFirst;
  for (std::string_view domain : order) {
    auto manifest = ota::load_domain_manifest(context.dirs, *context.pinned_keys, domain);
    if (!manifest) continue;
    const auto it = manifest->resolvers.find(source_id);
    if (it == manifest->resolvers.end()) continue;
    // The entry is copied while the iterator still points into the manifest; the manifest may be
    // moved only after that.
    SourceRecord record{std::string(domain), {}, it->second};
    record.manifest = std::move(*manifest);
    return record;
  }
  return std::nullopt;
}

std::string entropy_seed_hex() {
  std::uint8_t buffer[32] = {};
  bool filled = false;
  if (std::FILE* f = std::fopen("/dev/urandom", "rb")) {
    // A short read counts as failure, so a partly filled buffer goes on to the fallback below.
    filled = std::fread(buffer, 1, sizeof buffer, f) == sizeof buffer;
    std::fclose(f);
  }
  if (!filled) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before the epoch gives 0 here, since a negative count cast to unsigned would
    // become a huge number.
    const std::uint64_t t =
        since_epoch.count() < 0
            ? 0
            : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    // Relaxed order is enough: the atomic increment alone gives each caller its own value, and no
    // other data is published through it.
    const std::uint64_t c = g_seed_counter.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t m =
        t ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ (c * std::uint64_t{0x9E3779B97F4A7C15});
    // Writes the mixed value to bytes 0 to 7 and the plain time to bytes 8 to 15, each with the
    // low byte first.
    for (int i = 0; i < 8; ++i) {
      buffer[i] = static_cast<std::uint8_t>(m >> (8 * i));
      buffer[8 + i] = static_cast<std::uint8_t>(t >> (8 * i));
    }
  }
  return base::hex_lower(std::span<const std::uint8_t>(buffer));
}

// Presence is tested by key, so a caller's value is kept whatever its type, even null.
void inject_default_params(Json& params) {
  if (!params.is_object()) return;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const std::uint64_t now_ms =
      since_epoch.count() < 0
          ? 0
          : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  if (!params.contains("nowMs")) params["nowMs"] = now_ms;
  // Works in whole seconds, unlike nowMs: a clock of 1700000000000 ms gives 1700000000 + 105 =
  // 1700000105. It is taken from the clock reading, not from a nowMs the caller supplied.
  if (!params.contains("timestampOverride")) params["timestampOverride"] = now_ms / 1000 + 105;
  if (!params.contains("entropySeed")) params["entropySeed"] = entropy_seed_hex();
}

std::optional<std::string> value_to_json_bytes(const Json& value) {
  try {
    return base::write_json(value);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

// Accepts two shapes and feeds both through add_header, so limits and messages are the same. The
// first bad entry ends the parse and the partial list is dropped.
std::expected<HeaderListMap, std::string> parse_header_list(const Json* value) {
  HeaderListMap list;
  if (value == nullptr || value->is_null()) return list;
  std::size_t count = 0, total = 0;
  if (value->is_object()) {
    for (const auto& [name, v] : value->items()) {
      if (!v.is_string()) return fail(fmt::format("header \"{}\" must be a string", name));
      if (auto added = add_header(list, count, total, name, v.get<std::string>()); !added) {
        return std::unexpected(added.error());
      }
    }
    return list;
  }
  if (value->is_array()) {
    for (const Json& pair : *value) {
      // The size is checked before pair[0] and pair[1] are read, so both indexes exist.
      if (!pair.is_array() || pair.size() != 2) return fail("header entries must be [name, value] pairs");
      if (!pair[0].is_string()) return fail("header name must be a string");
      const std::string& name = pair[0].get_ref<const std::string&>();
      if (!pair[1].is_string()) return fail(fmt::format("header \"{}\" must be a string", name));
      if (auto added = add_header(list, count, total, name, pair[1].get<std::string>()); !added) {
        return std::unexpected(added.error());
      }
    }
    return list;
  }
  return fail("\"headers\" must be an object or an array of [name, value] pairs");
}

// media_type only steers the search order. An unknown id and a disabled one give different
// messages, and source_id is moved only after the last message that needs it.
std::expected<ResolutionRequest, std::string> begin_resolution(const SourceContext& context, std::string source_id,
                                                               const std::optional<std::string>& media_type,
                                                               Json params) {
  inject_default_params(params);
  auto record = find_source(context, source_id, media_type);
  if (!record) return fail(fmt::format("unknown source \"{}\"", source_id));
  if (!record->entry.enabled) return fail(fmt::format("source \"{}\" is disabled", source_id));
  return ResolutionRequest{std::move(source_id), std::move(params), std::move(*record)};
}

}  // namespace tavro::sources
