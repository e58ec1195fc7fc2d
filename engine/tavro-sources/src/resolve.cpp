#include "resolve.hpp"

#include "invoke.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <unistd.h>

#include "tavro/http/client.hpp"
#include "tavro/recipe/runner.hpp"

namespace tavro::ffi {

namespace {

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

bool searches_sports_first(const std::optional<std::string>& media_type) {
  return media_type && (*media_type == "live" || *media_type == "sport" || *media_type == "sports");
}

// The fallback seed mixes the clock, the process and a per-process counter, so two calls in the
// same nanosecond still differ.
std::atomic<std::uint64_t> g_seed_counter{0};

std::expected<void, std::string> add_header(HeaderListMap& list, std::size_t& count, std::size_t& total,
                                            std::string name, std::string value) {
  ++count;
  if (count > kMaxHeaderEntries) return fail(fmt::format("too many headers (max {})", kMaxHeaderEntries));
  if (name.size() > kMaxHeaderNameBytes) return fail(fmt::format("header name exceeds {} bytes", kMaxHeaderNameBytes));
  if (value.size() > kMaxHeaderValueBytes) {
    return fail(fmt::format("header \"{}\" value exceeds {} bytes", name, kMaxHeaderValueBytes));
  }
  total += name.size() + value.size();
  if (total > kMaxHeaderTotalBytes) return fail(fmt::format("headers exceed {} total bytes", kMaxHeaderTotalBytes));
  list.insert_or_assign(std::move(name), std::move(value));
  return {};
}

Json headers_json(const HeaderListMap& list) {
  Json out = Json::object();
  for (const auto& [name, value] : list) out[name] = value;
  return out;
}

// A stream behind a decoder plays through a proxy session that runs it.
Outcome decoder_stream(const Engine& engine, const SourceRecord& record, const std::string& source_id,
                       const std::string& decoder_id, const std::string& stream_url, const HeaderListMap& headers,
                       const std::string& params_bytes) {
  if (auto ready = ensure_decoder(engine, record.domain, record.manifest, decoder_id); !ready) {
    return fail(ready.error());
  }
  auto session = open_decoder_session(engine.proxy, stream_url, decoder_id, params_bytes, headers);
  if (!session) return fail(session.error());
  return Json{{"sourceId", source_id},
              {"url", session->second},
              {"upstreamUrl", stream_url},
              {"headers", headers_json(headers)},
              {"sessionId", session->first}};
}

}  // namespace

std::string manifest_error_to_ffi(const ota::ManifestError& error) { return redact_message(error.display()); }
std::string recipe_error_to_ffi(const recipe::RecipeError& error) { return redact_message(error.to_string()); }

std::optional<SourceRecord> find_source(const Engine& engine, std::string_view source_id,
                                        const std::optional<std::string>& media_type) {
  static constexpr std::string_view kVodFirst[] = {"vod", "sports"};
  static constexpr std::string_view kSportsFirst[] = {"sports", "vod"};
  const auto& order = searches_sports_first(media_type) ? kSportsFirst : kVodFirst;
  for (std::string_view domain : order) {
    auto manifest = ota::load_domain_manifest(engine.dirs(), engine.pinned_keys, domain);
    if (!manifest) continue;
    const auto it = manifest->resolvers.find(source_id);
    if (it == manifest->resolvers.end()) continue;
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
    filled = std::fread(buffer, 1, sizeof buffer, f) == sizeof buffer;
    std::fclose(f);
  }
  if (!filled) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const std::uint64_t t =
        since_epoch.count() < 0
            ? 0
            : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
    const std::uint64_t c = g_seed_counter.fetch_add(1, std::memory_order_relaxed);
    const std::uint64_t m =
        t ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^ (c * std::uint64_t{0x9E3779B97F4A7C15});
    for (int i = 0; i < 8; ++i) {
      buffer[i] = static_cast<std::uint8_t>(m >> (8 * i));
      buffer[8 + i] = static_cast<std::uint8_t>(t >> (8 * i));
    }
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (const std::uint8_t b : buffer) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

void inject_default_params(Json& params) {
  if (!params.is_object()) return;
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const std::uint64_t now_ms =
      since_epoch.count() < 0
          ? 0
          : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
  if (!params.contains("nowMs")) params["nowMs"] = now_ms;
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

std::expected<ResolutionRequest, std::string> read_resolution_request(const Engine& engine, const Json& request) {
  auto source_id = required_string(request, "sourceId");
  if (!source_id) return std::unexpected(source_id.error());
  const std::optional<std::string> media_type = optional_string(request, "mediaType");
  Json params = Json::object();
  if (request.is_object()) {
    if (const auto it = request.find("params"); it != request.end()) {
      if (!it->is_object()) return std::unexpected(std::string("\"params\" must be an object"));
      params = *it;
    }
  }
  inject_default_params(params);

  auto record = find_source(engine, *source_id, media_type);
  if (!record) return std::unexpected(fmt::format("unknown source \"{}\"", *source_id));
  if (!record->entry.enabled) return std::unexpected(fmt::format("source \"{}\" is disabled", *source_id));
  return ResolutionRequest{std::move(*source_id), std::move(params), std::move(*record)};
}

Outcome resolve_source(const Engine& engine, const Json& request) {
  auto resolution = read_resolution_request(engine, request);
  if (!resolution) return fail(resolution.error());
  const std::string& source_id = resolution->source_id;
  Json& params = resolution->params;
  SourceRecord& record = resolution->record;
  const auto params_bytes = value_to_json_bytes(params);
  if (!params_bytes) return fail("params are not JSON-serializable");
  const auto config_bytes = value_to_json_bytes(record.entry.config);
  if (!config_bytes) return fail("source config is not JSON-serializable");
  const auto budget = http::RequestBudget::new_(http::kCallRequestBudget);

  std::string stream_url;
  HeaderListMap headers;
  std::optional<std::string> decoder_id;
  if (record.entry.runtime == "recipe") {
    auto bytes = ota::load_resolver_artifact(engine.dirs(), record.domain, record.entry);
    if (!bytes) return fail(manifest_error_to_ffi(bytes.error()));
    auto spec = recipe::parse_recipe_spec(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!spec) return fail("invalid recipe artifact");
    auto output = engine.parts.recipes->run(*spec, params, record.entry.config, *budget);
    if (!output) return fail(recipe_error_to_ffi(output.error()));
    const Json* url = output->is_object() && output->contains("url") ? &(*output)["url"] : nullptr;
    if (url == nullptr || !url->is_string() || url->get_ref<const std::string&>().empty()) {
      return fail("recipe output missing \"url\"");
    }
    stream_url = url->get<std::string>();
    const auto h = output->find("headers");
    auto list = parse_header_list(h == output->end() ? nullptr : &*h);
    if (!list) return fail(list.error());
    headers = std::move(*list);
    if (const auto proxy = output->find("proxy"); proxy != output->end() && proxy->is_object()) {
      if (const auto id = proxy->find("decoderId"); id != proxy->end() && id->is_string()) {
        decoder_id = id->get<std::string>();
      }
    }
  } else if (record.entry.runtime == "wasm") {
    auto resolved = resolve_wasm_source(engine, record, source_id, *params_bytes, *config_bytes, budget);
    if (!resolved) return fail(resolved.error());
    stream_url = std::move(resolved->stream_url);
    headers = std::move(resolved->headers);
    decoder_id = std::move(resolved->decoder_id);
  } else {
    return fail(fmt::format("unsupported runtime \"{}\"", record.entry.runtime));
  }

  if (decoder_id) return decoder_stream(engine, record, source_id, *decoder_id, stream_url, headers, *params_bytes);
  return Json{{"sourceId", source_id},
              {"url", stream_url},
              {"upstreamUrl", stream_url},
              {"headers", headers_json(headers)},
              {"sessionId", nullptr}};
}

}  // namespace tavro::ffi
