#include "invoke.hpp"

#include <fmt/format.h>

#include "tavro/http/client.hpp"
#include "tavro/ota/catalogue.hpp"

namespace tavro::ffi {
namespace {

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

wasm::ByteView bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct ResolverCall {
  std::string source_id;
  SourceRecord record;
  Json params;
};

// Loads the source's resolver module into the runtime under the source id.
std::expected<void, std::string> load_resolver_module(const Engine& engine, const SourceRecord& record,
                                                      const std::string& source_id) {
  auto bytes = ota::load_resolver_artifact(engine.dirs(), record.domain, record.entry);
  if (!bytes) return fail(manifest_error_to_ffi(bytes.error()));
  auto loaded = engine.parts.plugins->load_module(source_id, *bytes, record.entry.sha256);
  if (!loaded) return fail(plugin_error_to_ffi(loaded.error()));
  return {};
}

std::expected<std::string, std::string> run_resolver(const Engine& engine, const std::string& source_id,
                                                     const std::string& params_bytes, const std::string& config_bytes,
                                                     std::shared_ptr<http::RequestBudget> budget) {
  auto output = engine.parts.plugins->invoke_resolver(source_id, "invoke_resolver", bytes_of(params_bytes),
                                                      bytes_of(config_bytes), std::move(budget));
  if (!output) return fail(plugin_error_to_ffi(output.error()));
  return std::string(output->begin(), output->end());
}

}  // namespace

std::string plugin_error_to_ffi(const wasm::PluginError& error) { return redact_message(error.message()); }
std::string proxy_error_to_ffi(const proxy::ProxyError& error) { return redact_message(error.message()); }

std::expected<Json, std::string> parse_resolver_output(std::string_view bytes) {
  // The request reader takes a C string: an embedded NUL would cut the text short, and JSON
  // never holds a raw NUL, so such output is invalid as it stands.
  if (bytes.find('\0') != std::string_view::npos) return fail("resolver returned invalid JSON");
  auto parsed = parse_request_json(std::string(bytes).c_str());
  if (!parsed) return fail("resolver returned invalid JSON");
  return std::move(*parsed);
}

std::expected<std::string, std::string> resolver_stream_url(const Json& output) {
  if (output.is_object()) {
    for (const char* key : {"url", "streamUrl", "src"}) {
      const auto it = output.find(key);
      if (it != output.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
        return it->get<std::string>();
      }
    }
  }
  return fail("resolver output missing stream url");
}

std::optional<std::string> resolver_proxy_decoder_id(std::string_view output_bytes,
                                                     const std::optional<std::string>& fallback) {
  if (auto output = parse_resolver_output(output_bytes); output && output->is_object()) {
    if (const auto proxy = output->find("proxy"); proxy != output->end() && proxy->is_object()) {
      const auto id = proxy->find("decoderId");
      if (id != proxy->end() && id->is_string() && !id->get_ref<const std::string&>().empty()) {
        return id->get<std::string>();
      }
    }
  }
  return fallback;
}

std::expected<WasmResolution, std::string> resolve_wasm_source(const Engine& engine, const SourceRecord& record,
                                                               const std::string& source_id,
                                                               const std::string& params_bytes,
                                                               const std::string& config_bytes,
                                                               std::shared_ptr<http::RequestBudget> budget) {
  if (auto loaded = load_resolver_module(engine, record, source_id); !loaded) return fail(loaded.error());
  auto output_bytes = run_resolver(engine, source_id, params_bytes, config_bytes, std::move(budget));
  if (!output_bytes) return fail(output_bytes.error());
  auto output = parse_resolver_output(*output_bytes);
  if (!output) return fail(output.error());
  auto url = resolver_stream_url(*output);
  if (!url) return fail(url.error());
  const Json* headers = nullptr;
  if (output->is_object()) {
    if (const auto it = output->find("headers"); it != output->end()) headers = &*it;
  }
  auto list = parse_header_list(headers);
  if (!list) return fail(list.error());
  return WasmResolution{std::move(*url), std::move(*list),
                        resolver_proxy_decoder_id(*output_bytes, record.entry.required_decoder)};
}

std::expected<void, std::string> ensure_decoder(const Engine& engine, const std::string& domain,
                                                const ota::V3Manifest& manifest, const std::string& decoder_id) {
  if (!engine.proxy.shared) return fail(proxy_error_to_ffi(proxy::ProxyError::not_started()));
  if (proxy::find_decoder(*engine.proxy.shared, decoder_id)) return {};
  const auto entry = manifest.decoders.find(decoder_id);
  if (entry == manifest.decoders.end()) return fail(fmt::format("unknown decoder \"{}\"", decoder_id));
  auto bytes = ota::load_decoder_artifact(engine.dirs(), domain, entry->second);
  if (!bytes) return fail(manifest_error_to_ffi(bytes.error()));
  auto registered = proxy::register_decoder(*engine.proxy.shared, decoder_id, *bytes, entry->second.sha256);
  if (!registered) return fail(proxy_error_to_ffi(registered.error()));
  return {};
}

std::expected<std::pair<std::string, std::string>, std::string> open_decoder_session(
    const ProxyHandle& proxy, const std::string& stream_url, const std::string& decoder_id,
    const std::string& params_bytes, const HeaderListMap& headers) {
  if (!proxy.shared) return fail(proxy_error_to_ffi(proxy::ProxyError::not_started()));
  proxy::SessionSpec spec(proxy::SessionKind::HlsMaster, stream_url);
  spec.headers.assign(headers.begin(), headers.end());  // the map keeps them ordered by name
  spec.params = params_bytes;
  spec.decoder_id = decoder_id;
  auto opened = proxy::open_session(*proxy.shared, std::move(spec));
  if (!opened) return fail(proxy_error_to_ffi(opened.error()));
  return std::pair{std::move(opened->id), std::move(opened->local_url)};
}

Outcome invoke_resolver(const Engine& engine, const Json& request) {
  auto resolution = read_resolution_request(engine, request);
  if (!resolution) return fail(resolution.error());
  const std::string& source_id = resolution->source_id;
  Json& params = resolution->params;
  SourceRecord& record = resolution->record;
  if (record.entry.runtime != "wasm") {
    return fail(fmt::format("generic invoke not supported for runtime \"{}\" (source \"{}\")", record.entry.runtime,
                            source_id));
  }
  if (auto loaded = load_resolver_module(engine, record, source_id); !loaded) return fail(loaded.error());
  const auto params_bytes = value_to_json_bytes(params);
  if (!params_bytes) return fail("params are not JSON-serializable");
  const auto config_bytes = value_to_json_bytes(record.entry.config);
  if (!config_bytes) return fail("source config is not JSON-serializable");

  auto output = run_resolver(engine, source_id, *params_bytes, *config_bytes,
                             http::RequestBudget::new_(http::kCallRequestBudget));
  if (!output) return fail(output.error());
  auto parsed = parse_resolver_output(*output);
  if (!parsed) return fail(parsed.error());
  return Json{{"result", std::move(*parsed)}};
}

}  // namespace tavro::ffi
